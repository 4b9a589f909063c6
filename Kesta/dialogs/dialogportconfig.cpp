/*
 * Manages ports, port collections and bus scan settings in one dialog. Changes go to the handler
 * as they are made; Save has it write the settings, while Discard has it load them again. After a
 * change to ports or collections the slots call refreshLists() and then updateButtons(), in that
 * order, because the buttons depend on the rows and the collection that the refresh leaves
 * current. scanRangeStart and scanRangeEnd mirror the two range spin boxes and are compared on
 * Save. The handler is held in a guarded pointer and tested before use, as it may disappear while
 * the dialog is open.
 */
#include "dialogportconfig.h"

#include "dialogdevicescan.h"
#include "dialogpipecollection.h"
#include "dialogpipeeditor.h"
#include "kestaresources.h"
#include "kshandler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kInitialWidth = 373;
constexpr int kInitialHeight = 335;
constexpr int kNoPosition = -1;      // x or y that leaves the dialog where it is
constexpr int kAddrMin = 0;          // bus address range of the range spin boxes
constexpr int kAddrMax = 255;
constexpr int kDefaultAddrHigh = 160;
constexpr int kAddrLowMinWidthPx = 50;
constexpr int kSerialTimeoutMinMs = 25;
constexpr int kSerialTimeoutMaxMs = 255;
constexpr int kDefaultSerialTimeoutMs = 75;

// Names given to the editors when something new is created.
const char kNewPortName[] = "New";
const char kNewCollectionName[] = "New collection";

QIcon dialogIcon(const char *name)
{
    // The name is given without folder or ending: "Check_16" becomes
    // ":/DialogPortConfig/Images/Check_16.png".
    return QIcon(QStringLiteral(":/DialogPortConfig/Images/%1.png").arg(QLatin1String(name)));
}

QToolButton *makeToolButton(QWidget *parent, const char *objectName, const QString &text,
                            const char *icon, const QString &tip)
{
    // A tool button shows just its icon by default, so the tool tip is what explains it to the
    // user.
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setText(text);
    button->setIcon(dialogIcon(icon));
    button->setToolTip(tip);
    return button;
}

quint8 clampAddress(int value)
{
    // Limits the value before narrowing it: 300 becomes 255, whereas a bare cast would wrap it to
    // 44. Negative values become 0.
    return quint8(std::clamp(value, kAddrMin, kAddrMax));
}

// The text of the current row of the list that has the keyboard focus: the
// port list first, then the member list; empty when neither qualifies.
QString focusedPortName(const QListWidget *ports, const QListWidget *members)
{
    const QListWidget *list = nullptr;
    // Focus tells the two lists apart, since each can have a current row at the same time. A mouse
    // click on a tool button does not take the focus, so the list is still found when Edit or
    // Delete is clicked.
    if (ports->hasFocus() && ports->currentRow() >= 0)
        list = ports;
    else if (members->hasFocus() && members->currentRow() >= 0)
        list = members;
    if (!list || !list->currentItem())
        return QString();
    return list->currentItem()->text();
}

// Fills a list with its signals blocked, keeping its current row (or taking
// the row of `toSelect` when that text is listed), clamped to the last row.
void fillList(QListWidget *list, const QStringList &names, const QString &toSelect)
{
    // Without the blocker, clearing and refilling would emit currentRowChanged and run
    // updateButtons() on a half-filled list.
    const QSignalBlocker blocker(list);
    // Has to be read before clear(), which resets the current row to -1.
    int row = list->currentRow();
    list->clear();
    list->addItems(names);
    if (!toSelect.isEmpty()) {
        const int found = names.indexOf(toSelect);
        if (found >= 0)
            row = found;
    }
    // If the last of five rows was current and one name is gone, min(4, 3) selects row 3. An empty
    // list gives -1, meaning no current row.
    row = std::min(row, list->count() - 1);
    list->setCurrentRow(row);
}

} // namespace

