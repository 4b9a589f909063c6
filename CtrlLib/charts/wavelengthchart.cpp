/*
 * Shows a spectrometer curve, a laser line and fluorophore curves over one wavelength axis, each
 * with its own vertical axis. The controls, the colour bar and the coordinate read-out are
 * separate scene items laid over the chart, so they must be placed again whenever the plot area or
 * an axis range changes; priScaleChanged does this. The range setters store the limits first and
 * then update the axis, and the laser line is rebuilt from those stored limits rather than from
 * the axis.
 */
#include "wavelengthchart.h"

#include "vltrchart.h"
#include "zoomresetproxy.h"

#include <QCheckBox>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTimer>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

using namespace QtCharts;

namespace {

// Room above the plot area: the control row, then the 30-pixel colour bar.
constexpr int kTopMarginPx = 48;
constexpr int kSideMarginPx = 8;
constexpr int kColorBarHeightPx = 30;
// The fluorophore curves are drawn on a hidden axis from 0 to this value,
// which leaves room for the tags above curves at 100 %.
constexpr double kFluorophoreAxisMax = 125.0;
// How long the coordinate read-out stays after the mouse last moved.
constexpr int kCoordinateShowMs = 2000;
constexpr int kCoordinateOffsetPx = 8;
// The spectrometer's demonstration feed writes y values below this.
constexpr int kRandomValueBound = 100;

// The defaults a new chart starts from.
constexpr double kDefaultWavelengthMin = 350.0;
constexpr double kDefaultWavelengthMax = 800.0;

const QColor kChartBackground(0xF6, 0xF6, 0xF6);
const QColor kSpectrometerColor(0x87, 0x21, 0x2E);
const QColor kBandColor(0x44, 0x44, 0x44);
const QColor kGridColor(0xDD, 0xDD, 0xDD);
const QColor kColorBarFrame(0xC6, 0xC6, 0xC6);
const QColor kTextColor(0x44, 0x44, 0x44);

// The dynamic "type" property gives style sheets something to select the widget by. The helper
// also serves for plain push buttons, which are then made uncheckable by the caller.
QCheckBox *typedCheckBox(const QString &text, const char *type)
{
    auto *box = new QCheckBox(text);
    box->setProperty("type", QString::fromLatin1(type));
    return box;
}

QLabel *typedLabel(const QString &text, const char *type)
{
    auto *label = new QLabel(text);
    label->setProperty("type", QString::fromLatin1(type));
    return label;
}

QWidget *typedContainer(const char *type)
{
    auto *widget = new QWidget;
    widget->setProperty("type", QString::fromLatin1(type));
    // Lets the chart show through the container when it is embedded in the scene.
    widget->setAttribute(Qt::WA_TranslucentBackground);
    return widget;
}

// The label format of a power axis: "%.<decimals>f".
QString powerLabelFormat(Converter::pwrType type)
{
    return QStringLiteral("%.") + QString::number(Converter::unitIndex(type)) + QStringLiteral("f");
}

} // namespace

WavelengthChart::WavelengthChart(QWidget *parent) : QChartView(parent)
{
    // The static initialiser runs once for the process, however many charts are created. The types
    // are registered under their short names, which Qt looks up when such arguments pass through a
    // queued connection.
    static const bool registered = [] {
        qRegisterMetaType<Converter::pwrType>("pwrType");
        qRegisterMetaType<tFluorophoreData>("tFluorophoreData");
        qRegisterMetaType<tFluorophoreDataList>("tFluorophoreDataList");
        qRegisterMetaType<tFluorophoreDetails>("tFluorophoreDetails");
        return true;
    }();
    Q_UNUSED(registered)

    setProperty("type", QStringLiteral("wavelengthchart-backwidget"));
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::RectangleRubberBand);
    // The setters below use the axes, series and labels, so these must exist first.
    buildChart();

    // The wavelength limits come before the filter power range, because setFilterPowerRange
    // rebuilds the laser line and that reads both.
    setWavelengthRange(kDefaultWavelengthMin, kDefaultWavelengthMax);
    setSpectrumPowerRange(0.0, 1.0, Converter::mW_2);
    setFilterPowerRange(0.0, 100.0, Converter::mW_1);
    setTotalPower(0.0, Converter::mW_2);
}

WavelengthChart::~WavelengthChart() = default;

