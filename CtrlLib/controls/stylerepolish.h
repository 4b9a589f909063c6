#pragma once
// A style sheet reads a widget's dynamic properties only when the widget is
// polished. A widget that changes a property the sheet selects on after it
// was first polished calls repolishWidget, so the new look shows at once.

class QWidget;

void repolishWidget(QWidget *widget);

#include <QMargins>

// The room the style sheet's border and padding take around a label's
// contents. A QLabel's size hint leaves it out, so a label that the sheet
// gives an image at one side adds it to its hint.
QMargins styleSheetBox(const QWidget *widget);
