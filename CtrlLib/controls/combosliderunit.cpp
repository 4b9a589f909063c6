/*
 * Stores one unit's settings for ComboSlider to read, without checking them or signalling changes.
 */
#include "combosliderunit.h"

ComboSliderUnit::ComboSliderUnit(const QString &unitName, double min, double max, int unitPrecision,
                                 bool significant, int type, const QList<double> &stepList, int divisions,
                                 QObject *parent)
    : QObject(parent), name(unitName), minimum(min), maximum(max), precision(unitPrecision),
      significantDigits(significant), maxDivisions(divisions), scaleType(type), steps(stepList)
{
}

// ComboSlider::setUnitRange follows this with updateSlider, as no signal announces the new range.
void ComboSliderUnit::setRange(double min, double max)
{
    minimum = min;
    maximum = max;
}