void WavelengthChart::buildChart()
{
    chart = new VLTRChart;
    chart->legend()->hide();
    chart->setBackgroundBrush(kChartBackground);
    chart->setBackgroundRoundness(0);
    chart->setPlotAreaBackgroundBrush(Qt::white);
    chart->setPlotAreaBackgroundVisible(true);
    chart->setMargins(QMargins(kSideMarginPx, kTopMarginPx, kSideMarginPx, kSideMarginPx));
    // Puts the chart into the view's scene; chart->scene(), used further down for the overlay
    // items, depends on this.
    setChart(chart);

    auto makeAxis = [this](const QString &title, Qt::Alignment alignment) {
        auto *axis = new QValueAxis;
        axis->setTitleText(title);
        axis->setTitleBrush(kTextColor);
        axis->setLabelsColor(kTextColor);
        axis->setGridLineColor(kGridColor);
        axis->setMinorGridLineColor(kGridColor);
        // The chart takes ownership of the axis.
        chart->addAxis(axis, alignment);
        return axis;
    };
    wavelengthAxis = makeAxis(tr("Wavelength in nm"), Qt::AlignBottom);
    wavelengthAxis->setLabelFormat(QStringLiteral("%.0f"));
    spectrumPowerAxis = makeAxis(QString(), Qt::AlignLeft);
    filterPowerAxis = makeAxis(QString(), Qt::AlignRight);
    filterPowerAxis->setGridLineVisible(false);
    fluorophoreAxis = makeAxis(QString(), Qt::AlignRight);
    // Set before rangeChanged is connected, so this first range does not call
    // priFluorophoreRangeChanged. With an upper end of 125, a curve at 100 % reaches 80 % of the
    // plot height.
    fluorophoreAxis->setRange(0.0, kFluorophoreAxisMax);
    fluorophoreAxis->setVisible(false);

    spectrometerSeries = new QLineSeries;
    spectrometerSeries->setName(tr("Spectrometer"));
    spectrometerSeries->setPen(QPen(kSpectrometerColor, 1.5));
    // A series has to be in the chart before axes can be attached to it; the same order applies to
    // the laser line below.
    chart->addSeries(spectrometerSeries);
    spectrometerSeries->attachAxis(wavelengthAxis);
    spectrometerSeries->attachAxis(spectrumPowerAxis);

    bandSeries = new QLineSeries;
    bandSeries->setName(tr("Laser"));
    bandSeries->setPen(QPen(kBandColor, 2));
    chart->addSeries(bandSeries);
    // The laser line uses the right-hand setpoint axis, while the spectrometer curve uses the
    // left-hand one. Both share the wavelength axis.
    bandSeries->attachAxis(wavelengthAxis);
    bandSeries->attachAxis(filterPowerAxis);

    QGraphicsScene *chartScene = chart->scene();
    // The overlay items are added to the scene beside the chart, not as its children, so their z
    // values decide what covers what: the colour bar at 1, the embedded widgets at 2 and the
    // read-out at 3.
    colorBarItem = new QGraphicsPixmapItem;
    colorBarItem->setZValue(1);
    chartScene->addItem(colorBarItem);

    auto *resetButton = typedCheckBox(QString(), "wavelengthchart-zoomreset-button");
    // A check box that cannot be checked acts as a push button and still emits clicked.
    resetButton->setCheckable(false);
    resetButton->setToolTip(tr("Reset zoom"));
    resetButton->setAttribute(Qt::WA_TranslucentBackground);
    zoomResetButton = resetButton;
    zoomResetProxy = new ZoomResetProxy;
    zoomResetProxy->setWidget(resetButton);
    zoomResetProxy->setZValue(2);
    zoomResetProxy->setVisible(false);
    chartScene->addItem(zoomResetProxy);

    controlProxy = new QGraphicsProxyWidget;
    // buildControls also fills in the button pointers, so it has to run before the connections
    // below. The widget it returns has no parent, as a proxy requires.
    controlProxy->setWidget(buildControls());
    controlProxy->setZValue(2);
    chartScene->addItem(controlProxy);

    coordinateLine = new QGraphicsLineItem;
    coordinateLine->setPen(QPen(kTextColor, 1, Qt::DashLine));
    coordinatePlate = new QGraphicsRectItem;
    coordinatePlate->setPen(QPen(kColorBarFrame));
    coordinatePlate->setBrush(QColor(255, 255, 255, 230));
    coordinateText = new QGraphicsSimpleTextItem;
    coordinateText->setBrush(kTextColor);
    for (QGraphicsItem *item : getCoordinateItems()) {
        item->setZValue(3);
        item->setVisible(false);
        chartScene->addItem(item);
    }
    coordinateTimer = new QTimer(this);
    // Single shot: the read-out is hidden once, and showCoordinates starts the timer again.
    coordinateTimer->setSingleShot(true);
    coordinateTimer->setInterval(kCoordinateShowMs);

    connect(chart, &QChart::plotAreaChanged, this, &WavelengthChart::priPlotAreaChanged);
    connect(chart, &VLTRChart::zoomChanged, this, &WavelengthChart::priScaleChanged);
    for (QValueAxis *axis : {wavelengthAxis, spectrumPowerAxis, filterPowerAxis}) {
        // Each range change places the overlay items at once. The queued call further down leads
        // to zoomChanged and so to a second priScaleChanged, which then finds the final zoom state
        // for the reset button.
        connect(axis, &QValueAxis::rangeChanged, this, &WavelengthChart::priScaleChanged);
        connect(axis, &QValueAxis::rangeChanged, chart, &VLTRChart::slotScaleChanged);
        // A zoom changes the ranges first and the zoom state afterwards.
        connect(axis, &QValueAxis::rangeChanged, chart, &VLTRChart::prepGeometryChange,
                Qt::QueuedConnection);
    }
    connect(fluorophoreAxis, &QValueAxis::rangeChanged, this,
            &WavelengthChart::priFluorophoreRangeChanged);
    connect(coordinateTimer, &QTimer::timeout, this, &WavelengthChart::priCoordTimeout);
    // The buttons are connected through clicked, which Qt emits for user action but not for
    // setChecked, so setting a button from code does not run these slots.
    connect(saveButton, &QAbstractButton::clicked, this, &WavelengthChart::priSaveChartClicked);
    connect(zoomResetButton, &QAbstractButton::clicked, this, &WavelengthChart::priZoomReset);
    connect(spectrometerButton, &QAbstractButton::clicked, this,
            &WavelengthChart::priShowSpectrometerClicked);
    connect(excitationButton, &QAbstractButton::clicked, this,
            &WavelengthChart::priShowExcitationClicked);
    connect(emissionButton, &QAbstractButton::clicked, this,
            &WavelengthChart::priShowEmissionClicked);
    connect(dynamicButton, &QAbstractButton::clicked, this,
            &WavelengthChart::priShowDynamicClicked);
}

