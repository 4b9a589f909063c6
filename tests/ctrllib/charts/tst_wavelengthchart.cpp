// ctest-label: gui
// The wavelength chart offscreen: the wavelength colours, the axes with
// their titles and label formats, the laser band, the total-power text, the
// spectrometer trace, the colour bar and the controls placed over the plot
// area, zoom, the coordinate read-out, and saving the chart through its
// file dialog and folder question in each image format.
#include "flashtest.h"
#include "ctrllibresources.h"
#include "modaldriver.h"
#include "vltrchart.h"
#include "wavelengthchart.h"
#include "zoomresetproxy.h"

#include <QAbstractButton>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <memory>

using namespace QtCharts;

namespace {

// Checks WavelengthChart through its public setters, getters and signals, and for the layout and
// saving tests through a shown window and real clicks. Tests of plain state build an unshown
// chart, while those that read positions use the shown one. Tables drive the colours, axis titles,
// laser band, power text and file formats, with one run per row. Saving runs modal dialogs inside
// the click, so the answers are queued on a ModalDriver first and the dialogs it saw are compared
// afterwards.
constexpr int kWaitMs = 5000;
// The layout test goes through this size and a smaller one, so it has to differ from 700 by 400.
const QSize kChartSize(900, 450);

// The pointer is null if the window was not exposed in time, so callers verify it first. The
// wavelength range is left at the chart's own default.
std::unique_ptr<WavelengthChart> shownChart()
{
    auto chart = std::make_unique<WavelengthChart>();
    chart->resize(kChartSize);
    chart->show();
    if (!QTest::qWaitForWindowExposed(chart.get()))
        return nullptr;
    QCoreApplication::processEvents();
    return chart;
}

QVector<QPointF> points(const QtCharts::QLineSeries *series)
{
    return series->pointsVector();
}

// The image format a file's first bytes show.
QString formatOfFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty string, which is distinct from "unknown" for a
    // readable file of another kind.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Four bytes are enough for the longest signature compared here. A shorter file just gives
    // fewer bytes and matches nothing it does not start with.
    const QByteArray head = file.read(4);
    // The escape ends before the P, since P is not a hexadecimal digit, so this is the byte 0x89
    // followed by the letters PNG.
    if (head.startsWith("\x89PNG"))
        return QStringLiteral("PNG");
    // The name returned is JPG for both file endings, and saveChart() also passes it to QImage as
    // the format to read.
    if (head.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("JPG");
    if (head.startsWith("BM"))
        return QStringLiteral("BMP");
    return QStringLiteral("unknown");
}

} // namespace

class TestWavelengthChart : public QObject
{
    Q_OBJECT

private slots:
    void wavelengthColor_data();
    void wavelengthColor();
    void powerAxes_data();
    void powerAxes();
    void powerTypeTravelsQueued();
    void emptySpectrumRangeWidened();
    void totalPowerText_data();
    void totalPowerText();
    void wavelengthRangeAndBand_data();
    void wavelengthRangeAndBand();
    void spectrometer();
    void randomDataNeedsTwoPoints();
    void colorBarAndControlsFollowPlotArea();
    void zoomShowsResetButton();
    void coordinatesShownThenHidden();
    void saveChart_data();
    void saveChart();
    void saveChartCancelled();
    void libraryStyleSheetStylesParts();
};

