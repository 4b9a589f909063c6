// ctest-label: gui
// The port configuration dialog: port and member lists with and without
// collections, the Edit/Del buttons for serial and network ports, Save with
// its range check, Discard, the forced full-range scan, and the editors it
// runs (network port, collection, delete question), closed from a timer.
#include "dialogportconfig.h"
#include "flashtest.h"
#include "kshandler.h"
#include "serialportenumerator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// Drives the real dialog through its widgets and compares three places: what the lists and boxes
// show, what the handler holds in memory, and what the settings file contains. Every test starts
// from the same small registry, built in init and saved, because opening the dialog reads the file
// again. Buttons that run a modal window block until it closes, so whenModalOpens must be armed
// before the click; its timer then fires inside the modal event loop, records what was shown and
// closes the window. The checks on the record follow once the click has returned.
constexpr int kWindowActiveWaitMs = 5000;
// How long the helper looks for a modal window before it gives up and removes itself.
constexpr int kModalWaitMs = 5000;

// Builds a settings object just to ask for its path, which depends on the platform and the user.
// Going through the same scope and names keeps the path out of the tests.
QString settingsFilePath()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Veltrano"),
                     QStringLiteral("Veltrano"))
        .fileName();
}

// Reads what has been saved, as opposed to what the handler holds in memory. A missing key gives
// an invalid variant, which converts to 0 or false.
QVariant fileSetting(const QString &key)
{
    QSettings file(settingsFilePath(), QSettings::IniFormat);
    return file.value(key);
}

// Keeps the row order, so comparisons with the result also check the sorting.
QStringList listTexts(const QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// No current row gives an empty string instead of a null access.
QString currentText(const QListWidget *list)
{
    return list->currentItem() ? list->currentItem()->text() : QString();
}

// What a modal run showed before the test closed it.
struct ModalSeen
{
    // Remains false when no modal window appeared in time, which is how a test notices a missing
    // question or editor.
    bool opened = false;
    bool stayedOpen = false; // still open after the test's accept: refused input
    QString title;
    QString text; // message box text
};

// Acts on the next modal window from inside its own modal run. `action`
// accepts or rejects it; a dialog that stays open after that is rejected, so
// that a refused input cannot hang the test.
void whenModalOpens(const std::shared_ptr<ModalSeen> &seen,
                    std::function<void(QWidget *)> action)
{
    // The application is the timer's parent, so an armed helper does not depend on the test
    // function still running.
    auto *timer = new QTimer(qApp);
    // On the heap because the handler captures it by value and runs many times; a captured pointer
    // lets each run measure from the same start. The handler deletes it in its last run.
    auto *elapsed = new QElapsedTimer;
    elapsed->start();
    // Holds its own reference to the record, so writing to it is valid even if the test function
    // has already returned.
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, seen, action]() {
        QWidget *modal = QApplication::activeModalWidget();
        // No modal window yet: return and look again at the next timeout, until the wait is used
        // up.
        if (!modal && elapsed->elapsed() < kModalWaitMs)
            return;
        // Stopped before the action, which may run events itself; otherwise this handler could be
        // entered again for the same window.
        timer->stop();
        // The timer is emitting the signal that runs this handler, so it is deleted later, from
        // the event loop, and not here.
        timer->deleteLater();
        delete elapsed;
        // Gave up waiting: the record keeps its initial values.
        if (!modal)
            return;
        seen->opened = true;
        seen->title = modal->windowTitle();
        // Editors are dialogs without a message text; for them the text stays empty.
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            seen->text = box->text();
        action(modal);
        // Accepting or rejecting hides a dialog at once, so one still visible has refused the
        // action or was not the window the action expected.
        if (modal->isVisible()) {
            seen->stayedOpen = true;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        }
    });
    // With interval 0 the handler runs whenever the event loop gets to it, including the nested
    // loop of a modal exec, which is what makes this work while the test itself is blocked.
    timer->start(0);
}

// Clicks a button of the message box `modal`.
std::function<void(QWidget *)> clickBoxButton(QMessageBox::StandardButton which)
{
    // If the window is no message box or lacks the button, nothing is clicked. The window then
    // stays visible, and whenModalOpens notes that and rejects it.
    return [which](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box && box->button(which))
            box->button(which)->click();
    };
}

// Returns null when no child of that type and name exists; the tests use most results unchecked.
template <typename T>
T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

} // namespace

