#pragma once
// QuillbeamKB34RemoteControl: the panel of the KB34 model of the Quillbeam
// family. Its nine-state machine is shown on five lamp buttons: TPSR
// optimization, output enable, laser, standby and listen. It keeps and
// re-announces the DWLS feature and the laser power.

#include "laserpanel.h"

class IndicatorButton;

class QuillbeamKB34RemoteControl : public LaserPanel
{
    Q_OBJECT

public:
    explicit QuillbeamKB34RemoteControl(QWidget *parent = nullptr);

    IndicatorButton *getTpsrButton() const { return tpsrButton; }
    IndicatorButton *getOutEnableButton() const { return outEnableButton; }
    IndicatorButton *getIndicatorButton2() const { return indicatorButton2; }
    IndicatorButton *getIndicatorButton3() const { return indicatorButton3; }
    IndicatorButton *getIndicatorButton4() const { return indicatorButton4; }
    LaserPowerRow *getPowerRow() const { return powerRow; }

    uchar getFsmState() const { return fsmState; }

signals:
    void tpsrOptimizationChanged(bool on);
    void outEnableChanged(bool on);
    void laserOnChanged(bool on);
    void standbyChanged(bool on);
    void listenChanged(bool on);

public slots:
    void enableOutEnableButton(bool enable);
    void slotTPSRbuttonView(bool isVisible);
    void slotTPSRbuttonState(int state);
    void slotFSMStateChanged(uchar state);
    void laserOnClicked(bool on);

private:
    uchar fsmState = 0;
    IndicatorButton *tpsrButton = nullptr;
    IndicatorButton *outEnableButton = nullptr;
    IndicatorButton *indicatorButton2 = nullptr;
    IndicatorButton *indicatorButton3 = nullptr;
    IndicatorButton *indicatorButton4 = nullptr;
};
