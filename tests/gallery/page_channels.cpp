// Channels by wavelength and power: the wavelength selector with its curve
// and markers (enabled, disabled, overdrive shown), channel rows and the
// channel sliders.
#include "gallery.h"

#include "channel.h"
#include "channelgroup.h"
#include "channelsliders.h"
#include "wavelengthselector.h"

#include <QtMath>

namespace {

// Both selectors on the page come from here with equal channels and curve, so they differ only in
// the overdrive display and in what the caller changes afterwards.
WavelengthSelector *makeSelector(bool overdrive)
{
    auto *selector = new WavelengthSelector;
    selector->setWavelengthLimits(400, 700);
    selector->setPowerLimits(0, 100);
    QList<int> curve;
    // One value per nanometre, 301 in all, starting at the 400 that is passed along with the list.
    // The peak is 1000 at 560; fractions are cut off, so 490 and 630 give 367.
    for (int nm = 400; nm <= 700; ++nm)
        curve << int(1000 * qExp(-qPow((nm - 560) / 70.0, 2)));
    selector->setCurveData(400, curve);
    // Both arrays are indexed up to kChannelCount and hold eight entries; a larger count would
    // read past their ends.
    const double wavelengths[] = {405, 445, 488, 520, 561, 594, 640, 685};
    const int powers[] = {60, 35, 80, 20, 100, 45, 70, 10};
    for (int i = 0; i < WavelengthSelector::kChannelCount; ++i) {
        selector->setChannel(i, wavelengths[i], powers[i]);
        // Disables indices 1, 4 and 7, which the caption counts from one as channels 2, 5 and 8.
        selector->enableChannel(i, i % 3 != 1);
    }
    selector->setOverdriveVisibility(overdrive);
    selector->setMinimumSize(460, 200);
    return selector;
}

QWidget *buildChannels()
{
    auto *plain = makeSelector(false);
    auto *overdrive = makeSelector(true);
    overdrive->setCurveVisibility(false);

    auto *group = new ChannelGroup(3);
    group->setChannel(0, 405.04, 12);
    group->enableChannel(0, true);
    group->setChannel(1, 488, 30);
    group->setChannelChecked(1, true);
    group->setChannel(2, 640.5, 5);
    // Disables the third channel's widget itself, whereas enableChannel() above goes through the
    // group. Index 2 is the last one in a group of three.
    group->getChannels().at(2)->setEnabled(false);

    // The index given to the constructor is repeated in the later calls. It counts from zero, so
    // index 1 is captioned channel 2 and index 4 channel 5.
    auto *sliders = new ChannelSliders(1);
    sliders->setChannel(1, 532.5, 12);
    sliders->enableChannel(1, true);
    sliders->setMinimumWidth(380);
    auto *disabledSliders = new ChannelSliders(4);
    disabledSliders->setChannel(4, 640, 50);
    disabledSliders->setEnabled(false);
    disabledSliders->setMinimumWidth(380);

    return gallery::column(QStringLiteral("Wavelength selector and channels"), {
        gallery::row(QStringLiteral("selector"),
                     {gallery::captioned(QStringLiteral("curve, channels 2, 5, 8 disabled"), plain),
                      gallery::captioned(QStringLiteral("overdrive shown, no curve"), overdrive)}),
        gallery::row(QStringLiteral("channel rows"),
                     {gallery::captioned(QStringLiteral("1 enabled, 2 set, 3 disabled"), group)}),
        gallery::row(QStringLiteral("channel sliders"),
                     {gallery::captioned(QStringLiteral("channel 2, enabled"), sliders),
                      gallery::captioned(QStringLiteral("channel 5, disabled"), disabledSliders)}),
    });
}

} // namespace

// The order in which files register is not fixed, but pages() sorts by name, so the name alone
// decides when this page is built.
GALLERY_PAGE("channels", buildChannels)
