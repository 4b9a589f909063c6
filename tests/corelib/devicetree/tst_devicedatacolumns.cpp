// ctest-label: bus
// The cells of a module row: one table of column id x role -> value for a
// row in a known state (set through the row's copy), the images of the
// decoration cells, alignment and flags of every id, the extension cells and
// tool tips, the header texts and header roles, and what setData takes.
// Over a simulated bus: the firmware-choice cells and setData with a
// chosen version reaching the upload handler, an upload request
// travelling through the tree to the upload handler while the port's other
// choice cells are locked, and a finished transfer's cell ending at 100 %
// for either bootloader family.
#include "devicedata.h"
#include "devicehandlerdata.h"
#include "dhextension.h"
#include "firmwarefixtures.h"
#include "firmwarehandler.h"
#include "flashtest.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "simbus.h"
#include "simbusfixture.h"
#include "simserver.h"
#include "uploadhandler.h"

#include <QBrush>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QThread>

#include <functional>

using namespace bustest;
using namespace fwtest;

namespace {

constexpr int kRebootDelayMs = 50;   // the simulated module's silence after a transfer
constexpr int kUploadWaitMs = 20000; // one transfer and the module's rediscovery
// The scan covers only these two addresses, so a module that a test puts on the simulated bus must
// sit at 1 or 2 to be found. The row of knownRow uses address 7 and lies outside the range.
constexpr quint8 kScanFirst = 1;
constexpr quint8 kScanLast = 2;

// The cells' own roles are spelled out as numbers beyond Qt::UserRole (256), which gives 258 and
// 259. They must stay equal to the values that the row's setData tests for, or each write below is
// simply refused.
constexpr int kChoiceRole = Qt::UserRole + 2;
constexpr int kUploadRole = Qt::UserRole + 3;

// The package built in init names the same types as text, "0x0041" and "0x0023". Constant and text
// must be changed together, or the images no longer belong to the modules.
constexpr quint16 kAvrType = 0x0041;
constexpr quint16 kPicType = 0x0023;
const QString kPort = QStringLiteral("BusTcp");
const QString kNoPort = QStringLiteral("NoSuchPort");
// The three application versions play different parts. A simulated module starts with 2.07, which
// the package does not hold, and 2.08 and 2.09 are on offer. The old version must therefore never
// turn up in a list of choices.
const QString kAppOld = QStringLiteral("2.07");
const QString kAppMid = QStringLiteral("2.08");
const QString kAppNew = QStringLiteral("2.09");
const QString kBootOld = QStringLiteral("1.05");
const QString kBootNew = QStringLiteral("1.06");
// This is the version as the package header gives it. Once a module runs it, the row shows
// kPicAppNewText instead, where the hexadecimal digits 0B reappear as 11.
const QString kPicAppNew = QStringLiteral("1.0B");
// A PIC module's version texts: the register's value, then its number.
const QString kPicAppOldText = QStringLiteral("1.0A / (1.10)");
const QString kPicAppNewText = QStringLiteral("1.0B / (1.11)");
// The text must be longer than the 25 characters that the cells show, so that cutting can be told
// from not cutting. The cells end at "Y", while the tool tips give the text through to "0123".
const QString kUserText = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"); // 30 characters
const QString kImages = QStringLiteral(":/DeviceHandlerData/Images/");

// The first pair of versions is what the module reports at the start, and the second pair belongs
// to the time after a transfer. A test sees that an application arrived when the row's text moves
// from 2.07 to 2.09.
tSimModuleConfig avrModule(quint8 address)
{
    return simModule(address, kAvrType, kAppOld, kBootOld, kAppNew, kBootNew, kRebootDelayMs);
}

// Images are compared because they compare by content. A value that holds no pixmap gives a null
// image here, and two null images are equal, so a caller must first make sure that one side is a
// real image.
QImage imageOf(const QVariant &value)
{
    return value.value<QPixmap>().toImage();
}

// A misspelt or missing resource does not fail here but gives a null image. Callers check the
// expected image for null or for its size before they trust a comparison.
QImage resourceImage(const QString &name)
{
    return QPixmap(kImages + name).toImage();
}

// Only the fields that the tests look at are filled, and the rest keep their defaults. Program
// type 0 stands for an application and 1 for a bootloader; the tests pass 2 as a type that the row
// has to refuse.
tFirmwareDetails record(int programType, const QString &version)
{
    tFirmwareDetails details;
    details.moduleType = kAvrType;
    details.programType = programType;
    details.versionText = version;
    return details;
}

// An extension with a fixed descriptor that answers one cell.
class ProbeExtension : public DHExtension
{
public:
    // Inside the initializers the bare names in the parentheses are the parameters, so the value
    // is moved from the argument into the member. In the body, value would mean the emptied
    // parameter.
    ProbeExtension(const QString &name, const QString &version, int columnId, QVariant value)
        : columnId(columnId), value(std::move(value))
    {
        details.extType = 1;
        details.name = name;
        details.version = version;
    }
    tExtensionDetails extensionDetails() const override { return details; }
    // Any other column or role gets an invalid value, which lets the row go on to the next
    // extension. Because only the display role is answered, the test can also show that a tool tip
    // request for column 104 stays empty.
    QVariant extData(int column, int role) const override
    {
        return column == columnId && role == Qt::DisplayRole ? value : QVariant();
    }

private:
    tExtensionDetails details;
    int columnId;
    QVariant value;
};

} // namespace

// A step done to a row in its known state; the test class is a friend of
// the row, so the steps may set its copy.
using RowStep = std::function<void(DeviceData *)>;
// QTest stores the steps of a data table as QVariant, which needs the type declared. The macro has
// to stand at global scope and before the first addColumn or QFETCH that names the type, hence its
// place outside the unnamed namespace.
Q_DECLARE_METATYPE(RowStep)

class TestDeviceDataColumns : public QObject, private SimBusFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // ---- Without a bus ------------------------------------------------------
    void cellValueByColumnAndRole_data();
    void cellValueByColumnAndRole();
    void decorationImages_data();
    void decorationImages();
    void firmwareChoiceCellsWithoutModule_data();
    void firmwareChoiceCellsWithoutModule();
    void alignmentAndFlagsOfEveryColumn();
    void extensionCellsComeFromExtensions();
    void headerTexts();
    void headerRolesBesideText();
    void setDataTakesOnlyFirmwareRecords_data();
    void setDataTakesOnlyFirmwareRecords();
    void sizeHintIsStoredForTheChoiceCells();

    // ---- Over a simulated bus -------------------------------------------------
    void chosenVersionReachesTheUploadHandler();
    void uploadRequestReachesTheUploadHandlerAndLocksThePort();
    void finishedTransferEndsItsCellAtHundredPercent_data();
    void finishedTransferEndsItsCellAtHundredPercent();

private:
    // The row in its known state: no module object, the copy set by hand.
    DeviceData *knownRow(bool withUploadHandler);
    // Starts the simulator with modules at the given addresses, opens the
    // port with a scan and waits until each module is in mode 3 with its
    // versions read.
    void openBus(const QList<quint8> &addresses);
    KSDevice *device(quint8 address) const { return SimBusFixture::device(kPort, address); }

    // Both trees are made anew in init and deleted in cleanup, so no row lives longer than one
    // test function or one line of a data table. The tests keep plain pointers to rows and do not
    // delete them.
    DeviceHandlerData *tree = nullptr;
    DeviceHandlerData *bareTree = nullptr; // a tree owner without upload handler
    FixtureDir dir;
};

// Queued signals and signal spies carry these types as arguments, and Qt can only copy them once
// they are registered. It is done once, before any bus, tree or spy exists.
void TestDeviceDataColumns::initTestCase()
{
    KSHandler::registerMetaTypes();
    KSDevice::registerMetaTypes();
    DHDataItem::registerMetaTypes();
    DHExtension::registerMetaTypes();
    DeviceHandlerData::registerMetaTypes();
    DeviceData::registerMetaTypes();
    registerFirmwareMetaTypes();
}

