#pragma once
// The records a caller hands to a WavelengthChart for its fluorophore
// curves.

#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QString>
#include <QVector>

// One fluorophore with its spectra, keyed by id in the chart.
struct tFluorophoreData
{
    uint id = 0;
    QString name;     // shown in the tag and used in the series names
    QString toolTip;  // the tag's tooltip
    // Carried for the caller unchanged; the chart does not read them.
    QString note;
    double excitationMaximum = 0.0;
    double emissionMaximum = 0.0;
    double quantumYield = 0.0;
    double extinctionCoefficient = 0.0;
    // x = wavelength in nm, y = relative excitation in percent (100 = full).
    QVector<QPointF> excitation;
    // x = wavelength in nm, y = relative emission.
    QVector<QPointF> emission;
};

using tFluorophoreDataList = QList<tFluorophoreData>;

// The naming part of a fluorophore.
struct tFluorophoreDetails
{
    uint id = 0;
    QString name;
    QString toolTip;
};

Q_DECLARE_METATYPE(tFluorophoreData)
Q_DECLARE_METATYPE(tFluorophoreDetails)
