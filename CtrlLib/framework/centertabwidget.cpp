/*
 * Keeps a list of records beside a QTabWidget and matches the two by widget pointer. The records
 * hold guarded pointers that turn null when a widget is deleted elsewhere, and the operations that
 * append, remove or search by name sweep such records out. Removal takes the tab away, forgets the
 * record and schedules the widget for deletion, while persistent entries are left alone.
 */
#include "centertabwidget.h"

#include <QTabWidget>
#include <QVBoxLayout>

CenterTabWidget::CenterTabWidget(QWidget *parent)
    : QWidget(parent), tabs(new QTabWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs);
}

void CenterTabWidget::appendCenterWidget(QWidget *widget, QString widgetName, bool persistent,
                                         bool selectWidget)
{
    if (!widget)
        return;
    const int index = tabs->addTab(widget, widgetName);
    if (selectWidget)
        tabs->setCurrentIndex(index);
    dropDeadRecords();
    records.append({widgetName, persistent, widget});
}

QList<tCenterWidgetRecord> CenterTabWidget::getRecords() const
{
    QList<tCenterWidgetRecord> living;
    for (const tCenterWidgetRecord &record : records) {
        // A const method cannot sweep the list, so it filters a copy.
        if (record.widget)
            living.append(record);
    }
    return living;
}

void CenterTabWidget::removeCenterWidget(QWidget *widget)
{
    dropDeadRecords();
    if (!widget)
        return;
    for (int i = 0; i < records.size(); ++i) {
        const tCenterWidgetRecord &record = records.at(i);
        if (record.widget != widget || record.persistent)
            continue;
        const int tabIndex = tabs->indexOf(widget);
        // removeTab takes the page out without deleting it, hence the deleteLater below. A widget
        // that was re-parented has no tab, yet its record and the widget still go.
        if (tabIndex >= 0)
            tabs->removeTab(tabIndex);
        // The record reference points into the list and must not be used after this.
        records.removeAt(i);
        // The widget may be the sender of the call that brought us here.
        widget->deleteLater();
        return;
    }
}

void CenterTabWidget::removeAllCenterWidgets()
{
    dropDeadRecords();
    // removeCenterWidget shortens the records, so the loop runs over a copy. Its guarded pointers
    // turn null if one removal deletes another widget.
    QList<QPointer<QWidget>> widgets;
    for (const tCenterWidgetRecord &record : qAsConst(records))
        widgets.append(record.widget);
    for (const QPointer<QWidget> &widget : qAsConst(widgets)) {
        if (widget)
            removeCenterWidget(widget);
    }
    // Persistent tabs may remain, and the first is selected; with no tabs left the call has no
    // effect.
    tabs->setCurrentIndex(0);
}

void CenterTabWidget::selectCenterWidget(QWidget *widget)
{
    if (!widget)
        return;
    const int tabIndex = tabs->indexOf(widget);
    if (tabIndex >= 0 && tabIndex != tabs->currentIndex())
        tabs->setCurrentIndex(tabIndex);
}

void CenterTabWidget::selectCenterWidget(QString widgetName)
{
    dropDeadRecords();
    for (const tCenterWidgetRecord &record : qAsConst(records)) {
        if (record.name.compare(widgetName, Qt::CaseInsensitive) == 0) {
            // The first match decides, even when its widget has no tab.
            selectCenterWidget(record.widget.data());
            return;
        }
    }
}

void CenterTabWidget::dropDeadRecords()
{
    // Going backwards keeps the positions still to be visited valid after a removal.
    for (int i = records.size() - 1; i >= 0; --i) {
        if (records.at(i).widget.isNull())
            records.removeAt(i);
    }
}
