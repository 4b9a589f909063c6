#pragma once
// WavelengthChart: the library's spectrum view. Over a wavelength axis it
// shows a spectrometer trace (on the spectrum-power axis, left) and the
// laser line as a band of given wavelength, bandwidth and power (on the
// filter-power axis, right); a rainbow bar above the plot area shows the
// colour of each wavelength. Above the bar a row of controls carries the
// title, the visibility check boxes, the total-power read-out and the save
// button; the zoom-reset button appears at the left while the chart is
// zoomed (drag a rectangle to zoom). Moving the mouse over the plot shows
// the wavelength and spectrum power under the pointer for a while.
//
// The chart also carries fluorophore curves: per fluorophore an excitation
// outline and a filled emission area in the colour of its emission peak,
// with a name tag; in dynamic-emission mode each emission curve is scaled
// by how strongly the laser line excites its fluorophore.

#include "converter.h"
#include "fluorophorechartitem.h"
#include "fluorophoredata.h"

#include <QMap>
#include <QPointF>
#include <QString>
#include <QVector>
#include <QtCharts/QChartView>

class QAbstractButton;
class QGraphicsLineItem;
class QGraphicsPixmapItem;
class QGraphicsProxyWidget;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QLabel;
class QTimer;
class VLTRChart;
class ZoomResetProxy;

namespace QtCharts {
class QValueAxis;
class QLineSeries;
} // namespace QtCharts

class WavelengthChart : public QtCharts::QChartView
{
    Q_OBJECT

public:
    explicit WavelengthChart(QWidget *parent = nullptr);
    ~WavelengthChart() override;

    // The colour of wavelength w on a scale from lo to hi: white at lo
    // fading to violet at 380 nm, the visible colours up to dark red at
    // 750 nm, fading to white at hi; white outside [lo, hi].
    static QColor wavelengthColor(double w, double lo, double hi, double opacity);
    // The point of largest y (the first of equal maxima); (0, 0) when no y
    // is positive.
    static QPointF peakPoint(const QVector<QPointF> &spectrum);
    // How strongly a laser line of wavelength w and bandwidth bw excites a
    // fluorophore with this excitation spectrum, as a factor (1 = full).
    static double excitationFactor(double w, double bw, const QVector<QPointF> &spectrum);

    double getWavelengthMin() const { return wavelengthMin; }
    double getWavelengthMax() const { return wavelengthMax; }
    double getLaserWavelength() const { return laserWavelength; }
    double getBandwidth() const { return bandwidth; }
    double getLaserPower() const { return laserPower; }
    double getSpectrumPowerMin() const { return spectrumPowerMin; }
    double getSpectrumPowerMax() const { return spectrumPowerMax; }
    Converter::pwrType getSpectrumPowerType() const { return spectrumPowerType; }
    double getFilterPowerMin() const { return filterPowerMin; }
    double getFilterPowerMax() const { return filterPowerMax; }
    Converter::pwrType getFilterPowerType() const { return filterPowerType; }
    Converter::pwrType getTotalPowerType() const { return totalPowerType; }
    bool isSpectrometerVisible() const { return spectrometerVisible; }
    QString getChartSaveFolder() const { return chartSaveFolder; }

    bool areFluorophoresVisible() const { return fluorophoresVisible; }
    bool isExcitationVisible() const { return excitationVisible; }
    bool isEmissionVisible() const { return emissionVisible; }
    bool isDynamicEmission() const { return dynamicEmission; }
    QMap<uint, tFluorophoreChartItem> getFluorophores() const { return fluorophores; }

    // The parts of the chart.
    VLTRChart *getChart() const { return chart; }
    QtCharts::QValueAxis *getWavelengthAxis() const { return wavelengthAxis; }
    QtCharts::QValueAxis *getSpectrumPowerAxis() const { return spectrumPowerAxis; }
    QtCharts::QValueAxis *getFilterPowerAxis() const { return filterPowerAxis; }
    QtCharts::QValueAxis *getFluorophoreAxis() const { return fluorophoreAxis; }
    QtCharts::QLineSeries *getSpectrometerSeries() const { return spectrometerSeries; }
    QtCharts::QLineSeries *getBandSeries() const { return bandSeries; }
    QGraphicsPixmapItem *getColorBarItem() const { return colorBarItem; }
    ZoomResetProxy *getZoomResetProxy() const { return zoomResetProxy; }
    QGraphicsProxyWidget *getControlProxy() const { return controlProxy; }
    QList<QGraphicsItem *> getCoordinateItems() const;
    QAbstractButton *getSpectrometerButton() const { return spectrometerButton; }
    QAbstractButton *getExcitationButton() const { return excitationButton; }
    QAbstractButton *getEmissionButton() const { return emissionButton; }
    QAbstractButton *getDynamicButton() const { return dynamicButton; }
    QAbstractButton *getZoomResetButton() const { return zoomResetButton; }
    QAbstractButton *getSaveButton() const { return saveButton; }
    QWidget *getFluorophoreOptions() const { return fluorophoreOptions; }
    QLabel *getTotalPowerLabel() const { return totalPowerLabel; }
    QWidget *getTotalPowerWidget() const { return totalPowerWidget; }

signals:
    void sigSpectrumPowerRangeChanged(double min, double max);
    void sigWavelengthRangeChanged(double min, double max);
    void sigFilterPowerRangeChanged(double min, double max);
    void sigSpectrometerVisibilityChanged(bool visible);
    void sigChartSaveFoldernameChanged(QString folder);
    void sigFluorophoreVisibilityStateChanged(bool showExcitation, bool showEmission,
                                              bool dynamicEmission);

public slots:
    void appendRandomData();
    void setWavelengthRange(double min, double max);
    void setSpectrumPowerRange(double min, double max, Converter::pwrType powerType);
    void setSpectrumPowerRangeVisible(bool visible);
    void setFilterPowerRange(double min, double max, Converter::pwrType powerType);
    void setFilterPowerRangeVisible(bool visible);
    void setTotalPower(double totalPower, Converter::pwrType powerType);
    void setTotalPowerVisible(bool visible);
    void setSpectrometerData(QVector<QPointF> serie);
    void setSpectrometerVisibility(bool visible);
    void setWavelengthBandwidthPower(double wavelength, double bandwidth, double power);
    void setChartSaveFoldername(QString folder);