// Builds the row above the plot: title, visibility boxes, then total power and the save button.
// The boxes take their first state from the member flags, so the flags and the display agree from
// the start.
QWidget *WavelengthChart::buildControls()
{
    QWidget *controls = typedContainer("wavelengthchart-control-container");
    auto *row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    row->addWidget(typedLabel(tr("Spectrum"), "wavelengthchart-title"));

    QWidget *visibility = typedContainer("wavelengthchart-visibility-container");
    auto *visibilityRow = new QHBoxLayout(visibility);
    visibilityRow->setContentsMargins(0, 0, 0, 0);
    visibilityRow->setSpacing(12);
    spectrometerButton = typedCheckBox(tr("Spectrometer"), "wavelengthchart-visibility-checkbox");
    spectrometerButton->setChecked(spectrometerVisible);
    visibilityRow->addWidget(spectrometerButton);

    fluorophoreOptions = typedContainer("wavelengthchart-visibility-container");
    auto *optionsRow = new QHBoxLayout(fluorophoreOptions);
    optionsRow->setContentsMargins(0, 0, 0, 0);
    optionsRow->setSpacing(12);
    excitationButton = typedCheckBox(tr("Excitation"), "wavelengthchart-visibility-checkbox");
    excitationButton->setChecked(excitationVisible);
    emissionButton = typedCheckBox(tr("Emission"), "wavelengthchart-visibility-checkbox");
    emissionButton->setChecked(emissionVisible);
    dynamicButton = typedCheckBox(tr("Dynamic"), "wavelengthchart-visibility-checkbox");
    dynamicButton->setChecked(dynamicEmission);
    optionsRow->addWidget(excitationButton);
    optionsRow->addWidget(emissionButton);
    optionsRow->addWidget(dynamicButton);
    // Shown once fluorophores are on the chart.
    fluorophoreOptions->setVisible(false);
    visibilityRow->addWidget(fluorophoreOptions);
    row->addWidget(visibility);
    // Takes up the spare width, which pushes the total power and the save button to the right end
    // of the row.
    row->addStretch(1);

    totalPowerWidget = typedContainer("wavelengthchart-totalpower-container");
    auto *powerRow = new QHBoxLayout(totalPowerWidget);
    powerRow->setContentsMargins(0, 0, 0, 0);
    powerRow->setSpacing(6);
    powerRow->addWidget(typedLabel(tr("Total power:"), "wavelengthchart-totalpower-title"));
    totalPowerLabel = typedLabel(QString(), "wavelengthchart-totalpower-value");
    powerRow->addWidget(totalPowerLabel);
    row->addWidget(totalPowerWidget);

    auto *save = typedCheckBox(QString(), "wavelengthchart-savechart-button");
    save->setCheckable(false);
    save->setToolTip(tr("Save chart as image file"));
    saveButton = save;
    row->addWidget(save);
    return controls;
}

