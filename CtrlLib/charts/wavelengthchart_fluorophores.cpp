// The fluorophore curves of a wavelength chart.
#include "wavelengthchart.h"

#include "fluorophoretagname.h"
#include "vltrchart.h"

#include <QAbstractButton>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QSet>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>

using namespace QtCharts;

namespace {

// Alpha runs from 0 to 255, so 50 is about a fifth of full opacity and overlapping emission areas
// show through one another.
constexpr int kEmissionFillAlpha = 50;
constexpr int kExcitationPenWidth = 2;
// Below this factor an emission curve counts as flat: its tag goes to the
// colour bar instead of above the curve.
constexpr double kFlatEmissionFactor = 0.01;
// Scene y grows downward: the offset lifts a tag 2 above the colour bar's position, and while
// zoomed the shift of 6 puts it 4 below instead.
constexpr qreal kBarLineOffset = 2;
constexpr qreal kZoomedBarLineShift = 6;
constexpr qreal kTagZValue = 4;

QColor emissionFill(const QColor &color)
{
    return QColor(color.red(), color.green(), color.blue(), kEmissionFillAlpha);
}

// Names and colours a curve's area anew. The existing pen keeps its style
// and width; only its colour follows.
void recolorArea(QAreaSeries *area, const QString &name, const QColor &color, const QBrush &brush)
{
    area->setName(name);
    // QAreaSeries::setColor also writes to the brush, so the caller's brush has to be set after
    // it; otherwise an excitation area, which passes an empty QBrush, would lose its outline-only
    // look.
    area->setColor(color);
    QPen pen = area->pen();
    pen.setColor(color);
    area->setPen(pen);
    area->setBrush(brush);
}

} // namespace

QPointF WavelengthChart::peakPoint(const QVector<QPointF> &spectrum)
{
    QPointF peak(0, 0);
    for (const QPointF &point : spectrum) {
        if (point.y() > peak.y())
            peak = point;
    }
    return peak;
}

// Relies on points sorted by ascending x, since the scan stops at the first one beyond the band.
// An empty spectrum, or a band wholly to the right of the last point, gives 0.
double WavelengthChart::excitationFactor(double w, double bw, const QVector<QPointF> &spectrum)
{
    if (spectrum.isEmpty())
        return 0.0;
    const double lo = w - bw / 2;
    const double hi = w + bw / 2;
    QVector<int> collected;
    for (int i = 0; i < spectrum.size(); ++i) {
        const double x = spectrum.at(i).x();
        // The append comes before the break, so the first point beyond hi is collected too. For w
        // = 488 and bw = 10 the band is 483 to 493; of points at 480, 485, 490 and 495 the last
        // three are collected.
        if (x >= lo)
            collected.append(i);
        if (x > hi)
            break;
    }
    if (collected.isEmpty())
        return 0.0;
    double result = 0.0;
    if (bw != 0.0) {
        // With a bandwidth the strongest collected point decides, not a mean: y values of 60, 80
        // and 70 give 80, hence a factor of 0.8.
        result = spectrum.at(collected.first()).y();
        for (int i : qAsConst(collected))
            result = std::max(result, spectrum.at(i).y());
    } else {
        const QPointF first = spectrum.at(collected.first());
        const QPointF last = spectrum.at(collected.last());
        // A single collected point is both first and last; the test for equal x then avoids a
        // division by zero.
        result = last.x() == first.x()
                     ? first.y()
                     : first.y() + (last.y() - first.y()) * (w - first.x()) / (last.x() - first.x());
    }
    return result / 100.0;
}

double WavelengthChart::emissionFactor(const tFluorophoreChartItem &item, double w, double bw) const
{
    // Outside dynamic mode the factor 1 makes scaleEmission put the stored curve back unchanged,
    // so leaving the mode needs no separate reset.
    return dynamicEmission ? excitationFactor(w, bw, item.data.excitation) : 1.0;
}

double WavelengthChart::emissionFactor(const tFluorophoreChartItem &item) const
{
    return emissionFactor(item, laserWavelength, bandwidth);
}

void WavelengthChart::scaleEmission(const tFluorophoreChartItem &item, double factor)
{
    if (!item.emissionLine)
        return;
    // Scales a copy of the stored curve, not the points now in the line, so repeated calls do not
    // compound: factor 0.5 and then 0.8 turn a y of 100 into 50 and then 80, not 40.
    QVector<QPointF> points = item.data.emission;
    for (QPointF &point : points)
        point.setY(point.y() * factor);
    item.emissionLine->replace(points);
}

