#pragma once
// ComboSliderScale: a titled set of units that a ComboSlider offers
// together (say "Power" in mW and W).

#include <QList>
#include <QObject>
#include <QString>

class ComboSliderUnit;

class ComboSliderScale : public QObject
{
    Q_OBJECT

public:
    explicit ComboSliderScale(const QString &title, QObject *parent = nullptr);

    // Appends a unit; the scale takes ownership.
    void addUnit(ComboSliderUnit *unit);

    QString getTitle() const { return title; }
    void setTitle(const QString &newTitle) { title = newTitle; }
    QList<ComboSliderUnit *> getUnits() const { return units; }

private:
    QString title;
    QList<ComboSliderUnit *> units;
};
