// The remote-control panels in their main states, the page stack and the
// overlay image.
#include "gallery.h"

#include "overlayimage.h"
#include "quillbeamkb34remotecontrol.h"
#include "quillbeamremotecontrol.h"
#include "remotecontrol.h"
#include "stackwidget.h"
#include "tessaryremotecontrol.h"

#include <QLabel>
#include <QPixmap>
#include <QVariant>

namespace {

// Drives remote-control panels into their states by calling their slots directly, in place of a
// device that would report them. For the panels with a power display, ranges and power values go
// in before the state or emission, so the last call decides the state pictured. Panels made in a
// loop are captioned at once and collected in lists, which the final layout cuts into rows of two.
QLabel *pageLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setProperty("type", QStringLiteral("label-highlighted"));
    return label;
}

QWidget *buildPanels()
{
    auto *remoteOff = new RemoteControl;
    auto *remoteOn = new RemoteControl;
    remoteOn->setEmission(true);
    auto *remotePartial = new RemoteControl;
    remotePartial->setEmissionPartial(true, true);

    QList<QWidget *> tessaryStates;
    for (uchar state : {uchar(1), uchar(2), uchar(4), uchar(6)}) {
        auto *panel = new TessaryRemoteControl;
        panel->slotSetpointLaserPowerRangeChanged(0, 500, 1, QStringLiteral("mW"));
        // Only state 6 reports power: 248.6 of 500, close to the setpoint of 250. The other states
        // report 0.
        panel->slotMeasuredPowerChanged(state == 6 ? 248.6 : 0, 500);
        panel->slotSetpointLaserPowerChanged(250);
        panel->slotFSMStateChanged(state);
        // arg() takes the uchar as a number, so the caption reads "state 4" and not a control
        // character.
        tessaryStates << gallery::captioned(QStringLiteral("state %1").arg(state), panel);
    }
    auto *tessaryNoOut = new TessaryRemoteControl;
    tessaryNoOut->enableOutEnableButton(false);
    // State 5 is not among the states of the loop above; it appears only here, with the output
    // button turned off.
    tessaryNoOut->slotFSMStateChanged(5);

    auto *quillOff = new QuillbeamRemoteControl;
    quillOff->slotSetpointLaserPowerRangeChanged(0, 2, 2, QStringLiteral("W"));
    quillOff->slotSetpointLaserPowerChanged(1.2);
    auto *quillOn = new QuillbeamRemoteControl;
    quillOn->slotSetpointLaserPowerRangeChanged(0, 2, 2, QStringLiteral("W"));
    quillOn->slotMeasuredPowerChanged(1.18, 2);
    quillOn->slotSetpointLaserPowerChanged(1.2);
    quillOn->slotEmissionChanged(true);

    QList<QWidget *> kb34States;
    for (uchar state : {uchar(3), uchar(6), uchar(7), uchar(8)}) {
        auto *panel = new QuillbeamKB34RemoteControl;
        // State 7 is reached in two steps, 6 and then 7, while 3, 6 and 8 are sent directly. State
        // 8 is followed by a button state of 1.
        panel->slotFSMStateChanged(state == 7 ? 6 : state);
        if (state == 7)
            panel->slotFSMStateChanged(7);
        if (state == 8)
            panel->slotTPSRbuttonState(1);
        kb34States << gallery::captioned(QStringLiteral("state %1").arg(state), panel);
    }

    auto *stack = new stackWidget;
    stack->addWidget(pageLabel(QStringLiteral("page 0")));
    stack->addWidget(pageLabel(QStringLiteral("page 1 (current)")));
    stack->addWidget(pageLabel(QStringLiteral("page 2")));
    stack->setCurrentIndex(1);

    auto *overlay = new OverlayImage;
    // scaledToWidth keeps the aspect ratio, so the height follows from the 400 pixels of width.
    overlay->setImage(QPixmap(QStringLiteral(":/CtrlLib/images/images/vltrLogo.png")).scaledToWidth(400));
    // The minimum size is read after the image is set, so that it can take the image into account.
    overlay->resize(overlay->minimumSize());

    // mid(0, 2) and mid(2, 2) show exactly four panels. A fifth state added to either loop would
    // be built but appear in no row.
    return gallery::column(QStringLiteral("Remote-control panels"), {
        gallery::row(QStringLiteral("remote control"),
                     {gallery::captioned(QStringLiteral("off"), remoteOff),
                      gallery::captioned(QStringLiteral("emission"), remoteOn),
                      gallery::captioned(QStringLiteral("partial (blinking)"), remotePartial)}),
        gallery::row(QStringLiteral("Tessary"), tessaryStates.mid(0, 2)),
        gallery::row(QString(), tessaryStates.mid(2, 2)),
        gallery::row(QStringLiteral("Tessary, no output"), {gallery::captioned(QStringLiteral("state 5"), tessaryNoOut)}),
        gallery::row(QStringLiteral("Quillbeam"),
                     {gallery::captioned(QStringLiteral("off"), quillOff),
                      gallery::captioned(QStringLiteral("emission"), quillOn)}),
        gallery::row(QStringLiteral("Quillbeam KB34"), kb34States.mid(0, 2)),
        gallery::row(QString(), kb34States.mid(2, 2)),
        gallery::row(QStringLiteral("page stack"), {stack}),
        gallery::row(QStringLiteral("overlay image"), {overlay}),
    });
}

} // namespace

GALLERY_PAGE("panels", buildPanels)
