#pragma once
// VLTRMainWindow: the framework main window. Its central area is a
// CenterTabWidget of named system widgets; generic docks are created on
// request and can be put back where they first appeared. The window
// announces its moves and resizes in global coordinates.

#include <QDockWidget>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QPoint>
#include <QRect>
#include <QString>

class CenterTabWidget;
class DockWidget;

class VLTRMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit VLTRMainWindow(QWidget *parent = nullptr,
                            Qt::WindowFlags flags = Qt::WindowFlags());

    CenterTabWidget *getCenterTabs() const { return centerTabs; }
    // The living generic docks, in creation order.
    QList<DockWidget *> getGenericDocks() const;
    QList<QDockWidget *> getAccessoryDocks() const;

signals:
    void sigMainWindowMoved(QPoint oldGlobalPos, QPoint newGlobalPos);
    void sigMainWindowResized(QRect globalRect);

public slots:
    void createSystemWidget(QWidget *widget, QString widgetName, bool persistent,
                            bool selectWidget);
    void removeSystemWidget(QWidget *widget);
    void removeAllSystemWidgets();
    void createAccessoryWidget(QWidget *deviceWidget, uchar deviceId, ushort deviceType);
    void removeAllAccessoryDocks();
    void removeAllGenericDocks();
    void resetAllGenericDocks();
    void createGenericDockWidget(QWidget *widget, QString title, Qt::DockWidgetArea area,
                                 bool visible);

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    template <typename Dock>
    void removeAllDocks(QList<QPointer<Dock>> &docks);

    CenterTabWidget *centerTabs = nullptr;
    QList<QPointer<DockWidget>> genericDocks;
    QList<QPointer<QDockWidget>> accessoryDocks; // nothing adds to it yet
};
