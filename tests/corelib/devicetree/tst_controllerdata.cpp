// ctest-label: bus
// Port rows and root rows: a port row built from an open network port's
// controller, from the port registry when no controller is open, its cells,
// header texts, statistics reports and icon-change announcements; the root
// row's fixed cells; and the extension columns of both.
#include "flashtest.h"

#include "controllerdata.h"
#include "devicehandlerdata.h"
#include "dhextension.h"
#include "kscontroller.h"
#include "kshandler.h"
#include "maindata.h"
#include "serialportenumerator.h"
#include "simserver.h"

#include <QImage>
#include <QPixmap>
#include <QSignalSpy>

#include <memory>

namespace {

constexpr int kReplyTimeoutMs = 30; // reply time-out of the test port
constexpr int kOpenWaitMs = 5000;   // the port opening over loopback
const QString kNetPort = QStringLiteral("NetBus");
const QString kSerialPort = QStringLiteral("ttyUSB9"); // listed by the supplied enumeration

// The values travel through the data tables as int, so table rows cast them. makeRow() treats
// everything but RootRow as a port row.
enum RowKinds { PortRow, RootRow };

// Pixmaps are compared as images because QImage has a comparison of its content and QPixmap has
// none. A value that holds no pixmap gives a null image.
QImage imageOf(const QVariant &value)
{
    return value.value<QPixmap>().toImage();
}

// Takes the bare file name and adds the resource path. A name that is not in the resources gives a
// null image, so the names in the tests have to match the resource files exactly.
QImage resourceImage(const QString &name)
{
    return QPixmap(":/DeviceHandlerData/Images/" + name).toImage();
}

// Answers every extension cell with its column id and role.
class CellExtension : public DHExtension
{
public:
    // Both arguments go into the text, so a test sees that column and role arrive unchanged:
    // column 142 with Qt::ToolTipRole (3) gives "ext:142:3".
    QVariant extData(int columnId, int role) const override
    {
        return QStringLiteral("ext:%1:%2").arg(columnId).arg(role);
    }
};

// sigDataChanged carries the row as argument 0 and the column id as argument 1. The ids are
// returned in the order of emission with repeats kept, so a comparison with a list checks order
// and count as well as content.
QList<int> columns(const QSignalSpy &spy)
{
    QList<int> result;
    for (const QList<QVariant> &arguments : spy)
        result << arguments.at(1).toInt();
    return result;
}

} // namespace

// The handler, the simulated server and the configured network port live for the whole class,
// while the tree and its rows are made anew for each test. A test that opens a port therefore has
// to close it again, or later tests would find its controller.
class TestControllerData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void portRowFromOpenController();
    void portRowWithoutController_data();
    void portRowWithoutController();
    void serviceReportAnnouncesChangedCounters_data();
    void serviceReportAnnouncesChangedCounters();
    void statusColumnIsTheDifference_data();
    void statusColumnIsTheDifference();
    void portRowImages();
    void headerTexts_data();
    void headerTexts();
    void cellsOutsideTheTablesAreInvalid_data();
    void cellsOutsideTheTablesAreInvalid();
    void rootRowCells();
    void extensionColumnsComeFromThePrimaryExtension();
    void iconChangeAnnouncesTheIconCells();

private:
    DHDataItem *makeRow(int kind, const QString &port = QStringLiteral("Nowhere"));

    // Owned by the class through a raw pointer: created in initTestCase() and deleted in
    // cleanupTestCase(), after the last tree that refers to it is gone.
    KSHandler *handler = nullptr;
    std::unique_ptr<SimServer> server;
    std::unique_ptr<DeviceHandlerData> owner;
};

// The order counts here. The server has to be started before portSetNetwork(), which is given the
// port number it listens on. The supplied enumeration replaces the machine's own serial ports, so
// kSerialPort is known wherever the test runs.
void TestControllerData::initTestCase()
{
    DeviceHandlerData::registerMetaTypes();
    handler = new KSHandler;
    SerialPortEnumerator::setSuppliedPorts({tSerialPortEntry{kSerialPort, "", false, 0, false, 0}});
    server = std::make_unique<SimServer>();
    QVERIFY2(server->startTcp(), qPrintable(server->errorString()));
    handler->portSetNetwork(kNetPort, "127.0.0.1", 0, "127.0.0.1", server->tcpPort(), 0,
                            kReplyTimeoutMs, false);
}

// The handler goes first, so that its port closes while the server still exists. The supplied port
// list is static state and is cleared explicitly, since deleting the handler does not touch it.
void TestControllerData::cleanupTestCase()
{
    delete handler; // closes the port
    handler = nullptr;
    server.reset();
    SerialPortEnumerator::clearSuppliedPorts();
}

