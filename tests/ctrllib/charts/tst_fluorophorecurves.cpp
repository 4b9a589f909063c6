// ctest-label: gui
// The fluorophore curves of the wavelength chart: the excitation factor,
// the peaks, adding (and re-adding) a fluorophore with its two area series
// and its tag, updating and deleting by id, setting exactly a given set,
// visibility per series and tag, dynamic emission and the tag placement.
#include "flashtest.h"
#include "fluorophoretagname.h"
#include "vltrchart.h"
#include "wavelengthchart.h"
#include "zoomresetproxy.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <memory>

using namespace QtCharts;

namespace {

// Drives a WavelengthChart with small made-up spectra and reads back the series, tags and buttons
// it builds from them. Most tests show a chart over 400 to 700 nm, hand it fluorophores by id and
// then inspect the item stored under that id. The items are copies holding pointers to live chart
// objects, so one fetched early still shows later changes to its series and tag. The static
// calculations, excitation factor and peak, are tested without a chart. Expected positions come
// from the chart's own mapping, which needs a window that has been laid out.
const QVector<QPointF> kExcitation = {{490, 20}, {500, 80}, {510, 40}};
// Both spectra peak at their middle point, 80 at 500 nm for excitation and 60 at 520 nm for
// emission, so the peaks, colours and tag places expected below follow from these numbers.
const QVector<QPointF> kEmission = {{500, 10}, {520, 60}, {540, 30}};

// Builds the input record with the tool tip derived from the name, "Dye" giving "Dye tip". Tests
// that need another peak or an empty spectrum override the default curves.
tFluorophoreData fluorophore(uint id, const QString &name,
                             const QVector<QPointF> &excitation = kExcitation,
                             const QVector<QPointF> &emission = kEmission)
{
    tFluorophoreData data;
    data.id = id;
    data.name = name;
    data.toolTip = name + QStringLiteral(" tip");
    data.excitation = excitation;
    data.emission = emission;
    return data;
}

// Returns null when the window is not exposed in time. QVERIFY cannot be used here, because it
// leaves the function with a plain return, so the callers have to check the pointer before they
// use it.
std::unique_ptr<WavelengthChart> shownChart()
{
    auto chart = std::make_unique<WavelengthChart>();
    chart->resize(900, 450);
    // The range is set before showing; the edge tag, the clamped laser line and the expected red
    // colour all rely on 400 to 700.
    chart->setWavelengthRange(400, 700);
    chart->show();
    if (!QTest::qWaitForWindowExposed(chart.get()))
        return nullptr;
    // Handles events still pending after the exposure, so that the layout has settled before
    // positions are read.
    QCoreApplication::processEvents();
    return chart;
}

QStringList seriesNames(const WavelengthChart &chart)
{
    QStringList names;
    for (const QAbstractSeries *series : chart.getChart()->series())
        names << series->name();
    return names;
}

// Gives the ids in the map's key order. The comparisons below expect them ascending, whatever the
// order in which they were added.
QList<uint> ids(const WavelengthChart &chart)
{
    return chart.getFluorophores().keys();
}

// Carries out deletions asked for with deleteLater. processEvents alone leaves DeferredDelete
// events in the queue, so they are sent explicitly first.
void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

class TestFluorophoreCurves : public QObject
{
    Q_OBJECT

private slots:
    void excitationFactor_data();
    void excitationFactor();
    void peakPoint();
    void addBuildsSeriesAndTag();
    void addPresentIdUpdates();
    void updateAndDeleteById();
    void setFluorophoresLeavesExactlyTheSet();
    void removingTheLastHidesOptions();
    void visibility_data();
    void visibility();
    void visibilityButtonsReport();
    void dynamicEmissionScalesCurve();
    void tagPlacedAbovePeak();
    void tagBoundingRect();
};

void TestFluorophoreCurves::excitationFactor_data()
{
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("bw");
    QTest::addColumn<QVector<QPointF>>("spectrum");
    QTest::addColumn<double>("factor");

    // The band is w plus and minus half of bw, here 495 to 505. It holds the point at 500 with 80,
    // and the factor is that value divided by 100.
    QTest::newRow("band-peak") << 500.0 << 10.0 << kExcitation << 0.8;
    // Nothing is interpolated: 505 lies between 80 and 40, and the factor comes from the next
    // point, 510, as 0.4 rather than 0.6.
    QTest::newRow("line-at-next-point") << 505.0 << 0.0 << kExcitation << 0.4;
    QTest::newRow("line-on-point") << 500.0 << 0.0 << kExcitation << 0.8;
    // The band 488 to 492 holds just the point at 490 with 20, yet 0.8 is expected: the first
    // point after the band counts as well.
    QTest::newRow("band-over-first-point") << 490.0 << 4.0 << kExcitation << 0.8;
    QTest::newRow("band-covers-all") << 500.0 << 100.0 << kExcitation << 0.8;
    // The band 518 to 522 starts after the last point at 510, so there is neither a point inside
    // it nor a next one, and the factor is 0.
    QTest::newRow("beyond-last-point") << 520.0 << 4.0 << kExcitation << 0.0;
    QTest::newRow("empty") << 500.0 << 10.0 << QVector<QPointF>() << 0.0;
    // With several points at the same x and no bandwidth the first one decides: 60 gives 0.6,
    // although 90 follows at the same wavelength.
    QTest::newRow("line-between-equal-x")
        << 500.0 << 0.0 << QVector<QPointF>{{500, 60}, {500, 90}, {500, 30}} << 0.6;
}

void TestFluorophoreCurves::excitationFactor()
{
    QFETCH(double, w);
    QFETCH(double, bw);
    QFETCH(QVector<QPointF>, spectrum);
    QFETCH(double, factor);
    QCOMPARE(WavelengthChart::excitationFactor(w, bw, spectrum), factor);
}

void TestFluorophoreCurves::peakPoint()
{
    QCOMPARE(WavelengthChart::peakPoint(kExcitation), QPointF(500, 80));
    // Of two equally high points the first wins, so 410 is returned and not 420.
    QCOMPARE(WavelengthChart::peakPoint({{400, 5}, {410, 7}, {420, 7}}), QPointF(410, 7));
    // A point has to lie above zero to become the peak. With -5 and 0 the result is the default
    // point (0, 0), not (410, 0).
    QCOMPARE(WavelengthChart::peakPoint({{400, -5}, {410, 0}}), QPointF(0, 0));
    QCOMPARE(WavelengthChart::peakPoint({}), QPointF(0, 0));
}

void TestFluorophoreCurves::addBuildsSeriesAndTag()
{
    auto chart = shownChart();
    QVERIFY(chart);
    // The chart has series of its own before a fluorophore joins, so the tests compare against
    // this count instead of a fixed number.
    const int baseSeries = chart->getChart()->series().size();
    chart->addFluorophore(fluorophore(7, QStringLiteral("Dye")));

    QCOMPARE(ids(*chart), QList<uint>{7});
    // value() gives a default item for an unknown id, so the id list is checked first.
    const tFluorophoreChartItem item = chart->getFluorophores().value(7);
    QCOMPARE(item.excitationPeak, QPointF(500, 80));
    QCOMPARE(item.emissionPeak, QPointF(520, 60));
    // Two more series, not four: the area series are added to the chart, while the line series
    // serve as their upper edges.
    QCOMPARE(chart->getChart()->series().size(), baseSeries + 2);
    QVERIFY(seriesNames(*chart).contains(QStringLiteral("Dye-Excitation")));
    QVERIFY(seriesNames(*chart).contains(QStringLiteral("Dye-Emission")));

    // Both curves in the colour of the emission peak's wavelength.
    const QColor color = WavelengthChart::wavelengthColor(520, chart->getWavelengthAxis()->min(),
                                                          chart->getWavelengthAxis()->max(), 1);
    QCOMPARE(item.excitationArea->pen().style(), Qt::DashLine);
    QCOMPARE(item.excitationArea->pen().width(), 2);
    QCOMPARE(item.excitationArea->pen().color(), color);
    QCOMPARE(item.excitationArea->brush().style(), Qt::NoBrush);
    QCOMPARE(item.emissionArea->pen().style(), Qt::SolidLine);
    QCOMPARE(item.emissionArea->pen().color(), color);
    QCOMPARE(item.emissionArea->brush().style(), Qt::SolidPattern);
    // The fill takes the pen's colour with an alpha of 50 out of 255, so that overlapping curves
    // stay visible through one another.
    QCOMPARE(item.emissionArea->brush().color(),
             QColor(color.red(), color.green(), color.blue(), 50));
    QCOMPARE(item.excitationArea->upperSeries(), item.excitationLine.data());
    // Without a lower series a QAreaSeries is filled down to the bottom of the plot area.
    QCOMPARE(item.excitationArea->lowerSeries(), nullptr);
    QCOMPARE(item.excitationLine->pointsVector(), kExcitation);
    QCOMPARE(item.emissionLine->pointsVector(), kEmission);
    // An area has to be attached to both axes, or its points would not be scaled to the wavelength
    // range and the fluorophore scale.
    for (QAreaSeries *area : {item.excitationArea.data(), item.emissionArea.data()}) {
        QCOMPARE(area->attachedAxes().size(), 2);
        QVERIFY(area->attachedAxes().contains(chart->getWavelengthAxis()));
        QVERIFY(area->attachedAxes().contains(chart->getFluorophoreAxis()));
        QVERIFY(area->isVisible());
    }

    QVERIFY(item.tag);
    QCOMPARE(item.tag->scene(), chart->scene());
    QCOMPARE(item.tag->getName(), QStringLiteral("Dye"));
    QCOMPARE(item.tag->toolTip(), QStringLiteral("Dye tip"));
    // The tag keeps its name apart from the item's own text, which stays empty; code that wants
    // the name has to call getName().
    QCOMPARE(item.tag->text(), QString());
    QVERIFY(item.tag->isVisible());
    // isHidden() looks at the widget's own hidden flag, whereas isVisible() would also depend on
    // its parents being shown.
    QVERIFY(!chart->getFluorophoreOptions()->isHidden());
}

void TestFluorophoreCurves::addPresentIdUpdates()
{
    auto chart = shownChart();
    QVERIFY(chart);
    chart->addFluorophore(fluorophore(1, QStringLiteral("Old")));
    // A copy taken before the update. Its pointers are compared with the later ones to show that
    // the existing objects are reused and not replaced.
    const tFluorophoreChartItem before = chart->getFluorophores().value(1);
    const int seriesCount = chart->getChart()->series().size();

    const QVector<QPointF> redEmission = {{600, 5}, {640, 90}, {680, 20}};
    chart->addFluorophore(fluorophore(1, QStringLiteral("New"), kExcitation, redEmission));
    // Adding an id that is already present must not leave a second pair of series behind.
    QCOMPARE(chart->getChart()->series().size(), seriesCount);
    const tFluorophoreChartItem after = chart->getFluorophores().value(1);
    QCOMPARE(after.emissionArea.data(), before.emissionArea.data());
    QCOMPARE(after.tag, before.tag);
    QCOMPARE(after.emissionPeak, QPointF(640, 90));
    QCOMPARE(after.emissionLine->pointsVector(), redEmission);
    QCOMPARE(after.emissionArea->name(), QStringLiteral("New-Emission"));
    QCOMPARE(after.excitationArea->name(), QStringLiteral("New-Excitation"));
    QCOMPARE(after.tag->getName(), QStringLiteral("New"));
    QCOMPARE(after.tag->toolTip(), QStringLiteral("New tip"));
    // The pens keep their style and width and take the new colour.
    const QColor red = WavelengthChart::wavelengthColor(640, 400, 700, 1);
    QCOMPARE(after.excitationArea->pen().style(), Qt::DashLine);
    QCOMPARE(after.excitationArea->pen().width(), 2);
    QCOMPARE(after.excitationArea->pen().color(), red);
    QCOMPARE(after.emissionArea->brush().color(), QColor(red.red(), red.green(), red.blue(), 50));
}

void TestFluorophoreCurves::updateAndDeleteById()
{
    auto chart = shownChart();
    QVERIFY(chart);
    chart->addFluorophore(fluorophore(1, QStringLiteral("One")));
    chart->addFluorophore(fluorophore(2, QStringLiteral("Two")));

    // Details rename the tag only.
    chart->updFluorophore(tFluorophoreDetails{2, QStringLiteral("Renamed"), QStringLiteral("t")});
    const tFluorophoreChartItem two = chart->getFluorophores().value(2);
    QCOMPARE(two.tag->getName(), QStringLiteral("Renamed"));
    QCOMPARE(two.tag->toolTip(), QStringLiteral("t"));
    // The stored record follows the new name too, while the series keep the names they were
    // created with, as the next check shows.
    QCOMPARE(two.data.name, QStringLiteral("Renamed"));
    QCOMPARE(two.emissionArea->name(), QStringLiteral("Two-Emission"));

    // Ids that are not present are ignored.
    const QStringList names = seriesNames(*chart);
    chart->updFluorophore(fluorophore(9, QStringLiteral("Ghost")));
    chart->updFluorophore(tFluorophoreDetails{9, QStringLiteral("Ghost"), QString()});
    chart->delFluorophore(9u);
    QCOMPARE(seriesNames(*chart), names);
    QCOMPARE(ids(*chart), (QList<uint>{1, 2}));

    // QPointer turns null when its object is destroyed, which lets the test watch the deletion
    // without touching freed memory.
    const QPointer<QAreaSeries> area = two.emissionArea;
    const QPointer<QLineSeries> line = two.emissionLine;
    // This overload finds the fluorophore by the id in the details; the name and tool tip passed
    // along play no part.
    chart->delFluorophore(tFluorophoreDetails{2, QString(), QString()});
    QCOMPARE(ids(*chart), QList<uint>{1});
    // The series has to be out of the chart as soon as the call returns, even if the object itself
    // is deleted later.
    QVERIFY(!chart->getChart()->series().contains(area.data()));
    QVERIFY(!seriesNames(*chart).contains(QStringLiteral("Two-Excitation")));
    // A series taken out of a QChart is no longer owned by it, so the area and its edge line both
    // have to be deleted explicitly; after the flush both are gone.
    flushDeferredDeletes();
    QVERIFY(!area);
    QVERIFY(!line);
    QVERIFY(!chart->getFluorophoreOptions()->isHidden());  // one is left
}

void TestFluorophoreCurves::setFluorophoresLeavesExactlyTheSet()
{
    auto chart = shownChart();
    QVERIFY(chart);
    const int baseSeries = chart->getChart()->series().size();
    chart->setFluorophores({fluorophore(1, QStringLiteral("A")), fluorophore(2, QStringLiteral("B")),
                            fluorophore(3, QStringLiteral("C"))});
    QCOMPARE(ids(*chart), (QList<uint>{1, 2, 3}));
    // The pointer is kept to show that id 3, present in both sets, is updated in place.
    const FluorophoreTagName *tagC = chart->getFluorophores().value(3).tag;

    // From {1, 2, 3} to {3, 5}: 1 and 2 go, 3 is renamed to C2 and 5 is new. Two fluorophores make
    // four series above the base count.
    chart->setFluorophores({fluorophore(3, QStringLiteral("C2")), fluorophore(5, QStringLiteral("E"))});
    QCOMPARE(ids(*chart), (QList<uint>{3, 5}));
    QCOMPARE(chart->getChart()->series().size(), baseSeries + 4);
    QCOMPARE(chart->getFluorophores().value(3).tag, tagC);
    QCOMPARE(chart->getFluorophores().value(3).tag->getName(), QStringLiteral("C2"));
    int tags = 0;
    // Counts the tags in the scene itself, which would reveal a tag that was left there after its
    // entry in the map had gone.
    for (const QGraphicsItem *item : chart->scene()->items())
        tags += dynamic_cast<const FluorophoreTagName *>(item) ? 1 : 0;
    QCOMPARE(tags, 2);

    chart->setFluorophores({});
    QCOMPARE(ids(*chart), QList<uint>());
    QCOMPARE(chart->getChart()->series().size(), baseSeries);
}

void TestFluorophoreCurves::removingTheLastHidesOptions()
{
    auto chart = shownChart();
    QVERIFY(chart);
    QVERIFY(chart->getFluorophoreOptions()->isHidden());
    chart->addFluorophore(fluorophore(4, QStringLiteral("Only")));
    QVERIFY(!chart->getFluorophoreOptions()->isHidden());
    // Kept for its size: removing the last fluorophore must leave the colour bar drawn at the same
    // size.
    const QPixmap barBefore = chart->getColorBarItem()->pixmap();

    chart->delFluorophore(4u);
    QVERIFY(chart->getFluorophoreOptions()->isHidden());
    QVERIFY(!chart->getColorBarItem()->pixmap().isNull());
    QCOMPARE(chart->getColorBarItem()->pixmap().size(), barBefore.size());
    int tags = 0;
    for (const QGraphicsItem *item : chart->scene()->items())
        tags += dynamic_cast<const FluorophoreTagName *>(item) ? 1 : 0;
    QCOMPARE(tags, 0);

    // removeAllFluorophores empties a filled chart the same way.
    chart->setFluorophores({fluorophore(1, QStringLiteral("A")), fluorophore(2, QStringLiteral("B"))});
    chart->removeAllFluorophores();
    QCOMPARE(ids(*chart), QList<uint>());
    QVERIFY(chart->getFluorophoreOptions()->isHidden());
}

void TestFluorophoreCurves::visibility_data()
{
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("excitation");
    QTest::addColumn<bool>("emission");

    // The nested loops give the eight combinations of the three switches, and the %d in the row
    // name prints each bool as 0 or 1.
    for (bool all : {true, false}) {
        for (bool excitation : {true, false}) {
            for (bool emission : {true, false}) {
                QTest::addRow("all-%d-excitation-%d-emission-%d", all, excitation, emission)
                    << all << excitation << emission;
            }
        }
    }
}

void TestFluorophoreCurves::visibility()
{
    QFETCH(bool, all);
    QFETCH(bool, excitation);
    QFETCH(bool, emission);

    auto chart = shownChart();
    QVERIFY(chart);
    // The spy is in place before the setters run, because they must change the state without
    // reporting it. The signal is for clicks by the user.
    QSignalSpy spy(chart.get(), &WavelengthChart::sigFluorophoreVisibilityStateChanged);
    chart->addFluorophore(fluorophore(1, QStringLiteral("A")));
    // Set before and after a second fluorophore joins: both follow.
    chart->setFluorophoresVisible(all);
    chart->setFluorophoreVisibilityState(excitation, emission, false);
    // B joins after the switches were set and has to take over the current state, not the default
    // of everything visible.
    chart->addFluorophore(fluorophore(2, QStringLiteral("B")));
    QCOMPARE(spy.count(), 0);

    for (const tFluorophoreChartItem &item : chart->getFluorophores()) {
        // The overall switch overrides the single ones: with all false and excitation true no
        // curve shows, although the excitation button stays checked.
        QCOMPARE(item.excitationArea->isVisible(), all && excitation);
        QCOMPARE(item.emissionArea->isVisible(), all && emission);
        // A tag belongs to both curves, so it stays as long as one of them is shown.
        QCOMPARE(item.tag->isVisible(), all && (excitation || emission));
    }
    QCOMPARE(chart->getFluorophoreOptions()->isHidden(), !all);
    QCOMPARE(chart->getExcitationButton()->isChecked(), excitation);
    QCOMPARE(chart->getEmissionButton()->isChecked(), emission);
    QCOMPARE(chart->getDynamicButton()->isChecked(), false);
}

void TestFluorophoreCurves::visibilityButtonsReport()
{
    auto chart = shownChart();
    QVERIFY(chart);
    chart->addFluorophore(fluorophore(1, QStringLiteral("A")));
    QSignalSpy spy(chart.get(), &WavelengthChart::sigFluorophoreVisibilityStateChanged);
    const tFluorophoreChartItem item = chart->getFluorophores().value(1);

    // A click toggles the button. Both curves start visible, so the first click on a curve's
    // button hides that curve.
    chart->getExcitationButton()->click();
    QVERIFY(!item.excitationArea->isVisible());
    chart->getEmissionButton()->click();
    QVERIFY(!item.emissionArea->isVisible());
    QVERIFY(!item.tag->isVisible());
    // The dynamic mode can be switched on while the emission is hidden; the state is kept for when
    // the curve comes back.
    chart->getDynamicButton()->click();
    QVERIFY(chart->isDynamicEmission());
    chart->getEmissionButton()->click();
    QVERIFY(item.emissionArea->isVisible());
    QVERIFY(item.tag->isVisible());

    QCOMPARE(spy.count(), 4);
    // The arguments are excitation, emission and dynamic, in that order. Each click reports all
    // three states and not just the one that changed.
    QCOMPARE(spy.at(0), (QVariantList{false, true, false}));
    QCOMPARE(spy.at(1), (QVariantList{false, false, false}));
    QCOMPARE(spy.at(2), (QVariantList{false, false, true}));
    QCOMPARE(spy.at(3), (QVariantList{false, true, true}));
}

void TestFluorophoreCurves::dynamicEmissionScalesCurve()
{
    auto chart = shownChart();
    QVERIFY(chart);
    // Sets a band from 495 to 505, which gives the default excitation a factor of 0.8 once the
    // dynamic mode is on.
    chart->setWavelengthBandwidthPower(500, 10, 1);
    chart->addFluorophore(fluorophore(1, QStringLiteral("Excited")));
    chart->addFluorophore(fluorophore(2, QStringLiteral("Dark"), {}, kEmission));
    // With the dynamic mode still off the curve shows the emission data as given, whatever the
    // laser line.
    QCOMPARE(chart->getFluorophores().value(1).emissionLine->pointsVector(), kEmission);

    chart->setFluorophoreVisibilityState(true, true, true);
    // The emission values 10, 60 and 30 times 0.8.
    const QVector<QPointF> scaled = {{500, 8}, {520, 48}, {540, 24}};
    QCOMPARE(chart->getFluorophores().value(1).emissionLine->pointsVector(), scaled);
    // No excitation: the curve flattens and the tag goes to the colour bar.
    const tFluorophoreChartItem dark = chart->getFluorophores().value(2);
    for (const QPointF &point : dark.emissionLine->pointsVector())
        QCOMPARE(point.y(), 0.0);
    QCOMPARE(dark.tag->pos().y(), chart->getColorBarItem()->pos().y() - 2);

    // A new laser line rescales: at 505 nm without bandwidth the factor is 0.4.
    chart->setWavelengthBandwidthPower(505, 0, 1);
    // Scaling starts from the stored emission and not from the curve on display: 10 times 0.4 is
    // 4, whereas the already scaled 8 would give 3.2.
    const QVector<QPointF> rescaled = {{500, 4}, {520, 24}, {540, 12}};
    QCOMPARE(chart->getFluorophores().value(1).emissionLine->pointsVector(), rescaled);

    // The laser line is judged as given, before it is clamped into the range.
    chart->setFluorophores({fluorophore(3, QStringLiteral("Blue"), {{380, 50}, {390, 10}}, kEmission)});
    // At 380 the first excitation point, 50, gives a factor of 0.5, and 60 becomes 30. The clamped
    // 400 lies beyond the last point at 390 and would give 0.
    chart->setWavelengthBandwidthPower(380, 0, 1);
    QCOMPARE(chart->getLaserWavelength(), 400.0);
    QCOMPARE(chart->getFluorophores().value(3).emissionLine->pointsVector().at(1).y(), 30.0);

    // Leaving the dynamic mode restores the curves.
    chart->getDynamicButton()->click();
    QCOMPARE(chart->getFluorophores().value(3).emissionLine->pointsVector(), kEmission);
}

void TestFluorophoreCurves::tagPlacedAbovePeak()
{
    auto chart = shownChart();
    QVERIFY(chart);
    chart->addFluorophore(fluorophore(1, QStringLiteral("Middle")));
    const tFluorophoreChartItem item = chart->getFluorophores().value(1);
    const QRectF tagRect = item.tag->boundingRect();
    // The emission peak in chart coordinates. The tag is centred on it horizontally, and its lower
    // edge touches the peak.
    const QPointF peak = chart->getChart()->mapToPosition(QPointF(520, 60), item.emissionArea);
    QCOMPARE(item.tag->pos(), QPointF(peak.x() - tagRect.width() / 2, peak.y() - tagRect.height()));

    // A peak at the edge keeps the tag inside the plot area.
    chart->setFluorophores({fluorophore(2, QStringLiteral("Edge"), kExcitation, {{390, 5}, {400, 70}})});
    const tFluorophoreChartItem edge = chart->getFluorophores().value(2);
    // Centred on 400 nm the tag would begin half its width left of the plot area, so its x is held
    // at the left border.
    QCOMPARE(edge.tag->pos().x(), chart->getChart()->plotArea().left());

    // With the emission hidden the tag sits on the bar line, under the
    // excitation peak; with both hidden it stays where it is.
    chart->setFluorophoreVisibilityState(true, false, false);
    const QPointF excitationPeak =
        chart->getChart()->mapToPosition(QPointF(500, 80), edge.excitationArea);
    QCOMPARE(edge.tag->pos(),
             QPointF(excitationPeak.x() - edge.tag->boundingRect().width() / 2,
                     chart->getColorBarItem()->pos().y() - 2));
    const QPointF kept = edge.tag->pos();
    chart->setFluorophoreVisibilityState(false, false, false);
    // The resize moves the plot area under a tag with no visible curve to follow; its position has
    // to stay as it was.
    chart->resize(700, 400);
    QCoreApplication::processEvents();
    QCOMPARE(edge.tag->pos(), kept);
    QVERIFY(!edge.tag->isVisible());

    // Zoomed, the bar line is 6 lower.
    chart->setFluorophoreVisibilityState(true, false, false);
    chart->getChart()->zoomIn();
    // The zoom state may arrive only after events have run, so the test waits for the reset button
    // before it reads a position.
    QTRY_VERIFY(chart->getZoomResetProxy()->isVisible());
    // Sets the same state again after the zoom, so the tag position read next is one worked out in
    // the zoomed state.
    chart->setFluorophoreVisibilityState(true, false, false);
    QCOMPARE(edge.tag->pos().y(), chart->getColorBarItem()->pos().y() - 2 + 6);
}

void TestFluorophoreCurves::tagBoundingRect()
{
    FluorophoreTagName tag(QStringLiteral("Alexa"), QStringLiteral("tip"));
    const QFontMetricsF metrics(tag.font());
    // The rectangle is the size of the name in the tag's font, plus 8 in width and 4 in height,
    // and starts at the item's origin.
    QCOMPARE(tag.boundingRect(),
             QRectF(0, 0, metrics.horizontalAdvance(QStringLiteral("Alexa")) + 8, metrics.height() + 4));
    QCOMPARE(tag.toolTip(), QStringLiteral("tip"));
    // New texts have to change the rectangle too, because the tag's placement on the chart is
    // computed from its width.
    tag.setTexts(QStringLiteral("A much longer name"), QStringLiteral("other"));
    QCOMPARE(tag.boundingRect().width(),
             metrics.horizontalAdvance(QStringLiteral("A much longer name")) + 8);
    QCOMPARE(tag.toolTip(), QStringLiteral("other"));
    QCOMPARE(tag.text(), QString());
}

FLASH_TEST_GUI_MAIN(TestFluorophoreCurves)
#include "tst_fluorophorecurves.moc"
