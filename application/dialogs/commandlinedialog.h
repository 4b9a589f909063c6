#pragma once
// CommandLineDialog: shows the version, help or error texts of the command
// line in the window mode, when the program ends without opening its window.

#include <QDialog>

class QLabel;
class QPlainTextEdit;

class CommandLineDialog : public QDialog
{
    Q_OBJECT

public:
    // The window title is always "<name> - Version <version> - Date <date>";
    // title is accepted for symmetry with the other dialogs but not used.
    explicit CommandLineDialog(const QString &title, QWidget *parent = nullptr);

    // Replaces the shown text (displayed literally, monospaced) and the icon,
    // a QStyle::StandardPixmap value.
    void setText(const QString &text, int icon);

    // The icon size, in pixels.
    static constexpr int kIconSizePx = 32;

private:
    QLabel *iconLabel = nullptr;
    QPlainTextEdit *textArea = nullptr;
};
