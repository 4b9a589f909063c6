#pragma once
// CenterTabWidget: the central area of the framework main window. It shows
// named system widgets as tabs and keeps one record per tab (name, whether
// the remove operations must leave it, and the widget).
//
// Tabs are looked up by their widget, not by the record's position, so a
// widget that left the tab widget behind our back (deleted or re-parented)
// never makes a removal hit the wrong tab. A deleted widget's tab goes with
// it (QTabWidget); its record is dropped at the next operation.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QTabWidget;

// One system widget shown as a tab.
struct tCenterWidgetRecord
{
    QString name;
    bool persistent = false; // never removed by the remove operations
    QPointer<QWidget> widget;
};

class CenterTabWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CenterTabWidget(QWidget *parent = nullptr);

    QTabWidget *getTabWidget() const { return tabs; }
    // The records in tab order, without those of deleted widgets.
    QList<tCenterWidgetRecord> getRecords() const;

public slots:
    void appendCenterWidget(QWidget *widget, QString widgetName, bool persistent,
                            bool selectWidget);
    void removeCenterWidget(QWidget *widget);
    void removeAllCenterWidgets();
    void selectCenterWidget(QWidget *widget);
    void selectCenterWidget(QString widgetName);

private:
    void dropDeadRecords();

    QTabWidget *tabs = nullptr;
    QList<tCenterWidgetRecord> records;
};
