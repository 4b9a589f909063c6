#pragma once
// A style sheet reads a widget's dynamic properties only when the widget is
// polished. A widget that changes a property the sheet selects on after it
// was first polished calls repolishWidget, so the new look shows at once.

class QWidget;

void repolishWidget(QWidget *widget);