void TestDeviceDataColumns::init()
{
    // The order matters: setUpBus provides the handler and the upload handler that the trees below
    // are built on, and the package is loaded before a tree exists, so that the choices are
    // complete from the first read.
    setUpBus(kScanFirst, kScanLast);
    // The third field of a header is the program type, so this makes two applications and one
    // bootloader for type 0x0041 and one application for 0x0023. The older application comes first
    // here, while the cells offer the newest first; the tests would miss a lost sort if the file
    // already had that order.
    loadPackage(dir, "columns.pkg",
                QStringList()
                    + block(header("0x0041", "0", "0", kAppMid, ""), transferImage(kAvrType, false))
                    + block(header("0x0041", "0", "0", kAppNew, ""), transferImage(kAvrType, false))
                    + block(header("0x0041", "0", "1", kBootNew, ""), transferImage(kAvrType, true))
                    + block(header("0x0023", "0", "0", kPicAppNew, ""),
                            transferImage(kPicType, false)));
    // The two trees share one handler and differ only in the upload handler, so a difference
    // between their rows comes from that pointer alone.
    tree = new DeviceHandlerData(nullptr, handler, nullptr, upload);
    bareTree = new DeviceHandlerData(nullptr, handler, nullptr, nullptr);
}

// The trees were given the handlers of the fixture, so they go first and tearDownBus comes last.
// In the other order they would outlive the objects they point to.
void TestDeviceDataColumns::cleanup()
{
    delete tree;
    tree = nullptr;
    delete bareTree;
    bareTree = nullptr;
    tearDownBus();
}

// The port name is one that is never opened, so no module object stands behind the row and nothing
// from a bus can overwrite the fields. They are assigned directly, which sends no change signal.
// What is not set here, such as the timeout count or the upload error, keeps its initial value,
// and the table relies on that too.
DeviceData *TestDeviceDataColumns::knownRow(bool withUploadHandler)
{
    DeviceData *row = (withUploadHandler ? tree : bareTree)->addDeviceData(kNoPort, 7, kAvrType);
    row->sysType = 2;
    row->mode = DevModeNormal;
    row->modeText = KSHandler::devModeText(DevModeNormal);
    row->enabled = true;
    row->error = DevErrTimeoutOnRead;
    row->errorText = KSHandler::devErrorText(DevErrTimeoutOnRead);
    // Number and text are set apart on purpose, because they feed different cells. Column 18 forms
    // "1.05" from 105 by taking the last two digits as the part after the point, while column 19
    // shows the text "1.05-12" as it stands. In the same way 1000 becomes "10.00".
    row->firmwareVer = 105;
    row->firmwareStr = QStringLiteral("1.05-12");
    row->bootloadVer = 1000;
    row->bootloadStr = QStringLiteral("10.00");
    row->moduleSerial = QStringLiteral("M123");
    row->pcbSerial = QStringLiteral("P456");
    row->pcbVersion = 3;
    row->userArea = kUserText;
    row->speedCap = 2;
    // One bit is set in each half of the word, bits 16 and 1. A swap of the halves or a reversed
    // bit order would show in the tool tip, which separates the halves by an underscore.
    row->statusBits = 0x00010002;
    // 258 is 0x0102, so the high byte is 1 and the low byte 2, and the cell reads "001:002". Two
    // different bytes are needed to notice when they are swapped.
    row->errorCode = 258;
    row->accessStatus = 0;
    // The count is 4 though only two messages are given, which shows that column 35 displays the
    // stored count and does not count the messages in its tool tip.
    row->busy = {4, {"b1", "b2"}};
    // Fast: running download with a save pending; slow: stopped before
    // completion at position 0; main: absent; text: absent, collect pending.
    row->logs[FastLog].hasLog = true;
    // Percentage and position are separate fields and the row does not derive one from the other.
    // The cell shows 45.2 as "45.20%", and the tool tip shows 452 of 1000.
    row->logs[FastLog].percent = 45.2;
    row->logs[FastLog].logPos = 452;
    row->logs[FastLog].logSize = 1000;
    row->logs[FastLog].active = true;
    row->logs[FastLog].saveRequested = true;
    row->logs[SlowLog].hasLog = true;
    row->logs[SlowLog].percent = 30.0;
    // Position 0 takes precedence over the stored 30 percent: the cell shows "--.--%" until
    // something has been read. As the position is below the size and the download is not active,
    // the cell is also drawn in dark red.
    row->logs[SlowLog].logPos = 0;
    row->logs[SlowLog].logSize = 10;
    row->logs[TextLog].collectRequested = true;
    // Cloud: connected; fast moving, slow active but not moved yet.
    row->cloudState = KSCloudConnection::tCloudConnectionState(1);
    row->cloudMessage = QStringLiteral("online");
    row->logs[FastLog].cloudActive = true;
    row->logs[FastLog].cloudPos = 5;
    row->logs[FastLog].cloudPercent = 12.5;
    row->logs[SlowLog].cloudActive = true;
    // The same rule holds for the cloud cells: with position 0 the 40 percent stay hidden behind
    // dashes, while the fast log at position 5 shows its 12.50%.
    row->logs[SlowLog].cloudPos = 0;
    row->logs[SlowLog].cloudPercent = 40.0;
    // The summary has a value of its own and is not worked out from the logs: 12.5 and 40 are set
    // above, yet column 48 must show "6.25%".
    row->cloudPercent = 6.25;
    return row;
}

// ---- Without a bus ----------------------------------------------------------------

