// Drop-downs and combo controls: a drop-down list (one entry hovered, one
// withheld), combo boxes with and without the single-entry look, the
// settings selector, and combo sliders in their main states.
#include "gallery.h"

#include "combobox.h"
#include "comboslider.h"
#include "combosliderscale.h"
#include "combosliderunit.h"
#include "dropdown.h"
#include "iconlabel.h"
#include "selector.h"

#include <QVariant>

namespace {

// Builds one gallery page of controls frozen in chosen states. Two helpers make the controls that
// appear more than once, and buildDropDowns changes single copies, so a state set on one leaves
// its neighbours alone. Entries, scales and units go in before anything that refers to them, such
// as a hovered entry or a slider value. The finished controls then pass through
// gallery::captioned, gallery::row and gallery::column into the one widget that GALLERY_PAGE ties
// to the page name.
DropDown *makeDropDown()
{
    auto *dropDown = new DropDown;
    for (const char *text : {"405 nm", "488 nm", "532 nm", "640 nm"})
        dropDown->addItem(QString::fromLatin1(text));
    return dropDown;
}

ComboSlider *makePowerSlider()
{
    auto *slider = new ComboSlider;
    auto *power = new ComboSliderScale(QStringLiteral("Power"));
    // Both units cover the same span, since 200 mW is 0.2 W. Change one limit and the other must
    // follow.
    power->addUnit(new ComboSliderUnit(QStringLiteral("mW"), 0, 200, 1));
    power->addUnit(new ComboSliderUnit(QStringLiteral("W"), 0, 0.2, 3));
    slider->addScale(power);
    slider->addScale(new ComboSliderScale(QStringLiteral("Current")));
    // The value fits the first unit only: 82.5 lies within 0 to 200 mW but far outside 0 to 0.2 W.
    slider->setValue(82.5);
    slider->setMinimumWidth(320);
    return slider;
}

QWidget *buildDropDowns()
{
    auto *plain = makeDropDown();
    auto *hovered = makeDropDown();
    // Entries count from 0, so item(1) is "488 nm", the one the caption calls entry 2.
    gallery::forceHover(hovered->item(1));
    auto *withheld = makeDropDown();
    // Index 2 is "532 nm"; the caption names it, so the two must change together.
    withheld->setItemShown(2, false);

    auto *several = new ComboBox;
    several->addItems({QStringLiteral("Continuous"), QStringLiteral("Pulsed"), QStringLiteral("Burst")});
    // Style sheet rules can select on this property. Qt evaluates them when it polishes the
    // widget, so the property is set before the page is shown.
    several->setProperty("type", QStringLiteral("text"));
    several->setMinimumWidth(130);
    auto *single = new ComboBox;
    single->setSingleMode(true);
    single->addItem(QStringLiteral("Continuous"));
    single->setProperty("type", QStringLiteral("text"));
    auto *disabledBox = new ComboBox;
    disabledBox->addItems({QStringLiteral("Pulsed"), QStringLiteral("Burst")});
    disabledBox->setProperty("type", QStringLiteral("text"));
    disabledBox->setEnabled(false);

    auto *selector = new Selector(QStringLiteral("Settings"));
    selector->setProperty("type", QStringLiteral("settings"));
    auto *hoveredSelector = new Selector(QStringLiteral("Settings"));
    hoveredSelector->setProperty("type", QStringLiteral("settings"));
    gallery::forceHover(hoveredSelector);
    auto *plainSelector = new Selector(QStringLiteral("Page"));

    auto *linear = makePowerSlider();
    auto *steps = new ComboSlider;
    auto *rate = new ComboSliderScale(QStringLiteral("Repetition rate"));
    // The step list starts and ends at the limits of the range, 1 and 100, and holds the value 20
    // set below.
    rate->addUnit(new ComboSliderUnit(QStringLiteral("kHz"), 1, 100, 0, false, 2, {1, 2, 5, 10, 20, 50, 100}));
    steps->addScale(rate);
    steps->setValue(20);
    steps->setMinimumWidth(320);
    auto *logarithmic = new ComboSlider;
    auto *gain = new ComboSliderScale(QStringLiteral("Gain"));
    // The range spans five decades, from 0.01 to 1000. On a linear scale 12.345 would sit at about
    // 1 % of the length, on a logarithmic one at about 62 %. The lower limit must stay above 0,
    // which has no logarithm.
    gain->addUnit(new ComboSliderUnit(QStringLiteral("x"), 0.01, 1000, 3, true, 1));
    logarithmic->addScale(gain);
    logarithmic->setValue(12.345);
    logarithmic->setMinimumWidth(320);
    auto *disabledSlider = makePowerSlider();
    disabledSlider->setEnabled(false);

    // The last row has an empty title because it continues the combo sliders of the row before.
    return gallery::column(QStringLiteral("Drop-downs and combo controls"), {
        gallery::row(QStringLiteral("drop-downs"),
                     {gallery::captioned(QStringLiteral("normal"), plain),
                      gallery::captioned(QStringLiteral("entry 2 hovered"), hovered),
                      gallery::captioned(QStringLiteral("532 nm withheld"), withheld)}),
        gallery::row(QStringLiteral("combo boxes"),
                     {gallery::captioned(QStringLiteral("three entries"), several),
                      gallery::captioned(QStringLiteral("single mode, one entry"), single),
                      gallery::captioned(QStringLiteral("disabled"), disabledBox)}),
        gallery::row(QStringLiteral("selectors"),
                     {gallery::captioned(QStringLiteral("settings"), selector),
                      gallery::captioned(QStringLiteral("settings, hover"), hoveredSelector),
                      gallery::captioned(QStringLiteral("plain"), plainSelector)}),
        gallery::row(QStringLiteral("combo sliders"),
                     {gallery::captioned(QStringLiteral("linear, two scales"), linear),
                      gallery::captioned(QStringLiteral("step list"), steps)}),
        gallery::row(QString(),
                     {gallery::captioned(QStringLiteral("logarithmic, 3 significant digits"), logarithmic),
                      gallery::captioned(QStringLiteral("disabled"), disabledSlider)}),
    });
}

} // namespace

GALLERY_PAGE("dropdowns", buildDropDowns)
