/*
 * Keeps the button's text in step with the ports by asking the handler again when one of its
 * signals arrives, so no open or closed state is stored here. A click makes the same query at that
 * moment, not trusting the text, and emits the matching signal for the window.
 */
#include "quickconnectbutton.h"

#include "kshandler.h"

#include <QVariant>

QuickConnectButton::QuickConnectButton(KSHandler *handler, QWidget *parent)
    : QPushButton(parent)
    , handler(handler)
{
    setMinimumSize(kWidthPx, kHeightPx);
    setMaximumSize(minimumSize());
    setProperty("type", QStringLiteral("connect-button"));
    connect(this, &QPushButton::clicked, this, &QuickConnectButton::onQuickConnectButtonClick);
    // Without a handler nothing is connected and the text stays "Connect", since anyPortOpen() is
    // then false.
    if (handler) {
        connect(handler, &KSHandler::sigControllerOpened, this,
                &QuickConnectButton::onControllerOpened);
        connect(handler, &KSHandler::sigControllerOpenFail, this,
                &QuickConnectButton::onControllerOpenFail);
        connect(handler, &KSHandler::sigControllerClosed, this,
                &QuickConnectButton::onControllerClosed);
        connect(handler, &KSHandler::sigBusScanningCompleted, this,
                &QuickConnectButton::onBusScanningEnded);
    }
    updateButton();
}

QuickConnectButton::~QuickConnectButton() = default;

bool QuickConnectButton::anyPortOpen() const
{
    return handler && handler->isAnyControllerOpen();
}

void QuickConnectButton::onQuickConnectButtonClick()
{
    if (anyPortOpen())
        emit sigQuickDisConnectClicked();
    else
        emit sigQuickConnectClicked();
}

void QuickConnectButton::onControllerOpened(QString pipename)
{
    Q_UNUSED(pipename)
    updateButton();
}

void QuickConnectButton::onControllerOpenFail(QString pipename, QString errMsg)
{
    Q_UNUSED(pipename)
    Q_UNUSED(errMsg)
    updateButton();
}

void QuickConnectButton::onControllerClosed(QString pipename)
{
    Q_UNUSED(pipename)
    // Another port may still be open: the text changes with the last one.
    if (!anyPortOpen())
        updateButton();
}

void QuickConnectButton::onBusScanningEnded(bool aborted)
{
    Q_UNUSED(aborted)
    updateButton();
}

void QuickConnectButton::updateButton()
{
    // This also undoes a disabling done by the window, so while a transfer runs the window has to
    // disable the button again after these signals.
    setEnabled(true);
    setText(anyPortOpen() ? tr("Disconnect") : tr("Connect"));
}