void TestDeviceDataColumns::cellValueByColumnAndRole_data()
{
    QTest::addColumn<RowStep>("step");
    QTest::addColumn<bool>("withUploadHandler");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    const RowStep none = [](DeviceData *) {};
    const int display = Qt::DisplayRole;
    const int tip = Qt::ToolTipRole;
    const QVariant invalid;
    // The expected value goes in as a QVariant, so its C++ type is part of the expectation. A
    // literal 7 asks for an int, and the counters are written as qulonglong(4) because their cells
    // return that type. The row name must stay unique, as it is how a failing case is identified.
    auto add = [](const char *name, RowStep step, int column, int role, QVariant expected,
                  bool withUploadHandler = true) {
        QTest::newRow(name) << step << withUploadHandler << column << role << expected;
    };

    // Display role.
    add("apply-unset-empty", none, 2, display, QString());
    add("apply-set", [](DeviceData *r) { r->apply = true; }, 2, display, QStringLiteral("Apply"));
    add("address", none, 3, display, 7);
    add("module", none, 4, display, QStringLiteral("Module 7"));
    add("type-hex", none, 5, display, QStringLiteral("0x0041"));
    // 163 is 0xA3, which is padded to four digits. Only the digits are in upper case; the "x" of
    // the prefix stays small.
    add("type-163-upper-case", [](DeviceData *r) { r->deviceType = 163; }, 5, display,
        QStringLiteral("0x00A3"));
    add("type-letters-upper-case", [](DeviceData *r) { r->deviceType = 0xBEEF; }, 5, display,
        QStringLiteral("0xBEEF"));
    add("system-type", none, 6, display, 2);
    add("name", none, 7, display, KSHandler::moduleTypeText(kAvrType, 2));
    add("mode-number", none, 8, display, 3);
    add("mode-text", none, 9, display, QStringLiteral("Normal"));
    add("mode-image-no-text", none, 10, display, invalid);
    add("mode-image-and-text", none, 11, display, QStringLiteral("Normal"));
    add("enabled", none, 12, display, true);
    add("enabled-image-no-text", none, 13, display, invalid);
    add("error-number", none, 14, display, 2);
    add("error-text", none, 15, display, QStringLiteral("Timeout error on read"));
    add("upload-error-number", none, 16, display, 0);
    add("upload-error-text", none, 17, display, KSHandler::uploadErrorText(UplNoError));
    add("fw-version-105", none, 18, display, QStringLiteral("1.05"));
    add("fw-version-text", none, 19, display, QStringLiteral("1.05-12"));
    // With an upload handler that does not know the module the answer is an empty string; without
    // any handler, as in the next line, it is no value.
    add("fw-selected-unknown-module", none, 21, display, QString());
    add("fw-selected-no-handler", none, 21, display, invalid, false);
    add("bl-version-1000", none, 22, display, QStringLiteral("10.00"));
    add("bl-version-text", none, 23, display, QStringLiteral("10.00"));
    add("bl-selected-no-handler", none, 25, display, invalid, false);
    add("module-serial", none, 26, display, QStringLiteral("M123"));
    add("pcb-serial", none, 27, display, QStringLiteral("P456"));
    add("pcb-version", none, 28, display, 3);
    add("user-text-first-25", none, 29, display, kUserText.left(25));
    add("speed-capability", none, 30, display, 2);
    add("status-bits", none, 31, display, QStringLiteral("0x00010002"));
    add("status-bits-31", [](DeviceData *r) { r->statusBits = 31; }, 31, display,
        QStringLiteral("0x0000001F"));
    add("error-code-258", none, 32, display, QStringLiteral("001:002"));
    // 256 is 0x0100, so the high byte is 1 but the low byte is 0. The low byte decides whether
    // there is an error to show, and the cell stays empty rather than reading "001:000".
    add("error-code-256-low-byte-0", [](DeviceData *r) { r->errorCode = 256; }, 32, display,
        invalid);
    add("error-code-65535", [](DeviceData *r) { r->errorCode = 0xFFFF; }, 32, display,
        QStringLiteral("255:255"));
    add("access", none, 33, display, 0);
    add("access-image-no-text", none, 34, display, invalid);
    add("busy-count", none, 35, display, qulonglong(4));
    add("timeout-count", none, 36, display, qulonglong(0));
    add("com-count", none, 39, display, qulonglong(0));
    add("fast-log-percent", none, 40, display, QStringLiteral("45.20%"));
    add("slow-log-position-0", none, 41, display, QStringLiteral("--.--%"));
    add("main-log-absent", none, 42, display, invalid);
    add("cloud-fast", none, 44, display, QStringLiteral("12.50%"));
    add("cloud-slow-not-moved", none, 45, display, QStringLiteral("--.--%"));
    add("cloud-main-inactive", none, 46, display, invalid);
    add("cloud-summary", none, 48, display, QStringLiteral("6.25%"));
    add("cloud-summary-not-connected",
        [](DeviceData *r) { r->cloudState = KSCloudConnection::CloudNotConnected; }, 48, display,
        invalid);
    // The slow log is at cloud position 0 already, so clearing the fast one leaves no log that has
    // moved. The summary then disappears although the cloud is connected and 6.25 is still stored.
    add("cloud-summary-nothing-moved", [](DeviceData *r) { r->logs[FastLog].cloudPos = 0; }, 48,
        display, invalid);
    add("log-download-empty", none, 49, display, invalid);
    add("type-icon-address", none, 50, display, 7);
    add("module-icon", none, 51, display, QStringLiteral("7:"));
    add("module-user-16", none, 52, display, QStringLiteral("7: ") + kUserText.left(25));
    add("type-icon-32-no-text", none, 53, display, invalid);
    add("module-icon-32-no-text", none, 54, display, invalid);
    add("module-user-32", none, 55, display, QStringLiteral("7: ") + kUserText.left(25));
    add("no-primary-extension-flag", none, 56, display, false);
    add("no-primary-extension-count", none, 57, display, 0);
    add("primary-extension-image-no-text", none, 58, display, invalid);
    add("no-secondary-extension-flag", none, 59, display, false);
    add("no-secondary-extension-count", none, 60, display, 0);
    add("id-62-empty", none, 62, display, invalid);
    add("id-99-empty", none, 99, display, invalid);
    // Ids from 100 on are passed to the extensions of the row. The known row has none, so there is
    // nobody to answer.
    add("extension-id-without-extension", none, 104, display, invalid);

    // Tool tips.
    add("tip-mode-image", none, 10, tip, QStringLiteral("Normal"));
    add("tip-mode-image-text", none, 11, tip, QStringLiteral("Normal"));
    add("tip-user-text-whole", none, 29, tip, kUserText);
    add("tip-module-user-16-whole", none, 52, tip, kUserText);
    // Column 55 shows the same shortened text as column 52 but has no tool tip of its own, so the
    // whole text can be read only at columns 29 and 52.
    add("tip-module-user-32-none", none, 55, tip, invalid);
    add("tip-speed-capability", none, 30, tip, KSHandler::speedCapText(2));
    add("tip-status-bits-16-and-1", none, 31, tip,
        QStringLiteral("0000.0000.0000.0001_0000.0000.0000.0010"));
    // The first and the last four bits are set, which checks both ends of the word and that the
    // topmost bit is not taken for a sign.
    add("tip-status-bits-all", [](DeviceData *r) { r->statusBits = 0xF000000F; }, 31, tip,
        QStringLiteral("1111.0000.0000.0000_0000.0000.0000.1111"));
    add("tip-busy-messages", none, 35, tip, QStringLiteral("b1\r\nb2"));
    add("tip-fast-log-save-and-position", none, 40, tip,
        QStringLiteral("Collect and Save\r\nposition 452 of 1000"));
    // Three requests are juggled here: the plain save is withdrawn, while save with view and
    // collect are both pending. The save must win, since "Collecting" would hide that the log is
    // going to be stored.
    add("tip-fast-log-save-view", [](DeviceData *r) {
        r->logs[FastLog].saveRequested = false;
        r->logs[FastLog].saveViewRequested = true;
        r->logs[FastLog].collectRequested = true;
    }, 40, tip, QStringLiteral("Collect and Save\r\nposition 452 of 1000"));
    add("tip-slow-log-position-only", none, 41, tip, QStringLiteral("position 0 of 10"));
    add("tip-main-log-empty-invalid", none, 42, tip, invalid);
    // The text log has a request but no log, so the position line is missing and the request line
    // keeps its line break at the end.
    add("tip-text-log-collect-alone", none, 43, tip, QStringLiteral("Collecting\r\n"));
    // The message comes first, then one line for each log that is active in the cloud. The main
    // and the text log are inactive and leave no line, and the slow log, which has not moved,
    // shows dashes as its cell does.
    add("tip-cloud-summary", none, 48, tip,
        QStringLiteral("online\r\nFast log transfered: 12.50%\r\nSlow log transfered: --.--%\r\n"));
    add("tip-cloud-summary-not-connected",
        [](DeviceData *r) { r->cloudState = KSCloudConnection::CloudNotConnected; }, 48, tip,
        invalid);
    add("tip-no-primary-extension", none, 58, tip, QStringLiteral("No primary extension"));
    add("tip-no-secondary-extensions", none, 61, tip, QStringLiteral("No secondary extensions"));
    add("tip-address-none", none, 3, tip, invalid);

    // Foreground, check state, size hint and roles without cells.
    add("fg-stopped-download-dark-red", none, 41, Qt::ForegroundRole,
        QBrush(Qt::darkRed, Qt::SolidPattern));
    add("fg-running-download", none, 40, Qt::ForegroundRole, invalid);
    // Column 42 is the main log, and the known row holds no log there, so there is nothing to
    // mark.
    add("fg-complete-download", none, 42, Qt::ForegroundRole, invalid);
    // The position 3 of 10 shows that the mark does not depend on position 0; any stop before the
    // end is enough.
    add("fg-slow-size-10-inactive", [](DeviceData *r) { r->logs[SlowLog].logPos = 3; }, 41,
        Qt::ForegroundRole, QBrush(Qt::darkRed, Qt::SolidPattern));
    add("fg-not-a-log", none, 3, Qt::ForegroundRole, invalid);
    add("check-unchecked", none, 2, Qt::CheckStateRole, int(Qt::Unchecked));
    add("check-checked", [](DeviceData *r) { r->apply = true; }, 2, Qt::CheckStateRole,
        int(Qt::Checked));
    add("check-other-column", none, 3, Qt::CheckStateRole, invalid);
    add("size-fw-initial", none, 20, Qt::SizeHintRole, QSize(-1, -1));
    add("size-bl-initial", none, 24, Qt::SizeHintRole, QSize(-1, -1));
    add("size-other-column", none, 3, Qt::SizeHintRole, invalid);
    add("edit-role", none, 3, Qt::EditRole, invalid);
    add("user-role", none, 3, Qt::UserRole, invalid);
    // The choice role is for writing only. The current choice is read through the display role of
    // the same cell.
    add("choice-role-not-readable", none, 20, kChoiceRole, invalid);
}