void TestWavelengthChart::wavelengthColor_data()
{
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QColor>("color");

    // Inside each range, on its borders, the white ends and the opacity.
    QTest::newRow("340-fading-in") << 340.0 << 300.0 << 1000.0 << 1.0 << QColor(176, 127, 176);
    // At 380 the colour is (97, 0, 97) and at the lower limit it is white. 340 lies halfway
    // between 300 and 380, so red is (255 + 97) / 2 = 176 and green 127.5, cut to 127.
    QTest::newRow("380") << 380.0 << 300.0 << 1000.0 << 1.0 << QColor(97, 0, 97);
    QTest::newRow("400") << 400.0 << 300.0 << 1000.0 << 1.0 << QColor(111, 0, 154);
    QTest::newRow("440") << 440.0 << 300.0 << 1000.0 << 1.0 << QColor(0, 0, 255);
    // 465 is halfway from 440 to 490, yet green is 146 and not 127: the ramps between the pure
    // colours are not linear.
    QTest::newRow("465") << 465.0 << 300.0 << 1000.0 << 1.0 << QColor(0, 146, 255);
    QTest::newRow("490") << 490.0 << 300.0 << 1000.0 << 1.0 << QColor(0, 255, 255);
    QTest::newRow("500") << 500.0 << 300.0 << 1000.0 << 1.0 << QColor(0, 255, 146);
    QTest::newRow("510") << 510.0 << 300.0 << 1000.0 << 1.0 << QColor(0, 255, 0);
    QTest::newRow("555") << 555.0 << 300.0 << 1000.0 << 1.0 << QColor(179, 255, 0);
    QTest::newRow("580") << 580.0 << 300.0 << 1000.0 << 1.0 << QColor(255, 255, 0);
    QTest::newRow("600") << 600.0 << 300.0 << 1000.0 << 1.0 << QColor(255, 190, 0);
    QTest::newRow("645") << 645.0 << 300.0 << 1000.0 << 1.0 << QColor(255, 0, 0);
    QTest::newRow("700") << 700.0 << 300.0 << 1000.0 << 1.0 << QColor(176, 0, 0);
    QTest::newRow("750") << 750.0 << 300.0 << 1000.0 << 1.0 << QColor(97, 0, 0);
    // Halfway from 750 to 1000 the dark red (97, 0, 0) has faded halfway to white, the mirror
    // image of the violet end.
    QTest::newRow("875-fading-out") << 875.0 << 300.0 << 1000.0 << 1.0 << QColor(176, 127, 127);
    QTest::newRow("at-lo") << 300.0 << 300.0 << 1000.0 << 1.0 << QColor(255, 255, 255);
    QTest::newRow("at-hi") << 1000.0 << 300.0 << 1000.0 << 1.0 << QColor(255, 255, 255);
    // Wavelengths outside the limits are white like the limits themselves, so the fading does not
    // run on past them.
    QTest::newRow("below-lo") << 250.0 << 300.0 << 1000.0 << 1.0 << QColor(255, 255, 255);
    QTest::newRow("above-hi") << 1100.0 << 300.0 << 1000.0 << 1.0 << QColor(255, 255, 255);
    // A fading range of no width is skipped: its border falls to the
    // neighbouring range instead of dividing by zero.
    QTest::newRow("lo-is-380") << 380.0 << 380.0 << 1000.0 << 1.0 << QColor(97, 0, 97);
    // Compare at-hi, where the upper limit is white: here the fading range from 750 to 750 is
    // empty, so the limit keeps the dark red.
    QTest::newRow("hi-is-750") << 750.0 << 400.0 << 750.0 << 1.0 << QColor(97, 0, 0);
    // The alpha is 0.5 times 255, cut to 127; the colour channels are the same as at full opacity.
    QTest::newRow("half-opacity") << 555.0 << 300.0 << 1000.0 << 0.5 << QColor(179, 255, 0, 127);
    // An opacity above 1 counts as fully opaque.
    QTest::newRow("opacity-above-one") << 555.0 << 300.0 << 1000.0 << 3.0 << QColor(179, 255, 0);
}

void TestWavelengthChart::wavelengthColor()
{
    QFETCH(double, w);
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, opacity);
    QFETCH(QColor, color);
    const QColor actual = WavelengthChart::wavelengthColor(w, lo, hi, opacity);
    // An invalid QColor still returns an rgba() value, so validity is checked on its own.
    QCOMPARE(actual.isValid(), true);
    // Compares the 8-bit channels. QColor's own comparison also looks at the colour model and the
    // 16-bit values, which may differ for the same visible colour.
    QCOMPARE(actual.rgba(), color.rgba());
}