// Qt Test calls init and cleanup around every test, and for table-driven tests around every row,
// so changes made to the registry or the file in one row do not reach the next.
class TestPortConfigDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hiddenCollectionsListEveryPort();
    void selectedCollectionMembersLeavePortList();
    void editAndDeleteFollowFocusedPortKind_data();
    void editAndDeleteFollowFocusedPortKind();
    void deleteRemovesNetworkPortWithoutAsking();
    void scanControlsStoreInMemoryOnly();
    void saveChecksScanRange_data();
    void saveChecksScanRange();
    void discardReloadsSettingsFile();
    void closingOtherwiseKeepsChangesUntilNextOpening();
    void forcedFullRangeScanLocksScanControls();
    void createdDialogFollowsForcedStateAndPlacement();
    void editorResultIsSelected_data();
    void editorResultIsSelected();
    void rejectedEditorChangesNothing();
    void namedCollectionIsSelected_data();
    void namedCollectionIsSelected();
    void collectionDeleteAsksFirst_data();
    void collectionDeleteAsksFirst();
    void membersAreAppendedAndRemoved();

private:
    // Two network ports Lab and Rig, the serial port ttyUSB0 and the
    // collection Line holding Rig, saved to the settings file (the dialog
    // reloads the file when it opens).
    void setUpRegistry();
    // Shows the dialog and waits until it is the active window, so that
    // its lists can take the keyboard focus.
    bool showActive(QWidget *dialog);
    // Gives `list` the focus and makes the row of `name` current.
    void focusRow(QListWidget *list, const QString &name);

    // Recreated by init for each test. The dialogs work on this object through a plain pointer, so
    // it has to outlive them; they are locals of the tests and are gone before cleanup.
    std::unique_ptr<KSHandler> handler;
};

void TestPortConfigDialog::init()
{
    // Removed before the handler is created, so that values saved by the previous test cannot
    // serve as its starting point.
    QFile::remove(settingsFilePath());
    // Supplies one serial port, so that the expected lists do not depend on the hardware of the
    // machine.
    SerialPortEnumerator::setSuppliedPorts({tSerialPortEntry{QStringLiteral("ttyUSB0"),
                                                             QString(), false, 0, false, 0}});
    handler = std::make_unique<KSHandler>();
    setUpRegistry();
}

void TestPortConfigDialog::cleanup()
{
    // The handler goes first, so it does not live on after its supplied port list has been
    // withdrawn.
    handler.reset();
    SerialPortEnumerator::clearSuppliedPorts();
}

void TestPortConfigDialog::setUpRegistry()
{
    QCOMPARE(handler->portSetNetwork("Lab", "127.0.0.1", 10001, "127.0.0.1", 10002, 1, 100, false),
             NetworkPipeOk);
    QCOMPARE(handler->portSetNetwork("Rig", "127.0.0.1", 10003, "127.0.0.1", 10004, 0, 100, false),
             NetworkPipeOk);
    // The collection calls report success with an empty string and a refusal with a text, unlike
    // the port calls above, which return a code.
    QCOMPARE(handler->collectionCreate("Line"), QString());
    // Rig has been registered above, so the collection refers to a port that exists.
    QCOMPARE(handler->collectionAddPorts("Line", {"Rig"}), QString());
    handler->saveSettings();
}

bool TestPortConfigDialog::showActive(QWidget *dialog)
{
    dialog->show();
    dialog->activateWindow();
    // Returns false when the window manager does not activate the window in time. Callers check
    // this, because without an active window hasFocus stays false and the Edit and Del buttons
    // would seem wrong for another reason.
    return QTest::qWaitForWindowActive(dialog, kWindowActiveWaitMs);
}

void TestPortConfigDialog::focusRow(QListWidget *list, const QString &name)
{
    // The focus comes first and the row last, so the named row is the one that stays current, and
    // the dialog learns of it while the list has the focus.
    list->setFocus();
    const QList<QListWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
    // A missing name fails the test but returns from this helper alone; the caller continues with
    // the old row.
    QVERIFY2(!found.isEmpty(), qPrintable(name));
    list->setCurrentItem(found.first());
}

