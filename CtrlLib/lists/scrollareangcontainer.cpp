/*
 * Hands the parent on to QWidgetNG and adds no behaviour.
 */
#include "scrollareangcontainer.h"

ScrollAreaNGContainer::ScrollAreaNGContainer(QWidget *parent) : QWidgetNG(parent)
{
}
