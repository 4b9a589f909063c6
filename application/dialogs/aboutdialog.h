#pragma once
// AboutDialog: program name, version, build date and time, the rights
// notice, the licence agreement and a link for updates.

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QTextEdit;

class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    // The maker's legal name shown in the title line and the rights notice.
    static constexpr const char *kLegalCompanyName = "Veltrano Example Company";
    // Where updates are offered (a reserved example domain).
    static constexpr const char *kUpdatesUrl = "https://www.example.com/flashwright";
    // The licence agreement, HTML, compiled in.
    static constexpr const char *kEulaResource = ":/application/EULA.html";
    static constexpr const char *kLogoResource = ":/widgets/images/Flashwright_256.png";

    explicit AboutDialog(QWidget *parent = nullptr);

private slots:
    // Closes the dialog; the box's only button (Close) is in the reject role,
    // so accepted() is not emitted by it.
    void on_buttonBox_accepted();

private:
    void buildForm();

    QLabel *lblLogo = nullptr;
    QLabel *lblProgramTitle = nullptr;
    QLabel *lblBuildDate = nullptr;
    QLabel *lblRights = nullptr;
    QLabel *lblUpdates = nullptr;
    QTextEdit *textEULA = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
};