void TestPortConfigDialog::hiddenCollectionsListEveryPort()
{
    DialogPortConfig dialog(handler.get(), "Ports", false, -1, -1);
    QVERIFY(child<QFrame>(&dialog, "frameCollection")->isHidden());
    // Rig is listed too, although it belongs to the collection Line: with the collections hidden,
    // membership takes no port out of the list.
    QCOMPARE(listTexts(child<QListWidget>(&dialog, "listWidgetPorts")),
             QStringList({"Lab", "Rig", "ttyUSB0"}));
    QCOMPARE(child<QListWidget>(&dialog, "listWidgetCollections")->count(), 0);
}

void TestPortConfigDialog::selectedCollectionMembersLeavePortList()
{
    DialogPortConfig dialog(handler.get(), "Ports", true, -1, -1);
    auto *combo = child<QComboBox>(&dialog, "comboBoxCollection");
    auto *ports = child<QListWidget>(&dialog, "listWidgetPorts");
    auto *members = child<QListWidget>(&dialog, "listWidgetCollections");
    // One collection gives two entries, because an empty one at index 0 stands for no selection.
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QString());
    QCOMPARE(combo->currentText(), QString());
    QVERIFY(!child<QToolButton>(&dialog, "toolButCollAppendPipe")->isEnabled());
    QVERIFY(!child<QToolButton>(&dialog, "toolButCollEdit")->isEnabled());

    combo->setCurrentText("Line");
    // Rig moves from one list to the other, so a port is not offered for appending while it is a
    // member already.
    QCOMPARE(listTexts(ports), QStringList({"Lab", "ttyUSB0"}));
    QCOMPARE(listTexts(members), QStringList({"Rig"}));
    for (const char *name : {"toolButCollEdit", "toolButCollDelete", "toolButCollAppendPipe",
                             "toolButCollRemovePipe"})
        QVERIFY2(child<QToolButton>(&dialog, name)->isEnabled(), name);

    // Going back to the empty entry returns the members to the port list, in their sorted place.
    combo->setCurrentIndex(0);
    QCOMPARE(listTexts(ports), QStringList({"Lab", "Rig", "ttyUSB0"}));
    QCOMPARE(members->count(), 0);
}

void TestPortConfigDialog::editAndDeleteFollowFocusedPortKind_data()
{
    QTest::addColumn<bool>("inMemberList");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("giveFocus");
    QTest::addColumn<bool>("enabled");

    // A serial port comes from the enumeration and has nothing to edit or delete, so the buttons
    // stay off although the row is current and focused.
    QTest::newRow("serial-port") << false << "ttyUSB0" << true << false;
    QTest::newRow("network-port") << false << "Lab" << true << true;
    QTest::newRow("network-member") << true << "Rig" << true << true;
    // The same row as in the second case without the focus: being current is not enough to enable
    // the buttons.
    QTest::newRow("network-port-unfocused") << false << "Lab" << false << false;
}

void TestPortConfigDialog::editAndDeleteFollowFocusedPortKind()
{
    QFETCH(bool, inMemberList);
    QFETCH(QString, port);
    QFETCH(bool, giveFocus);
    QFETCH(bool, enabled);

    DialogPortConfig dialog(handler.get(), "Ports", true, -1, -1);
    child<QComboBox>(&dialog, "comboBoxCollection")->setCurrentText("Line");
    QVERIFY(showActive(&dialog));
    auto *list = child<QListWidget>(&dialog,
                                    inMemberList ? "listWidgetCollections" : "listWidgetPorts");
    if (giveFocus) {
        focusRow(list, port);
        QVERIFY(list->hasFocus());
    } else {
        // Gives the focus to a button first. Setting the current row from code does not move the
        // focus, so the list ends up with a current row and no focus.
        child<QPushButton>(&dialog, "pushButSave")->setFocus();
        // A name that is not found gives a null item, and the comparison of the current text below
        // then fails.
        list->setCurrentItem(list->findItems(port, Qt::MatchExactly).value(0));
    }
    QCOMPARE(currentText(list), port);
    QCOMPARE(child<QToolButton>(&dialog, "toolButPortEdit")->isEnabled(), enabled);
    QCOMPARE(child<QToolButton>(&dialog, "toolButPortDelete")->isEnabled(), enabled);
}

