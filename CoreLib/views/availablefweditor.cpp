// AvailableFWEditor: construction, filling and the user's actions of the
// firmware choice editor.
#include "availablefweditor.h"

#include "firmwareprogressbar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

namespace {
// Dynamic property that selects the editor controls' look in the style sheet.
const char kUploadFlatProperty[] = "uploadflat";
const QString kUploadIcon = QStringLiteral(":/DeviceHandlerData/Images/Upload_16.png");
constexpr int kUploadIconPx = 16;
constexpr int kProgressMin = 0;
constexpr int kProgressMax = 100;
} // namespace

AvailableFWEditor::AvailableFWEditor(QWidget *parent) : QWidget(parent)
{
    const QSizePolicy fillPolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);

    versionBox = new QComboBox;
    versionBox->setProperty(kUploadFlatProperty, true);
    versionBox->setSizePolicy(fillPolicy);
    versionBox->setToolTip(QStringLiteral("Select version"));
    connect(versionBox, &QComboBox::currentTextChanged, this,
            &AvailableFWEditor::selectedFWChanged);

    uploadButton = new QPushButton;
    uploadButton->setProperty(kUploadFlatProperty, true);
    uploadButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    uploadButton->setIcon(QIcon(kUploadIcon));
    uploadButton->setIconSize(QSize(kUploadIconPx, kUploadIconPx));
    uploadButton->setToolTip(QStringLiteral("Start uploading"));
    connect(uploadButton, &QPushButton::clicked, this, &AvailableFWEditor::uploadButtonClicked);

    progressBar = new FirmwareProgressBar;
    progressBar->setProperty(kUploadFlatProperty, true);
    progressBar->setSizePolicy(fillPolicy);
    progressBar->setVisible(false);
    progressBar->setRange(kProgressMin, kProgressMax);
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setTextVisible(true);

    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(versionBox);
    layout->addWidget(uploadButton);
    layout->addWidget(progressBar);
    setLayout(layout);
    setContentsMargins(0, 0, 0, 0);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(fillPolicy);

    versionBox->setVisible(false);
    uploadButton->setVisible(false);
}

AvailableFWEditor::~AvailableFWEditor() = default;

int AvailableFWEditor::offeredIndexOf(const QString &text) const
{
    for (int i = 0; i < offered.size(); ++i) {
        if (offered.at(i).versionBuildText().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool AvailableFWEditor::listsOfferedTexts() const
{
    if (versionBox->count() != offered.size())
        return false;
    for (int i = 0; i < offered.size(); ++i) {
        if (versionBox->itemText(i) != offered.at(i).versionBuildText())
            return false;
    }
    return true;
}

int AvailableFWEditor::entryOf(const QString &text) const
{
    // The first entry of exactly that text, as the drop-down's own search
    // (exact, case-sensitive) finds it, without its generic item matching.
    for (int i = 0; i < versionBox->count(); ++i) {
        if (versionBox->itemText(i) == text)
            return i;
    }
    return -1;
}

void AvailableFWEditor::setCurrentTextSilently(const QString &text)
{
    // As the drop-down, which cannot be edited, takes a current text: the
    // entry of exactly that text, and the current entry stays when there is
    // none.
    const int entry = entryOf(text);
    if (entry < 0)
        return;
    const QSignalBlocker blocker(versionBox);
    versionBox->setCurrentIndex(entry);
}

void AvailableFWEditor::setAvailableFirmware(const tFirmwareDetailsList &firmware)
{
    uploadRequest = false;
    offered = firmware;
    if (listsOfferedTexts()) {
        // The cell is told again and again with the same offer (every step of
        // a transfer on the port): the list stays, and the entry is chosen as
        // a refill would choose it, the selection's own or else the first.
        const QSignalBlocker blocker(versionBox);
        const int shown = entryOf(selected.versionBuildText());
        versionBox->setCurrentIndex(shown > -1 || versionBox->count() == 0 ? shown : 0);
    } else {
        {
            const QSignalBlocker blocker(versionBox);
            versionBox->clear();
            for (const tFirmwareDetails &record : offered)
                versionBox->addItem(record.versionBuildText());
        }
        setCurrentTextSilently(selected.versionBuildText());
    }

    const int match = offeredIndexOf(versionBox->currentText());
    if (match >= 0)
        selected = offered.at(match);

    progressBar->setVisible(false);
    const bool anyOffered = !offered.isEmpty();
    versionBox->setVisible(anyOffered);
    uploadButton->setVisible(anyOffered);
}

void AvailableFWEditor::setSelectedFirmware(const tFirmwareDetails &record)
{
    uploadRequest = false;
    selected = record;
    setCurrentTextSilently(selected.versionBuildText());
    const int match = offeredIndexOf(versionBox->currentText());
    if (match >= 0)
        selected = offered.at(match);
}

void AvailableFWEditor::showProgress(int percent)
{
    uploadRequest = false;
    // A -1 before (another module of the port uploading) disabled the
    // editor; the progress of its own transfer always shows enabled.
    setEnabled(true);
    progressBar->setVisible(true);
    versionBox->setVisible(false);
    uploadButton->setVisible(false);
    const QString format = QStringLiteral("%p% - ") + selected.versionBuildText();
    if (format != progressBar->format()) {
        progressBar->setFormat(format);
        // The bar's size hint follows its text; the layout and the view
        // learn of a new one through the geometry update.
        progressBar->updateGeometry();
    }
    progressBar->setValue(percent);
}

void AvailableFWEditor::showDisabled()
{
    setEnabled(false);
    if (versionBox->isHidden() && progressBar->isHidden()) {
        versionBox->setVisible(true);
        uploadButton->setVisible(true);
    }
}

QSize AvailableFWEditor::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QWidget::sizeHint();
}

void AvailableFWEditor::selectedFWChanged(QString fwVersion)
{
    uploadRequest = false;
    selected = tFirmwareDetails();
    const int match = offeredIndexOf(fwVersion);
    if (match < 0)
        return;
    selected = offered.at(match);
    emit sigActionRequested();
}

void AvailableFWEditor::uploadButtonClicked(bool checked)
{
    Q_UNUSED(checked)
    uploadRequest = true;
    if (versionBox->count() > 0)
        emit sigActionRequested();
}
