#pragma once
// AvailableFWEditor: the editor kept open in a module row's firmware choice
// cell ("FW Available", "BL Available"): a drop-down of the firmware
// versions offered for the module and an upload button, or, while an upload
// of that part runs, a progress bar in their place.
//
// The editor keeps the offered records and the chosen one; a record's text
// is its versionBuildText, and texts are matched to records without regard
// to letter case (the first record in list order wins). Filling it
// (setAvailableFirmware, setSelectedFirmware) never counts as a user
// choice; a choice in the drop-down or a press of the upload button emits
// sigActionRequested, after which the delegate reads selectedFirmware and
// uploadRequested and writes them into the model.
//
// The progress bar asks for the width of its text at 100 % in its own font,
// so the editor, and the column that sizes itself to the editor, is as wide
// as the progress text of the chosen version at any font size.
#include "tfirmwaredetails.h"

#include <QWidget>

class QComboBox;
class QProgressBar;
class QPushButton;

class AvailableFWEditor : public QWidget
{
    Q_OBJECT

public:
    explicit AvailableFWEditor(QWidget *parent = nullptr);
    ~AvailableFWEditor() override;

    // Replaces the offered records (the drop-down in list order), keeps the
    // chosen record's text current where it is offered, hides the progress
    // bar and shows the drop-down and button unless the list is empty.
    void setAvailableFirmware(const tFirmwareDetailsList &firmware);
    // Makes record the chosen one (the offered record of the same text,
    // when there is one) and its text the drop-down's current text.
    void setSelectedFirmware(const tFirmwareDetails &record);
    // Shows the progress bar alone, enabled: percent and the chosen
    // version's text.
    void showProgress(int percent);
    // Greys the editor out (an upload runs on the port, or the module is
    // disabled) and leaves what it shows; an editor that shows nothing yet
    // (filled with no offer, or never filled: a row that came while the
    // choice was blocked, as during a recovery) shows its drop-down and
    // button greyed out.
    void showDisabled();

    tFirmwareDetails selectedFirmware() const { return selected; }
    tFirmwareDetailsList offeredFirmware() const { return offered; }
    // True after a press of the upload button, until the next fill or choice.
    bool uploadRequested() const { return uploadRequest; }

    QSize sizeHint() const override;

    // The children, for the delegate's tests and the style sheet.
    QComboBox *getVersionBox() const { return versionBox; }
    QPushButton *getUploadButton() const { return uploadButton; }
    QProgressBar *getProgressBar() const { return progressBar; }

signals:
    // The editor holds a choice or an upload request to commit.
    void sigActionRequested();

private slots:
    void selectedFWChanged(QString fwVersion);
    void uploadButtonClicked(bool checked);

private:
    // The first offered record whose text equals text (ignoring case), or -1.
    int offeredIndexOf(const QString &text) const;
    // Makes text the drop-down's current text without emitting; a text not
    // in the drop-down leaves the current entry as it is.
    void setCurrentTextSilently(const QString &text);
    // The drop-down's first entry of exactly that text, or -1.
    int entryOf(const QString &text) const;
    // Whether the drop-down already lists the offered texts, in order.
    bool listsOfferedTexts() const;

    tFirmwareDetails selected;
    tFirmwareDetailsList offered;
    bool uploadRequest = false;
    QComboBox *versionBox = nullptr;
    QPushButton *uploadButton = nullptr;
    QProgressBar *progressBar = nullptr;
};