// Only the handler is passed; the other collaborators are null, so the tests in this class must
// not depend on them.
void TestControllerData::init()
{
    owner = std::make_unique<DeviceHandlerData>(nullptr, handler, nullptr, nullptr);
}

void TestControllerData::cleanup()
{
    owner.reset();
}

// The default name "Nowhere" is neither a configured network port nor in the supplied enumeration,
// so such a row has no controller and no reports reach it except those a test sends. The tree
// keeps the row, and the pointer is valid until cleanup().
DHDataItem *TestControllerData::makeRow(int kind, const QString &port)
{
    if (kind == RootRow)
        return owner->addMainData();
    return owner->addControllerData(port);
}

void TestControllerData::portRowFromOpenController()
{
    // The row is built only after the wait below, because it has to find an open controller at
    // construction. The wait keeps the event loop running, and the null test comes first since the
    // controller may not exist yet.
    handler->ControllerOpenAll({kNetPort}, false, false);
    QTRY_VERIFY_WITH_TIMEOUT(handler->controllerGet(kNetPort)
                                 && handler->controllerGet(kNetPort)->isOpened(),
                             kOpenWaitMs);
    KSController *controller = handler->controllerGet(kNetPort);

    ControllerData *row = owner->addControllerData(kNetPort);
    QCOMPARE(row->getController(), controller);
    QCOMPARE(row->data(ControllerData::ColInterface, Qt::DisplayRole).toString(), kNetPort);
    QCOMPARE(row->data(ControllerData::ColIF, Qt::DisplayRole).toString(), kNetPort);
    QCOMPARE(row->data(ControllerData::ColType, Qt::DisplayRole).toString(),
             QStringLiteral("Network"));
    QCOMPARE(row->data(ControllerData::ColDescription, Qt::DisplayRole).toString(),
             handler->portGetDescription(kNetPort));
    QCOMPARE(imageOf(row->data(ControllerData::ColIF, Qt::DecorationRole)),
             resourceImage("netCtrl16.png"));
    QCOMPARE(imageOf(row->data(ControllerData::ColTypeIcon32, Qt::DecorationRole)),
             resourceImage("netCtrl32.png"));

    // The controller's reports reach the row.
    QSignalSpy changed(row, &DHDataItem::sigDataChanged);
    // The signal is emitted by hand, so no bus traffic is needed: 12 sent and 10 received make a
    // status of 2. The emission happens in the row's own thread, so its slot has already run when
    // the next line reads the cell.
    emit controller->sigServiceReport(kNetPort, 12, 10, 0, 0, 0, 0, 0, 0, 0);
    QCOMPARE(row->data(ControllerData::ColStatus, Qt::DisplayRole).toInt(), 2);
    // Looks only for the transmit cell among the announcements, so further announced cells do not
    // matter here. The exact lists are checked in serviceReportAnnouncesChangedCounters().
    QVERIFY(columns(changed).contains(ControllerData::ColTxTlgsSec));

    // The port closing leaves the row without controller.
    handler->ControllerCloseAll();
    // Either outcome counts as closed: the row has dropped the pointer, or it still holds a
    // controller that is no longer open. The null test has to stand first.
    QTRY_VERIFY_WITH_TIMEOUT(!row->getController() || !row->getController()->isOpened(),
                             kOpenWaitMs);
}

// Three sources of the port kind without a controller: the supplied enumeration makes kSerialPort
// serial, the handler's configuration makes kNetPort a network port, and a name known to neither
// is shown as a network port too. The kNetPort row needs that port to be closed.
void TestControllerData::portRowWithoutController_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("icon16");
    QTest::addColumn<QString>("icon32");

    QTest::newRow("serial-port-in-registry") << kSerialPort << "Serial" << "usbCtrl16.png"
                                             << "usbCtrl32.png";
    QTest::newRow("closed-network-port") << kNetPort << "Network" << "netCtrl16.png"
                                         << "netCtrl32.png";
    QTest::newRow("unknown-port") << "Nowhere" << "Network" << "netCtrl16.png"
                                  << "netCtrl32.png";
}

