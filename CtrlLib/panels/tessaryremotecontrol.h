#pragma once
// TessaryRemoteControl: the panel of the Tessary laser family. The laser's
// seven-state machine is shown on four lamp buttons (output enable, laser,
// standby, listen); the panel keeps and re-announces the DWLS feature with
// its set-points, the dynamic wavelength and the laser power, and turns the
// user's requests into sigWrite... signals for the device layer.

#include "dwlslaserpanel.h"

class IndicatorButton;

class TessaryRemoteControl : public DwlsLaserPanel
{
    Q_OBJECT

public:
    explicit TessaryRemoteControl(QWidget *parent = nullptr);

    IndicatorButton *getOutEnableButton() const { return outEnableButton; }
    IndicatorButton *getIndicatorButton2() const { return indicatorButton2; }
    IndicatorButton *getIndicatorButton3() const { return indicatorButton3; }
    IndicatorButton *getIndicatorButton4() const { return indicatorButton4; }

    uchar getFsmState() const { return fsmState; }

signals:
    void outEnableChanged(bool on);
    void laserOnChanged(bool on);
    void standbyChanged(bool on);
    void listenChanged(bool on);

public slots:
    void enableOutEnableButton(bool enable);
    void slotFSMStateChanged(uchar state);
    void laserOnClicked(bool on);

private:
    uchar fsmState = 0;
    IndicatorButton *outEnableButton = nullptr;
    IndicatorButton *indicatorButton2 = nullptr;
    IndicatorButton *indicatorButton3 = nullptr;
    IndicatorButton *indicatorButton4 = nullptr;
};
