// The wavelength chart with a laser band, a spectrometer trace and two
// fluorophores, plain and in dynamic-emission mode.
#include "chartdemo.h"
#include "gallery.h"

#include "wavelengthchart.h"

namespace {

QWidget *buildCharts()
{
    WavelengthChart *dynamic = gallery::demoChart();
    dynamic->setFluorophoreVisibilityState(false, true, true);
    return gallery::column(QStringLiteral("Wavelength chart"), {
        gallery::captioned(QStringLiteral("laser at 532 nm, 12 nm wide; two fluorophores"),
                           gallery::demoChart()),
        gallery::captioned(QStringLiteral("dynamic emission, excitation hidden"), dynamic),
    });
}

} // namespace

GALLERY_PAGE("charts", buildCharts)
