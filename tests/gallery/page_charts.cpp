// The wavelength chart with a laser band, a spectrometer trace and two
// fluorophores, plain and in dynamic-emission mode.
#include "chartdemo.h"
#include "gallery.h"

#include "vltrchart.h"
#include "wavelengthchart.h"

#include <QApplication>

namespace {

QWidget *buildCharts()
{
    WavelengthChart *dynamic = gallery::demoChart();
    dynamic->setFluorophoreVisibilityState(false, true, true);

    // Zooming needs a laid-out plot area: show the chart once first.
    WavelengthChart *zoomed = gallery::demoChart();
    zoomed->show();
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    const QRectF plot = zoomed->getChart()->plotArea();
    zoomed->getChart()->zoomIn(QRectF(plot.x() + plot.width() * 0.25, plot.y() + plot.height() * 0.1,
                                      plot.width() * 0.4, plot.height() * 0.9));
    QApplication::processEvents();
    return gallery::column(QStringLiteral("Wavelength chart"), {
        gallery::captioned(QStringLiteral("laser at 532 nm, 12 nm wide; two fluorophores"),
                           gallery::demoChart()),
        gallery::captioned(QStringLiteral("dynamic emission, excitation hidden"), dynamic),
        gallery::captioned(QStringLiteral("zoomed in: the zoom-reset button shows at the left"),
                           zoomed),
    });
}

} // namespace

GALLERY_PAGE("charts", buildCharts)
