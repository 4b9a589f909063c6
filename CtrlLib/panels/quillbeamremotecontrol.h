#pragma once
// QuillbeamRemoteControl: the panel of the Quillbeam laser family: an
// emission lamp button, the DWLS feature with its set-points, the dynamic
// wavelength and the laser power. While the no-harmonic-wavelength warning
// is set, switching emission on asks the user to confirm first.

#include "dwlslaserpanel.h"

class IndicatorButton;

class QuillbeamRemoteControl : public DwlsLaserPanel
{
    Q_OBJECT

public:
    explicit QuillbeamRemoteControl(QWidget *parent = nullptr);

    IndicatorButton *getEmissionButton() const { return emissionButton; }
    bool getEmission() const { return emission; }
    bool getNoHarmonicWavelengthWarning() const { return noHarmonicWavelengthWarning; }

signals:
    void sigWriteEmissionState(bool on);

public slots:
    void slotEmissionChanged(bool on);
    void slotSetNoHarmonicWavelengthWarning(bool enable);
    void slotWriteEmissionState(bool on);

private:
    // The modal "** Attention **" dialog; true when the user clicked OK.
    bool confirmEmissionWithoutWavelength();

    IndicatorButton *emissionButton = nullptr;
    bool emission = false;
    bool noHarmonicWavelengthWarning = false;
};
