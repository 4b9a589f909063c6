#pragma once
// Indicator: a round lamp. Its colour is a 32-bit ARGB value. While it
// blinks, the lamp alternates between its blink colour (the "lit" phase) and
// its own colour at the blink interval. A disabled lamp is drawn faded.

#include <QTimer>
#include <QWidget>

class Indicator : public QWidget
{
    Q_OBJECT

public:
    explicit Indicator(QWidget *parent = nullptr);

    void setColor(int argb);
    void setBlinking(bool blink, int intervalMs, int blinkArgb);

    int getColorCode() const { return colorCode; }
    int getBlinkColorCode() const { return blinkColorCode; }
    bool isBlinking() const { return blinking; }
    bool isLit() const { return lit; }
    bool isBlinkTimerActive() const { return blinkTimer.isActive(); }
    int blinkInterval() const { return blinkTimer.interval(); }
    // The colour the lamp shows in the present phase.
    QColor shownColor() const;

    QSize sizeHint() const override;

public slots:
    void toggleBlink();

protected:
    void paintEvent(QPaintEvent *event) override;
    // When set, the next blink toggle stops the blink timer; setBlinking
    // clears it.
    bool stopAfterToggle = false;

private:
    int colorCode = int(0xFF555555u);
    int blinkColorCode = int(0xFF555555u);
    bool blinking = false;
    bool lit = false;
    QTimer blinkTimer;
};