void TestControllerData::portRowWithoutController()
{
    QFETCH(QString, port);
    QFETCH(QString, kind);
    QFETCH(QString, icon16);
    QFETCH(QString, icon32);

    ControllerData *row = owner->addControllerData(port);
    QCOMPARE(row->getController(), nullptr);
    QCOMPARE(row->data(ControllerData::ColInterface, Qt::DisplayRole).toString(), port);
    QCOMPARE(row->data(ControllerData::ColType, Qt::DisplayRole).toString(), kind);
    QCOMPARE(row->data(ControllerData::ColDescription, Qt::DisplayRole).toString(),
             handler->portGetDescription(port));
    QCOMPARE(imageOf(row->data(ControllerData::ColIF, Qt::DecorationRole)),
             resourceImage(icon16));
    QCOMPARE(imageOf(row->data(ControllerData::ColTypeIcon16, Qt::DecorationRole)),
             resourceImage(icon16));
    // The two type icon columns differ: the 16 pixel one also answers the display role with the
    // port name, while the 32 pixel one has an icon only.
    QCOMPARE(row->data(ControllerData::ColTypeIcon16, Qt::DisplayRole).toString(), port);
    QCOMPARE(imageOf(row->data(ControllerData::ColTypeIcon32, Qt::DecorationRole)),
             resourceImage(icon32));
    QVERIFY(!row->data(ControllerData::ColTypeIcon32, Qt::DisplayRole).isValid());
    // Relies on the ids from ColStatus to ColSynchSec being consecutive. Whole variants are
    // compared because toInt() would turn an invalid cell into 0 as well, and a counter cell has
    // to hold a real 0 before the first report.
    for (int id = ControllerData::ColStatus; id <= ControllerData::ColSynchSec; ++id)
        QCOMPARE(row->data(id, Qt::DisplayRole), QVariant(0));
}

// Each report follows the base report, and only counters that differ from it are expected. The
// cell id is 7 plus the position in the report: the CRC counter at position 5 gives 12, and
// positions 0 and 8 give 7 and 15. All nine values of "every-counter" differ from the base.
void TestControllerData::serviceReportAnnouncesChangedCounters_data()
{
    QTest::addColumn<QList<int>>("report"); // tx, rx, txBytes, rxBytes, timeout, crc, garbage, overrun, sync
    QTest::addColumn<QList<int>>("announced");

    const QList<int> base{12, 10, 300, 250, 1, 0, 0, 0, 0};
    QTest::newRow("equal-report") << base << QList<int>{};
    QList<int> crc = base;
    crc[5] = 1;
    QTest::newRow("crc-only") << crc << QList<int>{12};
    QTest::newRow("every-counter") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}
                                   << QList<int>{7, 8, 9, 10, 11, 12, 13, 14, 15};
    QList<int> sync = base;
    sync[0] = 13;
    sync[8] = 2;
    QTest::newRow("first-and-last") << sync << QList<int>{7, 15};
}

void TestControllerData::serviceReportAnnouncesChangedCounters()
{
    QFETCH(QList<int>, report);
    QFETCH(QList<int>, announced);

    DHDataItem *row = makeRow(PortRow);
    // The slot is called by name through the meta-object, which works on the base class pointer;
    // the argument types have to match its signature exactly. The port name passed differs from
    // the row's own, which shows that the row takes a report without comparing names.
    const auto send = [row](const QList<int> &r) {
        QVERIFY(QMetaObject::invokeMethod(
            row, "onServiceReport", Q_ARG(QString, QStringLiteral("other name")),
            Q_ARG(int, r[0]), Q_ARG(int, r[1]), Q_ARG(int, r[2]), Q_ARG(int, r[3]),
            Q_ARG(int, r[4]), Q_ARG(int, r[5]), Q_ARG(int, r[6]), Q_ARG(int, r[7]),
            Q_ARG(int, r[8])));
    };
    // Brings the row to the base values before the spy exists, so the list below holds only what
    // the second report announces.
    send({12, 10, 300, 250, 1, 0, 0, 0, 0});

    QSignalSpy changed(row, &DHDataItem::sigDataChanged);
    send(report);
    QCOMPARE(columns(changed), announced);
    for (const QList<QVariant> &arguments : qAsConst(changed))
        QCOMPARE(arguments.at(0).value<DHDataItem *>(), row);
    // The report's order is the column order, so position i belongs to the cell ColTxTlgsSec + i.
    // Values are read back for unchanged counters too.
    for (int i = 0; i < report.count(); ++i)
        QCOMPARE(row->data(ControllerData::ColTxTlgsSec + i, Qt::DisplayRole).toInt(), report[i]);
}

// The status is sent minus received and keeps its sign: 0 sent and 3 received give -3, not 0 or 3.
void TestControllerData::statusColumnIsTheDifference_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("received");
    QTest::addColumn<int>("status");

    QTest::newRow("more-sent") << 12 << 10 << 2;
    QTest::newRow("more-received") << 0 << 3 << -3;
    QTest::newRow("balanced") << 7 << 7 << 0;
}