DialogPortConfig::DialogPortConfig(KSHandler *handler, QString title, bool showCollections, int x,
                                   int y, QWidget *parent)
    : QDialog(parent), handler(handler), showCollections(showCollections)
{
    kestaInitResources();

    // 1. The form, title, position, icons, no context help.
    buildForm();
    setWindowTitle(title);
    // One given coordinate is enough to move the dialog, and the other is then used as it stands:
    // x 40 with y -1 moves it to (40, -1).
    if (x != kNoPosition || y != kNoPosition)
        move(x, y);
    pushButSave->setIcon(dialogIcon("Check_16"));
    pushButDiscard->setIcon(dialogIcon("Close_16"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // 2. The registry as the settings file holds it, written straight back.
    if (this->handler) {
        this->handler->loadSettings();
        this->handler->saveSettings();
    }
    // The flag does more than hide the frame: refreshLists() also works with an empty collection
    // name when it is off.
    frameCollection->setVisible(this->showCollections);

    // 3. Buttons, lists and the collection box.
    connect(toolButPortCreate, &QToolButton::clicked, this, &DialogPortConfig::PortCreate);
    connect(toolButPortDelete, &QToolButton::clicked, this, &DialogPortConfig::PortDelete);
    connect(toolButPortEdit, &QToolButton::clicked, this, &DialogPortConfig::PortEdit);
    connect(toolButEthScan, &QToolButton::clicked, this, &DialogPortConfig::DeviceScan);
    // This signal and itemPressed are both needed. Pressing the row that is already current
    // changes no row, but it can bring the focus over from the other list, and the buttons depend
    // on the focus.
    connect(listWidgetPorts, &QListWidget::currentRowChanged, this,
            &DialogPortConfig::PortItemRowChanged);
    connect(listWidgetPorts, &QListWidget::itemPressed, this, &DialogPortConfig::PortItemPressed);
    connect(toolButCollCreate, &QToolButton::clicked, this, &DialogPortConfig::CollectionCreate);
    connect(toolButCollDelete, &QToolButton::clicked, this, &DialogPortConfig::CollectionDelete);
    connect(toolButCollEdit, &QToolButton::clicked, this, &DialogPortConfig::CollectionEdit);
    connect(listWidgetCollections, &QListWidget::currentRowChanged, this,
            &DialogPortConfig::CollPortItemRowChanged);
    connect(listWidgetCollections, &QListWidget::itemPressed, this,
            &DialogPortConfig::CollPortItemPressed);
    // Choosing an entry fills both lists again. refreshLists() blocks this box's signals while it
    // rebuilds the entries, otherwise it would call itself through this connection.
    connect(comboBoxCollection, &QComboBox::currentTextChanged, this,
            &DialogPortConfig::CurrCollTextChanged);
    connect(toolButCollAppendPipe, &QToolButton::clicked, this,
            &DialogPortConfig::AddCollectionItem);
    connect(toolButCollRemovePipe, &QToolButton::clicked, this,
            &DialogPortConfig::DelCollectionItem);

    // 4. The settings controls take their values before they are connected,
    // so that setting them stores nothing.
    if (this->handler) {
        const bool advanced = this->handler->getAdvancedSettingsEnabled();
        chkboxAdvancedSettings->setChecked(advanced);
        grpboxAdvancedSettings->setVisible(advanced);
        chkBoxLegacy->setChecked(this->handler->getFixedMasterId());
        chkBoxEnableScanRange->setChecked(this->handler->getSpecificScan());
        // Fills both mirror variables, which are then shown in the spin boxes. Setting the second
        // box later must not change the first, so the two are independent and may cross.
        this->handler->getSpecificScanRange(scanRangeStart, scanRangeEnd);
        spinBoxAddrLow->setValue(scanRangeStart);
        spinBoxAddrHigh->setValue(scanRangeEnd);
        spinBoxSerialportTimeout->setValue(this->handler->getSerialportTimeout());
    }
    // The check boxes use clicked, which setChecked() does not emit. That lets refreshLists() and
    // showForcedFullRangeScan() set them without storing anything.
    connect(chkboxAdvancedSettings, &QCheckBox::clicked, this,
            &DialogPortConfig::AdvancedSettingsChanged);
    connect(chkBoxLegacy, &QCheckBox::clicked, this, &DialogPortConfig::LegacyScanningChanged);
    connect(chkBoxEnableScanRange, &QCheckBox::clicked, this,
            &DialogPortConfig::SpecificScanStatusChanged);
    // Unlike clicked, valueChanged also fires when code sets the value. Code that changes the
    // range boxes from here on has to block their signals unless the value is meant to be stored.
    connect(spinBoxAddrLow, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &DialogPortConfig::SpecificScanRangeChangedLow);
    connect(spinBoxAddrHigh, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &DialogPortConfig::SpecificScanRangeChangedHigh);
    connect(spinBoxSerialportTimeout, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &DialogPortConfig::SerialportTimeoutChanged);
    connect(pushButSave, &QPushButton::clicked, this, &DialogPortConfig::Config_Save);
    connect(pushButDiscard, &QPushButton::clicked, this, &DialogPortConfig::Config_Discard);

    // 5. The lists and the buttons.
    refreshLists(QString(), QString());
    // The dialog is not on screen yet, so neither list has the focus and the port buttons Edit and
    // Delete start disabled.
    updateButtons();
}

void DialogPortConfig::buildForm()
{
    // Creates and arranges the widgets but connects nothing, so the default values set on the way
    // trigger no slot. The constructor relies on this and makes the connections after it has
    // entered the handler's values.
    setObjectName(QStringLiteral("DialogPortConfig"));
    resize(kInitialWidth, kInitialHeight);
    auto *grid = new QGridLayout(this);

    // Row 0, left: the ports.
    framePorts = new QFrame(this);
    framePorts->setObjectName(QStringLiteral("framePorts"));
    framePorts->setFrameShape(QFrame::StyledPanel);
    framePorts->setFrameShadow(QFrame::Raised);
    auto *portsColumn = new QVBoxLayout(framePorts);
    // An empty label used as a spacer; resizeEvent() gives it the height of the collection box.
    labelHAdjust = new QLabel(framePorts);
    labelHAdjust->setObjectName(QStringLiteral("labelHAdjust"));
    portsColumn->addWidget(labelHAdjust);
    auto *portsButtons = new QHBoxLayout();
    label = new QLabel(tr("Ports:"), framePorts);
    label->setObjectName(QStringLiteral("label"));
    portsButtons->addWidget(label);
    toolButPortCreate = makeToolButton(framePorts, "toolButPortCreate", tr("New"), "AddItem_16",
                                       tr("<html><head/><body><p>Create new port</p></body></html>"));
    toolButPortDelete = makeToolButton(framePorts, "toolButPortDelete", tr("Del"), "DelItem_16",
                                       tr("<html><head/><body><p>Delete selected port</p></body></html>"));
    toolButEthScan = makeToolButton(framePorts, "toolButEthScan", tr("..."), "netCtrl16",
                                    tr("<html><head/><body><p>Search Network for VLTR devices"
                                       "</p></body></html>"));
    toolButPortEdit = makeToolButton(framePorts, "toolButPortEdit", tr("Edit"), "PencilColor_16",
                                     tr("<html><head/><body><p>Edit selected port</p></body></html>"));
    portsButtons->addWidget(toolButPortCreate);
    portsButtons->addWidget(toolButPortDelete);
    portsButtons->addWidget(toolButEthScan);
    portsButtons->addStretch();
    portsButtons->addWidget(toolButPortEdit);
    portsColumn->addLayout(portsButtons);
    listWidgetPorts = new QListWidget(framePorts);
    listWidgetPorts->setObjectName(QStringLiteral("listWidgetPorts"));
    // One port at a time can be selected, so changeMembers() moves at most one name per click. Its
    // loop would also cope with several.
    listWidgetPorts->setSelectionMode(QAbstractItemView::SingleSelection);
    portsColumn->addWidget(listWidgetPorts);
    grid->addWidget(framePorts, 0, 0);

    // Row 0, right: the collections.
    frameCollection = new QFrame(this);
    frameCollection->setObjectName(QStringLiteral("frameCollection"));
    frameCollection->setFrameShape(QFrame::StyledPanel);
    frameCollection->setFrameShadow(QFrame::Raised);
    auto *collColumn = new QVBoxLayout(frameCollection);
    auto *collButtons = new QHBoxLayout();
    label_2 = new QLabel(tr("Collections:"), frameCollection);
    label_2->setObjectName(QStringLiteral("label_2"));
    collButtons->addWidget(label_2);
    toolButCollCreate = makeToolButton(
        frameCollection, "toolButCollCreate", tr("New"), "AddItem_16",
        tr("<html><head/><body><p>Create new collection</p></body></html>"));
    toolButCollDelete = makeToolButton(
        frameCollection, "toolButCollDelete", tr("Del"), "DelItem_16",
        tr("<html><head/><body><p>Delete the collection</p></body></html>"));
    toolButCollEdit = makeToolButton(
        frameCollection, "toolButCollEdit", tr("Edit"), "PencilColor_16",
        tr("<html><head/><body><p>Rename the collection</p></body></html>"));
    collButtons->addWidget(toolButCollCreate);
    collButtons->addWidget(toolButCollDelete);
    collButtons->addStretch();
    collButtons->addWidget(toolButCollEdit);
    collColumn->addLayout(collButtons);
    comboBoxCollection = new QComboBox(frameCollection);
    comboBoxCollection->setObjectName(QStringLiteral("comboBoxCollection"));
    collColumn->addWidget(comboBoxCollection);
    auto *membersRow = new QHBoxLayout();
    auto *moveColumn = new QVBoxLayout();
    toolButCollAppendPipe = makeToolButton(
        frameCollection, "toolButCollAppendPipe", tr("Append"), "Right_16",
        tr("<html><head/><body><p>Add selected port to collection</p></body></html>"));
    toolButCollRemovePipe = makeToolButton(
        frameCollection, "toolButCollRemovePipe", tr("Remove"), "Left_16",
        tr("<html><head/><body><p>Remove selected port from collection</p></body></html>"));
    moveColumn->addStretch();
    moveColumn->addWidget(toolButCollAppendPipe);
    moveColumn->addWidget(toolButCollRemovePipe);
    moveColumn->addStretch();
    membersRow->addLayout(moveColumn);
    listWidgetCollections = new QListWidget(frameCollection);
    listWidgetCollections->setObjectName(QStringLiteral("listWidgetCollections"));
    listWidgetCollections->setSelectionMode(QAbstractItemView::SingleSelection);
    membersRow->addWidget(listWidgetCollections);
    collColumn->addLayout(membersRow);
    grid->addWidget(frameCollection, 0, 1);

    // Row 1: the switch of the advanced settings.
    chkboxAdvancedSettings = new QCheckBox(tr("Enable advanced settings."), this);
    chkboxAdvancedSettings->setObjectName(QStringLiteral("chkboxAdvancedSettings"));
    chkboxAdvancedSettings->setToolTip(
        tr("<html><head/><body><p><span style=\" font-weight:600;\">Enable advanced settings: "
           "</span>Is normally not needed, leave it disabled unless you have some special "
           "requirements.</p></body></html>"));
    grid->addWidget(chkboxAdvancedSettings, 1, 0, 1, 2);

    // Row 2: the advanced settings.
    grpboxAdvancedSettings = new QGroupBox(this);
    grpboxAdvancedSettings->setObjectName(QStringLiteral("grpboxAdvancedSettings"));
    auto *advancedColumn = new QVBoxLayout(grpboxAdvancedSettings);
    chkBoxLegacy = new QCheckBox(tr("Use legacy bus scanning."), grpboxAdvancedSettings);
    chkBoxLegacy->setObjectName(QStringLiteral("chkBoxLegacy"));
    chkBoxLegacy->setToolTip(
        tr("<html><head/><body><p>Master address set to 66 and the scanned range is set to 1-40. "
           "Unless the Specific bus scanning range is also specified.</p></body></html>"));
    advancedColumn->addWidget(chkBoxLegacy);

    auto *rangeRow = new QHBoxLayout();
    chkBoxEnableScanRange =
        new QCheckBox(tr("Specific bus scanning range:"), grpboxAdvancedSettings);
    chkBoxEnableScanRange->setObjectName(QStringLiteral("chkBoxEnableScanRange"));
    chkBoxEnableScanRange->setToolTip(
        tr("<html><head/><body><p>Enable specific bus scanning address range between 0 and 255."
           "</p></body></html>"));
    spinBoxAddrLow = new QSpinBox(grpboxAdvancedSettings);
    spinBoxAddrLow->setObjectName(QStringLiteral("spinBoxAddrLow"));
    // The range must come before any value, since a new spin box stops at 99. The default of 160
    // for the upper box below would otherwise be cut.
    spinBoxAddrLow->setRange(kAddrMin, kAddrMax);
    spinBoxAddrLow->setMinimumWidth(kAddrLowMinWidthPx);
    spinBoxAddrLow->setProperty("type", QStringLiteral("rounded"));
    spinBoxAddrLow->setToolTip(
        tr("<html><head/><body><p>Available range 0-255, default is 1</p></body></html>"));
    label_3 = new QLabel(tr("to"), grpboxAdvancedSettings);
    label_3->setObjectName(QStringLiteral("label_3"));
    spinBoxAddrHigh = new QSpinBox(grpboxAdvancedSettings);
    spinBoxAddrHigh->setObjectName(QStringLiteral("spinBoxAddrHigh"));
    spinBoxAddrHigh->setRange(kAddrMin, kAddrMax);
    spinBoxAddrHigh->setValue(kDefaultAddrHigh);
    spinBoxAddrHigh->setProperty("type", QStringLiteral("rounded"));
    spinBoxAddrHigh->setToolTip(
        tr("<html><head/><body><p>Available range 0-255, default is 160</p></body></html>"));
    rangeRow->addWidget(chkBoxEnableScanRange);
    rangeRow->addWidget(spinBoxAddrLow);
    rangeRow->addWidget(label_3);
    rangeRow->addWidget(spinBoxAddrHigh);
    rangeRow->addStretch();
    advancedColumn->addLayout(rangeRow);

    auto *timeoutRow = new QHBoxLayout();
    // One text serves both the label and the spin box, so the hint appears over either.
    const QString timeoutTip =
        tr("<html><head/><body><p>USB &amp; Serialport message timeout 25-255 ms - Default 75ms"
           "<br/>Ethernet port timeout is specified individually for each network port."
           "</p></body></html>");
    // The label has no buddy, so "&" is shown as written. With a buddy set, it would be read as a
    // shortcut marker.
    label_4 = new QLabel(tr("USB & Serialport message timeout:"), grpboxAdvancedSettings);
    label_4->setObjectName(QStringLiteral("label_4"));
    label_4->setToolTip(timeoutTip);
    spinBoxSerialportTimeout = new QSpinBox(grpboxAdvancedSettings);
    spinBoxSerialportTimeout->setObjectName(QStringLiteral("spinBoxSerialportTimeout"));
    spinBoxSerialportTimeout->setRange(kSerialTimeoutMinMs, kSerialTimeoutMaxMs);
    spinBoxSerialportTimeout->setValue(kDefaultSerialTimeoutMs);
    spinBoxSerialportTimeout->setToolTip(timeoutTip);
    timeoutRow->addWidget(label_4);
    timeoutRow->addWidget(spinBoxSerialportTimeout);
    timeoutRow->addStretch();
    advancedColumn->addLayout(timeoutRow);
    grid->addWidget(grpboxAdvancedSettings, 2, 0, 1, 2);

    // Row 3: room for further scan options.
    scanOptionsWidget = new QWidget(this);
    scanOptionsWidget->setObjectName(QStringLiteral("scanOptionsWidget"));
    grid->addWidget(scanOptionsWidget, 3, 0, 1, 2);

    // Row 5: Save and Discard.
    auto *buttonRow = new QHBoxLayout();
    pushButSave = new QPushButton(tr("Save"), this);
    pushButSave->setObjectName(QStringLiteral("pushButSave"));
    pushButDiscard = new QPushButton(tr("Discard"), this);
    pushButDiscard->setObjectName(QStringLiteral("pushButDiscard"));
    buttonRow->addWidget(pushButSave);
    buttonRow->addWidget(pushButDiscard);
    grid->addLayout(buttonRow, 5, 0, 1, 2);
}

// ---- Lists and buttons ------------------------------------------------------

void DialogPortConfig::refreshLists(QString collectionToSelect, QString portToSelect)
{
    if (!handler)
        return;

    // 1. The collection box: an empty entry, then the collections.
    const QStringList collections = handler->collectionGetAll();
    {
        // The blocker lasts to the end of this block. Without it, clear() and the new entries
        // would call CurrCollTextChanged(), which starts another refresh in the middle of this
        // one.
        const QSignalBlocker blocker(comboBoxCollection);
        // The position is remembered, not the name, and must be read before clear(). With the
        // entries empty, A, B and C, deleting B leaves index 2, which is then C if the order is
        // unchanged. Deleting C leaves index 3, which no longer exists, so the empty entry stays.
        const int remembered = comboBoxCollection->currentIndex();
        comboBoxCollection->clear();
        // Index 0 is the empty entry and stands for no collection; updateButtons() tests for its
        // empty text. Being the first one added, it becomes current by itself.
        comboBoxCollection->addItem(QString());
        comboBoxCollection->addItems(collections);
        // An empty argument means "stay at the same position". At the first call the box has no
        // entries and the remembered index is -1; a name that is not found gives -1 as well. Both
        // end at the empty entry.
        const int chosen = collectionToSelect.isEmpty()
                               ? remembered
                               : comboBoxCollection->findText(collectionToSelect,
                                                              Qt::MatchExactly | Qt::MatchCaseSensitive);
        // An index that no longer exists leaves the empty entry selected.
        if (chosen >= 0 && chosen < comboBoxCollection->count())
            comboBoxCollection->setCurrentIndex(chosen);
    }

    // 2. and 3. The ports outside the current collection, and its members.
    const QString current = showCollections ? comboBoxCollection->currentText() : QString();
    QStringList ports = handler->portGetAll(false);
    const QStringList members = handler->collectionGetPorts(current);
    // A port appears on one side only: with ports A, B and C and the member B, the left list shows
    // A and C and the right one B.
    for (const QString &member : members)
        ports.removeOne(member);

    // 4. Both lists.
    fillList(listWidgetPorts, ports, portToSelect);
    // The member list gets no name to select and keeps its row position, so after a removal the
    // next member moves into the selected row.
    fillList(listWidgetCollections, members, QString());

    // 5. The scan controls from the effective settings. The range spin boxes
    // take the values with their signals blocked: the effective range of a
    // forced full-range scan must not be stored as the user's range.
    chkBoxLegacy->setChecked(handler->getFixedMasterId());
    chkBoxEnableScanRange->setChecked(handler->getSpecificScan());
    // The mirror variables are refreshed together with the boxes, because blocked signals do not
    // update them and Config_Save() compares the variables.
    handler->getSpecificScanRange(scanRangeStart, scanRangeEnd);
    {
        const QSignalBlocker lowBlocker(spinBoxAddrLow);
        const QSignalBlocker highBlocker(spinBoxAddrHigh);
        spinBoxAddrLow->setValue(scanRangeStart);
        spinBoxAddrHigh->setValue(scanRangeEnd);
    }
}

void DialogPortConfig::updateButtons()
{
    // The empty entry counts as no collection, which disables the four buttons that need one.
    // Creating a collection stays possible.
    const bool haveCollection = !comboBoxCollection->currentText().isEmpty();
    toolButCollEdit->setEnabled(haveCollection);
    toolButCollDelete->setEnabled(haveCollection);
    toolButCollAppendPipe->setEnabled(haveCollection);
    toolButCollRemovePipe->setEnabled(haveCollection);

    // Both buttons are off until the lookup below has confirmed a port that may be edited.
    toolButPortEdit->setEnabled(false);
    toolButPortDelete->setEnabled(false);
    const bool editable = selectedNetworkPort().isValid();
    toolButPortEdit->setEnabled(editable);
    toolButPortDelete->setEnabled(editable);
}

tPipeDetails DialogPortConfig::selectedNetworkPort() const
{
    // Depends on the keyboard focus at the moment of the call, so the result can change although
    // no row has changed. A port selected in the member list counts too and can be edited or
    // deleted from there.
    const QString name = focusedPortName(listWidgetPorts, listWidgetCollections);
    if (name.isEmpty() || !handler)
        return tPipeDetails();
    const tPipeDetails details = handler->portGet(name);
    // Serial ports are turned into an invalid record, which keeps Edit and Delete away from them
    // even though the lists may show them.
    return details.isValid() && !details.isSerial() ? details : tPipeDetails();
}

void DialogPortConfig::runPortEditor(const QString &title, QString name)
{
    // This becomes the top-left corner of the editor, not its centre. A dialog of 373 by 335
    // pixels at (100, 50) opens it at (286, 217).
    const QPoint centre(x() + width() / 2, y() + height() / 2);
    // The editor decides by itself between editing and creating, by looking the name up. It keeps
    // a reference to name, the local copy, and overwrites that on OK.
    DialogPipeEditor editor(handler, title, name, false, centre, this);
    if (editor.exec() != QDialog::Accepted)
        return;
    // Uses the accepted name, so a created or renamed port becomes the current row. If it belongs
    // to the shown collection it is not in the port list, and that list keeps its row.
    refreshLists(QString(), name);
    updateButtons();
}

void DialogPortConfig::resizeEvent(QResizeEvent *event)
{
    // Keeps the spacer above the ports as high as the collection box, whose height is known once
    // the layout has run.
    labelHAdjust->setMinimumHeight(comboBoxCollection->height());
    QDialog::resizeEvent(event);
}

// ---- Slots ------------------------------------------------------------------

void DialogPortConfig::showForcedFullRangeScan(bool fullrange)
{
    // Switches the scan controls between a fixed full range and the user's settings. Calling it
    // with false restores everything from the handler, which works because the forced values are
    // not sent there.
    if (!handler)
        return;

    // 1. The advanced settings are shown while forced.
    chkboxAdvancedSettings->setChecked(fullrange ? true : handler->getAdvancedSettingsEnabled());
    // setChecked() emits no clicked signal, so the group is shown or hidden here and not through
    // AdvancedSettingsChanged().
    grpboxAdvancedSettings->setVisible(chkboxAdvancedSettings->isChecked());

    // 2. The scan controls are locked while forced.
    chkBoxLegacy->setEnabled(!fullrange);
    chkBoxEnableScanRange->setEnabled(!fullrange);
    spinBoxAddrLow->setEnabled(!fullrange);
    spinBoxAddrHigh->setEnabled(!fullrange);

    // 3. Their values, set without storing anything. The kept range follows
    // the spin boxes it mirrors.
    {
        // The two spin box blockers are essential. Without them, setting 0 and 255 would run the
        // range slots and store the forced range over the user's own. They are released at the end
        // of this block.
        const QSignalBlocker legacyBlocker(chkBoxLegacy);
        const QSignalBlocker rangeBlocker(chkBoxEnableScanRange);
        const QSignalBlocker lowBlocker(spinBoxAddrLow);
        const QSignalBlocker highBlocker(spinBoxAddrHigh);
        if (fullrange) {
            chkBoxLegacy->setChecked(true);
            chkBoxEnableScanRange->setChecked(true);
            // The variables are set directly since the blocked boxes cannot report the change.
            // With 0 and 255 the range check in Config_Save() passes.
            scanRangeStart = quint8(kAddrMin);
            scanRangeEnd = quint8(kAddrMax);
        } else {
            // Reads the settings again instead of keeping a copy from before the forcing, so
            // changes made in the meantime are picked up.
            chkBoxLegacy->setChecked(handler->getFixedMasterId());
            chkBoxEnableScanRange->setChecked(handler->getSpecificScan());
            handler->getSpecificScanRange(scanRangeStart, scanRangeEnd);
        }
        spinBoxAddrLow->setValue(scanRangeStart);
        spinBoxAddrHigh->setValue(scanRangeEnd);
    }
}

void DialogPortConfig::PortCreate()
{
    // The editor treats "New" as a port to create as long as the registry has no port of that
    // name.
    if (handler)
        runPortEditor(tr("Create new network port"), QString::fromLatin1(kNewPortName));
}

void DialogPortConfig::PortDelete()
{
    // Checks the selection again instead of trusting the button state, which dates from the last
    // updateButtons() call.
    const tPipeDetails details = selectedNetworkPort();
    if (!details.isValid())
        return;
    // No question is asked, unlike for a collection. The removal reaches the handler at once,
    // while the settings are written on Save.
    handler->portRemove(details.getName());
    refreshLists(QString(), QString());
    updateButtons();
}

void DialogPortConfig::PortEdit()
{
    // An invalid record covers no focus, no current row, a missing handler and a serial port; in
    // each case nothing opens.
    const tPipeDetails details = selectedNetworkPort();
    if (details.isValid())
        runPortEditor(tr("Edit selected network port"), details.getName());
}

void DialogPortConfig::PortItemRowChanged(int currentRow)
{
    // The row is not needed because updateButtons() reads both lists itself, including which one
    // has the focus.
    Q_UNUSED(currentRow)
    updateButtons();
}

void DialogPortConfig::PortItemPressed(QListWidgetItem *item)
{
    Q_UNUSED(item)
    updateButtons();
}

void DialogPortConfig::DeviceScan()
{
    if (!handler)
        return;
    // Declared before the dialog because the dialog keeps a reference to it and writes the chosen
    // system's name there on OK.
    QString name;
    DialogDeviceScan scan(handler, name, this);
    if (scan.exec() != QDialog::Accepted)
        return;
    // The scan has already stored the port in the registry, so listing it again and selecting it
    // by name is all that remains.
    refreshLists(QString(), name);
    updateButtons();
}

void DialogPortConfig::CollectionCreate()
{
    if (!handler)
        return;
    // Serves in both directions: it is the suggestion shown in the field and receives the name the
    // user confirmed.
    QString name = QString::fromLatin1(kNewCollectionName);
    DialogPipeCollection dialog(handler, tr("Enter new collection name"), name, false, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Passing the name makes the new collection current, so ports can be added to it right away.
    refreshLists(name, QString());
    updateButtons();
}

void DialogPortConfig::CollectionDelete()
{
    const QString collection = comboBoxCollection->currentText();
    if (!handler || collection.isEmpty())
        return;
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, tr("Warning"), tr("Delete collection '%1' ?").arg(collection),
                              QMessageBox::Ok | QMessageBox::Cancel);
    // The handler is tested a second time because the question runs its own event loop, during
    // which the object may be destroyed and the guarded pointer become null.
    if (answer != QMessageBox::Ok || !handler)
        return;
    handler->collectionRemove(collection);
    refreshLists(QString(), QString());
    updateButtons();
}

void DialogPortConfig::CollectionEdit()
{
    if (!handler)
        return;
    // Must hold the present name of the collection when the dialog opens, since the rename starts
    // from it. Afterwards it holds the accepted name.
    QString name = comboBoxCollection->currentText();
    if (name.isEmpty())
        return;
    DialogPipeCollection dialog(handler, tr("Enter new collection name"), name, true, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Selects by the new name because the renamed collection may have moved to another position in
    // the box.
    refreshLists(name, QString());
    updateButtons();
}

void DialogPortConfig::CollPortItemRowChanged(int currentRow)
{
    Q_UNUSED(currentRow)
    updateButtons();
}

void DialogPortConfig::CollPortItemPressed(QListWidgetItem *item)
{
    Q_UNUSED(item)
    updateButtons();
}

void DialogPortConfig::CurrCollTextChanged(QString collname)
{
    // The box already shows this entry, so the call mainly refills the two lists. An empty text
    // falls back to the remembered position, which is the empty entry itself.
    refreshLists(collname, QString());
    updateButtons();
}

void DialogPortConfig::Config_Save()
{
    // Equal ends are allowed and mean a single address, such as 5 to 5; 10 to 5 is refused and the
    // dialog stays open. The check does not depend on whether the specific range is switched on.
    if (scanRangeEnd < scanRangeStart) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("Warning\nInvalid bus scanning range specified."),
                             QMessageBox::Ok);
        return;
    }
    if (handler)
        handler->saveSettings();
    accept();
}

void DialogPortConfig::Config_Discard()
{
    // Changes went to the handler as they were made, so closing alone would not undo them; the
    // settings have to be loaded again.
    if (handler)
        handler->loadSettings();
    reject();
}

void DialogPortConfig::AddCollectionItem()
{
    // The two directions differ only in the source list and the handler method, which
    // changeMembers() receives as a pointer to member.
    changeMembers(listWidgetPorts, &KSHandler::collectionAddPorts);
}

void DialogPortConfig::DelCollectionItem()
{
    changeMembers(listWidgetCollections, &KSHandler::collectionRemovePorts);
}

void DialogPortConfig::changeMembers(QListWidget *list, tMemberChange change)
{
    const QString collection = comboBoxCollection->currentText();
    // Reads the selection, not the focus, so a move works whichever list was used last.
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (!handler || collection.isEmpty() || selected.isEmpty())
        return;
    // The names are copied before the refresh, because refilling the lists deletes the items that
    // selected points to.
    QStringList names;
    for (const QListWidgetItem *item : selected)
        names << item->text();
    // The registry's result is not shown: a port it refuses simply does not
    // appear among the members.
    (handler.data()->*change)(collection, names);
    // Runs even if the handler changed nothing, so the lists show what the registry really holds.
    // The collection keeps its position in the box.
    refreshLists(QString(), QString());
    updateButtons();
}

void DialogPortConfig::AdvancedSettingsChanged()
{
    if (!handler)
        return;
    handler->setAdvancedSettingsEnabled(chkboxAdvancedSettings->isChecked());
    // Visibility follows the value read back from the handler rather than the check box.
    grpboxAdvancedSettings->setVisible(handler->getAdvancedSettingsEnabled());
}

void DialogPortConfig::LegacyScanningChanged()
{
    if (handler)
        handler->setFixedMasterId(chkBoxLegacy->isChecked());
}

void DialogPortConfig::SpecificScanStatusChanged()
{
    if (handler)
        handler->setSpecificScan(chkBoxEnableScanRange->isChecked());
}

void DialogPortConfig::SpecificScanRangeChangedLow(int value)
{
    // Both ends are sent although one has changed. The lower end may pass the upper one while the
    // user is still typing; Config_Save() compares them at the end.
    scanRangeStart = clampAddress(value);
    if (handler)
        handler->setSpecificScanRange(scanRangeStart, scanRangeEnd);
}

void DialogPortConfig::SpecificScanRangeChangedHigh(int value)
{
    // Uses the same mirror variables as the lower end, so the pair sent always contains the latest
    // value of each box.
    scanRangeEnd = clampAddress(value);
    if (handler)
        handler->setSpecificScanRange(scanRangeStart, scanRangeEnd);
}

void DialogPortConfig::SerialportTimeoutChanged(int value)
{
    // The cast loses nothing, because the spin box is limited to 25 to 255, which fits into
    // quint8. A higher maximum would need a wider type here.
    if (handler)
        handler->setSerialportTimeout(quint8(value));
}
