#pragma once
// DialogExtStart: the small application-modal progress window that the
// device coordinator shows while it starts the modules and the extensions
// after a scan: a status text over a progress bar without text.

#include <QDialog>

class QGridLayout;
class QLabel;
class QProgressBar;

class DialogExtStart : public QDialog
{
    Q_OBJECT

public:
    // The form's size, in pixels.
    static constexpr int kInitialWidth = 243;
    static constexpr int kInitialHeight = 58;
    // The progress range until setProgressMaximum is called.
    static constexpr int kInitialMaximum = 10;

    explicit DialogExtStart(QWidget *parent = nullptr);
    ~DialogExtStart() override;

    // The window title and the label both show text.
    void setStatusText(const QString &text);
    // The progress range becomes 0..maximum.
    void setProgressMaximum(int maximum);
    void setProgressValue(int value);

private:
    QGridLayout *gridLayout = nullptr;
    QLabel *statusLabel = nullptr;
    QProgressBar *progressBar = nullptr;
};