void TestControllerData::statusColumnIsTheDifference()
{
    QFETCH(int, sent);
    QFETCH(int, received);
    QFETCH(int, status);

    DHDataItem *row = makeRow(PortRow);
    QVERIFY(QMetaObject::invokeMethod(row, "onServiceReport", Q_ARG(QString, QString()),
                                      Q_ARG(int, sent), Q_ARG(int, received), Q_ARG(int, 0),
                                      Q_ARG(int, 0), Q_ARG(int, 0), Q_ARG(int, 0),
                                      Q_ARG(int, 0), Q_ARG(int, 0), Q_ARG(int, 0)));
    // Compares the variant itself, so the cell has to hold a value even when the difference is 0,
    // as in the "balanced" row.
    QCOMPARE(row->data(ControllerData::ColStatus, Qt::DisplayRole), QVariant(status));
}

void TestControllerData::portRowImages()
{
    DHDataItem *row = makeRow(PortRow);
    // Columns 0 and 1 carry no data. They answer the decoration role with a 20 by 20 pixel spacer
    // and have no text.
    for (int id : {0, 1}) {
        const QImage spacer = imageOf(row->data(id, Qt::DecorationRole));
        QCOMPARE(spacer.size(), QSize(20, 20));
        QVERIFY(!row->data(id, Qt::DisplayRole).isValid());
    }
    QCOMPARE(imageOf(row->data(ControllerData::ColTxTlgsSec, Qt::DecorationRole)),
             resourceImage("Transmit_16.png"));
    QCOMPARE(imageOf(row->data(ControllerData::ColRxTlgsSec, Qt::DecorationRole)),
             resourceImage("Receive_16.png"));
    QVERIFY(!row->data(ControllerData::ColTxBytesSec, Qt::DecorationRole).isValid());
}

// Roles are given as numbers: 0 is Qt::DisplayRole, 1 Qt::DecorationRole and 3 Qt::ToolTipRole.
// Port column 16 has a valid but empty text, which is not the same as the invalid result expected
// for columns 0, 19 and 100.
void TestControllerData::headerTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("columnId");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    const QList<QPair<int, QString>> portHeaders{
        {2, "Interface"},   {3, "IF"},         {4, "Type"},        {5, "Description"},
        {6, "Status"},      {7, "TxTlgsSec"},  {8, "RxTlgsSec"},   {9, "TxBytesSec"},
        {10, "RxBytesSec"}, {11, "TOErrSec"},  {12, "CRCErrSec"},  {13, "GarbageSec"},
        {14, "OverrunSec"}, {15, "SynchSec"},  {16, ""},           {17, "Type"},
        {18, "Type"}};
    for (const auto &header : portHeaders)
        QTest::addRow("port-%d", header.first)
            << int(PortRow) << header.first << 0 << QVariant(header.second);
    QTest::newRow("port-0") << int(PortRow) << 0 << 0 << QVariant();
    QTest::newRow("port-19") << int(PortRow) << 19 << 0 << QVariant();
    QTest::newRow("port-100") << int(PortRow) << 100 << 0 << QVariant();
    QTest::newRow("port-decoration-role") << int(PortRow) << 2 << 1 << QVariant();

    const QList<QPair<int, QString>> rootHeaders{
        {2, "Name"}, {3, "Type"}, {4, "Description"}, {5, "Type"}, {6, "Type"}};
    for (const auto &header : rootHeaders)
        QTest::addRow("root-%d", header.first)
            << int(RootRow) << header.first << 0 << QVariant(header.second);
    QTest::newRow("root-1") << int(RootRow) << 1 << 0 << QVariant();
    QTest::newRow("root-7") << int(RootRow) << 7 << 0 << QVariant();
    QTest::newRow("root-tool-tip-role") << int(RootRow) << 2 << 3 << QVariant();
}

