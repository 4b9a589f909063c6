#pragma once
// TriggerActionView: a picture of what a trigger sets off, pulseCount pulses
// every pulseInterval, after one trigger or after each of repeated triggers.

#include <QWidget>

class TriggerActionView : public QWidget
{
    Q_OBJECT

public:
    // What the view shows: one trigger and its pulses, or repeated triggers.
    enum tView { SingleTrigger = 0, RepeatedTrigger = 1 };
    Q_ENUM(tView)

    explicit TriggerActionView(QWidget *parent = nullptr);

    int getPulseCount() const { return pulseCount; }
    double getPulseInterval() const { return pulseInterval; }
    tView getView() const { return view; }
    QSize sizeHint() const override;

public slots:
    void setPulseCount(int pulses);
    void setPulseInterval(double interval);
    void setView(tView view);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintAction(QPainter &painter, const QRect &area);

    double pulseInterval = 0.0;
    int pulseCount = 0;
    tView view = SingleTrigger;
};