void TestPortConfigDialog::deleteRemovesNetworkPortWithoutAsking()
{
    DialogPortConfig dialog(handler.get(), "Ports", true, -1, -1);
    child<QComboBox>(&dialog, "comboBoxCollection")->setCurrentText("Line");
    QVERIFY(showActive(&dialog));
    auto *members = child<QListWidget>(&dialog, "listWidgetCollections");
    focusRow(members, "Rig");
    // No helper is armed here on purpose: a question would block this click. A click from code
    // leaves the focus on the list, so the dialog still sees Rig as the port meant.
    child<QToolButton>(&dialog, "toolButPortDelete")->click();

    // Removing the port from the registry also takes it out of the collection, as the empty member
    // list shows; it must not come back in the port list either.
    QVERIFY(!handler->portGet("Rig").isValid());
    QCOMPARE(members->count(), 0);
    QCOMPARE(listTexts(child<QListWidget>(&dialog, "listWidgetPorts")),
             QStringList({"Lab", "ttyUSB0"}));

    // A serial port is never removed, even when asked for.
    auto *ports = child<QListWidget>(&dialog, "listWidgetPorts");
    focusRow(ports, "ttyUSB0");
    // Called directly because the button is disabled for a serial port, and clicking a disabled
    // button does nothing.
    dialog.PortDelete();
    QVERIFY(handler->portGet("ttyUSB0").isValid());
}

void TestPortConfigDialog::scanControlsStoreInMemoryOnly()
{
    DialogPortConfig dialog(handler.get(), "Ports", true, -1, -1);
    auto *group = child<QGroupBox>(&dialog, "grpboxAdvancedSettings");
    QVERIFY(group->isHidden());

    // click instead of setChecked, as a user would do it: it emits clicked as well as toggled,
    // whichever of them the dialog listens to.
    child<QCheckBox>(&dialog, "chkboxAdvancedSettings")->click();
    child<QCheckBox>(&dialog, "chkBoxLegacy")->click();
    child<QCheckBox>(&dialog, "chkBoxEnableScanRange")->click();
    child<QSpinBox>(&dialog, "spinBoxSerialportTimeout")->setValue(120);
    QVERIFY(!group->isHidden());
    QVERIFY(handler->getAdvancedSettingsEnabled());
    QVERIFY(handler->getFixedMasterId());
    QVERIFY(handler->getSpecificScan());
    QCOMPARE(int(handler->getSerialportTimeout()), 120);
    // The file still holds what setUpRegistry saved: 75 against the 120 now in memory. Writing is
    // left to Save.
    QCOMPARE(fileSetting("Communication/Settings/FixedMasterId").toBool(), false);
    QCOMPARE(fileSetting("Communication/Settings/SerialportTimeout").toInt(), 75);
}

void TestPortConfigDialog::saveChecksScanRange_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("saved");

    // Start 10 and end 5 must bring up the warning; the start is allowed to equal the end, as in
    // the next row.
    QTest::newRow("end-below-start") << 10 << 5 << false;
    QTest::newRow("single-address") << 5 << 5 << true;
}

void TestPortConfigDialog::saveChecksScanRange()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, saved);

    DialogPortConfig dialog(handler.get(), "Ports", true, -1, -1);
    dialog.show();
    // Shown before the values are set, so that the visibility after the click tells whether Save
    // closed the dialog.
    child<QSpinBox>(&dialog, "spinBoxAddrLow")->setValue(start);
    child<QSpinBox>(&dialog, "spinBoxAddrHigh")->setValue(end);

    auto seen = std::make_shared<ModalSeen>();
    // Armed only when a warning is expected. Without one the helper would keep polling for up to
    // five seconds and could act on a window opened later.
    if (!saved)
        whenModalOpens(seen, clickBoxButton(QMessageBox::Ok));
    child<QPushButton>(&dialog, "pushButSave")->click();

    QCOMPARE(seen->opened, !saved);
    QCOMPARE(dialog.isVisible(), !saved);
    // Rejected here is the initial result of a dialog that is still open, not the outcome of a
    // rejection.
    QCOMPARE(dialog.result(), saved ? int(QDialog::Accepted) : int(QDialog::Rejected));
    if (!saved) {
        QCOMPARE(seen->title, QStringLiteral("Warning"));
        QCOMPARE(seen->text, QStringLiteral("Warning\nInvalid bus scanning range specified."));
    }
    // A refused range leaves the file at the saved defaults 1 and 160, so the check runs before
    // anything is written.
    QCOMPARE(fileSetting("Communication/Settings/SpecificScanStartAddr").toInt(),
             saved ? start : 1);
    QCOMPARE(fileSetting("Communication/Settings/SpecificScanEndAddr").toInt(),
             saved ? end : 160);
}

