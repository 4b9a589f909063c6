// The NG input controls: the drop-down over shown items, the number field
// in its looks (with indicator, pop-up button, disabled content), the
// column header folded and unfolded, and the three pulse views.
#include "gallery.h"

#include "colheader.h"
#include "dropdownng.h"
#include "lineeditnumberng.h"
#include "pulsesview.h"
#include "showhidebutton.h"
#include "subpulsesview.h"
#include "triggeractionview.h"

#include <QLabel>
#include <QLayout>
#include <QPixmap>

namespace {

// Lays out input controls and pulse views, each with fixed sample values. Small factories give the
// drop-down, number field and column header a common starting state. A control that needs no more
// is made right inside the final layout, while one that needs a further change is kept in a local
// variable first. The factories return a new widget on each call, so disabling or recolouring one
// does not touch another.
DropDownNG *dropDown()
{
    auto *dropDown = new DropDownNG;
    dropDown->setItem(0, QStringLiteral("Continuous"));
    // The last argument hides this entry, yet it keeps number 1: "Pulsed" and "Burst" are still
    // set as 2 and 3.
    dropDown->setItem(1, QStringLiteral("Hidden entry"), QIcon(), QVariant(), false);
    dropDown->setItem(2, QStringLiteral("Pulsed"));
    dropDown->setItem(3, QStringLiteral("Burst"));
    dropDown->setCurrentIndex(2);
    return dropDown;
}

LineEditNumberNG *field(double value, const char *type = "label")
{
    auto *edit = new LineEditNumberNG;
    edit->setProperty("type", QString::fromLatin1(type));
    edit->setProperty("background", QStringLiteral("white"));
    // The range is set before the value, so a value such as 12.5 arrives when the limits 0 to 1000
    // are already in place.
    edit->setRange(0, 1000);
    // Four digits are what the upper limit, 1000, needs before the decimal point.
    edit->setIntegerDigits(4);
    edit->setValue(value);
    return edit;
}

ColHeader *header(bool shown)
{
    auto *header = new ColHeader;
    header->setShowState(shown);
    auto *caption = new QLabel(QObject::tr("Column"), header);
    caption->setProperty("type", QStringLiteral("text-bold"));
    // The header must already have a layout of its own here, as the pointer is used without a
    // test.
    header->layout()->addWidget(caption);
    return header;
}

QWidget *buildNGInputs()
{
    auto *disabledDrop = dropDown();
    disabledDrop->setEnabled(false);

    auto *withIndicator = field(12.5);
    QPixmap lamp(12, 12);
    // A new QPixmap has undefined content, so it is filled before it serves as an icon.
    lamp.fill(QColor(0xAB, 0xC2, 0x17));
    withIndicator->setIndicatorIcon(lamp);
    auto *withPopup = field(250);
    withPopup->popUpSliderEnable(true, false);
    withPopup->setIntegerDigits(4);
    auto *disabledField = field(3);
    // This text is for the disabled state, so the value 3 passed to field() is not what the
    // caption announces.
    disabledField->setDisabledContent(QStringLiteral("---"));
    disabledField->setEnabled(false);
    auto *dark = field(42, "text");
    // Overrides the "white" that field() has set, before the widget is first shown and styled.
    dark->setProperty("background", QStringLiteral("dark"));

    auto *hoveredHeader = header(true);
    // The hover goes to the button inside the header, not to the header itself.
    gallery::forceHover(hoveredHeader->getButton());

    auto *pulses = new PulsesView;
    pulses->setPulseInterval(10);
    pulses->setPulseEnergy(2.5);
    auto *subPulses = new SubPulsesView;
    subPulses->setSubPulseCount(6);
    subPulses->setSubPulseEnergy(0.4);
    auto *single = new TriggerActionView;
    single->setPulseCount(4);
    single->setPulseInterval(5);
    auto *repeated = new TriggerActionView;
    repeated->setPulseCount(3);
    repeated->setPulseInterval(2);
    // Only this view is switched to RepeatedTrigger; the one captioned "single" keeps the view it
    // starts with.
    repeated->setView(TriggerActionView::RepeatedTrigger);
    auto *disabledView = new PulsesView;
    disabledView->setPulseInterval(1);
    disabledView->setEnabled(false);

    // The second number field row has an empty title, as it continues the row above it.
    return gallery::column(QStringLiteral("NG input controls"), {
        gallery::row(QStringLiteral("drop-down"), {
            gallery::captioned(QStringLiteral("normal"), dropDown()),
            gallery::captioned(QStringLiteral("disabled"), disabledDrop)}),
        gallery::row(QStringLiteral("number field"), {
            gallery::captioned(QStringLiteral("label"), field(7.25)),
            gallery::captioned(QStringLiteral("heading"), field(99.5, "heading")),
            gallery::captioned(QStringLiteral("text, dark"), dark)}),
        gallery::row(QStringLiteral(""), {
            gallery::captioned(QStringLiteral("indicator"), withIndicator),
            gallery::captioned(QStringLiteral("pop-up button"), withPopup),
            gallery::captioned(QStringLiteral("disabled ---"), disabledField)}),
        gallery::row(QStringLiteral("column header"), {
            gallery::captioned(QStringLiteral("shown"), header(true)),
            gallery::captioned(QStringLiteral("hover"), hoveredHeader),
            gallery::captioned(QStringLiteral("folded"), header(false))}),
        gallery::row(QStringLiteral("pulse views"), {
            gallery::captioned(QStringLiteral("PulsesView"), pulses),
            gallery::captioned(QStringLiteral("SubPulsesView"), subPulses),
            gallery::captioned(QStringLiteral("disabled"), disabledView)}),
        gallery::row(QStringLiteral("trigger views"), {
            gallery::captioned(QStringLiteral("single"), single),
            gallery::captioned(QStringLiteral("repeated"), repeated)}),
    });
}

} // namespace

GALLERY_PAGE("nginputs", buildNGInputs)