qreal WavelengthChart::tagX(const tFluorophoreChartItem &item, const QPointF &scenePoint) const
{
    const QRectF plot = chart->plotArea();
    // Half the tag's width centres it over the point. With a plot starting at x = 50 and a tag 60
    // wide, a point at 70 gives 40, which is then raised to 50.
    const qreal x = scenePoint.x() - item.tag->boundingRect().width() / 2;
    return std::min(std::max(x, plot.left()), plot.left() + plot.width());
}

qreal WavelengthChart::barLineY() const
{
    return colorBarItem->pos().y() - kBarLineOffset + (chart->isZoomed() ? kZoomedBarLineShift : 0);
}

// A visible emission curve takes precedence over the excitation curve. With both switched off the
// tag keeps its old position, which does not matter because tagVisible is then false.
void WavelengthChart::placeTag(const tFluorophoreChartItem &item, double factor)
{
    if (!item.tag)
        return;
    if (emissionVisible && item.emissionArea) {
        // The stored peak is unscaled and needs the same factor as the curve: a peak of 100 at
        // factor 0.4 is mapped at 40. Callers must pass the factor they scale the curve with, or
        // the tag leaves the curve.
        const QPointF peak(item.emissionPeak.x(), item.emissionPeak.y() * factor);
        // Passing the area makes the mapping use the axes attached to it, with fluorophoreAxis for
        // y, rather than those of another series.
        const QPointF p = chart->mapToPosition(peak, item.emissionArea);
        const qreal x = tagX(item, p);
        if (factor > kFlatEmissionFactor)
            item.tag->setPos(x, p.y() - item.tag->boundingRect().height());
        else
            item.tag->setPos(x, barLineY());
    } else if (excitationVisible && item.excitationArea) {
        // Just the x of the mapped peak is used here; the height comes from the colour bar.
        const QPointF p = chart->mapToPosition(item.excitationPeak, item.excitationArea);
        item.tag->setPos(tagX(item, p), barLineY());
    }
}

bool WavelengthChart::tagVisible() const
{
    return fluorophoresVisible && (excitationVisible || emissionVisible);
}

// The tag is shared by both curves, so this method and applyEmissionVisibility each refresh it;
// after a change of one switch, calling the matching method is enough.
void WavelengthChart::applyExcitationVisibility(const tFluorophoreChartItem &item)
{
    if (item.excitationArea)
        item.excitationArea->setVisible(fluorophoresVisible && excitationVisible);
    if (item.tag)
        item.tag->setVisible(tagVisible());
}

void WavelengthChart::applyEmissionVisibility(const tFluorophoreChartItem &item)
{
    if (item.emissionArea)
        item.emissionArea->setVisible(fluorophoresVisible && emissionVisible);
    if (item.tag)
        item.tag->setVisible(tagVisible());
}

// Data and peaks must change together: tag placement and curve colour use the peaks, while scaling
// and the excitation factor read the data.
void WavelengthChart::applyCurveData(tFluorophoreChartItem &item, const tFluorophoreData &data)
{
    item.data = data;
    item.excitationPeak = peakPoint(data.excitation);
    item.emissionPeak = peakPoint(data.emission);
}

void WavelengthChart::addFluorophore(tFluorophoreData fluorophoreData)
{
    // Inserting a known id again would overwrite its map entry and lose the pointers to the series
    // and tag already on show.
    if (fluorophores.contains(fluorophoreData.id)) {
        updFluorophore(fluorophoreData);
        return;
    }
    tFluorophoreChartItem item;
    applyCurveData(item, fluorophoreData);
    // The emission peak colours both curves. Without a positive emission value its x is 0, which
    // gives white on an axis starting at 0 or above.
    const QColor color = wavelengthColor(item.emissionPeak.x(), wavelengthAxis->min(),
                                         wavelengthAxis->max(), 1.0);

    // The lines belong to the view; delFluorophore deletes them with their
    // areas.
    item.excitationLine = new QLineSeries(this);
    item.excitationLine->replace(fluorophoreData.excitation);
    item.excitationArea = new QAreaSeries(item.excitationLine);
    item.excitationArea->setName(QStringLiteral("%1-Excitation").arg(fluorophoreData.name));
    item.excitationArea->setColor(color);
    QPen dashed(Qt::DashLine);
    dashed.setColor(color);
    dashed.setWidth(kExcitationPenWidth);
    item.excitationArea->setPen(dashed);
    item.excitationArea->setBrush(QBrush());
    // A series must be in the chart before attachAxis can work on it, so addSeries comes first.
    chart->addSeries(item.excitationArea);
    item.excitationArea->attachAxis(wavelengthAxis);
    item.excitationArea->attachAxis(fluorophoreAxis);
    item.excitationArea->setVisible(fluorophoresVisible && excitationVisible);

    item.emissionLine = new QLineSeries(this);
    item.emissionLine->replace(fluorophoreData.emission);
    item.emissionArea = new QAreaSeries(item.emissionLine);
    item.emissionArea->setName(QStringLiteral("%1-Emission").arg(fluorophoreData.name));
    item.emissionArea->setColor(color);
    item.emissionArea->setPen(QPen(color));
    item.emissionArea->setBrush(QBrush(emissionFill(color), Qt::SolidPattern));
    chart->addSeries(item.emissionArea);
    item.emissionArea->attachAxis(wavelengthAxis);
    item.emissionArea->attachAxis(fluorophoreAxis);
    item.emissionArea->setVisible(fluorophoresVisible && emissionVisible);

    item.tag = new FluorophoreTagName(fluorophoreData.name, fluorophoreData.toolTip);
    item.tag->setZValue(kTagZValue);
    // The tag belongs to the scene, not to a series, so removing the areas leaves it in place and
    // delFluorophore has to take it out itself.
    chart->scene()->addItem(item.tag);
    item.tag->setVisible(tagVisible());

    // The map stores a copy, so all pointers must be set by now. The local item still serves below
    // because it points to the same objects.
    fluorophores.insert(fluorophoreData.id, item);
    const double factor = emissionFactor(item);
    scaleEmission(item, factor);
    placeTag(item, factor);
    fluorophoreOptions->setVisible(fluorophoresVisible);
}