void TestControllerData::headerTexts()
{
    QFETCH(int, kind);
    QFETCH(int, columnId);
    QFETCH(int, role);
    QFETCH(QVariant, expected);

    // The header functions are static, so no row is built. The kind decides which of the two
    // tables is asked.
    const QVariant header = kind == PortRow ? ControllerData::getHeaderData(columnId, role)
                                            : MainData::getHeaderData(columnId, role);
    // Validity is compared before the text, because toString() gives an empty string for an
    // invalid variant and would hide the difference between port columns 16 and 19.
    QCOMPARE(header.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(header.toString(), expected.toString());
}

// Covers ids just past the tables, far past them and negative, and roles that the cells do not
// answer: 2 is Qt::EditRole, 3 Qt::ToolTipRole and 13 Qt::SizeHintRole. Port column 16 has a
// header but no cell. Column 100 belongs to the extension and stays invalid while none is set.
void TestControllerData::cellsOutsideTheTablesAreInvalid_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("columnId");
    QTest::addColumn<int>("role");

    QTest::newRow("port-16") << int(PortRow) << 16 << 0;
    QTest::newRow("port-16-decoration") << int(PortRow) << 16 << 1;
    QTest::newRow("port-19") << int(PortRow) << 19 << 0;
    QTest::newRow("port-99") << int(PortRow) << 99 << 1;
    QTest::newRow("port-tool-tip") << int(PortRow) << 2 << 3;
    QTest::newRow("port-edit-role") << int(PortRow) << 7 << 2;
    QTest::newRow("port-100-without-extension") << int(PortRow) << 100 << 0;
    QTest::newRow("port-negative") << int(PortRow) << -1 << 0;
    QTest::newRow("root-7") << int(RootRow) << 7 << 0;
    QTest::newRow("root-50") << int(RootRow) << 50 << 1;
    QTest::newRow("root-size-hint") << int(RootRow) << 2 << 13;
    QTest::newRow("root-100-without-extension") << int(RootRow) << 100 << 1;
}

void TestControllerData::cellsOutsideTheTablesAreInvalid()
{
    QFETCH(int, kind);
    QFETCH(int, columnId);
    QFETCH(int, role);
    QVERIFY(!makeRow(kind)->data(columnId, role).isValid());
}

void TestControllerData::rootRowCells()
{
    DHDataItem *row = makeRow(RootRow);
    QCOMPARE(row->data(MainData::ColName, Qt::DisplayRole).toString(), QStringLiteral("MainName"));
    QCOMPARE(row->data(MainData::ColType, Qt::DisplayRole).toString(), QStringLiteral("MainType"));
    QCOMPARE(row->data(MainData::ColDescription, Qt::DisplayRole).toString(),
             QStringLiteral("MainDescStr"));
    QVERIFY(!row->data(MainData::ColName, Qt::DecorationRole).isValid());
    QVERIFY(!row->data(MainData::ColTypeIcon16, Qt::DisplayRole).isValid());
    QCOMPARE(imageOf(row->data(MainData::ColTypeIcon16, Qt::DecorationRole)),
             resourceImage("Cube_16.png"));
    QCOMPARE(imageOf(row->data(MainData::ColTypeIcon32, Qt::DecorationRole)),
             resourceImage("Cube_32.png"));
    QCOMPARE(imageOf(row->data(0, Qt::DecorationRole)).size(), QSize(20, 20));
    // 33 is Qt::ItemIsSelectable (1) plus Qt::ItemIsEnabled (32), so the cell can be selected but
    // not edited.
    QCOMPARE(int(row->flags(MainData::ColName)), 33);
}

// The border lies at 100: that id is answered by the extension, while 99 stays with the row and is
// invalid even with an extension set. Once the extension is removed, column 100 is invalid again.
void TestControllerData::extensionColumnsComeFromThePrimaryExtension()
{
    for (int kind : {int(PortRow), int(RootRow)}) {
        DHDataItem *row = makeRow(kind);
        row->setPriExtension(new CellExtension);
        QCOMPARE(row->data(100, Qt::DisplayRole).toString(), QStringLiteral("ext:100:0"));
        QCOMPARE(row->data(142, Qt::ToolTipRole).toString(), QStringLiteral("ext:142:3"));
        QVERIFY(!row->data(99, Qt::DisplayRole).isValid());
        row->removePriExtension();
        QVERIFY(!row->data(100, Qt::DisplayRole).isValid());
    }
}

// The port row announces its transmit and receive icons first, then the interface cell and the two
// type icons; the root row has only its two type icons. The order is part of the check. The lists
// are in parentheses because QCOMPARE is a macro and would split them at their commas.
void TestControllerData::iconChangeAnnouncesTheIconCells()
{
    for (int kind : {int(PortRow), int(RootRow)}) {
        DHDataItem *row = makeRow(kind);
        QSignalSpy changed(row, &DHDataItem::sigDataChanged);
        QVERIFY(QMetaObject::invokeMethod(row, "onDHDataItemIconChanged"));
        QCOMPARE(columns(changed), kind == PortRow ? (QList<int>{7, 8, 3, 17, 18})
                                                   : (QList<int>{5, 6}));
    }
}

// The rows and the helpers above create pixmaps, which Qt allows only while a GUI application
// object exists, hence the GUI variant of the main function.
FLASH_TEST_GUI_MAIN(TestControllerData)
#include "tst_controllerdata.moc"
