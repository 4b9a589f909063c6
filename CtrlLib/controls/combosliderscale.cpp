/*
 * Collects units in the order added, which is the index order ComboSlider uses for its choosers.
 */
#include "combosliderscale.h"

#include "combosliderunit.h"

ComboSliderScale::ComboSliderScale(const QString &scaleTitle, QObject *parent)
    : QObject(parent), title(scaleTitle)
{
}

void ComboSliderScale::addUnit(ComboSliderUnit *unit)
{
    if (!unit)
        return;
    unit->setParent(this);
    units.append(unit);
}
