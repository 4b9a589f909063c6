#include "dialogconnect.h"

#include "kscontroller.h"
#include "kshandler.h"
#include "portprogressbar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>

namespace {

constexpr int kFormWidth = 299;
constexpr int kFormHeight = 64;
constexpr int kSpacerWidth = 40;
constexpr int kSpacerHeight = 20;
// An opening or closing bar: step 1 of 2, and 2 of 2 once open.
constexpr int kPhaseSteps = 2;
constexpr int kPhaseStarted = 1;
constexpr int kPhaseDone = 2;

} // namespace

DialogConnect::DialogConnect(KSHandler *handler, QWidget *parent)
    : QDialog(parent)
    , handler(handler)
{
    setupForm();

    barsLayout = new QVBoxLayout();
    barsLayout->setObjectName(QStringLiteral("barsLayout"));
    verticalLayout->insertLayout(1, barsLayout, 0);

    if (handler) {
        connect(handler, &KSHandler::sigControllerOpening, this,
                &DialogConnect::onControllerOpening);
        connect(handler, &KSHandler::sigControllerOpened, this,
                &DialogConnect::onControllerOpened);
        connect(handler, &KSHandler::sigControllerClosing, this,
                &DialogConnect::onControllerClosing);
        connect(handler, &KSHandler::sigControllerClosed, this,
                &DialogConnect::onControllerClosed);
        connect(handler, &KSHandler::sigControllerBusScanStarted, this,
                &DialogConnect::onControllerBusScanStarted);
        connect(handler, &KSHandler::sigControllerBusScanProgress, this,
                &DialogConnect::onControllerBusScanProgress);
        connect(handler, &KSHandler::sigControllerBusScanEnded, this,
                &DialogConnect::onControllerBusScanEnded);
        connect(handler, &KSHandler::sigBusScanningCompleted, this,
                &DialogConnect::onBusScanCompleted);
    }

    setWindowModality(Qt::ApplicationModal);
    // No title-bar hints: no buttons, and the frame cannot close the dialog.
    setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint);

    setWindowTitle(tr("Scanning for devices"));
    lbProgressMsg->setText(tr("Scanning for devices"));
    butAbortScan->setText(tr("Abort"));
    butAbortScan->setVisible(true);
}

DialogConnect::~DialogConnect() = default;

