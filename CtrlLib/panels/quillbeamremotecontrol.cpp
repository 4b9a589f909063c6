/*
 * Relays emission in two directions between the lamp button and the rest of the program. A user
 * toggle enters slotWriteEmissionState and leaves as sigWriteEmissionState, while a reported state
 * enters slotEmissionChanged, which stores it and recolours the lamp. The write path does not
 * touch the stored state, so getEmission() follows reports and not requests.
 */
#include "quillbeamremotecontrol.h"

#include "button.h"
#include "indicatorbutton.h"
#include "lamptable.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariant>

namespace {

constexpr int kDialogButtonSizeCode = 2;   // 55 x 35, "small"
constexpr int kDialogButtonColorCode = 2;  // dark grey

} // namespace

QuillbeamRemoteControl::QuillbeamRemoteControl(QWidget *parent) : DwlsLaserPanel(parent)
{
    emissionButton = new IndicatorButton(tr("Emission"), this);
    buildLayout({emissionButton});

    connect(emissionButton, SIGNAL(toggled(bool)), this, SLOT(slotWriteEmissionState(bool)));
}

void QuillbeamRemoteControl::slotEmissionChanged(bool on)
{
    emission = on;
    emissionButton->setColors(lamps::kRed, lamps::kGrey);
    emissionButton->setState(on);
    emit sigEmissionStateChanged(on);
}

void QuillbeamRemoteControl::slotSetNoHarmonicWavelengthWarning(bool enable)
{
    noHarmonicWavelengthWarning = enable;
}

// The question is asked just for switching on with the warning set; switching off goes straight
// through. On refusal the request ends here and no signal is sent.
void QuillbeamRemoteControl::slotWriteEmissionState(bool on)
{
    if (noHarmonicWavelengthWarning && on && !confirmEmissionWithoutWavelength())
        return;
    emit sigWriteEmissionState(on);
}

// exec() blocks in its own event loop until the dialog is closed. Closing it by Escape or the
// window frame counts as a rejection, like Cancel.
bool QuillbeamRemoteControl::confirmEmissionWithoutWavelength()
{
    QDialog dialog(this);
    dialog.setModal(true);
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *layout = new QVBoxLayout(&dialog);
    auto *attention = new QLabel(tr("** Attention **"));
    attention->setProperty("type", QStringLiteral("label-header"));
    layout->addWidget(attention, 4, Qt::AlignHCenter);
    auto *message = new QLabel(tr("No wavelength selected.\nClick OK to continue."));
    message->setProperty("type", QStringLiteral("label"));
    layout->addWidget(message, 4, Qt::AlignHCenter);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new Button(tr("Cancel"));
    cancel->setSize(kDialogButtonSizeCode);
    cancel->setColor(kDialogButtonColorCode);
    auto *ok = new Button(tr("OK"));
    ok->setSize(kDialogButtonSizeCode);
    ok->setColor(kDialogButtonColorCode);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    // Adding the row hands its buttons to the dialog as parent, so they are destroyed with it when
    // the function returns.
    layout->addLayout(buttons, 2);
    connect(ok, SIGNAL(clicked()), &dialog, SLOT(accept()));
    connect(cancel, SIGNAL(clicked()), &dialog, SLOT(reject()));

    return dialog.exec() == QDialog::Accepted;
}