QList<QGraphicsItem *> WavelengthChart::getCoordinateItems() const
{
    // One list for the three parts of the read-out, so that they are set up, shown and hidden
    // together.
    return {coordinateLine, coordinatePlate, coordinateText};
}

// ---- Colours -----------------------------------------------------------

QColor WavelengthChart::wavelengthColor(double w, double lo, double hi, double opacity)
{
    // The colour is built piecewise from linear ramps, most of them bent by this exponent. At 475
    // nm, for example, green is (35 / 50)^0.8, about 0.75, which gives the colour 0, 191, 255.
    constexpr double kGamma = 0.8;
    const double k = std::pow(0.3, kGamma);
    // White is the start value and remains for a wavelength that falls in none of the ranges.
    double r = 1.0;
    double g = 1.0;
    double b = 1.0;
    // The fading ranges at both ends are skipped when they have no width,
    // so 380 and 750 nm then fall to their neighbouring ranges.
    if (lo <= w && w <= 380.0 && lo != 380.0) {
        // Fades from white at lo to the dim violet at 380 nm. There red and blue both equal k,
        // about 0.38, which is also what the next range yields at 380, so no step is visible.
        const double t = (w - lo) / (380.0 - lo);
        r = b = 1.0 - (1.0 - k) * t;
        g = 1.0 - t;
    } else if (380.0 <= w && w <= 440.0) {
        const double f = 0.3 + 0.7 * (w - 380.0) / 60.0;
        r = std::pow(f * (440.0 - w) / 60.0, kGamma);
        g = 0.0;
        b = std::pow(f, kGamma);
    } else if (440.0 <= w && w <= 490.0) {
        r = 0.0;
        g = std::pow((w - 440.0) / 50.0, kGamma);
        b = 1.0;
    } else if (490.0 <= w && w <= 510.0) {
        r = 0.0;
        g = 1.0;
        b = std::pow((510.0 - w) / 20.0, kGamma);
    } else if (510.0 <= w && w <= 580.0) {
        r = std::pow((w - 510.0) / 70.0, kGamma);
        g = 1.0;
        b = 0.0;
    } else if (580.0 <= w && w <= 645.0) {
        r = 1.0;
        g = std::pow((645.0 - w) / 65.0, kGamma);
        b = 0.0;
    } else if (645.0 <= w && w <= 750.0) {
        // The base falls from 1 at 645 nm to 0.3 at 750 nm, so red ends at k, where the fade to
        // white takes over.
        r = std::pow((750.0 - w) * 0.7 / 105.0 + 0.3, kGamma);
        g = 0.0;
        b = 0.0;
    } else if (750.0 <= w && w <= hi && hi != 750.0) {
        // Runs from 1 at 750 nm to 0 at hi, the mirror image of the fade at the short end.
        const double t = (hi - w) / (hi - 750.0);
        r = 1.0 - (1.0 - k) * t;
        g = b = 1.0 - t;
    }
    // An opacity above 1 counts as 1, which keeps alpha at 255 or below.
    return QColor(int(std::floor(255.0 * r)), int(std::floor(255.0 * g)),
                  int(std::floor(255.0 * b)), int(std::trunc(255.0 * std::min(opacity, 1.0))));
}