void TestDeviceDataColumns::cellValueByColumnAndRole()
{
    QFETCH(RowStep, step);
    QFETCH(bool, withUploadHandler);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    // Each line of the table gets a fresh row, because init and cleanup run around every one of
    // them. A step can therefore change the row freely without affecting the next case.
    DeviceData *row = knownRow(withUploadHandler);
    step(row);
    const QVariant actual = row->data(column, role);
    // Validity and type are compared before the value, because QVariant may convert when it
    // compares: an int 7 and an unsigned 64-bit 7 can count as equal. Without these two lines a
    // cell could change its type unnoticed.
    QCOMPARE(actual.isValid(), expected.isValid());
    QCOMPARE(actual.userType(), expected.userType());
    QCOMPARE(actual, expected);
}

void TestDeviceDataColumns::decorationImages_data()
{
    QTest::addColumn<RowStep>("step");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("imageName"); // empty: no value; "null": a null pixmap

    const RowStep none = [](DeviceData *) {};
    // The mode is captured by value, since the step runs in the test function, long after this one
    // has returned.
    auto mode = [](DevModes m) { return RowStep([m](DeviceData *r) { r->mode = m; }); };

    QTest::newRow("spacer-0") << none << 0 << "RowHeightSpacer.png";
    QTest::newRow("spacer-1") << none << 1 << "RowHeightSpacer.png";
    QTest::newRow("mode-0") << mode(DevModeDisabled) << 10 << "Hand_16.png";
    QTest::newRow("mode-1") << mode(DevModeAnalyzeType) << 10 << "Analyze_16.png";
    QTest::newRow("mode-2") << mode(DevModeAnalyze) << 10 << "Analyze_16.png";
    QTest::newRow("mode-3") << mode(DevModeNormal) << 10 << "Connected_16.png";
    QTest::newRow("mode-4") << mode(DevModeDownloadingLog) << 10 << "LogDownload_16.png";
    QTest::newRow("mode-5") << mode(DevModeTimeout) << 10 << "Timeout_16.png";
    QTest::newRow("mode-6") << mode(DevModeUploadStart) << 10 << "FWUploading_16.png";
    QTest::newRow("mode-7") << mode(DevModeUploadError) << 10 << "WarningRed_16.png";
    QTest::newRow("mode-8") << mode(DevModeUploading) << 10 << "FWUploading_16.png";
    QTest::newRow("mode-9") << mode(DevModeUploadComplete) << 10 << "FWUploading_16.png";
    QTest::newRow("mode-10") << mode(DevModeUploadNeedsFw) << 10 << "WarningRed_16.png";
    QTest::newRow("mode-11") << mode(DevModePowerCycleNeeded) << 10 << "StopRed_16.png";
    // 12 is past the last known mode. The cell still answers, but with a null pixmap, and that is
    // not the same as the empty entry, which stands for no value at all.
    QTest::newRow("mode-12-null") << mode(DevModes(12)) << 10 << "null";
    QTest::newRow("mode-with-text") << mode(DevModeUploadError) << 11 << "WarningRed_16.png";
    QTest::newRow("enabled") << none << 13 << "CheckBox1_16.png";
    QTest::newRow("disabled") << RowStep([](DeviceData *r) { r->enabled = false; }) << 13
                              << "CheckBox0_16.png";
    QTest::newRow("locked") << none << 34 << "Locked_16.png";
    QTest::newRow("unlocked") << RowStep([](DeviceData *r) { r->accessStatus = 2; }) << 34
                              << "Unlocked_16.png";
    QTest::newRow("log-save") << none << 40 << "LogCollectSave_16.png";
    // Both requests are set so that their order is tested: the save image has to win over the
    // plain download image, as it does in the tool tip.
    QTest::newRow("log-save-view-before-collect") << RowStep([](DeviceData *r) {
        r->logs[SlowLog].saveViewRequested = true;
        r->logs[SlowLog].collectRequested = true;
    }) << 41 << "LogCollectSave_16.png";
    QTest::newRow("log-no-request") << none << 41 << "";
    QTest::newRow("log-collect") << none << 43 << "LogDownload_16.png";
    QTest::newRow("cloud-connected") << none << 48 << "Cloud_16.png";
    QTest::newRow("cloud-not-connected") << RowStep([](DeviceData *r) {
        r->cloudState = KSCloudConnection::CloudNotConnected;
    }) << 48 << "";
    QTest::newRow("icon-16-type") << none << 50 << "Cube_16.png";
    QTest::newRow("icon-16-module") << none << 51 << "Cube_16.png";
    QTest::newRow("icon-16-user") << none << 52 << "Cube_16.png";
    QTest::newRow("icon-32-type") << none << 53 << "Cube_32.png";
    QTest::newRow("icon-32-module") << none << 54 << "Cube_32.png";
    QTest::newRow("icon-32-user") << none << 55 << "Cube_32.png";
    QTest::newRow("no-primary-extension") << none << 58 << "";
    QTest::newRow("no-secondary-extension") << none << 61 << "";
    QTest::newRow("address-none") << none << 3 << "";
    QTest::newRow("id-62-none") << none << 62 << "";
}

void TestDeviceDataColumns::decorationImages()
{
    QFETCH(RowStep, step);
    QFETCH(int, column);
    QFETCH(QString, imageName);
    DeviceData *row = knownRow(true);
    step(row);
    const QVariant actual = row->data(column, Qt::DecorationRole);
    if (imageName.isEmpty()) {
        QVERIFY(!actual.isValid());
        return;
    }
    // The type is checked first because value<QPixmap>() turns a foreign value into a null pixmap,
    // and the "null" case would then pass for the wrong reason.
    QCOMPARE(actual.userType(), int(QMetaType::QPixmap));
    if (imageName == QLatin1String("null")) {
        QVERIFY(actual.value<QPixmap>().isNull());
        return;
    }
    const QImage expected = resourceImage(imageName);
    // A resource that is not linked in would make the expected image null. Checking it here names
    // the file, instead of letting a null image match another one.
    QVERIFY2(!expected.isNull(), qPrintable(imageName));
    QCOMPARE(imageOf(actual), expected);
}

void TestDeviceDataColumns::firmwareChoiceCellsWithoutModule_data()
{
    QTest::addColumn<bool>("withUploadHandler");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("column");
    // -2: a tFirmwareDelegateDetails record, -3: no value, else the int.
    QTest::addColumn<int>("expectedKind");
    QTest::addColumn<QStringList>("offered");

    const QStringList apps{kAppNew, kAppMid}; // newest first
    const QStringList boots{kBootNew};
    QTest::newRow("fw-normal-record") << true << 3 << 20 << -2 << apps;
    QTest::newRow("bl-normal-record") << true << 3 << 24 << -2 << boots;
    // -1 is the mark for a locked choice. It appears only if there is something to lock: a row
    // without an upload handler in the same mode 0 gives no value, and the case that ends in -3
    // checks that.
    QTest::newRow("fw-disabled-locked") << true << 0 << 20 << -1 << QStringList();
    QTest::newRow("bl-disabled-locked") << true << 0 << 24 << -1 << QStringList();
    // In normal mode the record is returned even without an upload handler, only with an empty
    // list, so an editor always finds the type it expects.
    QTest::newRow("fw-normal-no-handler-empty-record") << false << 3 << 20 << -2 << QStringList();
    QTest::newRow("fw-disabled-no-handler-nothing") << false << 0 << 20 << -3 << QStringList();
    // Mode 8 without a module object is not an upload of this row.
    QTest::newRow("fw-uploading-without-module") << true << 8 << 20 << -2 << apps;
}