void TestPortConfigDialog::discardReloadsSettingsFile()
{
    {
        DialogPortConfig dialog(handler.get(), "Ports", true, -1, -1);
        QVERIFY(showActive(&dialog));
        child<QSpinBox>(&dialog, "spinBoxSerialportTimeout")->setValue(100);
        focusRow(child<QListWidget>(&dialog, "listWidgetPorts"), "Lab");
        // Changes the registry as well as a setting, so that Discard has to bring back both.
        child<QToolButton>(&dialog, "toolButPortDelete")->click();
        QVERIFY(!handler->portGet("Lab").isValid());

        child<QPushButton>(&dialog, "pushButDiscard")->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }
    // Checked before the next dialog is opened, since opening reloads the file by itself and would
    // hide a Discard that did not.
    QCOMPARE(int(handler->getSerialportTimeout()), 75);
    QVERIFY(handler->portGet("Lab").isValid());

    DialogPortConfig next(handler.get(), "Ports", true, -1, -1);
    QCOMPARE(child<QSpinBox>(&next, "spinBoxSerialportTimeout")->value(), 75);
    QCOMPARE(listTexts(child<QListWidget>(&next, "listWidgetPorts")),
             QStringList({"Lab", "Rig", "ttyUSB0"}));
}

void TestPortConfigDialog::closingOtherwiseKeepsChangesUntilNextOpening()
{
    {
        DialogPortConfig dialog(handler.get(), "Ports", true, -1, -1);
        dialog.show();
        child<QSpinBox>(&dialog, "spinBoxSerialportTimeout")->setValue(100);
        // Calls reject instead of clicking Discard, which is a separate path: it closes the dialog
        // without reloading the file.
        dialog.reject(); // the title bar's close or Escape
    }
    // Memory and file now differ, 100 against 75, and stay so until something reloads or saves.
    QCOMPARE(int(handler->getSerialportTimeout()), 100);
    QCOMPARE(fileSetting("Communication/Settings/SerialportTimeout").toInt(), 75);

    // Opening reads the file, so the unsaved 100 is lost and both the box and the handler are back
    // at 75.
    DialogPortConfig next(handler.get(), "Ports", true, -1, -1);
    QCOMPARE(child<QSpinBox>(&next, "spinBoxSerialportTimeout")->value(), 75);
    QCOMPARE(int(handler->getSerialportTimeout()), 75);
}

void TestPortConfigDialog::forcedFullRangeScanLocksScanControls()
{
    // Saved as well as set, because opening the dialog reads the file again. 3 and 40 differ from
    // the defaults 1 and 160, so a fallback to those would be noticed.
    handler->setSpecificScanRange(3, 40);
    handler->saveSettings();
    // Created without a parent, so the test owns the dialog and has to delete it.
    std::unique_ptr<DialogPortConfig> dialog(
        handler->createPortConfigDialog("Ports", true, -1, -1, nullptr));
    auto *advanced = child<QCheckBox>(dialog.get(), "chkboxAdvancedSettings");
    auto *group = child<QGroupBox>(dialog.get(), "grpboxAdvancedSettings");
    auto *legacy = child<QCheckBox>(dialog.get(), "chkBoxLegacy");
    auto *specific = child<QCheckBox>(dialog.get(), "chkBoxEnableScanRange");
    auto *low = child<QSpinBox>(dialog.get(), "spinBoxAddrLow");
    auto *high = child<QSpinBox>(dialog.get(), "spinBoxAddrHigh");
    QVERIFY(group->isHidden());
    QCOMPARE(low->value(), 3);
    QCOMPARE(high->value(), 40);

    // Switched while the dialog exists: the handler has to reach the open dialog, which shows the
    // forced state at once.
    handler->setForcedFullRangeScan(true);
    QVERIFY(advanced->isChecked());
    QVERIFY(!group->isHidden());
    for (QWidget *control : {static_cast<QWidget *>(legacy), static_cast<QWidget *>(specific),
                             static_cast<QWidget *>(low), static_cast<QWidget *>(high)})
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(legacy->isChecked());
    QVERIFY(specific->isChecked());
    // The forced range is 0 to 255, the whole span of the quint8 in which the handler keeps an
    // address.
    QCOMPARE(low->value(), 0);
    QCOMPARE(high->value(), 255);

    // Unchecking stores false, but the forced scan keeps the group shown.
    advanced->click();
    QVERIFY(!advanced->isChecked());
    QVERIFY(!group->isHidden());

    // The forced range is shown, never stored as the user's range.
    child<QComboBox>(dialog.get(), "comboBoxCollection")->setCurrentText("Line");
    dialog->show();
    child<QPushButton>(dialog.get(), "pushButSave")->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // The boxes show 0 and 255 at this moment, yet the file gets the user's 3 and 40.
    QCOMPARE(fileSetting("Communication/Settings/SpecificScanStartAddr").toInt(), 3);
    QCOMPARE(fileSetting("Communication/Settings/SpecificScanEndAddr").toInt(), 40);
    // False because the box was unchecked above; the forced check mark by itself would not have
    // been saved.
    QCOMPARE(fileSetting("Communication/Settings/AdvancedSettingsEnabled").toBool(), false);
    // The legacy box is shown checked, but this is part of the forced display and not the user's
    // choice.
    QCOMPARE(fileSetting("Communication/Settings/FixedMasterId").toBool(), false);

    handler->setForcedFullRangeScan(false);
    // Ending the forced scan puts back the stored choices, including the unchecked advanced box,
    // and hides the group that was held open.
    QVERIFY(!advanced->isChecked());
    QVERIFY(group->isHidden());
    QVERIFY(legacy->isEnabled() && specific->isEnabled() && low->isEnabled() && high->isEnabled());
    QVERIFY(!legacy->isChecked());
    QVERIFY(!specific->isChecked());
    QCOMPARE(low->value(), 3);
    QCOMPARE(high->value(), 40);

    // The kept range follows the spin boxes again.
    low->setValue(4);
    quint8 start = 0, end = 0;
    handler->getSpecificScanRange(start, end);
    QCOMPARE(int(start), 4);
    QCOMPARE(int(end), 40);
}