void TestWavelengthChart::powerAxes_data()
{
    QTest::addColumn<bool>("spectrum");  // else the filter-power axis
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("format");

    QTest::newRow("filter-mW-2") << false << 0.0 << 5.0 << 4 << QStringLiteral("Power setpoint in mW")
                                 << QStringLiteral("%.2f");
    // Type 12 is outside the enumeration, so the title and the label format fall back to W with
    // one decimal.
    QTest::newRow("filter-unknown-type") << false << 1.0 << 2.0 << 12
                                         << QStringLiteral("Power setpoint in W")
                                         << QStringLiteral("%.1f");
    QTest::newRow("filter-nW-3") << false << -1.0 << 1.0 << 11
                                 << QStringLiteral("Power setpoint in nW") << QStringLiteral("%.3f");
    // The spectrum axis shows power per wavelength, hence the /nm after the unit that the filter
    // axis does not have.
    QTest::newRow("spectrum-uW-1") << true << 0.0 << 20.0 << 6
                                   << QStringLiteral("Power output in uW/nm") << QStringLiteral("%.1f");
    QTest::newRow("spectrum-W-3") << true << 0.5 << 0.75 << 2
                                  << QStringLiteral("Power output in W/nm") << QStringLiteral("%.3f");
}

void TestWavelengthChart::powerAxes()
{
    QFETCH(bool, spectrum);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, type);
    QFETCH(QString, title);
    QFETCH(QString, format);

    WavelengthChart chart;
    QSignalSpy spectrumSpy(&chart, &WavelengthChart::sigSpectrumPowerRangeChanged);
    QSignalSpy filterSpy(&chart, &WavelengthChart::sigFilterPowerRangeChanged);
    const auto powerType = static_cast<Converter::pwrType>(type);
    // Both axes share one test body. The flag picks the axis, the setter, the signal and the
    // getter, and these have to be picked together.
    QValueAxis *axis = spectrum ? chart.getSpectrumPowerAxis() : chart.getFilterPowerAxis();
    if (spectrum)
        chart.setSpectrumPowerRange(min, max, powerType);
    else
        chart.setFilterPowerRange(min, max, powerType);

    QCOMPARE(axis->titleText(), title);
    QCOMPARE(axis->labelFormat(), format);
    QCOMPARE(axis->min(), min);
    QCOMPARE(axis->max(), max);
    QSignalSpy &spy = spectrum ? spectrumSpy : filterSpy;
    // One call gives one signal, although it changes the title, the label format and both limits
    // of the axis.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toDouble(), min);
    QCOMPARE(spy.at(0).at(1).toDouble(), max);
    // The type is stored as given: for 12 the getter returns 12, even though the axis shows the
    // fall-back unit.
    QCOMPARE(int(spectrum ? chart.getSpectrumPowerType() : chart.getFilterPowerType()), type);

    // Hiding the axis is a switch of its own.
    if (spectrum)
        chart.setSpectrumPowerRangeVisible(false);
    else
        chart.setFilterPowerRangeVisible(false);
    QVERIFY(!axis->isVisible());
}

void TestWavelengthChart::powerTypeTravelsQueued()
{
    WavelengthChart chart;
    // A queued call copies its arguments by their registered type, so the enumeration has to be
    // known to the meta-type system under this short name. The chart is built first, before the
    // lookup.
    const int id = QMetaType::type("pwrType");
    QVERIFY(id != QMetaType::UnknownType);
    QVERIFY(QMetaType::typeFlags(id) & QMetaType::IsEnumeration);
    QSignalSpy spy(&chart, &WavelengthChart::sigFilterPowerRangeChanged);
    // invokeMethod returns false if it finds no matching method or cannot queue an argument. A
    // true result means the call is queued, not that it has run.
    QVERIFY(QMetaObject::invokeMethod(&chart, "setFilterPowerRange", Qt::QueuedConnection,
                                      Q_ARG(double, 0), Q_ARG(double, 5),
                                      Q_ARG(Converter::pwrType, Converter::uW_3)));
    // The slot runs only when events are processed, so the wait has to come before the type and
    // the title are read.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
    QCOMPARE(chart.getFilterPowerType(), Converter::uW_3);
    QCOMPARE(chart.getFilterPowerAxis()->titleText(), QStringLiteral("Power setpoint in uW"));
}

