#pragma once
// ComboSliderUnit: one measurement unit of a ComboSlider scale: its name,
// value range, number format (decimals, or significant digits) and the
// slider's scale type, division limit and step list for it.

#include <QList>
#include <QObject>
#include <QString>

class ComboSliderUnit : public QObject
{
    Q_OBJECT

public:
    ComboSliderUnit(const QString &name, double minimum, double maximum, int precision,
                    bool significantDigits = false, int scaleType = 0,
                    const QList<double> &steps = QList<double>(), int maxDivisions = 10,
                    QObject *parent = nullptr);

    // Stores the range and nothing else; the owner refreshes its slider.
    void setRange(double min, double max);

    QString getName() const { return name; }
    double getMinimum() const { return minimum; }
    double getMaximum() const { return maximum; }
    int getPrecision() const { return precision; }
    bool getSignificantDigits() const { return significantDigits; }
    int getMaxDivisions() const { return maxDivisions; }
    int getScaleType() const { return scaleType; }
    QList<double> getSteps() const { return steps; }

private:
    QString name;
    double minimum;
    double maximum;
    int precision;
    bool significantDigits;
    int maxDivisions;
    int scaleType;
    QList<double> steps;
};
