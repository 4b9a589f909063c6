#pragma once
// Channel: one row of a laser channel: an enable button captioned with the
// channel's number (counted from 1), a "Set" button, a power field and a
// wavelength field. The signals carry the channel's number counted from 0.

#include <QWidget>

class QAbstractButton;
class LineEditNumber;

class Channel : public QWidget
{
    Q_OBJECT

public:
    // number: the channel's number as shown, counted from 1.
    explicit Channel(int number, QWidget *parent = nullptr);

    // The number reported in the signals: the caption as an integer - 1.
    int number() const;

    QAbstractButton *getEnableButton() const { return enableButton; }
    QAbstractButton *getSetButton() const { return setButton; }
    LineEditNumber *getPowerEdit() const { return powerEdit; }
    LineEditNumber *getWavelengthEdit() const { return wavelengthEdit; }

signals:
    void enableChanged(int number, bool enabled);
    void setClicked(int number, bool checked);
    void channelChanged(int number, double wavelength, int power);

public slots:
    void enableChannel(bool enable);
    void setChannelChecked(bool checked);
    void setChannel(double wavelength, int power);
    void setChannelPower(int power);
    void setChannelWavelength(double wavelength);
    void emitEnableChanged(bool enabled);
    void emitChannelChanged();
    void emitSetClicked(bool checked);

private:
    QAbstractButton *enableButton = nullptr;
    QAbstractButton *setButton = nullptr;
    LineEditNumber *powerEdit = nullptr;
    LineEditNumber *wavelengthEdit = nullptr;
};