void TestDeviceDataColumns::firmwareChoiceCellsWithoutModule()
{
    QFETCH(bool, withUploadHandler);
    QFETCH(int, mode);
    QFETCH(int, column);
    QFETCH(int, expectedKind);
    QFETCH(QStringList, offered);
    DeviceData *row = knownRow(withUploadHandler);
    row->mode = DevModes(mode);
    const QVariant value = row->data(column, Qt::DisplayRole);
    if (expectedKind == -3) {
        QVERIFY(!value.isValid());
        return;
    }
    // Every kind other than the two marks is the literal number in the cell. The type is checked
    // as well, since toInt() on a record would quietly return 0.
    if (expectedKind != -2) {
        QCOMPARE(value.userType(), int(QMetaType::Int));
        QCOMPARE(value.toInt(), expectedKind);
        return;
    }
    QCOMPARE(value.userType(), qMetaTypeId<tFirmwareDelegateDetails>());
    const tFirmwareDelegateDetails details = value.value<tFirmwareDelegateDetails>();
    QStringList versions;
    // Both choice cells use the same record type, so the program type of each entry is what shows
    // that applications and bootloaders were not mixed up.
    for (const tFirmwareDetails &d : details.available) {
        QCOMPARE(d.programType, column == 20 ? 0 : 1);
        versions << d.versionText;
    }
    QCOMPARE(versions, offered);
    QVERIFY(details.selected.versionText.isEmpty()); // the handler knows no such module
}

void TestDeviceDataColumns::alignmentAndFlagsOfEveryColumn()
{
    DeviceData *row = knownRow(true);
    const QList<int> left{2, 7, 19, 23, 52, 55};
    for (int id = 0; id <= 99; ++id) {
        const QVariant alignment = row->data(id, Qt::TextAlignmentRole);
        QVERIFY2(alignment.isValid(), qPrintable(QString::number(id)));
        // 0x81 is AlignLeft with AlignVCenter, and 0x82 is AlignRight with AlignVCenter. The
        // listed ids hold running text; all the others up to 99 are set to the right.
        QCOMPARE(alignment.toInt(), left.contains(id) ? 0x81 : 0x82);
    }
    // Alignment ends at 99. From 100 on the row has no answer of its own, and no extension is set
    // here.
    QVERIFY(!row->data(100, Qt::TextAlignmentRole).isValid());
    // Ids 62 to 99 answer only the alignment role.
    for (int id = 62; id <= 99; ++id) {
        // The roles 0 to 13 run from the display role to the size hint, and the alignment role
        // among them is left out because it was checked above.
        for (int role = 0; role <= 13; ++role) {
            if (role != Qt::TextAlignmentRole)
                QVERIFY(!row->data(id, role).isValid());
        }
    }
    for (int id = 0; id <= 140; ++id) {
        // The numbers are sums of Qt::ItemFlag values. 33 is selectable (1) and enabled (32), 35
        // adds editable (2) for the two choice cells, and 49 adds user-checkable (16) for the
        // apply column.
        const int expected = id == 2 ? 49 : (id == 20 || id == 24) ? 35 : 33;
        QCOMPARE(int(row->flags(id)), expected);
    }
}

void TestDeviceDataColumns::extensionCellsComeFromExtensions()
{
    DeviceData *row = knownRow(true);
    // The four probes overlap on purpose. Primary and second both answer 104, first and third both
    // answer 105, and each holds a different text, so the text that comes back names the extension
    // that was asked first.
    auto *primary = new ProbeExtension("Probe", "1.2", 104, QStringLiteral("from primary"));
    primary->logLines = QStringList{"line one", "line two"};
    row->setPriExtension(primary);
    auto *first = new ProbeExtension("First", "3", 105, QStringLiteral("from first"));
    auto *second = new ProbeExtension("Second", "4", 104, QStringLiteral("hidden by primary"));
    auto *third = new ProbeExtension("Third", "5", 105, QStringLiteral("hidden by first"));
    // The order of adding is the order of precedence among the secondary extensions, and also the
    // order of the lines in the tool tip of column 61.
    QVERIFY(row->addSecExtension(first));
    QVERIFY(row->addSecExtension(second));
    QVERIFY(row->addSecExtension(third));

    QCOMPARE(row->data(104, Qt::DisplayRole), QVariant(QStringLiteral("from primary")));
    QCOMPARE(row->data(105, Qt::DisplayRole), QVariant(QStringLiteral("from first")));
    // No probe answers 106, so the search runs through all the extensions and ends without a
    // value.
    QVERIFY(!row->data(106, Qt::DisplayRole).isValid());
    QVERIFY(!row->data(104, Qt::ToolTipRole).isValid());

    QCOMPARE(row->data(56, Qt::DisplayRole), QVariant(true));
    QCOMPARE(row->data(57, Qt::DisplayRole), QVariant(1));
    QCOMPARE(row->data(59, Qt::DisplayRole), QVariant(true));
    // The count covers every secondary extension, including those whose cells are hidden by
    // another one. Being hidden does not make an extension inactive.
    QCOMPARE(row->data(60, Qt::DisplayRole), QVariant(3));
    QCOMPARE(row->data(58, Qt::ToolTipRole),
             QVariant(QStringLiteral("Probe Ver. 1.2\r\nline one\r\nline two")));
    QCOMPARE(row->data(61, Qt::ToolTipRole),
             QVariant(QStringLiteral("First Ver. 3\r\nSecond Ver. 4\r\nThird Ver. 5")));
    QCOMPARE(imageOf(row->data(58, Qt::DecorationRole)), resourceImage("PriExtension_16.png"));
    QCOMPARE(imageOf(row->data(61, Qt::DecorationRole)), resourceImage("SecExtension_16.png"));

    // A secondary extension that is gone no longer answers or counts.
    delete first;
    // Third has answered 105 all along and comes forward as soon as first is gone. The row must
    // notice the deletion by itself, since the test does not remove the extension beforehand.
    QCOMPARE(row->data(105, Qt::DisplayRole), QVariant(QStringLiteral("hidden by first")));
    QCOMPARE(row->data(61, Qt::ToolTipRole),
             QVariant(QStringLiteral("Second Ver. 4\r\nThird Ver. 5")));
    // The primary one is taken out of the row before it is deleted. After that column 104 falls
    // through to second, which shows that the secondary extensions are asked only when the primary
    // gives nothing.
    row->removePriExtension();
    delete primary; // deleteLater would wait for the event loop
    QCOMPARE(row->data(104, Qt::DisplayRole), QVariant(QStringLiteral("hidden by primary")));
    QCOMPARE(row->data(58, Qt::ToolTipRole), QVariant(QStringLiteral("No primary extension")));
    QCOMPARE(row->data(57, Qt::DisplayRole), QVariant(0));
}