void TestWavelengthChart::emptySpectrumRangeWidened()
{
    WavelengthChart chart;
    QSignalSpy spy(&chart, &WavelengthChart::sigSpectrumPowerRangeChanged);
    chart.setSpectrumPowerRange(0, 0, Converter::mW_1);
    QCOMPARE(chart.getSpectrumPowerAxis()->min(), 0.0);
    // An axis from 0 to 0 has no height to draw in, so the upper limit becomes 0.001.
    QCOMPARE(chart.getSpectrumPowerAxis()->max(), 0.001);
    QCOMPARE(chart.getSpectrumPowerMax(), 0.001);
    QCOMPARE(spy.count(), 1);
    // The signal carries the widened limit and not the 0 passed in, so listeners agree with the
    // axis.
    QCOMPARE(spy.at(0).at(1).toDouble(), 0.001);
    // The filter scale keeps an empty range as given.
    chart.setFilterPowerRange(0, 0, Converter::mW_1);
    QCOMPARE(chart.getFilterPowerMax(), 0.0);
}

void TestWavelengthChart::totalPowerText_data()
{
    QTest::addColumn<double>("power");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("mW-2") << 12.35 << 4 << QStringLiteral("12.35 mW");
    QTest::newRow("W-1") << 0.5 << 0 << QStringLiteral("0.5 W");
    // Three decimals for type 11: 3.14159 is rounded to 3.142.
    QTest::newRow("nW-3-rounded") << 3.14159 << 11 << QStringLiteral("3.142 nW");
    // The fall-back has one decimal, so 7 is written as 7.0 W.
    QTest::newRow("unknown-type") << 7.0 << 12 << QStringLiteral("7.0 W");
}

void TestWavelengthChart::totalPowerText()
{
    QFETCH(double, power);
    QFETCH(int, type);
    QFETCH(QString, text);
    WavelengthChart chart;
    chart.setTotalPower(power, static_cast<Converter::pwrType>(type));
    QCOMPARE(chart.getTotalPowerLabel()->text(), text);
    // The stored type stays 12 for the unknown row, although the text is written in W.
    QCOMPARE(int(chart.getTotalPowerType()), type);
    chart.setTotalPowerVisible(false);
    // The chart is never shown in this test, so isVisible() could not tell the two states apart;
    // isHidden() reads the widget's own flag.
    QVERIFY(chart.getTotalPowerWidget()->isHidden());
    chart.setTotalPowerVisible(true);
    QVERIFY(!chart.getTotalPowerWidget()->isHidden());
}

void TestWavelengthChart::wavelengthRangeAndBand_data()
{
    QTest::addColumn<double>("wavelength");
    QTest::addColumn<double>("bandwidth");
    QTest::addColumn<double>("power");
    QTest::addColumn<double>("laser");  // the stored laser wavelength
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<double>("level");

    // Range 400 to 700 nm, filter power 0 to 50.
    QTest::newRow("inside") << 532.0 << 10.0 << 20.0 << 532.0 << 527.0 << 537.0 << 20.0;
    QTest::newRow("cut-at-min") << 402.0 << 10.0 << 20.0 << 402.0 << 400.0 << 407.0 << 20.0;
    // The laser line is moved into the range first and the band laid around it afterwards: 350
    // becomes 400, the band 390 to 410, and the range cuts it to 400 to 410.
    QTest::newRow("below-range") << 350.0 << 20.0 << 20.0 << 400.0 << 400.0 << 410.0 << 20.0;
    QTest::newRow("above-range") << 800.0 << 20.0 << 20.0 << 700.0 << 690.0 << 700.0 << 20.0;
    // A bandwidth of 0 gives a single vertical line with x1 equal to x2. The level is cut to the
    // axis maximum of 50.
    QTest::newRow("power-above") << 600.0 << 0.0 << 80.0 << 600.0 << 600.0 << 600.0 << 50.0;
    QTest::newRow("power-below") << 600.0 << 4.0 << -3.0 << 600.0 << 598.0 << 602.0 << 0.0;
}