void WavelengthChart::updateColorBar()
{
    // Before the chart has a size there is nothing to draw, and the bar keeps its previous pixmap
    // and position.
    const QRectF bounds = chart->boundingRect();
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return;
    const QRectF plot = chart->plotArea();
    // One pixel more than the plot on each side, matched by the shift of -1 in the position below.
    const int width = int(plot.width() + 2);
    if (width < 1)
        return;
    QPixmap bar(width, kColorBarHeightPx);
    bar.fill(spectrumPowerAxis->minorGridLineColor());
    // The current axis range is used, not the stored limits, so the bar follows a zoom. With 350
    // to 800 nm on 900 pixels the step is 0.5 nm, and column 100 shows 400 nm.
    const int lo = int(wavelengthAxis->min());
    const int hi = int(wavelengthAxis->max());
    const double step = double(hi - lo) / width;
    {
        // The block ends the painter before the pixmap is handed to the item. Two columns at each
        // side and the top row keep the fill colour and form the frame.
        QPainter painter(&bar);
        for (int i = 0; i < width; ++i) {
            if (i <= 1 || i >= width - 2)
                continue;
            painter.setPen(wavelengthColor(lo + i * step, lo, hi, 1.0));
            painter.drawLine(i, 1, i, kColorBarHeightPx - 1);
        }
    }
    colorBarItem->setPixmap(bar);
    // The lower edge of the bar rests on the top of the plot area.
    colorBarItem->setPos(bounds.x() + plot.x() - 1, plot.y() - kColorBarHeightPx);
}

// Puts the button left of the plot, centred in the strip above the colour bar, and shows it only
// while the chart is zoomed. It reads the bar's position, so updateColorBar has to run first.
void WavelengthChart::placeZoomResetProxy()
{
    const QRectF plot = chart->plotArea();
    const QSizeF size = zoomResetProxy->size();
    zoomResetProxy->setPos(plot.x() / 2 - size.width(),
                           colorBarItem->y() / 2 - size.height() / 2);
    zoomResetProxy->setVisible(chart->isZoomed());
}

void WavelengthChart::placeControlProxy()
{
    const QRectF plot = chart->plotArea();
    const int width = int(plot.width());
    if (QWidget *controls = controlProxy->widget()) {
        // Equal minimum and maximum widths fix the row to the width of the plot. This comes before
        // the position, which depends on the proxy's resulting size.
        controls->setMinimumWidth(width);
        controls->setMaximumWidth(width);
    }
    controlProxy->setPos(plot.x(), colorBarItem->y() / 2 - controlProxy->size().height() / 2);
}

// ---- Laser line and ranges ---------------------------------------------

void WavelengthChart::updateBand()
{
    // The edges lie half a bandwidth either side of the laser but never outside the wavelength
    // limits: 532 nm with a bandwidth of 10 gives 527 to 537, while 350 nm at a lower limit of 350
    // gives 350 to 355.
    const double x1 = std::max(wavelengthMin, laserWavelength - bandwidth / 2);
    const double x2 = std::min(wavelengthMax, laserWavelength + bandwidth / 2);
    const double yp = std::min(filterPowerMax, std::max(filterPowerMin, laserPower));
    // One stroke draws both edges and the crossbar: up the left edge over the full power range,
    // back down to the setpoint, across, up to the top and down the right edge.
    bandSeries->replace(QVector<QPointF>{
        {x1, filterPowerMin}, {x1, filterPowerMax}, {x1, yp},
        {x2, yp}, {x2, filterPowerMax}, {x2, filterPowerMin}});
}

void WavelengthChart::setWavelengthRange(double min, double max)
{
    wavelengthMin = min;
    wavelengthMax = max;
    if (laserWavelength < min)
        laserWavelength = min;
    if (laserWavelength > max)
        laserWavelength = max;
    wavelengthAxis->setRange(min, max);
    // May widen the axis to round tick values, so the axis can show more than was asked for. The
    // stored limits and the signal keep the values as given.
    wavelengthAxis->applyNiceNumbers();
    update();
    emit sigWavelengthRangeChanged(min, max);
}