void TestDeviceDataColumns::headerTexts()
{
    // Ids 0 to 61 in order; an empty entry has no header text.
    const QStringList own{
        "", "", "", "Addr", "Module", "Type", "SysType", "Name", "Mode", "Mode", "Mode", "Mode",
        "Enabled", "Enabled", "Error", "Error", "Upl. Error", "Upl. Error", "FW Version",
        "FW Version", "FW Available", "FW Selected", "BL Version", "BL Version", "BL Available",
        "BL Selected", "Module Serial", "PCB Serial", "PCB Ver.", "User str", "Sp. Cap.",
        "Status bits", "Error code", "Access", "Access", "Busy", "Timeout", "Nack", "CRC", "COM",
        "Fast log", "Slow log", "Mainboard log", "System log", "C-Fast log", "C-Slow log",
        "C-Main log", "C-Text log", "Cloud", "Log download", "Type", "Module", "Module", "Type",
        "Module", "Module", "Pri Ext", "Pri Ext", "Pri Ext", "Sec Ext", "Sec Ext", "Sec Ext"};
    // The texts are found by position, so one entry too few or too many would shift all that
    // follow. Checking the count first reports that plainly.
    QCOMPARE(own.size(), 62);
    QMap<int, QString> texts;
    for (int id = 0; id < own.size(); ++id) {
        if (!own.at(id).isEmpty())
            texts.insert(id, own.at(id));
    }
    const QStringList extension{
        "Reference WL", "Actual WL", "WL offset setpoint", "Actual WL offset", "Power", "Status",
        "Power input (mW)", "Power setpoint (W)", "Actual power (W)", "Power setpoint (dBm)",
        "Actual power (dBm)"};
    // These are the ids 100 to 110. The second block starts at 115 and ends at 135, so 111 to 114
    // must have no header; a text that slips into the gap is caught by the loop below.
    for (int i = 0; i < extension.size(); ++i)
        texts.insert(100 + i, extension.at(i));
    const QStringList extensionLate{
        "Emission", "Interlock", "Module Temp", "User Text", "Status", "Log file", "Log size",
        "Interval", "Status", "Tarvo status", "Tarvo output", "Preamp input", "Preamp reflection",
        "Mid-stage output", "Mid-stage reflection", "Stage2 output", "Stage2 reflection",
        "System output", "Pump1 temp.", "Pump2 temp.", "Heatsink temp."};
    for (int i = 0; i < extensionLate.size(); ++i)
        texts.insert(115 + i, extensionLate.at(i));

    // The range starts below the first id and ends past the last text, so -1 and 136 to 140 are
    // checked for an empty answer too.
    for (int id = -1; id <= 140; ++id) {
        const QVariant header = DeviceData::getHeaderData(id, Qt::DisplayRole);
        if (texts.contains(id)) {
            QCOMPARE(header.userType(), int(QMetaType::QString));
            QCOMPARE(header.toString(), texts.value(id));
        } else {
            QVERIFY2(!header.isValid(), qPrintable(QString::number(id)));
        }
    }
}

void TestDeviceDataColumns::headerRolesBesideText()
{
    const QImage spacer = resourceImage("RowHeightSpacer.png");
    // The size is checked first because it also proves that the resource was loaded. Otherwise the
    // two comparisons below could pass with null images on both sides.
    QCOMPARE(spacer.size(), QSize(20, 20));
    QCOMPARE(imageOf(DeviceData::getHeaderData(0, Qt::DecorationRole)), spacer);
    QCOMPARE(imageOf(DeviceData::getHeaderData(1, Qt::DecorationRole)), spacer);
    QVERIFY(!DeviceData::getHeaderData(2, Qt::DecorationRole).isValid());
    QCOMPARE(DeviceData::getHeaderData(1, Qt::SizeHintRole), QVariant(QSize(20, 20)));
    QVERIFY(!DeviceData::getHeaderData(0, Qt::SizeHintRole).isValid());
    QVERIFY(!DeviceData::getHeaderData(3, Qt::ToolTipRole).isValid());

    DeviceData *row = knownRow(true);
    QCOMPARE(DeviceData::getHeaderData(2, Qt::CheckStateRole), QVariant(int(Qt::Unchecked)));
    QVERIFY(!DeviceData::getHeaderData(3, Qt::CheckStateRole).isValid());
    // The header's check mark cannot be written through setHeaderData, which refuses and leaves
    // the state alone. It changes only through the toggle slot used below.
    QVERIFY(!DeviceData::setHeaderData(2, int(Qt::Checked), Qt::CheckStateRole));
    QCOMPARE(DeviceData::getHeaderData(2, Qt::CheckStateRole), QVariant(int(Qt::Unchecked)));
    row->onHeaderApplyToggle(true);
    QCOMPARE(DeviceData::getHeaderData(2, Qt::CheckStateRole), QVariant(int(Qt::Checked)));
    // The mark is read by a static call and so does not belong to this row. It is switched back
    // before the test ends, because a set mark could outlive the row and be seen by the tests that
    // follow.
    row->onHeaderApplyToggle(false);
    QCOMPARE(DeviceData::getHeaderData(2, Qt::CheckStateRole), QVariant(int(Qt::Unchecked)));

    // Ordinary columns are drawn by the view's own delegate.
    QVERIFY(!DeviceData::createDelegate(nullptr, 3));
}

void TestDeviceDataColumns::setDataTakesOnlyFirmwareRecords_data()
{
    QTest::addColumn<bool>("withUploadHandler");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QList<int>>("announced");
    QTest::addColumn<int>("uploadRequests");

    // The values are built once and shared by the lines below. The record with program type 2 is
    // neither application nor bootloader and has to be refused under both roles.
    const QVariant app = QVariant::fromValue(record(0, kAppMid));
    const QVariant boot = QVariant::fromValue(record(1, kBootNew));
    const QVariant other = QVariant::fromValue(record(2, kAppMid));
    // The program type of the record decides what is announced, not the column it was written to:
    // an application announces 21 and a bootloader 25, even when written to column 20 or 3. The
    // announced cell is the one that shows the selection.
    QTest::newRow("choice-application") << true << 20 << kChoiceRole << app << true
                                        << QList<int>{21} << 0;
    QTest::newRow("choice-bootloader-on-fw-column") << true << 20 << kChoiceRole << boot << true
                                                    << QList<int>{25} << 0;
    QTest::newRow("choice-on-any-column") << true << 3 << kChoiceRole << app << true
                                          << QList<int>{21} << 0;
    QTest::newRow("choice-other-program-type") << true << 20 << kChoiceRole << other << false
                                               << QList<int>{} << 0;
    QTest::newRow("choice-not-a-record") << true << 20 << kChoiceRole << QVariant(kAppMid) << false
                                         << QList<int>{} << 0;
    QTest::newRow("choice-no-handler") << false << 20 << kChoiceRole << app << false
                                       << QList<int>{} << 0;
    // An upload request announces no column. It only sends one signal and reports the value as
    // taken; what happens next is up to whoever receives the signal.
    QTest::newRow("upload-application") << true << 20 << kUploadRole << app << true
                                        << QList<int>{} << 1;
    QTest::newRow("upload-bootloader") << true << 24 << kUploadRole << boot << true
                                       << QList<int>{} << 1;
    QTest::newRow("upload-other-program-type") << true << 20 << kUploadRole << other << false
                                               << QList<int>{} << 0;
    QTest::newRow("upload-no-handler") << false << 20 << kUploadRole << app << false
                                       << QList<int>{} << 0;
    // Even the check mark of column 2 is not taken through setData, although the flags call that
    // cell user-checkable.
    QTest::newRow("check-state-not-taken") << true << 2 << int(Qt::CheckStateRole)
                                           << QVariant(int(Qt::Checked)) << false << QList<int>{}
                                           << 0;
    QTest::newRow("display-not-taken") << true << 26 << int(Qt::DisplayRole)
                                       << QVariant(QStringLiteral("X")) << false << QList<int>{}
                                       << 0;
    QTest::newRow("edit-not-taken") << true << 20 << int(Qt::EditRole) << app << false
                                    << QList<int>{} << 0;
}

void TestDeviceDataColumns::setDataTakesOnlyFirmwareRecords()
{
    QFETCH(bool, withUploadHandler);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, value);
    QFETCH(bool, taken);
    QFETCH(QList<int>, announced);
    QFETCH(int, uploadRequests);
    DeviceData *row = knownRow(withUploadHandler);
    QSignalSpy changed(row, &DHDataItem::sigDataChanged);
    QSignalSpy requests(row, &DeviceData::sigUploadRequested);
    // The spy must watch the tree that knownRow took the row from, so the condition has to match
    // the one there. Spying on the other tree would count no request at all.
    QSignalSpy relayed(withUploadHandler ? tree : bareTree, &DeviceHandlerData::sigUploadRequested);
    QCOMPARE(row->setData(column, value, role), taken);
    QCOMPARE(columnIds(changed), announced);
    QCOMPARE(requests.size(), uploadRequests);
    // The tree has to pass on each request of its row exactly once. Both spies are read without an
    // event loop in between, so the relay must be a direct one.
    QCOMPARE(relayed.size(), uploadRequests);
    if (uploadRequests) {
        // No module object: the request names no module.
        QVERIFY(!requests.first().at(0).value<KSDevice *>());
        const tFirmwareDetails sent = requests.first().at(1).value<tFirmwareDetails>();
        const tFirmwareDetails given = value.value<tFirmwareDetails>();
        QCOMPARE(sent.programType, given.programType);
        QCOMPARE(sent.versionText, given.versionText);
    }
    // Nothing else of the row changed.
    QCOMPARE(row->data(2, Qt::CheckStateRole), QVariant(int(Qt::Unchecked)));
    QCOMPARE(row->data(26, Qt::DisplayRole), QVariant(QStringLiteral("M123")));
}