void TestWavelengthChart::wavelengthRangeAndBand()
{
    QFETCH(double, wavelength);
    QFETCH(double, bandwidth);
    QFETCH(double, power);
    QFETCH(double, laser);
    QFETCH(double, x1);
    QFETCH(double, x2);
    QFETCH(double, level);

    WavelengthChart chart;
    QSignalSpy rangeSpy(&chart, &WavelengthChart::sigWavelengthRangeChanged);
    chart.setWavelengthRange(400, 700);
    QCOMPARE(rangeSpy.count(), 1);
    QCOMPARE(rangeSpy.at(0), (QVariantList{400.0, 700.0}));
    QCOMPARE(chart.getWavelengthAxis()->min(), 400.0);
    QCOMPARE(chart.getWavelengthAxis()->max(), 700.0);
    // The upper limit of 50 is used twice in the expected band, as its full height and as the
    // highest level it can show.
    chart.setFilterPowerRange(0, 50, Converter::mW_1);

    chart.setWavelengthBandwidthPower(wavelength, bandwidth, power);
    QCOMPARE(chart.getLaserWavelength(), laser);
    // Bandwidth and power are stored as given. Only the drawing is limited, so a power of 80 reads
    // back as 80 while the band sits at 50.
    QCOMPARE(chart.getBandwidth(), bandwidth);
    QCOMPARE(chart.getLaserPower(), power);
    // The outline goes up the left edge to full height, back down to the power level, across to
    // the right edge, up to full height and down to 0. For the first row that is (527, 0), (527,
    // 50), (527, 20), (537, 20), (537, 50), (537, 0).
    const QVector<QPointF> expected = {{x1, 0}, {x1, 50}, {x1, level},
                                       {x2, level}, {x2, 50}, {x2, 0}};
    QCOMPARE(points(chart.getBandSeries()), expected);

    // A new range pulls the stored laser line inside it.
    chart.setWavelengthRange(laser + 10, laser + 100);
    QCOMPARE(chart.getLaserWavelength(), laser + 10);
    // Now the range ends below the line, which moves down to the maximum, for 532 to 482. The
    // moved value is the stored one from then on.
    chart.setWavelengthRange(300, laser - 50);
    QCOMPARE(chart.getLaserWavelength(), laser - 50);
}

void TestWavelengthChart::spectrometer()
{
    WavelengthChart chart;
    QSignalSpy spy(&chart, &WavelengthChart::sigSpectrometerVisibilityChanged);
    const QVector<QPointF> data = {{500, 1}, {510, 2}, {520, 0.5}};
    chart.setSpectrometerData(data);
    QCOMPARE(points(chart.getSpectrometerSeries()), data);

    chart.setSpectrometerVisibility(false);
    QVERIFY(!chart.isSpectrometerVisible());
    QVERIFY(!chart.getSpectrometerSeries()->isVisible());
    QVERIFY(!chart.getSpectrometerButton()->isChecked());
    QCOMPARE(spy.count(), 1);  // the button's own signal stayed blocked
    QCOMPARE(spy.at(0).at(0).toBool(), false);

    // The click takes the other way in, from the button to the series, and must report exactly
    // once as well.
    chart.getSpectrometerButton()->click();
    QVERIFY(chart.isSpectrometerVisible());
    QVERIFY(chart.getSpectrometerSeries()->isVisible());
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), true);
}

void TestWavelengthChart::randomDataNeedsTwoPoints()
{
    WavelengthChart chart;
    chart.appendRandomData();
    // With no points, and below with just one, the call leaves the series alone, because the last
    // point is never changed.
    QCOMPARE(chart.getSpectrometerSeries()->count(), 0);
    chart.setSpectrometerData({{500, 500}});
    chart.appendRandomData();
    QCOMPARE(points(chart.getSpectrometerSeries()), (QVector<QPointF>{{500, 500}}));

    // With more points, one point but the last gets a whole y below 100.
    const QVector<QPointF> data = {{500, 500}, {510, 500}, {520, 500}};
    chart.setSpectrometerData(data);
    // The result is random, so twenty rounds are checked against rules that hold for any outcome
    // instead of fixed values.
    for (int round = 0; round < 20; ++round) {
        chart.appendRandomData();
        const QVector<QPointF> now = points(chart.getSpectrometerSeries());
        QCOMPARE(now.size(), 3);
        QCOMPARE(now.last(), data.last());
        for (int i = 0; i < now.size(); ++i) {
            QCOMPARE(now.at(i).x(), data.at(i).x());
            const double y = now.at(i).y();
            QVERIFY(y == 500 || (y >= 0 && y < 100 && y == std::floor(y)));
        }
    }
    const QVector<QPointF> after = points(chart.getSpectrometerSeries());
    // A replaced point cannot return to 500, so after the rounds at least one of the two
    // changeable points must differ.
    QVERIFY(after.at(0).y() != 500 || after.at(1).y() != 500);
}

