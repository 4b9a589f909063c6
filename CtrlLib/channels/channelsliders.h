#pragma once
// ChannelSliders: edits one channel with two combo sliders, wavelength and
// power, beside an enable button (captioned with the channel's number
// counted from 1) and a close button. Settings for other channels are
// ignored.

#include <QWidget>

class ComboSlider;
class ComboSliderUnit;
class QAbstractButton;

class ChannelSliders : public QWidget
{
    Q_OBJECT

public:
    // channel: counted from 0.
    explicit ChannelSliders(int channel, QWidget *parent = nullptr);

    int getChannel() const { return channel; }
    QAbstractButton *getEnableButton() const { return enableButton; }
    QAbstractButton *getCloseButton() const { return closeButton; }
    ComboSlider *getWavelengthSlider() const { return wavelengthSlider; }
    ComboSlider *getPowerSlider() const { return powerSlider; }
    ComboSliderUnit *getWavelengthUnit() const { return wavelengthUnit; }
    ComboSliderUnit *getPowerUnit() const { return powerUnit; }

signals:
    void closeClicked(int channel, bool enable);
    void enableChanged(int channel, bool enabled);
    void channelChanged(int channel, double wavelength, int power);

public slots:
    void setChannel(int channel, double wavelength, int power);
    void enableChannel(int channel, bool enabled);
    void emitEnabledChanged(bool enabled);
    void emitChannelChanged(double value);
    void setWavelengthRange(double min, double max);
    void setPowerRange(double min, double max);

private slots:
    void closeClicked();

private:
    int channel;
    QAbstractButton *enableButton = nullptr;
    QAbstractButton *closeButton = nullptr;
    ComboSlider *wavelengthSlider = nullptr;
    ComboSlider *powerSlider = nullptr;
    ComboSliderUnit *wavelengthUnit = nullptr;
    ComboSliderUnit *powerUnit = nullptr;
};
