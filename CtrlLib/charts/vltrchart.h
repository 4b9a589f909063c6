#pragma once
// VLTRChart: the chart inside a WavelengthChart. It announces whether it is
// zoomed; the wavelength chart connects the axes' range changes to its
// slots.

#include <QtCharts/QChart>

class VLTRChart : public QtCharts::QChart
{
    Q_OBJECT

public:
    explicit VLTRChart(QGraphicsItem *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    void zoomChanged(bool isZoomed);

private slots:
    // Emits zoomChanged with the chart's current zoom state.
    void prepGeometryChange();
    void slotScaleChanged();

private:
    friend class WavelengthChart;
};
