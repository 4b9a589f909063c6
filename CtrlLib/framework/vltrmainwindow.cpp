#include "vltrmainwindow.h"

#include "centertabwidget.h"
#include "dockwidget.h"

#include <QMoveEvent>
#include <QResizeEvent>

VLTRMainWindow::VLTRMainWindow(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), centerTabs(new CenterTabWidget(this))
{
    setCentralWidget(centerTabs);
}

QList<DockWidget *> VLTRMainWindow::getGenericDocks() const
{
    QList<DockWidget *> docks;
    for (const QPointer<DockWidget> &dock : genericDocks) {
        if (dock)
            docks.append(dock);
    }
    return docks;
}

QList<QDockWidget *> VLTRMainWindow::getAccessoryDocks() const
{
    QList<QDockWidget *> docks;
    for (const QPointer<QDockWidget> &dock : accessoryDocks) {
        if (dock)
            docks.append(dock);
    }
    return docks;
}

void VLTRMainWindow::createSystemWidget(QWidget *widget, QString widgetName, bool persistent,
                                        bool selectWidget)
{
    centerTabs->appendCenterWidget(widget, widgetName, persistent, selectWidget);
}

void VLTRMainWindow::removeSystemWidget(QWidget *widget)
{
    centerTabs->removeCenterWidget(widget);
}

void VLTRMainWindow::removeAllSystemWidgets()
{
    centerTabs->removeAllCenterWidgets();
}

void VLTRMainWindow::createAccessoryWidget(QWidget *deviceWidget, uchar deviceId,
                                           ushort deviceType)
{
    // Accessory docks are not offered by this window.
    Q_UNUSED(deviceWidget)
    Q_UNUSED(deviceId)
    Q_UNUSED(deviceType)
}

template <typename Dock>
void VLTRMainWindow::removeAllDocks(QList<QPointer<Dock>> &docks)
{
    while (!docks.isEmpty()) {
        const QPointer<Dock> dock = docks.takeLast();
        if (!dock)
            continue;
        removeDockWidget(dock);
        dock->deleteLater();
    }
}

void VLTRMainWindow::removeAllAccessoryDocks()
{
    removeAllDocks(accessoryDocks);
}

void VLTRMainWindow::removeAllGenericDocks()
{
    removeAllDocks(genericDocks);
}

void VLTRMainWindow::resetAllGenericDocks()
{
    const QList<DockWidget *> docks = getGenericDocks();
    // All docks leave the window first, so that docking them again in
    // creation order rebuilds the first arrangement.
    for (DockWidget *dock : docks) {
        dock->setFloating(false);
        removeDockWidget(dock);
    }
    for (DockWidget *dock : docks) {
        addDockWidget(dock->getInitialArea(), dock);
        dock->setVisible(dock->getInitialVisible());
        if (dock->getInitialWidth() >= 0 && dock->getInitialHeight() >= 0) {
            resizeDocks({dock}, {dock->getInitialWidth()}, Qt::Horizontal);
            resizeDocks({dock}, {dock->getInitialHeight()}, Qt::Vertical);
        }
    }
}

void VLTRMainWindow::createGenericDockWidget(QWidget *widget, QString title,
                                             Qt::DockWidgetArea area, bool visible)
{
    auto *dock = new DockWidget(title, area, visible, this);
    dock->setObjectName(title);
    dock->setWidget(widget);
    // Docked before it is shown, so that the dock's first resize already
    // carries the size the window's layout gives it in its area.
    addDockWidget(area, dock);
    dock->setVisible(visible);
    genericDocks.append(dock);
}

void VLTRMainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // Positions are those of the window's contents on the screen, for a
    // top-level window and for one embedded in another widget alike; the
    // old one follows from the distance moved.
    const QPoint newGlobalPos = mapToGlobal(QPoint(0, 0));
    const QPoint oldGlobalPos = newGlobalPos - (event->pos() - event->oldPos());
    emit sigMainWindowMoved(oldGlobalPos, newGlobalPos);
}

void VLTRMainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    emit sigMainWindowResized(QRect(mapToGlobal(QPoint(0, 0)), event->size()));
}