void DialogConnect::setupForm()
{
    setObjectName(QStringLiteral("DialogConnect"));
    setWindowModality(Qt::ApplicationModal);
    resize(kFormWidth, kFormHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setContextMenuPolicy(Qt::NoContextMenu);

    auto *gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    lbProgressMsg = new QLabel(this);
    lbProgressMsg->setObjectName(QStringLiteral("lbProgressMsg"));
    lbProgressMsg->setTextFormat(Qt::PlainText);
    lbProgressMsg->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    verticalLayout->addWidget(lbProgressMsg);

    auto *hLayout = new QHBoxLayout();
    hLayout->setObjectName(QStringLiteral("hLayout"));
    hLayout->addItem(
        new QSpacerItem(kSpacerWidth, kSpacerHeight, QSizePolicy::Expanding, QSizePolicy::Minimum));
    butAbortScan = new QPushButton(this);
    butAbortScan->setObjectName(QStringLiteral("butAbortScan"));
    hLayout->addWidget(butAbortScan);
    verticalLayout->addLayout(hLayout);

    gridLayout->addLayout(verticalLayout, 0, 0);

    // The form's auto-connection: butAbortScan's clicked() reaches
    // on_butAbortScan_clicked().
    QMetaObject::connectSlotsByName(this);
}

PortProgressBar *DialogConnect::barOf(const QString &pipename) const
{
    return bars.value(pipename).data();
}

bool DialogConnect::applyScanRange(QProgressBar *bar, const QString &pipename) const
{
    KSController *controller = handler ? handler->controllerGet(pipename) : nullptr;
    if (!controller)
        return false;
    const quint8 first = controller->getScanFirst();
    const quint8 last = controller->getScanLast();
    // The bar's "%m" is its step count (maximum - minimum), so the range
    // first .. first + last makes the text read "Address <n> of <last>".
    bar->setRange(first, first + last);
    return true;
}

void DialogConnect::onControllerOpening(QString pipename)
{
    if (!barOf(pipename)) {
        // The port name is shown as it is, also when it holds a '%'.
        auto *bar = new PortProgressBar(this);
        bar->setProperty("flat", true);
        bar->setRange(0, kPhaseSteps);
        bar->setValue(kPhaseStarted);
        bar->setPortFormat(tr("Opening %1"), pipename);
        bar->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        bars.insert(pipename, bar);
        barsLayout->addWidget(bar);
        // A new child of a shown dialog would only be shown by a queued call
        // of the layout; until then it would count as hidden. A bar that was
        // never hidden counts as visible, so it is shown at once.
        bar->show();
    }
    updateVisibility();
}

void DialogConnect::onControllerOpened(QString pipename)
{
    if (QProgressBar *bar = barOf(pipename))
        bar->setValue(kPhaseDone);
    updateVisibility();
}

void DialogConnect::onControllerClosing(QString pipename)
{
    if (PortProgressBar *bar = barOf(pipename)) {
        bar->setRange(0, kPhaseSteps);
        bar->setValue(kPhaseStarted);
        bar->setPortFormat(tr("Closing %1"), pipename);
    }
    updateVisibility();
}

void DialogConnect::onControllerClosed(QString pipename)
{
    if (QProgressBar *bar = barOf(pipename)) {
        barsLayout->removeWidget(bar);
        bars.remove(pipename);
        bar->deleteLater();
    }
    updateVisibility();
}

void DialogConnect::onControllerBusScanStarted(QString pipename)
{
    if (PortProgressBar *bar = barOf(pipename)) {
        if (applyScanRange(bar, pipename)) {
            bar->setPortFormat(PortProgressBar::namePlace() + tr(": Address %v of %m"), pipename);
            bar->setValue(bar->minimum());
            // No progress shown until the first progress report.
            bar->reset();
        }
        QTimer::singleShot(kResizeDelayMs, this, &DialogConnect::doResize);
    }
    updateVisibility();
}

void DialogConnect::onControllerBusScanProgress(QString pipename, uchar curDevId, uchar maxDevId)
{
    Q_UNUSED(maxDevId)
    QProgressBar *bar = barOf(pipename);
    if (bar && applyScanRange(bar, pipename))
        bar->setValue(curDevId);
    updateVisibility();
}

void DialogConnect::onControllerBusScanDeviceFound(QString pipename, uchar deviceId,
                                                   ushort deviceType)
{
    Q_UNUSED(pipename)
    Q_UNUSED(deviceId)
    Q_UNUSED(deviceType)
    updateVisibility();
}

void DialogConnect::onControllerBusScanEnded(QString pipename, bool aborted)
{
    Q_UNUSED(aborted)
    if (QProgressBar *bar = barOf(pipename)) {
        bar->hide();
        QTimer::singleShot(kResizeDelayMs, this, &DialogConnect::doResize);
    }
    updateVisibility();
}

void DialogConnect::onBusScanCompleted(bool aborted)
{
    Q_UNUSED(aborted)
    for (const QPointer<PortProgressBar> &bar : qAsConst(bars)) {
        if (bar)
            bar->hide();
    }
    updateVisibility();
}

void DialogConnect::on_butAbortScan_clicked()
{
    if (!handler)
        return;
    // stopBusScan only sets a request flag under the controller's own lock,
    // so it is called directly although the controller runs in its thread.
    const QList<KSController *> controllers = handler->controllerGetAll(false);
    for (KSController *controller : controllers) {
        if (controller)
            controller->stopBusScan();
    }
}

void DialogConnect::doResize()
{
    // Shrinks to the smallest height the layout allows.
    resize(width(), 0);
}

void DialogConnect::updateVisibility()
{
    bool anyVisible = false;
    for (const QPointer<PortProgressBar> &bar : qAsConst(bars)) {
        if (bar && !bar->isHidden()) {
            anyVisible = true;
            break;
        }
    }

    if (anyVisible && isHidden()) {
        if (QWidget *owner = parentWidget()) {
            // The layout first brings the dialog to the size it is shown at
            // (room for its bars), so the centring uses that size.
            if (layout())
                layout()->activate();
            move(owner->x() + owner->width() / 2 - width() / 2,
                 owner->y() + owner->height() / 2 - height() / 2);
        }
        show();
        return;
    }
    setVisible(anyVisible);
}
