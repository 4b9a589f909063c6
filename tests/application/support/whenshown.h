#pragma once
// Sees the windows of the application as they are shown: a dialog or a
// message box reaches a test before its own event loop runs, so that the
// state of that moment is seen and the window can be answered.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <functional>
#include <utility>

namespace windowtest {

// While it lives, hands every window (a dialog, a message box) to onShown
// as it is shown.
class WhenShown : public QObject
{
public:
    explicit WhenShown(std::function<void(QWidget *)> onShown) : onShown(std::move(onShown))
    {
        qApp->installEventFilter(this);
    }
    ~WhenShown() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow())
            onShown(static_cast<QWidget *>(watched));
        return false;
    }

private:
    std::function<void(QWidget *)> onShown;
};

} // namespace windowtest
