/*
 * Builds a wavelength chart from computed sample data. bell() samples Gaussian curves,
 * fluorophore() pairs two of them as excitation and emission spectra, and demoChart() sets a new
 * chart's ranges and then hands it a spectrometer trace and two dyes. Everything comes from
 * constants, so each call gives a separate chart with the same content. The chart has no parent,
 * so the caller must place it in a layout or delete it.
 */
#include "chartdemo.h"

#include "wavelengthchart.h"

#include <QtMath>

namespace gallery {

namespace {

QVector<QPointF> bell(double centre, double width, double height, double from, double to)
{
    QVector<QPointF> points;
    // Both ends are included when the span is a multiple of the step: 400 to 750 gives 176 points.
    // At centre plus or minus width the curve is down to height / e, about 37 %, so width is not
    // the half-maximum width.
    for (double x = from; x <= to; x += 2.0)
        points << QPointF(x, height * qExp(-qPow((x - centre) / width, 2)));
    return points;
}

tFluorophoreData fluorophore(uint id, const QString &name, double excitationPeak,
                             double emissionPeak)
{
    tFluorophoreData data;
    data.id = id;
    data.name = name;
    data.toolTip = name + QStringLiteral(" (demonstration spectra)");
    // The windows are lopsided: a peak at 488 is sampled from 398 to 548.
    data.excitation = bell(excitationPeak, 25, 100, excitationPeak - 90, excitationPeak + 60);
    data.emission = bell(emissionPeak, 30, 100, emissionPeak - 60, emissionPeak + 110);
    return data;
}

} // namespace

WavelengthChart *demoChart()
{
    auto *chart = new WavelengthChart;
    chart->setFixedSize(960, 460);
    chart->setWavelengthRange(400, 750);
    chart->setSpectrumPowerRange(0, 1, Converter::mW_2);
    chart->setFilterPowerRange(0, 50, Converter::mW_1);
    chart->setWavelengthBandwidthPower(532, 12, 35);
    chart->setTotalPower(12.35, Converter::mW_2);
    QVector<QPointF> spectrum = bell(532, 4, 0.85, 400, 750);
    // Lifts the whole trace onto a 0.02 baseline; the peak at 532 becomes 0.87, still inside the 0
    // to 1 range set above.
    for (QPointF &point : spectrum)
        point.ry() += 0.02;
    chart->setSpectrometerData(spectrum);
    chart->setFluorophores({fluorophore(1, QStringLiteral("Green dye"), 488, 512),
                            fluorophore(2, QStringLiteral("Red dye"), 587, 612)});
    return chart;
}

} // namespace gallery
