#pragma once
// UploaderHelpDialog: the command-line help and the firmware listing of the
// loaded package ("Show available firmwares" in the window).

#include <QDialog>

class CommandLineParser;
class QPlainTextEdit;

class UploaderHelpDialog : public QDialog
{
    Q_OBJECT

public:
    UploaderHelpDialog(const QString &title, CommandLineParser *parser, QWidget *parent = nullptr);

private:
    QPlainTextEdit *textArea = nullptr;
};