void TestWavelengthChart::colorBarAndControlsFollowPlotArea()
{
    auto chart = shownChart();
    QVERIFY(chart);
    chart->setWavelengthRange(400, 700);
    QCoreApplication::processEvents();

    // The second pass proves that bar and controls are placed anew after a resize and not just
    // once at the start.
    for (const QSize size : {kChartSize, QSize(700, 400)}) {
        chart->resize(size);
        QCoreApplication::processEvents();
        const QRectF plot = chart->getChart()->plotArea();
        // Guards against a plot area that has not been laid out, where the sample columns below
        // would fall onto the frame or outside the image.
        QVERIFY(plot.width() > 100);
        const QGraphicsPixmapItem *bar = chart->getColorBarItem();
        // The bar is 30 high and ends at the top of the plot area. It starts one pixel to the left
        // of it, which matches the 2 added to its width.
        QCOMPARE(bar->pos(), QPointF(plot.x() - 1, plot.y() - 30));
        const QImage image = bar->pixmap().toImage();
        QCOMPARE(image.size(), QSize(int(plot.width() + 2), 30));

        // A frame of the fill colour, and the wavelength's colour inside.
        const QRgb fill = chart->getSpectrumPowerAxis()->minorGridLineColor().rgb();
        const int width = image.width();
        // The frame is checked two pixels deep at both sides and in the top row.
        for (const QPoint frame : {QPoint(0, 10), QPoint(1, 10), QPoint(width - 2, 10),
                                   QPoint(width - 1, 10), QPoint(width / 2, 0)})
            QCOMPARE(image.pixel(frame), fill);
        // Wavelengths are spread over the image width. With an image 600 wide a column is 0.5 nm,
        // so column 200 shows the colour of 500 nm.
        const double step = 300.0 / width;
        for (int column : {5, width / 3, width / 2, width - 5}) {
            const QColor expected = WavelengthChart::wavelengthColor(400 + column * step, 400, 700, 1);
            // The QColor built from the pixel ignores alpha, so this compares the opaque colours.
            QCOMPARE(QColor(image.pixel(column, 15)), expected);
        }

        // The control row spans the plot area, centred above the bar.
        const QGraphicsProxyWidget *controls = chart->getControlProxy();
        QCOMPARE(controls->pos().x(), plot.x());
        // Half the bar's y is the middle of the space above it, and half the row's height is taken
        // off to centre the row there.
        QCOMPARE(controls->pos().y(), bar->y() / 2 - controls->size().height() / 2);
        // Equal minimum and maximum widths fix the row to the plot area, so its contents cannot
        // widen it.
        QCOMPARE(controls->widget()->minimumWidth(), int(plot.width()));
        QCOMPARE(controls->widget()->maximumWidth(), int(plot.width()));
    }
}

void TestWavelengthChart::zoomShowsResetButton()
{
    auto chart = shownChart();
    QVERIFY(chart);
    QSignalSpy zoomSpy(chart->getChart(), &VLTRChart::zoomChanged);
    const ZoomResetProxy *proxy = chart->getZoomResetProxy();
    QVERIFY(!proxy->isVisible());

    chart->getChart()->zoomIn();
    // Waits for the button and the signal together, as either may come after zoomIn() has
    // returned. The count is checked because last() must not be called on an empty list.
    QTRY_VERIFY_WITH_TIMEOUT(proxy->isVisible() && zoomSpy.count() > 0, kWaitMs);
    QCOMPARE(zoomSpy.last().at(0).toBool(), true);
    const QRectF plot = chart->getChart()->plotArea();
    // The whole width is subtracted and not half of it, so the button's right edge lies in the
    // middle of the margin left of the plot area.
    QCOMPARE(proxy->pos(), QPointF(plot.x() / 2 - proxy->size().width(),
                                   chart->getColorBarItem()->y() / 2 - proxy->size().height() / 2));

    chart->getZoomResetButton()->click();
    // The chart has to be unzoomed as soon as the click returns, while the button and the signal
    // are given time to follow.
    QVERIFY(!chart->getChart()->isZoomed());
    QTRY_VERIFY_WITH_TIMEOUT(!proxy->isVisible() && !zoomSpy.last().at(0).toBool(), kWaitMs);
}