void TestDeviceDataColumns::sizeHintIsStoredForTheChoiceCells()
{
    DeviceData *row = knownRow(true);
    QSignalSpy changed(row, &DHDataItem::sigDataChanged);
    // Storing a size returns false and sends no change signal, although the value is kept. The
    // return value therefore tells nothing here, and the test reads the size back instead.
    QVERIFY(!row->setData(20, QSize(120, 24), Qt::SizeHintRole));
    QVERIFY(!row->setData(24, QSize(80, 22), Qt::SizeHintRole));
    QCOMPARE(row->data(20, Qt::SizeHintRole), QVariant(QSize(120, 24)));
    QCOMPARE(row->data(24, Qt::SizeHintRole), QVariant(QSize(80, 22)));
    // A value that is no size resets the stored one.
    QVERIFY(!row->setData(20, QStringLiteral("wide"), Qt::SizeHintRole));
    QCOMPARE(row->data(20, Qt::SizeHintRole), QVariant(QSize(-1, -1)));
    // Each of the two cells keeps a size of its own, so resetting the one of column 20 must leave
    // column 24 untouched.
    QCOMPARE(row->data(24, Qt::SizeHintRole), QVariant(QSize(80, 22)));
    // Other columns keep no size.
    QVERIFY(!row->setData(3, QSize(10, 10), Qt::SizeHintRole));
    QVERIFY(!row->data(3, Qt::SizeHintRole).isValid());
    QCOMPARE(changed.size(), 0);
}

// ---- Over a simulated bus ----------------------------------------------------------

void TestDeviceDataColumns::openBus(const QList<quint8> &addresses)
{
    QList<tSimModuleConfig> modules;
    for (quint8 address : addresses)
        modules << avrModule(address);
    openTcpBus(kPort, modules);
}

void TestDeviceDataColumns::chosenVersionReachesTheUploadHandler()
{
    openBus({1});
    DeviceData *row = tree->addDeviceData(kPort, 1, kAvrType);
    KSDevice *module = row->getDevice();
    QVERIFY(module);
    // The upload handler makes its record of a module some time after the module was found. Before
    // that there is no selection to read, so nothing about the choice may be checked earlier.
    QTRY_VERIFY_WITH_TIMEOUT(upload->deviceRecord(module), kReadyWaitMs);

    // The scan's end chose the newest images.
    QCOMPARE(row->data(21, Qt::DisplayRole), QVariant(kAppNew));
    const tFirmwareDetails boot = upload->availableBLDetails(kAvrType, 1).first();
    QCOMPARE(row->data(25, Qt::DisplayRole), QVariant(boot.versionBuildText()));
    tFirmwareDelegateDetails cell = row->data(20, Qt::DisplayRole).value<tFirmwareDelegateDetails>();
    QCOMPARE(cell.selected.versionText, kAppNew);
    // Two versions are on offer while the module runs 2.07. Its own version is not added to the
    // list, as it is not in the package.
    QCOMPARE(cell.available.size(), 2);
    QCOMPARE(cell.available.at(0).versionText, kAppNew);
    QCOMPARE(cell.available.at(1).versionText, kAppMid);

    QSignalSpy changed(row, &DHDataItem::sigDataChanged);
    // The older version is chosen because the newest is selected already; choosing that again
    // would not show whether the write had any effect.
    QVERIFY(row->setData(20, QVariant::fromValue(cell.available.at(1)), kChoiceRole));
    QCOMPARE(columnIds(changed), QList<int>{21});
    QCOMPARE(upload->selectedFWVersion(module), kAppMid);
    QCOMPARE(row->data(21, Qt::DisplayRole), QVariant(kAppMid));
    cell = row->data(20, Qt::DisplayRole).value<tFirmwareDelegateDetails>();
    QCOMPARE(cell.selected.versionText, kAppMid);

    // A bootloader record written to the application column selects the
    // bootloader.
    changed.clear();
    QVERIFY(row->setData(20, QVariant::fromValue(boot), kChoiceRole));
    QCOMPARE(columnIds(changed), QList<int>{25});
    QCOMPARE(upload->selectedBLVersion(module), boot.versionBuildText());
    QCOMPARE(upload->selectedFWVersion(module), kAppMid);

    // Mode 0 locks the choice while something is on offer.
    module->deviceSetEnabled(false);
    QTRY_COMPARE_WITH_TIMEOUT(row->mode, DevModeDisabled, kReadyWaitMs);
    QCOMPARE(row->data(20, Qt::DisplayRole), QVariant(-1));
    QCOMPARE(row->data(24, Qt::DisplayRole), QVariant(-1));
}

