#pragma once
// ApplicationLog: the log pane. A read-only text area that shows the
// process-wide application log's own document (not a copy), keeps the last
// line in view while the user is at the bottom, and offers a row of tool
// buttons to clear, save and print the log (the main window hides them).

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QToolButton;

class ApplicationLog : public QWidget
{
    Q_OBJECT

public:
    // hideButtons hides the tool-button row; type becomes the text area's
    // dynamic property "type", which selects its look in the style sheet.
    ApplicationLog(bool hideButtons, QString type, QWidget *parent = nullptr);
    ~ApplicationLog() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void onToolButtonClear_clicked();
    void onToolButtonPrint_clicked();
    void onToolButtonSave_clicked();
    void onVScrollChanged(int value);
    void onTextChanged();

private:
    void setupForm();
    // Brings the last line into view while following the log.
    void followEnd();

    QWidget *buttonWidget = nullptr;
    QToolButton *toolButtonClear = nullptr;
    QToolButton *toolButtonSave = nullptr;
    QToolButton *toolButtonPrint = nullptr;
    QPlainTextEdit *plainTextEdit = nullptr;
    // True while the view follows the end of the log.
    bool autoScroll = true;
};