void WavelengthChart::setSpectrumPowerRange(double min, double max, Converter::pwrType powerType)
{
    // An empty scale cannot be drawn: 0 to 0 becomes 0 to 0.001.
    if (min == 0.0 && max == 0.0)
        max = 0.001;
    spectrumPowerMin = min;
    spectrumPowerMax = max;
    spectrumPowerType = powerType;
    spectrumPowerAxis->setTitleText(
        tr("Power output in %1/nm").arg(Converter::unitText(QString(), powerType)));
    spectrumPowerAxis->setLabelFormat(powerLabelFormat(powerType));
    spectrumPowerAxis->setRange(min, max);
    // Reports the stored limits, so receivers see the upper limit of 0.001 when an empty scale was
    // replaced.
    emit sigSpectrumPowerRangeChanged(spectrumPowerMin, spectrumPowerMax);
}

void WavelengthChart::setSpectrumPowerRangeVisible(bool visible)
{
    spectrumPowerAxis->setVisible(visible);
}

void WavelengthChart::setFilterPowerRange(double min, double max, Converter::pwrType powerType)
{
    filterPowerMin = min;
    filterPowerMax = max;
    filterPowerType = powerType;
    filterPowerAxis->setTitleText(
        tr("Power setpoint in %1").arg(Converter::unitText(QString(), powerType)));
    filterPowerAxis->setLabelFormat(powerLabelFormat(powerType));
    filterPowerAxis->setRange(min, max);
    // The edges of the laser line span the whole filter power range, so the line must be rebuilt
    // after the limits are stored.
    updateBand();
    update();
    emit sigFilterPowerRangeChanged(min, max);
}

void WavelengthChart::setFilterPowerRangeVisible(bool visible)
{
    filterPowerAxis->setVisible(visible);
}

void WavelengthChart::setTotalPower(double totalPower, Converter::pwrType powerType)
{
    totalPowerType = powerType;
    // The type sets both the decimals and the unit: 12.5 with mW_2 reads "12.50 mW".
    totalPowerLabel->setText(QString::number(totalPower, 'f', Converter::unitIndex(powerType))
                             + Converter::unitText(QStringLiteral(" "), powerType));
}

void WavelengthChart::setTotalPowerVisible(bool visible)
{
    totalPowerWidget->setVisible(visible);
}

void WavelengthChart::setWavelengthBandwidthPower(double wavelength, double bandwidth,
                                                  double power)
{
    // The line stays within the wavelength limits: 900 nm in a range of 350 to 800 is drawn at
    // 800, while the emission factor below is still worked out for 900.
    laserWavelength = std::min(std::max(wavelength, wavelengthMin), wavelengthMax);
    this->bandwidth = bandwidth;
    laserPower = power;
    updateBand();
    for (const tFluorophoreChartItem &item : qAsConst(fluorophores)) {
        // The excitation is judged at the line as given, before the clamp.
        const double factor = emissionFactor(item, wavelength, bandwidth);
        if (emissionVisible && dynamicEmission)
            scaleEmission(item, factor);
        // The tag is placed with the same factor even if the curve was not rescaled, so it is
        // updated for each fluorophore.
        placeTag(item, factor);
    }
}

// ---- Spectrometer ------------------------------------------------------

void WavelengthChart::setSpectrometerData(QVector<QPointF> serie)
{
    // Replaces the whole curve in one step instead of adding to it.
    spectrometerSeries->replace(serie);
}

void WavelengthChart::setSpectrometerVisibility(bool visible)
{
    spectrometerVisible = visible;
    spectrometerSeries->setVisible(visible);
    // Keeps the button's own signals quiet while it is brought into line. The chart's signal below
    // is not affected, since the blocker covers just the button.
    const QSignalBlocker blocker(spectrometerButton);
    spectrometerButton->setChecked(visible);
    emit sigSpectrometerVisibilityChanged(visible);
}

void WavelengthChart::priShowSpectrometerClicked(bool checked)
{
    // The button already shows the new state here, so just the flag and the curve have to follow.
    spectrometerVisible = checked;
    spectrometerSeries->setVisible(checked);
    emit sigSpectrometerVisibilityChanged(checked);
}

void WavelengthChart::appendRandomData()
{
    const int count = spectrometerSeries->count();
    // The feed never touches the last point, so it needs two.
    if (count < 2)
        return;
    QRandomGenerator *random = QRandomGenerator::global();
    // The upper bound is exclusive: with 5 points the index runs from 0 to 3, and point 4 is left
    // alone.
    const QPointF old = spectrometerSeries->at(int(random->bounded(count - 1)));
    // The x value is kept and y becomes a whole number from 0 to 99, so the number of points and
    // their wavelengths do not change.
    const QPointF replacement(old.x(), random->bounded(kRandomValueBound));
    spectrometerSeries->replace(old, replacement);
}

