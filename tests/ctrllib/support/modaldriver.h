#pragma once
// Answers modal dialogs in tests: a timer polls
// QApplication::activeModalWidget() and hands each new modal widget to the
// next handler in line. A handler returns false when the widget is not the
// one it waits for (it is then asked again at the next poll).

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class ModalDriver : public QObject
{
public:
    using Handler = std::function<bool(QWidget *modal)>;

    ModalDriver()
    {
        timer.setInterval(kPollMs);
        connect(&timer, &QTimer::timeout, this, &ModalDriver::poll);
    }

    void then(Handler handler)
    {
        handlers.append(std::move(handler));
        timer.start();
    }

    // A file dialog: notes its caption, folder and filters, then types the
    // file name (empty: cancels the dialog).
    void answerFileDialog(const QString &fileName)
    {
        then([this, fileName](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return false;
            seen << QStringLiteral("file dialog|%1|%2|%3")
                        .arg(dialog->windowTitle(), dialog->directory().absolutePath(),
                             dialog->nameFilters().join(QLatin1Char(';')));
            if (fileName.isEmpty()) {
                dialog->reject();
            } else {
                dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(fileName);
                static_cast<QDialog *>(dialog)->accept();
            }
            return true;
        });
    }

    // A message box: notes its title and text, then presses the button.
    void answerMessageBox(QMessageBox::StandardButton button)
    {
        then([this, button](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return false;
            seen << QStringLiteral("message|%1|%2").arg(box->windowTitle(), box->text());
            box->button(button)->click();
            return true;
        });
    }

    bool done() const { return handlers.isEmpty(); }

    QStringList seen;

private:
    static constexpr int kPollMs = 20;

    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || handlers.isEmpty() || modal == lastHandled)
            return;
        if (handlers.first()(modal)) {
            lastHandled = modal;
            handlers.removeFirst();
            if (handlers.isEmpty())
                timer.stop();
        }
    }

    QTimer timer;
    QList<Handler> handlers;
    QPointer<QWidget> lastHandled;
};