// An unknown id is ignored, not added. The existing series, axes and tag are reused, so visibility
// stays as it was.
void WavelengthChart::updFluorophore(tFluorophoreData fluorophoreData)
{
    auto found = fluorophores.find(fluorophoreData.id);
    if (found == fluorophores.end())
        return;
    tFluorophoreChartItem &item = found.value();
    applyCurveData(item, fluorophoreData);
    const QColor color = wavelengthColor(item.emissionPeak.x(), wavelengthAxis->min(),
                                         wavelengthAxis->max(), 1.0);
    if (item.excitationLine)
        item.excitationLine->replace(fluorophoreData.excitation);
    if (item.emissionLine)
        item.emissionLine->replace(fluorophoreData.emission);
    if (item.excitationArea)
        recolorArea(item.excitationArea, QStringLiteral("%1-Excitation").arg(fluorophoreData.name), color,
                    QBrush());
    if (item.emissionArea)
        recolorArea(item.emissionArea, QStringLiteral("%1-Emission").arg(fluorophoreData.name), color,
                    QBrush(emissionFill(color), Qt::SolidPattern));
    if (item.tag)
        item.tag->setTexts(fluorophoreData.name, fluorophoreData.toolTip);
    const double factor = emissionFactor(item);
    // The line holds the raw emission after the replace above; this applies the present factor
    // again.
    scaleEmission(item, factor);
    placeTag(item, factor);
}

void WavelengthChart::updFluorophore(tFluorophoreDetails fluorophoreDetails)
{
    auto found = fluorophores.find(fluorophoreDetails.id);
    if (found == fluorophores.end())
        return;
    tFluorophoreChartItem &item = found.value();
    item.data.name = fluorophoreDetails.name;
    item.data.toolTip = fluorophoreDetails.toolTip;
    if (item.tag)
        item.tag->setTexts(fluorophoreDetails.name, fluorophoreDetails.toolTip);
}

void WavelengthChart::delFluorophore(tFluorophoreDetails fluorophoreDetails)
{
    delFluorophore(fluorophoreDetails.id);
}

void WavelengthChart::delFluorophore(uint fluorophoreId)
{
    auto found = fluorophores.find(fluorophoreId);
    if (found == fluorophores.end())
        return;
    // Copied before the erase destroys the map's item, as its pointers are needed below.
    const tFluorophoreChartItem item = found.value();
    fluorophores.erase(found);
    // An area does not own its line, so both go: the areas leave the chart
    // first, then all four are deleted once control returns to the loop.
    for (QAreaSeries *area : {item.excitationArea.data(), item.emissionArea.data()}) {
        if (!area)
            continue;
        // removeSeries hands ownership back to the caller, hence the deleteLater.
        chart->removeSeries(area);
        area->deleteLater();
    }
    for (QLineSeries *line : {item.excitationLine.data(), item.emissionLine.data()}) {
        if (line)
            line->deleteLater();
    }
    if (item.tag) {
        chart->scene()->removeItem(item.tag);
        delete item.tag;
    }
    if (fluorophores.isEmpty()) {
        updateColorBar();
        fluorophoreOptions->setVisible(false);
    }
}