// ---- Scene -------------------------------------------------------------

void WavelengthChart::priPlotAreaChanged(QRectF plotArea)
{
    // The area is not needed, because the placing methods read it from the chart themselves.
    Q_UNUSED(plotArea)
    priScaleChanged();
}

void WavelengthChart::priScaleChanged()
{
    // The colour bar goes first, since both proxies take their vertical position from it. Tags
    // follow because a new range or plot area moves the points they belong to.
    updateColorBar();
    placeZoomResetProxy();
    placeControlProxy();
    if (emissionVisible) {
        for (const tFluorophoreChartItem &item : qAsConst(fluorophores))
            placeTag(item, emissionFactor(item));
    }
}

void WavelengthChart::priCoordTimeout()
{
    for (QGraphicsItem *item : getCoordinateItems())
        item->setVisible(false);
}

void WavelengthChart::priZoomReset()
{
    // Resetting changes the axis ranges, and the connections made in buildChart then place the
    // overlay items again and hide the button.
    chart->zoomReset();
}

void WavelengthChart::setChartSaveFoldername(QString folder)
{
    chartSaveFolder = folder;
}

void WavelengthChart::mouseMoveEvent(QMouseEvent *event)
{
    // The base class comes first so that the rubber band keeps working while the read-out follows
    // the pointer.
    QChartView::mouseMoveEvent(event);
    const QPointF scenePos = mapToScene(event->pos());
    // plotArea is in chart coordinates, so the scene position is converted before the test.
    // Outside the plot nothing is hidden at once; the last read-out stays until the timer ends.
    if (chart->plotArea().contains(chart->mapFromScene(scenePos)))
        showCoordinates(scenePos);
}

void WavelengthChart::showCoordinates(const QPointF &scenePos)
{
    const QRectF plot = chart->plotArea();
    const QPointF chartPos = chart->mapFromScene(scenePos);
    // The series selects the axes for the conversion: the y value is read on the spectrum power
    // axis, not on the setpoint axis.
    const QPointF value = chart->mapToValue(chartPos, spectrometerSeries);
    coordinateText->setText(
        tr("%1 nm, %2 %3/nm")
            .arg(value.x(), 0, 'f', 1)
            .arg(value.y(), 0, 'f', Converter::unitIndex(spectrumPowerType))
            .arg(Converter::unitText(QString(), spectrumPowerType)));

    // The line is a scene item, so its ends are mapped back from chart to scene coordinates.
    const QPointF top = chart->mapToScene(QPointF(chartPos.x(), plot.top()));
    const QPointF bottom = chart->mapToScene(QPointF(chartPos.x(), plot.bottom()));
    coordinateLine->setLine(QLineF(top, bottom));

    // The text sits beside the pointer, inside the plot area.
    const QRectF textRect = coordinateText->boundingRect();
    const QRectF plotScene = chart->mapRectToScene(plot);
    qreal x = scenePos.x() + kCoordinateOffsetPx;
    // Moves the plate to the left of the pointer if it would cross the right edge. With the
    // pointer at 700, a text width of 100 and the edge at 780, 708 + 104 is too far, so the plate
    // runs from 588 to 692.
    if (x + textRect.width() + 4 > plotScene.right())
        x = scenePos.x() - kCoordinateOffsetPx - textRect.width() - 4;
    qreal y = scenePos.y() - kCoordinateOffsetPx - textRect.height() - 4;
    // The plate normally stands above the pointer and goes below it when there is no room at the
    // top.
    if (y < plotScene.top())
        y = scenePos.y() + kCoordinateOffsetPx;
    // The 2-pixel inset centres the text in a plate that is 4 pixels larger each way.
    coordinateText->setPos(x + 2, y + 2);
    coordinatePlate->setRect(QRectF(x, y, textRect.width() + 4, textRect.height() + 4));

    for (QGraphicsItem *item : getCoordinateItems())
        item->setVisible(true);
    // Starting a running timer restarts it, so the delay counts from the latest movement.
    coordinateTimer->start();
}
