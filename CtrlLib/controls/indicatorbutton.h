#pragma once
// IndicatorButton: a lamp beside a library button. A click on the button
// toggles the switch state and reports it through toggled(); when the
// widget is toggleable the lamp follows the state, otherwise it keeps its
// colour until setState or setColors says otherwise.

#include <QWidget>

class Button;
class Indicator;

class IndicatorButton : public QWidget
{
    Q_OBJECT

public:
    explicit IndicatorButton(const QString &caption = QString(), QWidget *parent = nullptr);

    void setState(bool on);
    void setColors(const int &onArgb, const int &offArgb);
    void setBlinking(bool blink, int intervalMs, int blinkArgb);
    // Enables or disables the lamp and the button part (hides
    // QWidget::setEnabled).
    void setEnabled(bool enable);

    bool isOn() const { return on; }
    bool isToggleable() const { return toggleable; }
    void setToggleable(bool enable) { toggleable = enable; }
    int getOnColorCode() const { return onColorCode; }
    int getOffColorCode() const { return offColorCode; }

    Button *getButton() const { return button; }
    Indicator *getIndicator() const { return indicator; }

signals:
    void toggled(bool on);

public slots:
    void toggleState();

private:
    void showState();

    Button *button = nullptr;
    Indicator *indicator = nullptr;
    bool on = false;
    bool toggleable = true;
    int onColorCode = int(0xFFFF0000u);
    int offColorCode = int(0xFF555555u);
};
