#pragma once
// MainControlPanel: a two-part control area, the main control above the child
// control in a vertical splitter. Each part shows one of the widgets
// registered in it at a time; a part without a shown widget is hidden.
// Moving the splitter announces its saved state so that a caller can store it
// and restore it later.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QWidget>

class QFrame;
class QGridLayout;
class QSplitter;

class MainControlPanel : public QWidget
{
    Q_OBJECT

public:
    explicit MainControlPanel(QWidget *parent = nullptr);

    QSplitter *getSplitter() const { return splitter; }
    QFrame *getMainFrame() const { return mainFrame; }
    QFrame *getChildFrame() const { return childFrame; }
    // The living widgets registered in each part, in registration order.
    QList<QWidget *> getMainWidgets() const;
    QList<QWidget *> getChildWidgets() const;

signals:
    void splitterStateChanged(QByteArray state);

public slots:
    void showChildControl(QWidget *widget, bool showState);
    void showMainControl(QWidget *widget, bool showState);
    void setSplitterState(QByteArray state);

private slots:
    void onSplitterMoved(int pos, int index);

private:
    static void showControl(QFrame *frame, QGridLayout *layout,
                            QList<QPointer<QWidget>> &widgets, QWidget *widget,
                            bool showState);

    QSplitter *splitter = nullptr;
    QFrame *mainFrame = nullptr;
    QFrame *childFrame = nullptr;
    QGridLayout *mainLayout = nullptr;
    QGridLayout *childLayout = nullptr;
    QList<QPointer<QWidget>> mainWidgets;
    QList<QPointer<QWidget>> childWidgets;
};