void TestPortConfigDialog::createdDialogFollowsForcedStateAndPlacement()
{
    // Set before the dialog exists, so there is no change to be told about: the dialog has to ask
    // for the state while it is being created.
    handler->setForcedFullRangeScan(true);
    // Owns the dialog as its parent and deletes it at the end of the test, so the test must not
    // delete it too.
    QWidget owner;
    DialogPortConfig *dialog =
        handler->createPortConfigDialog("Port Configuration", true, 200, 100, &owner);
    QCOMPARE(dialog->parentWidget(), &owner);
    QCOMPARE(dialog->objectName(), QStringLiteral("DialogPortConfig"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Port Configuration"));
    QCOMPARE(dialog->pos(), QPoint(200, 100));
    QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(!child<QCheckBox>(dialog, "chkBoxLegacy")->isEnabled());
    // The forced end. Once the scan is no longer forced it falls back to 160, the stored default.
    QCOMPARE(child<QSpinBox>(dialog, "spinBoxAddrHigh")->value(), 255);
    QCOMPARE(child<QSpinBox>(dialog, "spinBoxAddrLow")->property("type").toString(),
             QStringLiteral("rounded"));

    handler->setForcedFullRangeScan(false);
    QVERIFY(child<QCheckBox>(dialog, "chkBoxLegacy")->isEnabled());
    QCOMPARE(child<QSpinBox>(dialog, "spinBoxAddrHigh")->value(), 160);
}

void TestPortConfigDialog::editorResultIsSelected_data()
{
    // The names in the last column are sorted, so the edited port is expected at its new place and
    // not at its old row.
    QTest::addColumn<QString>("editPort"); // empty: create a new port
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QStringList>("ports");

    QTest::newRow("create") << QString() << "Create new network port" << "New connection"
                            << "Bench" << QStringList({"Bench", "Lab", "Rig", "ttyUSB0"});
    // A rename replaces the entry: Lab disappears and the number of ports stays three.
    QTest::newRow("edit-rename") << "Lab" << "Edit selected network port" << "Lab" << "Desk"
                                 << QStringList({"Desk", "Rig", "ttyUSB0"});
}

void TestPortConfigDialog::editorResultIsSelected()
{
    QFETCH(QString, editPort);
    QFETCH(QString, title);
    QFETCH(QString, shownName);
    QFETCH(QString, newName);
    QFETCH(QStringList, ports);

    DialogPortConfig dialog(handler.get(), "Ports", true, -1, -1);
    QVERIFY(showActive(&dialog));
    auto *list = child<QListWidget>(&dialog, "listWidgetPorts");
    // Starts on a port that neither row expects at the end, so the final selection must come from
    // the editor's result.
    focusRow(list, "ttyUSB0");

    auto seen = std::make_shared<ModalSeen>();
    // Shared with the action, which fills in the name the editor offered before replacing it.
    auto shown = std::make_shared<QString>();
    whenModalOpens(seen, [newName, shown](QWidget *editor) {
        auto *name = child<QLineEdit>(editor, "lineEditPipeName");
        auto *local = child<QComboBox>(editor, "cmbLocalAddress");
        // Not the expected editor: returning leaves the window open, the helper rejects it, and
        // the test fails on stayedOpen instead of on a null pointer.
        if (!name || !local)
            return;
        *shown = name->text();
        name->setText(newName);
        // Chooses loopback when the machine lists it; otherwise the editor's own choice stays.
        const int loopback = local->findText(QStringLiteral("127.0.0.1"));
        if (loopback >= 0)
            local->setCurrentIndex(loopback);
        static_cast<QDialog *>(editor)->accept();
    });
    if (editPort.isEmpty()) {
        // Returns after the editor has closed, so what follows can check the outcome without
        // waiting.
        child<QToolButton>(&dialog, "toolButPortCreate")->click();
    } else {
        focusRow(list, editPort);
        child<QToolButton>(&dialog, "toolButPortEdit")->click();
    }

    QVERIFY(seen->opened);
    // An editor that refused the input, for example because of the name, would still have been
    // open after accept.
    QVERIFY(!seen->stayedOpen);
    QCOMPARE(seen->title, title);
    QCOMPARE(*shown, shownName);
    QVERIFY(handler->portGet(newName).isValid());
    QCOMPARE(listTexts(list), ports);
    QCOMPARE(currentText(list), newName);
}

void TestPortConfigDialog::rejectedEditorChangesNothing()
{
    DialogPortConfig dialog(handler.get(), "Ports", true, -1, -1);
    QVERIFY(showActive(&dialog));
    auto *list = child<QListWidget>(&dialog, "listWidgetPorts");
    // Not the first row, so a list that was rebuilt and fell back to its first entry would be
    // noticed below.
    focusRow(list, "Rig");

    auto seen = std::make_shared<ModalSeen>();
    whenModalOpens(seen, [](QWidget *editor) { static_cast<QDialog *>(editor)->reject(); });
    child<QToolButton>(&dialog, "toolButPortCreate")->click();
    QVERIFY(seen->opened);
    QCOMPARE(listTexts(list), QStringList({"Lab", "Rig", "ttyUSB0"}));
    QCOMPARE(currentText(list), QStringLiteral("Rig"));
    // The registry is checked besides the list, because a port could have been added without being
    // shown.
    QCOMPARE(handler->portGetAll(true), QStringList({"Lab", "Rig", "ttyUSB0"}));
}

void TestPortConfigDialog::namedCollectionIsSelected_data()
{
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QStringList>("collections");

    // Creating does not need a selected collection, and the new one sorts before Line.
    QTest::newRow("create") << false << "New collection" << "Cell"
                            << QStringList({"Cell", "Line"});
    QTest::newRow("rename") << true << "Line" << "Bay" << QStringList({"Bay"});
}

void TestPortConfigDialog::namedCollectionIsSelected()
{
    QFETCH(bool, rename);
    QFETCH(QString, shownName);
    QFETCH(QString, newName);
    QFETCH(QStringList, collections);

    DialogPortConfig dialog(handler.get(), "Ports", true, -1, -1);
    dialog.show();
    auto *combo = child<QComboBox>(&dialog, "comboBoxCollection");
    // The rename applies to the collection shown in the box, so it must be chosen before the
    // editor opens.
    if (rename)
        combo->setCurrentText("Line");

    auto seen = std::make_shared<ModalSeen>();
    auto shown = std::make_shared<QString>();
    whenModalOpens(seen, [newName, shown](QWidget *editor) {
        auto *name = child<QLineEdit>(editor, "lineEditCollectionName");
        if (!name)
            return;
        *shown = name->text();
        name->setText(newName);
        static_cast<QDialog *>(editor)->accept();
    });
    child<QToolButton>(&dialog, rename ? "toolButCollEdit" : "toolButCollCreate")->click();

    QVERIFY(seen->opened);
    QVERIFY(!seen->stayedOpen);
    // Both ways use the same title; the prefilled name tells them apart.
    QCOMPARE(seen->title, QStringLiteral("Enter new collection name"));
    QCOMPARE(*shown, shownName);
    QCOMPARE(handler->collectionGetAll(), collections);
    QCOMPARE(combo->currentText(), newName);
    // The new name is not merely displayed: the dialog treats the collection as selected, so ports
    // can be appended right away.
    QVERIFY(child<QToolButton>(&dialog, "toolButCollAppendPipe")->isEnabled());
    // A renamed collection keeps its members.
    QCOMPARE(listTexts(child<QListWidget>(&dialog, "listWidgetCollections")),
             rename ? QStringList({"Rig"}) : QStringList());
}

void TestPortConfigDialog::collectionDeleteAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("collections");
    QTest::addColumn<QString>("selected");

    // Cancel has to leave both the collection and its selection in place.
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << QStringList({"Line"}) << "Line";
    // With its only collection gone the box falls back to the empty entry.
    QTest::newRow("ok") << int(QMessageBox::Ok) << QStringList() << QString();
}

void TestPortConfigDialog::collectionDeleteAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(QStringList, collections);
    QFETCH(QString, selected);

    DialogPortConfig dialog(handler.get(), "Ports", true, -1, -1);
    dialog.show();
    auto *combo = child<QComboBox>(&dialog, "comboBoxCollection");
    combo->setCurrentText("Line");

    auto seen = std::make_shared<ModalSeen>();
    // The answer travels through the table as an int and is turned back into the button here.
    whenModalOpens(seen, clickBoxButton(QMessageBox::StandardButton(answer)));
    child<QToolButton>(&dialog, "toolButCollDelete")->click();

    QVERIFY(seen->opened);
    QCOMPARE(seen->title, QStringLiteral("Warning"));
    QCOMPARE(seen->text, QStringLiteral("Delete collection 'Line' ?"));
    QCOMPARE(handler->collectionGetAll(), collections);
    QCOMPARE(combo->currentText(), selected);
    // The button follows the selection: still enabled after Cancel, disabled once nothing is left
    // to delete.
    QCOMPARE(child<QToolButton>(&dialog, "toolButCollDelete")->isEnabled(), !selected.isEmpty());
}