void WavelengthChart::delFluorophores()
{
    // The ids are copied first because delFluorophore erases from the map, which would upset an
    // iteration over it.
    const QList<uint> ids = fluorophores.keys();
    for (uint id : ids)
        delFluorophore(id);
}

void WavelengthChart::removeAllFluorophores()
{
    delFluorophores();
    fluorophores.clear();
}

void WavelengthChart::setFluorophores(tFluorophoreDataList list)
{
    QSet<uint> wanted;
    // Updates and additions come before deletions, so shared ids keep their series: with 1 and 2
    // present, a list of 2 and 3 updates 2, adds 3 and then deletes 1. An empty list deletes
    // everything.
    for (const tFluorophoreData &data : qAsConst(list)) {
        addFluorophore(data);
        wanted.insert(data.id);
    }
    const QList<uint> ids = fluorophores.keys();
    for (uint id : ids) {
        if (!wanted.contains(id))
            delFluorophore(id);
    }
}

void WavelengthChart::setFluorophoresVisible(bool visible)
{
    // The excitation and emission switches stay untouched, so showing the fluorophores again
    // restores the earlier choice.
    fluorophoresVisible = visible;
    fluorophoreOptions->setVisible(visible);
    for (const tFluorophoreChartItem &item : qAsConst(fluorophores)) {
        applyExcitationVisibility(item);
        applyEmissionVisibility(item);
        const double factor = emissionFactor(item);
        scaleEmission(item, factor);
        placeTag(item, factor);
    }
}

void WavelengthChart::setFluorophoreVisibilityState(bool excitationVisible, bool emissionVisible,
                                                    bool dynamicEmssion)
{
    // The parameters hide the members of the same name, hence this->. All three members are set
    // before the loop because the helpers read them.
    this->excitationVisible = excitationVisible;
    this->emissionVisible = emissionVisible;
    dynamicEmission = dynamicEmssion;
    for (const tFluorophoreChartItem &item : qAsConst(fluorophores)) {
        applyExcitationVisibility(item);
        applyEmissionVisibility(item);
        const double factor = emissionFactor(item);
        scaleEmission(item, factor);
        placeTag(item, factor);
    }
    // The blockers last until the method returns and keep setChecked from emitting toggled, so a
    // state set from code is not reported as a user's action.
    const QSignalBlocker blockExcitation(excitationButton);
    const QSignalBlocker blockEmission(emissionButton);
    const QSignalBlocker blockDynamic(dynamicButton);
    excitationButton->setChecked(excitationVisible);
    emissionButton->setChecked(emissionVisible);
    dynamicButton->setChecked(dynamicEmssion);
}

void WavelengthChart::priShowExcitationClicked(bool checked)
{
    excitationVisible = checked;
    for (const tFluorophoreChartItem &item : qAsConst(fluorophores)) {
        applyExcitationVisibility(item);
        // While emission is hidden the tag follows the excitation peak, so it may have to move.
        // The emission points do not depend on this switch and need no scaling.
        placeTag(item, emissionFactor(item));
    }
    emit sigFluorophoreVisibilityStateChanged(excitationVisible, emissionVisible, dynamicEmission);
}

void WavelengthChart::priShowEmissionClicked(bool checked)
{
    emissionVisible = checked;
    refreshEmissions();
}

void WavelengthChart::priShowDynamicClicked(bool checked)
{
    // Must be set before the refresh, since emissionFactor reads it.
    dynamicEmission = checked;
    refreshEmissions();
}

void WavelengthChart::refreshEmissions()
{
    for (const tFluorophoreChartItem &item : qAsConst(fluorophores)) {
        applyEmissionVisibility(item);
        const double factor = emissionFactor(item);
        scaleEmission(item, factor);
        placeTag(item, factor);
    }
    emit sigFluorophoreVisibilityStateChanged(excitationVisible, emissionVisible, dynamicEmission);
}

// The new limits are not needed as such: mapToPosition works from the axes, and the tags are
// placed anew because the same peak now maps elsewhere.
void WavelengthChart::priFluorophoreRangeChanged(double min, double max)
{
    Q_UNUSED(min)
    Q_UNUSED(max)
    for (const tFluorophoreChartItem &item : qAsConst(fluorophores)) {
        const double factor = emissionFactor(item);
        if (emissionVisible && dynamicEmission)
            scaleEmission(item, factor);
        placeTag(item, factor);
    }
}

void WavelengthChart::updateSeries()
{
    // Announces the emission points as replaced without altering them, so that listeners to the
    // lines take them up again.
    for (const tFluorophoreChartItem &item : qAsConst(fluorophores)) {
        if (item.emissionLine)
            emit item.emissionLine->pointsReplaced();
    }
}
