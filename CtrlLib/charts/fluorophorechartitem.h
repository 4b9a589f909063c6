#pragma once
// tFluorophoreChartItem: what a wavelength chart keeps per fluorophore: the
// data last given, the curves built from it and the name tag.

#include "fluorophoredata.h"

#include <QPointer>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QLineSeries>

class FluorophoreTagName;

struct tFluorophoreChartItem
{
    tFluorophoreData data;
    FluorophoreTagName *tag = nullptr;  // owned by the chart, in its scene
    QPointF excitationPeak;             // excitation point of largest y
    QPointer<QtCharts::QLineSeries> excitationLine;
    QPointer<QtCharts::QAreaSeries> excitationArea;
    QPointF emissionPeak;               // emission point of largest y
    QPointer<QtCharts::QLineSeries> emissionLine;
    QPointer<QtCharts::QAreaSeries> emissionArea;
};