    void addFluorophore(tFluorophoreData fluorophoreData);
    void updFluorophore(tFluorophoreData fluorophoreData);
    void updFluorophore(tFluorophoreDetails fluorophoreDetails);
    void delFluorophore(tFluorophoreDetails fluorophoreDetails);
    void delFluorophore(uint fluorophoreId);
    void delFluorophores();
    void setFluorophores(tFluorophoreDataList fluorophores);
    void removeAllFluorophores();
    void setFluorophoreVisibilityState(bool excitationVisible, bool emissionVisible,
                                       bool dynamicEmssion);
    void setFluorophoresVisible(bool visible);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;

private slots:
    void priPlotAreaChanged(QRectF plotArea);
    void priScaleChanged();
    void priCoordTimeout();
    void priSaveChartClicked(bool checked);
    void priShowSpectrometerClicked(bool checked);
    void priZoomReset();

    void priFluorophoreRangeChanged(double min, double max);
    void priShowExcitationClicked(bool checked);
    void priShowEmissionClicked(bool checked);
    void priShowDynamicClicked(bool checked);
    void updateSeries();

private:
    void buildChart();
    QWidget *buildControls();
    void updateColorBar();
    void placeZoomResetProxy();
    void placeControlProxy();
    void updateBand();
    void showCoordinates(const QPointF &scenePos);

    // The emission factor of an item for a laser line of wavelength w and
    // bandwidth bw: its excitation factor in dynamic mode, else 1.
    double emissionFactor(const tFluorophoreChartItem &item, double w, double bw) const;
    double emissionFactor(const tFluorophoreChartItem &item) const;
    void scaleEmission(const tFluorophoreChartItem &item, double factor);
    void placeTag(const tFluorophoreChartItem &item, double factor);
    // The x of a tag centred over a scene point, kept inside the plot area.
    qreal tagX(const tFluorophoreChartItem &item, const QPointF &scenePoint) const;
    qreal barLineY() const;
    bool tagVisible() const;
    void applyCurveData(tFluorophoreChartItem &item, const tFluorophoreData &data);
    void applyExcitationVisibility(const tFluorophoreChartItem &item);
    void applyEmissionVisibility(const tFluorophoreChartItem &item);
    // Shows, scales and tags every item's emission curve per the present
    // emission switches, then announces the visibility state.
    void refreshEmissions();

    double wavelengthMin = 0.0;
    double wavelengthMax = 0.0;
    double laserWavelength = 0.0;
    double bandwidth = 0.0;
    double laserPower = 0.0;
    double spectrumPowerMin = 0.0;
    double spectrumPowerMax = 0.0;
    Converter::pwrType spectrumPowerType = Converter::W_1;
    double filterPowerMin = 0.0;
    double filterPowerMax = 0.0;
    Converter::pwrType filterPowerType = Converter::W_1;
    Converter::pwrType totalPowerType = Converter::W_1;
    bool spectrometerVisible = true;
    QString chartSaveFolder;

    bool fluorophoresVisible = true;
    bool excitationVisible = true;
    bool emissionVisible = true;
    bool dynamicEmission = false;
    QMap<uint, tFluorophoreChartItem> fluorophores;

    VLTRChart *chart = nullptr;
    QtCharts::QValueAxis *wavelengthAxis = nullptr;
    QtCharts::QValueAxis *spectrumPowerAxis = nullptr;
    QtCharts::QValueAxis *filterPowerAxis = nullptr;
    QtCharts::QValueAxis *fluorophoreAxis = nullptr;
    QtCharts::QLineSeries *spectrometerSeries = nullptr;
    QtCharts::QLineSeries *bandSeries = nullptr;
    QGraphicsPixmapItem *colorBarItem = nullptr;
    ZoomResetProxy *zoomResetProxy = nullptr;
    QGraphicsProxyWidget *controlProxy = nullptr;
    QGraphicsLineItem *coordinateLine = nullptr;
    QGraphicsRectItem *coordinatePlate = nullptr;
    QGraphicsSimpleTextItem *coordinateText = nullptr;
    QTimer *coordinateTimer = nullptr;
    QAbstractButton *spectrometerButton = nullptr;
    QAbstractButton *excitationButton = nullptr;
    QAbstractButton *emissionButton = nullptr;
    QAbstractButton *dynamicButton = nullptr;
    QAbstractButton *zoomResetButton = nullptr;
    QAbstractButton *saveButton = nullptr;
    QWidget *fluorophoreOptions = nullptr;
    QLabel *totalPowerLabel = nullptr;
    QWidget *totalPowerWidget = nullptr;
};
