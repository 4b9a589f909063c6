// MainWindow: the connect menu, connecting and disconnecting.
#include "mainwindow.h"

#include "exitcodes.h"
#include "kshandler.h"
#include "ttmenu.h"
#include "uploadhandler.h"

#include <QAction>
#include <QSignalMapper>
#include <QTextDocument>

namespace {

// Targets of the connect menu's entries: a port or a collection.
const QString kPortTarget = QStringLiteral("s:");
const QString kCollectionTarget = QStringLiteral("c:");

// A tooltip text as given, unless Qt would take it for rich text: then its
// markup is shown literally.
QString plainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<nobr>") + text.toHtmlEscaped() + QStringLiteral("</nobr>");
}

// A name as a menu entry shows it: a '&' would mark a mnemonic, so it is
// doubled.
QString menuText(const QString &name)
{
    return QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

void MainWindow::updateConnectMenu()
{
    if (!connectMenu)
        return;
    connectMenu->clear();
    if (!handler)
        return;

    if (handler->isAnyControllerOpen()) {
        connectMenu->setTitle(tr("&Disconnect"));
        QAction *closeAll = connectMenu->addAction(tr("Close all"));
        connect(closeAll, &QAction::triggered, signalMapper,
                static_cast<void (QSignalMapper::*)()>(&QSignalMapper::map));
        signalMapper->setMapping(closeAll, lastConnectTarget);
        return;
    }

    connectMenu->setTitle(tr("&Connect"));
    const QStringList ports = handler->portGetAll(true);
    for (const QString &name : ports) {
        QAction *action = connectMenu->addAction(tr("Open ") + menuText(name));
        action->setToolTip(plainToolTip(handler->portGetDescription(name)));
        connect(action, &QAction::triggered, signalMapper,
                static_cast<void (QSignalMapper::*)()>(&QSignalMapper::map));
        signalMapper->setMapping(action, kPortTarget + name);
    }
    connectMenu->addSeparator();

    const QStringList collections = handler->collectionGetAll();
    for (const QString &name : collections) {
        QAction *action = connectMenu->addAction(tr("Open ") + menuText(name));
        action->setEnabled(!handler->collectionIsUnavailable(name));
        const QStringList members = handler->collectionGetPorts(name);
        if (members.isEmpty()) {
            action->setToolTip(QStringLiteral("<b>") + tr("Collection is empty!")
                               + QStringLiteral("</b>"));
            continue;
        }
        // The tooltip is HTML: the member names are escaped.
        QStringList shown;
        for (const QString &member : members) {
            const QString escaped = member.toHtmlEscaped();
            shown << (handler->collectionPortAvailable(name, member)
                          ? escaped
                          : QStringLiteral("<s>") + escaped + QStringLiteral("</s>"));
        }
        action->setToolTip(QStringLiteral("<b>") + shown.join(QStringLiteral("<br>"))
                           + QStringLiteral("</b>"));
        connect(action, &QAction::triggered, signalMapper,
                static_cast<void (QSignalMapper::*)()>(&QSignalMapper::map));
        signalMapper->setMapping(action, kCollectionTarget + name);
    }

    connectMenu->addSeparator();
    QAction *config = connectMenu->addAction(tr("Config"));
    connect(config, &QAction::triggered, this, &MainWindow::showConnectConfigDialog);
}

bool MainWindow::recoveryNeedsPowerCycle(const QStringList &pipeNames)
{
    bool powerCycle = false;
    if (!uploadHandler)
        return powerCycle;
    // Every port is tried, also after one that needs a power cycle.
    for (const QString &name : pipeNames) {
        if (uploadHandler->recoverFailedDevices(name) == ExitUploadFailed)
            powerCycle = true;
    }
    return powerCycle;
}

void MainWindow::connectMenuHandler(QString pipeName)
{
    if (!handler)
        return;
    if (handler->isAnyControllerOpen()) {
        // "Close all".
        handler->ControllerShutdownAll();
        return;
    }
    if (pipeName.startsWith(kPortTarget)) {
        const QString name = pipeName.mid(kPortTarget.size());
        lastConnectTarget = name;
        if (!recoveryNeedsPowerCycle({name}))
            handler->ControllerOpenAll({name}, true, true);
    } else if (pipeName.startsWith(kCollectionTarget)) {
        const QString name = pipeName.mid(kCollectionTarget.size());
        lastConnectTarget = name;
        if (!recoveryNeedsPowerCycle(handler->collectionGetPorts(name)))
            handler->ControllerOpenAll(handler->collectionGetPorts(name), true, true);
    }
}

void MainWindow::slotQuickConnectClicked()
{
    if (!handler || handler->isAnyControllerOpen())
        return;
    // The serial ports present and the saved network ports; a temporary port
    // (the command line's network port) opens only through the connect menu.
    if (recoveryNeedsPowerCycle(handler->portGetAll(false)))
        return;
    handler->ControllerOpenAll(handler->portGetAll(false), true, true);
}

void MainWindow::slotQuickDisConnectClicked()
{
    if (handler && handler->isAnyControllerOpen())
        handler->ControllerShutdownAll();
}