void TestPortConfigDialog::membersAreAppendedAndRemoved()
{
    DialogPortConfig dialog(handler.get(), "Ports", true, -1, -1);
    child<QComboBox>(&dialog, "comboBoxCollection")->setCurrentText("Line");
    auto *ports = child<QListWidget>(&dialog, "listWidgetPorts");
    auto *members = child<QListWidget>(&dialog, "listWidgetCollections");

    // The dialog is not shown in this test. Appending and removing go by the rows of the two lists
    // and do not need the keyboard focus, unlike Edit and Del.
    ports->setCurrentItem(ports->findItems("ttyUSB0", Qt::MatchExactly).value(0));
    child<QToolButton>(&dialog, "toolButCollAppendPipe")->click();
    // Handler and both lists are checked after each step, as one click has to change the three
    // together.
    QCOMPARE(handler->collectionGetPorts("Line"), QStringList({"Rig", "ttyUSB0"}));
    QCOMPARE(listTexts(members), QStringList({"Rig", "ttyUSB0"}));
    QCOMPARE(listTexts(ports), QStringList({"Lab"}));

    members->setCurrentItem(members->findItems("Rig", Qt::MatchExactly).value(0));
    child<QToolButton>(&dialog, "toolButCollRemovePipe")->click();
    QCOMPARE(handler->collectionGetPorts("Line"), QStringList({"ttyUSB0"}));
    QCOMPARE(listTexts(members), QStringList({"ttyUSB0"}));
    // Rig returns to the port list, since it left the collection but not the registry.
    QCOMPARE(listTexts(ports), QStringList({"Lab", "Rig"}));

    // Nothing selected in the port list: nothing is appended.
    ports->clearSelection();
    child<QToolButton>(&dialog, "toolButCollAppendPipe")->click();
    QCOMPARE(handler->collectionGetPorts("Line"), QStringList({"ttyUSB0"}));
}

FLASH_TEST_GUI_MAIN(TestPortConfigDialog)
#include "tst_portconfigdialog.moc"
