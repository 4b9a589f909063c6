#pragma once
// WavelengthSelector: up to eight channel markers over a spectrum curve.
// Wavelength runs along the horizontal axis and power up the vertical one;
// each marker is a line at its wavelength up to its power. Values set from
// outside are kept within the wavelength and power limits. The user drags
// an enabled marker's head: channelChanged reports it while it moves,
// channelSaved when it is released.

#include "wavelengthspectrum.h"

#include <QList>

class WavelengthSelector : public WavelengthSpectrum
{
    Q_OBJECT

public:
    static constexpr int kChannelCount = 8;

    struct ChannelMarker
    {
        double power = 0;
        double wavelength = 0;
        bool enabled = false;
    };

    explicit WavelengthSelector(QWidget *parent = nullptr);

    // The limits apply to values set from now on (and to a marker when it
    // is enabled); markers already stored keep their values until then.
    void setWavelengthLimits(int min, int max);
    void setPowerLimits(int min, int max);
    int getWavelengthMin() const { return wavelengthMin; }
    int getWavelengthMax() const { return wavelengthMax; }
    int getPowerMin() const { return powerMin; }
    int getPowerMax() const { return powerMax; }

    // The marker of a channel 0 to 7; a default marker for any other.
    ChannelMarker channel(int index) const;
    int getCurveStartWavelength() const { return curveStartWavelength; }
    QList<int> getCurveData() const { return curveData; }
    bool isCurveVisible() const { return curveVisible; }
    bool isOverdriveVisible() const { return overdriveVisible; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void channelChanged(int channel, double wavelength, int power);
    void channelSaved(int channel, double wavelength, int power);

public slots:
    void setChannel(int channel, double wavelength, int power);
    void setChannelPower(int channel, int power);
    void setChannelWavelength(int channel, double wavelength);
    void enableChannel(int channel, bool enable);
    void setCurveData(int startWavelength, QList<int> dataList);
    void setCurveVisibility(bool visible);
    void setOverdriveVisibility(bool visible);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    static bool isChannel(int index) { return index >= 0 && index < kChannelCount; }
    double clampWavelength(double wavelength) const;
    double clampPower(double power) const;
    QRectF plotArea() const;
    QPointF markerHead(const ChannelMarker &marker) const;
    // The enabled marker whose head is under pos, or -1.
    int markerAt(const QPoint &pos) const;
    void dragTo(const QPoint &pos);

    ChannelMarker channels[kChannelCount];
    int powerMin = 0;
    int powerMax = 100;
    int wavelengthMin = 350;
    int wavelengthMax = 850;
    int curveStartWavelength = 0;
    QList<int> curveData;
    bool curveVisible = true;
    bool overdriveVisible = false;
    int dragged = -1;
};