void TestDeviceDataColumns::uploadRequestReachesTheUploadHandlerAndLocksThePort()
{
    // The second module serves as a neighbour on the same port. It takes no part in the transfer,
    // and its cells must be locked all the same.
    openBus({1, 2});
    DeviceData *own = tree->addDeviceData(kPort, 1, kAvrType);
    DeviceData *other = tree->addDeviceData(kPort, 2, kAvrType);
    KSDevice *module = own->getDevice();
    QVERIFY(module);
    QVERIFY(other->getDevice());
    KSController *controller = handler->controllerGet(kPort);
    QVERIFY(controller);
    QTRY_VERIFY_WITH_TIMEOUT(upload->deviceRecord(module), kReadyWaitMs);

    // The tree's upload request goes to the upload handler the way the
    // coordinator connects it.
    QObject scope; // the connections to locals end with it
    // With a queued connection the slot runs from the event loop, after setData has returned. The
    // row therefore does not enter the upload handler while it is still working on the write.
    connect(tree, &DeviceHandlerData::sigUploadRequested, upload,
            &UploadHandler::slotUploadRequested, Qt::QueuedConnection);

    // Snapshots of the port's choice cells while the module uploads its
    // application; taken only while the controller reports the upload
    // before and after reading, since the module runs in its own thread.
    struct Snapshot {
        QVariant ownFw, ownBl, otherFw, otherBl;
    };
    QList<Snapshot> snapshots;
    // In mode 6 the module's own cell shows the progress; the port's
    // controller reports an active upload only from mode 8 on, but the upload
    // handler's run has locked every other cell from its start.
    QList<Snapshot> startSnapshots;
    // After the transfer, while the run waits for the module to come back
    // (modes 9, 1, 2), no cell offers a choice either, and a choice that
    // reaches the row then is not taken.
    QList<Snapshot> restartSnapshots;
    bool choiceTakenWhileRunning = false;
    const QString chosenBefore = upload->selectedFWVersion(module);
    // The cells are read inside the signal, since the states to be caught last only a short time
    // and a later look could miss them. Only announcements of column 20 count, as this is the cell
    // that shows the progress.
    connect(own, &DHDataItem::sigDataChanged, &scope, [&](DHDataItem *, int columnId) {
        if (columnId != DeviceData::ColFwAvailable)
            return;
        if (own->mode == DevModeUploadStart && other->mode != DevModeDisabled
            && !controller->isUploadActive()) {
            const Snapshot snapshot{own->data(20, 0), own->data(24, 0), other->data(20, 0),
                                    other->data(24, 0)};
            // The controller is asked a second time after the four reads. If the module's thread
            // moved on in between, the values may belong to two different states, and the snapshot
            // is dropped.
            if (!controller->isUploadActive())
                startSnapshots << snapshot;
            return;
        }
        if (upload->isBusy() && !controller->isUploadActive()
            && (own->mode == DevModeUploadComplete || own->mode == DevModeAnalyzeType
                || own->mode == DevModeAnalyze)) {
            const Snapshot snapshot{own->data(20, 0), own->data(24, 0), other->data(20, 0),
                                    other->data(24, 0)};
            if (!controller->isUploadActive())
                restartSnapshots << snapshot;
            // The last entry is the older version 2.08, while 2.09 was selected at the start. If
            // the choice were accepted, the selection would visibly change; with the first entry
            // nothing could be seen.
            const tFirmwareDetails older = upload->availableFWDetails(kAvrType, 1).last();
            // Either sign is enough to fail: a write reported as taken, or a selection that
            // changed despite a refusal. The flag is kept and checked at the end, because a
            // QVERIFY here would only leave the lambda.
            if (own->setData(20, QVariant::fromValue(older), kChoiceRole)
                || upload->selectedFWVersion(module) != chosenBefore)
                choiceTakenWhileRunning = true;
            return;
        }
        if (own->mode != DevModeUploading || !controller->isUploadActive())
            return;
        const Snapshot snapshot{own->data(20, 0), own->data(24, 0), other->data(20, 0),
                                other->data(24, 0)};
        if (controller->isUploadActive())
            snapshots << snapshot;
    });

    const tFirmwareDetails app = upload->availableFWDetails(kAvrType, 1).first();
    QVERIFY(own->setData(20, QVariant::fromValue(app), kUploadRole));
    QTRY_COMPARE_WITH_TIMEOUT(serverOf(kPort)->bus()->completedTransfers(1), 1, kUploadWaitMs);
    // The finished transfer alone is not enough. The row's version text changes only after the
    // module has restarted and its versions have been read again, and by then the snapshots of the
    // restart have been taken.
    QTRY_COMPARE_WITH_TIMEOUT(own->firmwareStr, kAppNew, kUploadWaitMs);
    QCOMPARE(serverOf(kPort)->bus()->completedTransfers(2), 0);

    // An empty list would let the loop below pass without checking anything, so each of the three
    // lists must first show that its state was really seen.
    QVERIFY(!startSnapshots.isEmpty());
    for (const Snapshot &s : startSnapshots) {
        QCOMPARE(s.ownFw, QVariant(0));
        QCOMPARE(s.ownBl, QVariant(-1));
        QCOMPARE(s.otherFw, QVariant(-1));
        QCOMPARE(s.otherBl, QVariant(-1));
    }
    QVERIFY(!snapshots.isEmpty());
    for (const Snapshot &s : snapshots) {
        QCOMPARE(s.ownFw.userType(), int(QMetaType::Int));
        // The module's own cell holds a percentage while it uploads. -1 would lie outside this
        // range, so the check also proves that the uploading cell is not locked like the others.
        QVERIFY(s.ownFw.toInt() >= 0 && s.ownFw.toInt() <= 100);
        QCOMPARE(s.ownBl, QVariant(-1));
        QCOMPARE(s.otherFw, QVariant(-1));
        QCOMPARE(s.otherBl, QVariant(-1));
    }

    QVERIFY(!restartSnapshots.isEmpty());
    for (const Snapshot &s : restartSnapshots) {
        QCOMPARE(s.ownFw, QVariant(-1));
        QCOMPARE(s.ownBl, QVariant(-1));
        QCOMPARE(s.otherFw, QVariant(-1));
        QCOMPARE(s.otherBl, QVariant(-1));
    }
    QVERIFY(!choiceTakenWhileRunning);

    // Back in "Normal" and the run over, the choice is offered again.
    QTRY_COMPARE_WITH_TIMEOUT(own->mode, DevModeNormal, kUploadWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!controller->isUploadActive(), kUploadWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!upload->isBusy(), kUploadWaitMs);
    QCOMPARE(own->data(20, 0).userType(), qMetaTypeId<tFirmwareDelegateDetails>());
    QCOMPARE(other->data(24, 0).userType(), qMetaTypeId<tFirmwareDelegateDetails>());
}

void TestDeviceDataColumns::finishedTransferEndsItsCellAtHundredPercent_data()
{
    QTest::addColumn<quint16>("moduleType");
    QTest::addColumn<QString>("appOld");
    QTest::addColumn<QString>("appNew");
    QTest::newRow("avr") << kAvrType << kAppOld << kAppNew;
    QTest::newRow("pic") << kPicType << kPicAppOldText << kPicAppNewText;
}

// The module lets go of its image the moment its transfer ends, in the
// port's thread, while its last progress reports may still be on their way
// to the row. Here the main thread is held up at the first progress the
// cell shows until the module has finished, so that every later report,
// the last one included, arrives after that: the cell (and so the editor's
// bar, which keeps its last progress once the cell turns to -1) must still
// end at 100.
void TestDeviceDataColumns::finishedTransferEndsItsCellAtHundredPercent()
{
    QFETCH(quint16, moduleType);
    QFETCH(QString, appOld);
    QFETCH(QString, appNew);
    // Only the application is transferred, so no new bootloader version is given.
    openTcpBus(kPort, {simModule(1, moduleType, appOld, kBootOld, appNew, QString(),
                                 kRebootDelayMs)});
    DeviceData *row = tree->addDeviceData(kPort, 1, moduleType);
    KSDevice *module = row->getDevice();
    QVERIFY(module);
    QTRY_VERIFY_WITH_TIMEOUT(upload->deviceRecord(module), kReadyWaitMs);

    QObject scope; // the connections to locals end with it
    bool heldUp = false;
    bool endedWhileHeldUp = false;
    QList<int> shown; // the progress values the cell gave when announced
    connect(row, &DHDataItem::sigDataChanged, &scope, [&](DHDataItem *, int columnId) {
        if (columnId != DeviceData::ColFwAvailable)
            return;
        const QVariant value = row->data(columnId, Qt::DisplayRole);
        // A cell that is not uploading holds a record or -1. Both are skipped, so the list
        // contains nothing but progress values from 0 up.
        if (value.userType() != QMetaType::Int || value.toInt() < 0)
            return;
        // The value is stored before the check for the hold-up, so the first progress and all that
        // arrive afterwards are kept. The last entry is what the test is about.
        shown << value.toInt();
        if (heldUp)
            return;
        heldUp = true;
        QElapsedTimer waited;
        waited.start();
        auto transferring = [module]() {
            // The mode is taken from the module itself. The row's copy is updated by signals that
            // the main thread cannot handle while it waits here, so a loop on that copy would
            // never see the end.
            const DevModes mode = module->getDeviceMode();
            return mode == DevModeUploadStart || mode == DevModeUploading;
        };
        // The time limit keeps a stuck transfer from blocking the test for good. In that case the
        // flag below stays false and the test fails at that check.
        while (transferring() && waited.elapsed() < kUploadWaitMs)
            QThread::msleep(1);
        endedWhileHeldUp = !transferring();
    });

    const tFirmwareDetails app = upload->availableFWDetails(moduleType, 1).first();
    // The slot is called directly, without the tree and its request signal, because only the
    // progress cell matters here.
    upload->slotUploadRequested(module, app);
    QTRY_COMPARE_WITH_TIMEOUT(serverOf(kPort)->bus()->completedTransfers(1), 1, kUploadWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(row->firmwareStr, appNew, kUploadWaitMs);
    // This confirms that the intended order of events really came about. If the module had still
    // been transferring when the wait ended, a final 100 would prove nothing about late reports.
    QVERIFY(endedWhileHeldUp);
    QCOMPARE(row->uploadError, UplNoError);
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.last(), 100);

    // The finished transfer's record does not stand in for a later mode 6
    // that comes without an image (the module's own upload status).
    row->onKSDeviceModeChanged(module, DevModeNormal, DevModeUploadStart, DevErrNone);
    QVERIFY(!module->getUploadDetails().moduleType);
    QVERIFY(!row->isUploading(ProgramTypeApplication));
}

// The tests create pixmaps, which need a GUI application object to exist, so the main function has
// to be the one for GUI tests.
FLASH_TEST_GUI_MAIN(TestDeviceDataColumns)
#include "tst_devicedatacolumns.moc"