void TestWavelengthChart::coordinatesShownThenHidden()
{
    auto chart = shownChart();
    QVERIFY(chart);
    const QRectF plot = chart->getChart()->plotArea();
    // The plot area is in scene coordinates, but mouse events are delivered in those of the
    // viewport.
    const QPoint inside = chart->mapFromScene(plot.center());
    QMouseEvent move(QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // A QGraphicsView receives its mouse events through the viewport. sendEvent handles the event
    // before it returns, so the items can be checked at once.
    QApplication::sendEvent(chart->viewport(), &move);

    const QList<QGraphicsItem *> items = chart->getCoordinateItems();
    // The count is checked first because the lines below index the list, with the text at position
    // 2.
    QCOMPARE(items.size(), 3);
    for (const QGraphicsItem *item : items)
        QVERIFY(item->isVisible());
    const auto *text = static_cast<const QGraphicsSimpleTextItem *>(items.at(2));
    QVERIFY2(text->text().contains(QLatin1String(" nm, ")), qPrintable(text->text()));
    // No further event is sent: the items have to disappear by themselves within the waiting time.
    QTRY_VERIFY_WITH_TIMEOUT(!items.at(0)->isVisible() && !items.at(2)->isVisible(), kWaitMs);
}

void TestWavelengthChart::saveChart_data()
{
    QTest::addColumn<QString>("name");        // below the temporary folder
    QTest::addColumn<QString>("answer");      // to the folder question; "" = none asked
    QTest::addColumn<QString>("format");      // of the file written; "" = none written
    QTest::addColumn<bool>("failureShown");

    QTest::newRow("png") << "plot.png" << "" << "PNG" << false;
    QTest::newRow("jpg") << "plot.jpg" << "" << "JPG" << false;
    QTest::newRow("jpeg") << "plot.jpeg" << "" << "JPG" << false;
    QTest::newRow("bmp") << "plot.bmp" << "" << "BMP" << false;
    // The ending is compared without regard to case; otherwise this file would get the PNG used
    // for unknown endings.
    QTest::newRow("upper-case-jpg") << "plot.JPG" << "" << "JPG" << false;
    QTest::newRow("mixed-case-jpeg") << "plot.JpEg" << "" << "JPG" << false;
    QTest::newRow("upper-case-bmp") << "plot.BMP" << "" << "BMP" << false;
    // The image is PNG, but the name stays as typed: the test looks for a file called plot,
    // without an added ending.
    QTest::newRow("no-ending") << "plot" << "" << "PNG" << false;
    QTest::newRow("other-ending") << "plot.tif" << "" << "PNG" << false;
    QTest::newRow("new-folder-created") << "new/deeper/plot.bmp" << "ok" << "BMP" << false;
    QTest::newRow("new-folder-refused") << "new/plot.png" << "cancel" << "" << false;
    // The test puts a plain file called blocker in the way, so the folder cannot be created even
    // though the question is answered with Ok.
    QTest::newRow("folder-is-a-file") << "blocker/plot.png" << "ok" << "" << true;
}

void TestWavelengthChart::saveChart()
{
    QFETCH(QString, name);
    QFETCH(QString, answer);
    QFETCH(QString, format);
    QFETCH(bool, failureShown);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        // The inner block closes the file before the chart tries to use its name as a folder.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    const QString file = dir.filePath(name);
    // absolutePath() works on the path text, so it also gives the folder when that does not exist
    // yet.
    const QString folder = QFileInfo(file).absolutePath();

    auto chart = shownChart();
    QVERIFY(chart);
    QSignalSpy folderSpy(chart.get(), &WavelengthChart::sigChartSaveFoldernameChanged);
    chart->setChartSaveFoldername(dir.path());
    // Setting the folder from code is not reported; the signal is for a folder chosen in the
    // dialog.
    QCOMPARE(folderSpy.count(), 0);

    ModalDriver driver;
    // The answers are given before the click, because the click does not return until the dialogs
    // are closed. They follow the order of appearance: file dialog, folder question, failure
    // message.
    driver.answerFileDialog(file);
    if (!answer.isEmpty())
        driver.answerMessageBox(answer == QLatin1String("ok") ? QMessageBox::Ok : QMessageBox::Cancel);
    if (failureShown)
        driver.answerMessageBox(QMessageBox::Ok);
    chart->getSaveButton()->click();
    // Confirms that the queued answers were used up, so a dialog that never came makes the test
    // fail.
    QVERIFY(driver.done());

    // The file dialog has to open in the folder set above. The whole list is compared, so an
    // extra, missing or reordered message is noticed.
    QStringList expected = {
        QStringLiteral("file dialog|Save chart as image file|%1|Image files (*.png *.jpg *.jpeg *.bmp)")
            .arg(QDir(dir.path()).absolutePath())};
    if (!answer.isEmpty()) {
        expected << QStringLiteral("message|Warning|The directory \"%1\" does not exist.\n"
                                   "Should we create it?").arg(folder);
    }
    if (failureShown)
        expected << QStringLiteral("message|Warning|Saving chart as image, failed!");
    QCOMPARE(driver.seen, expected);

    // The folder is remembered in every case, also when nothing was written.
    QCOMPARE(chart->getChartSaveFolder(), folder);
    QCOMPARE(folderSpy.count(), 1);
    QCOMPARE(folderSpy.at(0).at(0).toString(), folder);

    if (format.isEmpty()) {
        QVERIFY(!QFile::exists(file));
        // Only a refusal leaves the folder path free. In the failing case blocker exists there as
        // a file, so this check would not hold.
        if (answer == QLatin1String("cancel"))
            QVERIFY(!QFileInfo::exists(folder));
        return;
    }
    QCOMPARE(formatOfFile(file), format);
    // The format is passed explicitly because the name may not tell it: plot.tif holds a PNG.
    const QImage image(file, format.toLatin1().constData());
    // The image covers the whole chart item, with titles and margins, and not just the plot area.
    QCOMPARE(image.size(), chart->getChart()->boundingRect().toRect().size());
}

void TestWavelengthChart::saveChartCancelled()
{
    auto chart = shownChart();
    QVERIFY(chart);
    // A folder that does not exist is accepted as it is, which makes an unwanted change of the
    // remembered path easy to see.
    chart->setChartSaveFoldername(QStringLiteral("/nonexistent-start"));
    QSignalSpy folderSpy(chart.get(), &WavelengthChart::sigChartSaveFoldernameChanged);
    ModalDriver driver;
    driver.answerFileDialog(QString());
    chart->getSaveButton()->click();
    QVERIFY(driver.done());
    // A cancelled dialog must not count as choosing a folder: there is no signal and the old path
    // stays.
    QCOMPARE(folderSpy.count(), 0);
    QCOMPARE(chart->getChartSaveFolder(), QStringLiteral("/nonexistent-start"));
}

void TestWavelengthChart::libraryStyleSheetStylesParts()
{
    // Called before the sheet is opened, since a resource path can only be read once its resources
    // are registered.
    ctrlLibInitResources();
    QFile sheet(QStringLiteral(":/CtrlLib/css/stylesheet.qss"));
    QVERIFY(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
    // The controls live in graphics proxies, outside the view's widget
    // tree: only the application's sheet reaches them.
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    {
        // The inner block destroys the chart before the application's sheet is taken away again.
        auto chart = shownChart();
        QVERIFY(chart);
        const QFont power = chart->getTotalPowerLabel()->font();
        // pixelSize() is -1 for a font sized in points, so 14 shows that the size from the sheet
        // has reached the label.
        QCOMPARE(power.pixelSize(), 14);
        QVERIFY(power.bold());
        // The save and zoom-reset buttons are bare 18-pixel images.
        QCOMPARE(chart->getSaveButton()->sizeHint().height(), 18);
        QCOMPARE(chart->getZoomResetButton()->sizeHint().height(), 18);
        QCOMPARE(chart->getSpectrometerButton()->font().pixelSize(), 14);
    }
    // The sheet belongs to the application and would otherwise style the charts of later tests as
    // well.
    qApp->setStyleSheet(QString());
}

FLASH_TEST_GUI_MAIN(TestWavelengthChart)
#include "tst_wavelengthchart.moc"
