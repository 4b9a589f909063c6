// ctest-label: gui
// The UDP discovery dialog: the reply layout on byte fixtures, the form's
// defaults, answers received over loopback (dropped datagrams, arrival
// order, the shown values, rebinding, a new search) and OK adding the
// network port to the registry or showing the registry's refusal.
#include "flashtest.h"
#include "dialogdevicescan.h"
#include "kshandler.h"
#include "ksnetworkpipe.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QUdpSocket>
#include <QtEndian>

#include <memory>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Plays the answering systems against a live dialog: makeReply builds the datagrams, the fixture's
// peer socket sends them over loopback, and the tests read the result from the dialog's widgets,
// found by object name. Before a datagram can arrive, two things must be in place: the
// machine-wide hold taken once in initTestCase, and the dialog's socket bound by bindToLoopback.
// Arrival is asynchronous, so tests that expect entries wait on the entry count before they look
// at labels or press a button. The parser is also tested without sockets, from a table of byte
// arrays. Every dialog test builds its own ScanFixture, so registry and list start fresh.
constexpr int kReplyWaitMs = 5000;
// How long a copy waits for others on the machine to give the discovery
// port back (each holds it for a few seconds).
constexpr int kDiscoveryPortWaitMs = 240000;
const QString kLoopback = QStringLiteral("127.0.0.1");

// A well-formed 34-byte reply with its check byte.
QByteArray makeReply(const QByteArray &address, quint16 port, quint16 moduleType,
                     const QByteArray &name)
{
    // Starts as 34 zero bytes, so a name shorter than its field is followed by zeros without
    // further work.
    QByteArray data(DialogDeviceScan::kReplyLength, '\0');
    // The byte orders differ within one reply: the magic goes out high byte first, port and module
    // type low byte first. Port 10001 is 0x2711 and is written as 11 27.
    qToBigEndian(DialogDeviceScan::kDiscoveryMagic, data.data());
    data.replace(DialogDeviceScan::kOffsetAddress, address.size(), address);
    qToLittleEndian(port, data.data() + DialogDeviceScan::kOffsetPort);
    qToLittleEndian(moduleType, data.data() + DialogDeviceScan::kOffsetModuleType);
    // The name field has 21 bytes, up to the check byte. The replacement takes as many bytes as it
    // puts in, so the positions behind it do not move.
    data.replace(DialogDeviceScan::kOffsetName, name.size(), name);
    // Cuts the reply to the 33 bytes the check covers. The loop then XORs exactly those, and the
    // append brings the length back to 34.
    data.truncate(DialogDeviceScan::kOffsetCheck);
    char check = 0;
    for (char byte : qAsConst(data))
        check ^= byte;
    data.append(check);
    return data;
}

// Recomputes the check byte after a test changed the reply.
QByteArray withCheck(QByteArray data)
{
    // Takes the reply by value, so the caller's fixture stays as it was. The sum covers bytes 0 to
    // 32 and leaves out the old check byte, which would otherwise feed into its own replacement.
    // The array must already have its full 34 bytes.
    char check = 0;
    for (int i = 0; i < DialogDeviceScan::kOffsetCheck; ++i)
        check ^= data.at(i);
    data[DialogDeviceScan::kOffsetCheck] = check;
    return data;
}

QByteArray ipBytes(int a, int b, int c, int d)
{
    return QByteArray() + char(a) + char(b) + char(c) + char(d);
}

// Module type 0x2A has an empty high byte; the tests expect it to be shown as "0x2A", without
// padding.
const QByteArray kReplyA = makeReply(ipBytes(192, 168, 1, 50), 10001, 0x2A, "Tessary-ZXQ-1");
// The two bytes of 0x1234 differ, so a parser that swapped them would show 0x3412.
const QByteArray kReplyB = makeReply(ipBytes(10, 0, 0, 7), 10002, 0x1234, "Tessary-ZXQ-2");
// Sent as the answer to a second search. Its type 0x0101 shows that the leading zero is dropped:
// the label reads "0x101".
const QByteArray kReplyC = makeReply(ipBytes(172, 16, 0, 9), 4000, 0x0101, "Tessary-ZXQ-3");

// The dialog listens on the fixed discovery port, which every copy of this
// program on the machine shares: a copy holds it for itself while its tests
// run, so that copies side by side do not receive each other's answers. The
// hold is a socket name in the abstract namespace, which the system gives
// back when the process ends, however it ends; a copy that finds it taken
// waits.
class DiscoveryPortHold
{
public:
    // Tries to bind the name every 50 ms until it succeeds or timeoutMs has passed; with a timeout
    // of 0 it makes no attempt and returns false. Success leaves the bound descriptor in m_fd,
    // which is what holds the name. Meant for one call per object, since each attempt stores its
    // descriptor there.
    bool take(int timeoutMs)
    {
        sockaddr_un name = {};
        name.sun_family = AF_UNIX;
        const char kName[] = "flashwright-test-udp-discovery-port";
        // The first byte of sun_path stays zero, which is what puts a Linux socket name in the
        // abstract namespace. The text therefore starts at index 1 and no file is created.
        std::memcpy(name.sun_path + 1, kName, sizeof(kName) - 1);
        // In the abstract namespace the length is part of the name, and trailing zeros would
        // count. It has to cover the family field, the leading zero and the text without its
        // terminator, the same in each copy, or two copies would bind different names.
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + sizeof(kName) - 1);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Failing to get a socket has nothing to do with another copy, so it ends the attempt
            // at once.
            if (m_fd < 0)
                return false;
            if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&name), length) == 0)
                return true;
            // Saved before the close, which may overwrite errno.
            const int error = errno;
            ::close(m_fd);
            // Marks the descriptor as gone, so that the destructor does not close a number that
            // may belong to something else by then.
            m_fd = -1;
            // A taken name is the one error that waiting can cure; others would just repeat until
            // the timeout.
            if (error != EADDRINUSE)
                return false;
            QTest::qSleep(kRetryMs);
        }
        return false;
    }
    ~DiscoveryPortHold()
    {
        // Closing the bound socket frees the name for the next waiting copy. After a failed take
        // m_fd is -1 and there is nothing to close.
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    static constexpr int kRetryMs = 50;
    int m_fd = -1;
};

// The dialog under test with its manager, bound to the loopback address, and
// a peer that plays the network-attached systems.
struct ScanFixture
{
    // The declaration order matters: the dialog is given the handler's address and the name, so
    // both are declared before it. They are then constructed first and destroyed after it.
    KSHandler handler;
    QString name;
    std::unique_ptr<DialogDeviceScan> dialog;
    QUdpSocket peer;

    ScanFixture() : dialog(new DialogDeviceScan(&handler, name))
    {
        // Port 0 lets the system pick a free port for the sender; the fixed discovery port belongs
        // to the dialog's own socket.
        peer.bind(QHostAddress(QHostAddress::LocalHost), 0);
    }

    // Returns null when the dialog has no child of that type and name. Most callers use the
    // pointer directly, so a renamed widget shows up as a crash rather than a failed comparison.
    template <typename T> T *child(const char *objectName)
    {
        return dialog->findChild<T *>(QLatin1String(objectName));
    }
    QComboBox *found() { return child<QComboBox>("cBox_foundDevices"); }
    QString label(const char *objectName) { return child<QLabel>(objectName)->text(); }

    // Selects the loopback address (binding the socket there); a system
    // without it in the address list still binds on loopback only.
    bool bindToLoopback()
    {
        QComboBox *hostIp = child<QComboBox>("cBox_HostIP");
        const int index = hostIp->findText(kLoopback);
        // Setting an index that is already current emits no change signal and so would not bind.
        // That case is left alone, and the check below finds out whether the dialog had bound
        // itself.
        if (index >= 0 && index != hostIp->currentIndex())
            hostIp->setCurrentIndex(index);
        else if (index < 0)
            dialog->updateUdpBind(kLoopback);
        // Success is read from the socket itself: it must be bound, to loopback, and on the fixed
        // port. Another program holding that port therefore makes the calling test fail here
        // instead of timing out later.
        const QUdpSocket *socket = dialog->findChild<QUdpSocket *>();
        return socket && socket->state() == QAbstractSocket::BoundState
               && socket->localAddress() == QHostAddress(QHostAddress::LocalHost)
               && socket->localPort() == DialogDeviceScan::kDiscoveryPort;
    }

    // QVERIFY leaves this helper, not the calling test, which goes on after a failed send with the
    // failure recorded. An empty datagram passes, as 0 bytes written equals its size.
    void send(const QByteArray &datagram)
    {
        QVERIFY(peer.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost),
                                   DialogDeviceScan::kDiscoveryPort)
                == datagram.size());
    }

    QStringList foundNames()
    {
        QStringList names;
        for (int i = 0; i < found()->count(); ++i)
            names << found()->itemText(i);
        return names;
    }
};

} // namespace

// Qt Test runs the slots in the order of their declaration, and a slot ending in _data fills the
// table for the test of the same name, which then runs once per row.
class TestDeviceScan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void replyLayout_data();
    void replyLayout();
    void formStartsWithDefaults();
    void answersAreListedInArrivalOrderAndShown();
    void rebindKeepsListAndReceivesAgain();
    void newSearchEmptiesListButKeepsLabels();
    void okAddsNetworkPort_data();
    void okAddsNetworkPort();
    void refusedOkShowsRegistryText_data();
    void refusedOkShowsRegistryText();
    void cancelAddsNoPort();

private:
    // A member rather than a local in initTestCase, so the hold lasts as long as the test object
    // and covers every test.
    DiscoveryPortHold discoveryPort;
};

void TestDeviceScan::initTestCase()
{
    // When this fails, Qt Test skips the remaining tests, so none of them runs without the hold.
    QVERIFY2(discoveryPort.take(kDiscoveryPortWaitMs),
             "another copy of this test held the discovery port for too long");
}

// Each rejected row breaks one property of a reply. The empty strings and zeros in those rows just
// fill the columns; replyLayout returns before it reads them.
void TestDeviceScan::replyLayout_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("moduleType");

    const QByteArray valid = kReplyA;
    QTest::newRow("valid-reply") << valid << true << "Tessary-ZXQ-1" << "192.168.1.50" << 10001
                                 << 0x2A;
    // The four request bytes start with the right magic, so what gives them away is the length.
    QTest::newRow("own-request") << DialogDeviceScan::discoveryRequest() << false << "" << "" << 0
                                 << 0;
    QTest::newRow("empty") << QByteArray() << false << "" << "" << 0 << 0;
    QTest::newRow("one-byte-short") << valid.left(33) << false << "" << "" << 0 << 0;
    QTest::newRow("one-byte-long") << valid + '\0' << false << "" << "" << 0 << 0;

    QByteArray wrongMagic = valid;
    // One bit off in the first byte. The check byte is recomputed so that the magic alone can
    // cause the rejection.
    wrongMagic[0] = char(0xB8);
    QTest::newRow("wrong-magic") << withCheck(wrongMagic) << false << "" << "" << 0 << 0;
    QByteArray swappedMagic = valid;
    // The same four bytes in reverse. XOR does not depend on order, so the check byte comes out
    // unchanged and would not catch this.
    swappedMagic.replace(0, 4, QByteArray::fromHex("C1E027B9"));
    QTest::newRow("magic-little-endian") << withCheck(swappedMagic) << false << "" << "" << 0 << 0;

    QByteArray wrongCheck = valid;
    wrongCheck[DialogDeviceScan::kOffsetCheck] = char(wrongCheck.at(33) ^ 0x01);
    QTest::newRow("wrong-check-byte") << wrongCheck << false << "" << "" << 0 << 0;

    // The letters A to U fill all 21 bytes, so no zero ends the name and the parser must stop
    // before the check byte.
    QTest::newRow("name-21-bytes-without-zero")
        << makeReply(ipBytes(1, 2, 3, 4), 1, 1, "ABCDEFGHIJKLMNOPQRSTU") << true
        << "ABCDEFGHIJKLMNOPQRSTU" << "1.2.3.4" << 1 << 1;
    // The explicit length 5 keeps the zero and the letters behind it; without it the array would
    // end after "AB".
    QTest::newRow("name-ends-at-first-zero")
        << makeReply(ipBytes(1, 2, 3, 4), 1, 1, QByteArray("AB\0CD", 5)) << true << "AB"
        << "1.2.3.4" << 1 << 1;
    QTest::newRow("name-utf8") << makeReply(ipBytes(1, 2, 3, 4), 1, 1, "Z\xC3\xBCrich") << true
                               << QString::fromUtf8("Z\xC3\xBCrich") << "1.2.3.4" << 1 << 1;
    // Zero address, port and type are accepted: the parser judges the layout, not whether the
    // values can be used.
    QTest::newRow("empty-name") << makeReply(ipBytes(0, 0, 0, 0), 0, 0, QByteArray()) << true << ""
                                << "0.0.0.0" << 0 << 0;

    QByteArray raw = valid;
    // Address, port and type lie next to each other: FF FF FF 00, then 11 27 for 10001 (0x11 +
    // 0x27 * 256), then 2A 00.
    raw.replace(DialogDeviceScan::kOffsetAddress, 8, QByteArray::fromHex("FFFFFF001127" "2A00"));
    QTest::newRow("port-and-type-little-endian") << withCheck(raw) << true << "Tessary-ZXQ-1"
                                                 << "255.255.255.0" << 10001 << 0x2A;
    // Replaces port and type and keeps the address from the row above. FF FF is the largest port,
    // 65535, and would turn negative if read as a signed 16-bit value.
    raw.replace(DialogDeviceScan::kOffsetPort, 4, QByteArray::fromHex("FFFF3412"));
    QTest::newRow("high-port-and-type") << withCheck(raw) << true << "Tessary-ZXQ-1"
                                        << "255.255.255.0" << 65535 << 0x1234;
}

void TestDeviceScan::replyLayout()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, ok);

    tDiscoveredSystem system;
    // A marker: a rejected datagram must leave the caller's structure as it was, so the marker has
    // to survive.
    system.name = QStringLiteral("untouched");
    QCOMPARE(DialogDeviceScan::parseReply(datagram, &system), ok);
    if (!ok) {
        QCOMPARE(system.name, QStringLiteral("untouched"));
        return;
    }
    QTEST(system.name, "name");
    QTEST(system.address, "address");
    QTEST(int(system.port), "port");
    QTEST(int(system.moduleType), "moduleType");
}

void TestDeviceScan::formStartsWithDefaults()
{
    // Fixes the bytes on the wire, high byte first, without going through the constant that
    // makeReply uses.
    QCOMPARE(DialogDeviceScan::discoveryRequest(), QByteArray::fromHex("B927E0C1"));

    ScanFixture f;
    DialogDeviceScan &d = *f.dialog;
    QCOMPARE(d.windowTitle(), QStringLiteral("UDP device discovery"));
    QVERIFY(!d.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    QCOMPARE(f.child<QPushButton>("pB_scan")->text(), QStringLiteral("Search Devices"));
    QCOMPARE(f.child<QLabel>("lblSupport")->text(),
             QStringLiteral("Please note! Currently only supported by following systems:\n"
                            "Tessary-ZXQ"));
    QVERIFY(f.child<QLabel>("lblSupport")->wordWrap());
    for (const char *name : {"label_IP", "label_Port", "label_ModuleType"})
        QVERIFY2(f.label(name).isEmpty(), name);
    for (const char *name : {"line", "line_2", "buttonBox"})
        QVERIFY2(f.child<QWidget>(name), name);

    QComboBox *hostIp = f.child<QComboBox>("cBox_HostIP");
    QStringList hostItems;
    for (int i = 0; i < hostIp->count(); ++i)
        hostItems << hostIp->itemText(i);
    QCOMPARE(hostItems, KSNetworkPipe::localAddressList());

    QSpinBox *hostPort = f.child<QSpinBox>("sBox_HostPort");
    QCOMPARE(hostPort->value(), 10001);
    QCOMPARE(hostPort->minimum(), 1);
    QCOMPARE(hostPort->maximum(), 65535);
    QComboBox *protocol = f.child<QComboBox>("cBox_Protocol");
    QCOMPARE(protocol->count(), 2);
    QCOMPARE(protocol->itemText(0), QStringLiteral("TCP"));
    QCOMPARE(protocol->itemText(1), QStringLiteral("UDP"));
    QCOMPARE(protocol->currentText(), QStringLiteral("TCP"));
    QSpinBox *timeout = f.child<QSpinBox>("sBox_Timeout");
    QCOMPARE(timeout->value(), 250);
    QCOMPARE(timeout->minimum(), 100);
    QCOMPARE(timeout->maximum(), 1000);

    // The dialog is not shown in this test, so isVisible would be false for every child. isHidden
    // tells whether the widget was hidden explicitly.
    QVERIFY(f.child<QLabel>("ErrorIcon")->isHidden());
    QVERIFY(f.child<QLabel>("ErrorString")->isHidden());
    // The icon is loaded from the start, although it appears only with an error.
    QVERIFY(!f.child<QLabel>("ErrorIcon")->pixmap(Qt::ReturnByValue).isNull());
}

void TestDeviceScan::answersAreListedInArrivalOrderAndShown()
{
    ScanFixture f;
    QVERIFY(f.bindToLoopback());

    QByteArray brokenCheck = kReplyC;
    brokenCheck[DialogDeviceScan::kOffsetCheck] = char(brokenCheck.at(33) ^ 0x55);
    f.send(DialogDeviceScan::discoveryRequest()); // our own request coming back
    f.send(brokenCheck);
    f.send(kReplyA);
    // 34 times B9 has a correct check byte: XOR over 33 equal bytes gives that byte again. It is
    // therefore the magic that must reject it.
    f.send(QByteArray(DialogDeviceScan::kReplyLength, char(0xB9))); // garbage of the right size
    f.send(QByteArray());
    f.send(kReplyB);
    f.send(kReplyA); // answers are not merged

    // Seven datagrams are sent and three count. The last one is valid, so reaching three also
    // means that the rejected ones before it have been read.
    QTRY_COMPARE_WITH_TIMEOUT(f.found()->count(), 3, kReplyWaitMs);
    QCOMPARE(f.foundNames(),
             QStringList({"Tessary-ZXQ-1", "Tessary-ZXQ-2", "Tessary-ZXQ-1"}));
    QCOMPARE(f.dialog->discoveredSystems().size(), 3);

    // The first answer became the current entry.
    QCOMPARE(f.found()->currentIndex(), 0);
    QCOMPARE(f.label("label_IP"), QStringLiteral("192.168.1.50"));
    QCOMPARE(f.label("label_Port"), QStringLiteral("10001"));
    QCOMPARE(f.label("label_ModuleType"), QStringLiteral("0x2A"));

    f.found()->setCurrentIndex(1);
    QCOMPARE(f.label("label_IP"), QStringLiteral("10.0.0.7"));
    QCOMPARE(f.label("label_Port"), QStringLiteral("10002"));
    QCOMPARE(f.label("label_ModuleType"), QStringLiteral("0x1234"));
}

void TestDeviceScan::rebindKeepsListAndReceivesAgain()
{
    ScanFixture f;
    QVERIFY(f.bindToLoopback());
    f.send(kReplyA);
    QTRY_COMPARE_WITH_TIMEOUT(f.found()->count(), 1, kReplyWaitMs);

    // Binds the same address a second time; entries and labels must outlive the change of binding.
    f.dialog->updateUdpBind(kLoopback);
    QCOMPARE(f.found()->count(), 1);
    QCOMPARE(f.label("label_IP"), QStringLiteral("192.168.1.50"));

    // A bound state alone would not show that the dialog still reads from the socket, so a further
    // answer has to arrive.
    f.send(kReplyB);
    QTRY_COMPARE_WITH_TIMEOUT(f.found()->count(), 2, kReplyWaitMs);
    QCOMPARE(f.foundNames(), QStringList({"Tessary-ZXQ-1", "Tessary-ZXQ-2"}));

    // A text that is no address leaves the socket unbound, without a report.
    f.dialog->updateUdpBind(QStringLiteral("not-an-address"));
    QCOMPARE(f.dialog->findChild<QUdpSocket *>()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(f.found()->count(), 2);
    f.child<QPushButton>("pB_scan")->click(); // nothing is sent from an unbound socket
    QCOMPARE(f.dialog->findChild<QUdpSocket *>()->state(), QAbstractSocket::UnconnectedState);
}

void TestDeviceScan::newSearchEmptiesListButKeepsLabels()
{
    ScanFixture f;
    QVERIFY(f.bindToLoopback());
    f.send(kReplyA);
    f.send(kReplyB);
    QTRY_COMPARE_WITH_TIMEOUT(f.found()->count(), 2, kReplyWaitMs);

    f.child<QPushButton>("pB_scan")->click();
    // The list is emptied during the click itself, so no wait is needed.
    QCOMPARE(f.found()->count(), 0);
    QVERIFY(f.dialog->discoveredSystems().isEmpty());
    // Emptying the list leaves no current entry, and the labels keep the last system until a new
    // answer becomes current.
    QCOMPARE(f.label("label_IP"), QStringLiteral("192.168.1.50"));
    QCOMPARE(f.label("label_Port"), QStringLiteral("10001"));
    QCOMPARE(f.label("label_ModuleType"), QStringLiteral("0x2A"));

    f.send(kReplyC);
    QTRY_COMPARE_WITH_TIMEOUT(f.found()->count(), 1, kReplyWaitMs);
    QCOMPARE(f.found()->currentText(), QStringLiteral("Tessary-ZXQ-3"));
    QCOMPARE(f.label("label_IP"), QStringLiteral("172.16.0.9"));
    QCOMPARE(f.label("label_Port"), QStringLiteral("4000"));
    QCOMPARE(f.label("label_ModuleType"), QStringLiteral("0x101"));
}

void TestDeviceScan::okAddsNetworkPort_data()
{
    QTest::addColumn<QString>("protocolText");
    QTest::addColumn<int>("protocol");
    QTest::newRow("tcp") << "TCP" << int(KSPipeListHandler::ProtocolTcp);
    QTest::newRow("udp") << "UDP" << int(KSPipeListHandler::ProtocolUdp);
}

void TestDeviceScan::okAddsNetworkPort()
{
    QFETCH(QString, protocolText);
    QFETCH(int, protocol);

    ScanFixture f;
    QVERIFY(f.bindToLoopback());
    f.dialog->show();
    f.send(kReplyA);
    f.send(kReplyB);
    QTRY_COMPARE_WITH_TIMEOUT(f.found()->count(), 2, kReplyWaitMs);
    // Picks the second system, so that code taking the first entry instead of the current one
    // would fail the checks on name, address and port.
    f.found()->setCurrentIndex(1);
    // The port and timeout set here differ from the defaults 10001 and 250, so the registry must
    // have received what the form shows.
    f.child<QSpinBox>("sBox_HostPort")->setValue(10005);
    f.child<QComboBox>("cBox_Protocol")->setCurrentText(protocolText);
    f.child<QSpinBox>("sBox_Timeout")->setValue(300);
    // Read from the form instead of assumed to be loopback, because bindToLoopback can bind
    // without changing this box when the address is not in its list.
    const QString hostAddress = f.child<QComboBox>("cBox_HostIP")->currentText();

    f.child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok)->click();

    QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.name, QStringLiteral("Tessary-ZXQ-2"));
    QVERIFY(f.child<QLabel>("ErrorString")->isHidden());

    const tPipeDetails port = f.handler.portGet(QStringLiteral("Tessary-ZXQ-2"));
    QVERIFY(port.isValid());
    QVERIFY(!port.isSerial());
    // The host side comes from the form, the client side from the reply of the chosen system.
    QCOMPARE(port.getHostAddress(), hostAddress);
    QCOMPARE(port.getHostPort(), 10005);
    QCOMPARE(port.getClientAddress(), QStringLiteral("10.0.0.7"));
    QCOMPARE(port.getClientPort(), 10002);
    QCOMPARE(port.getProtocol(), protocol);
    QCOMPARE(port.getTimeout(), 300);
    QVERIFY(f.handler.portGetAll(false).contains(QStringLiteral("Tessary-ZXQ-2")));
    QVERIFY(!f.handler.portGet(QStringLiteral("Tessary-ZXQ-1")).isValid());
}

void TestDeviceScan::refusedOkShowsRegistryText_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");
    const QString invalidName =
        QStringLiteral("Port name can't be empty, start with 'COMx' or contain neither '\\' or '/'");
    // An empty reply means that none is sent. OK is then pressed on an empty list, and the
    // registry refuses the empty port name.
    QTest::newRow("empty-list") << QByteArray() << invalidName;
    QTest::newRow("slash-in-name") << makeReply(ipBytes(10, 0, 0, 1), 10001, 0x2A, "lab/ZXQ")
                                   << invalidName;
}

void TestDeviceScan::refusedOkShowsRegistryText()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);

    ScanFixture f;
    QVERIFY(f.bindToLoopback());
    f.dialog->show();
    // A search first, so that OK is tested after a scan that found nothing as well as after one
    // with an answer.
    f.child<QPushButton>("pB_scan")->click();
    if (!reply.isEmpty()) {
        f.send(reply);
        QTRY_COMPARE_WITH_TIMEOUT(f.found()->count(), 1, kReplyWaitMs);
    }
    // Taken before OK, so the later comparison shows that a refusal neither adds nor removes a
    // port.
    const QStringList portsBefore = f.handler.portGetAll(true);

    f.child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok)->click();

    QVERIFY(f.dialog->isVisible());
    QVERIFY(!f.child<QLabel>("ErrorIcon")->isHidden());
    QVERIFY(!f.child<QLabel>("ErrorString")->isHidden());
    QCOMPARE(f.child<QLabel>("ErrorString")->text(), message);
    QVERIFY(f.name.isEmpty());
    QCOMPARE(f.handler.portGetAll(true), portsBefore);
}

void TestDeviceScan::cancelAddsNoPort()
{
    ScanFixture f;
    QVERIFY(f.bindToLoopback());
    f.dialog->show();
    f.send(kReplyA);
    QTRY_COMPARE_WITH_TIMEOUT(f.found()->count(), 1, kReplyWaitMs);

    f.child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel)->click();

    // Rejected is also the result a dialog starts with, so the visibility check below is what
    // shows that Cancel closed it.
    QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
    QVERIFY(!f.dialog->isVisible());
    QVERIFY(f.name.isEmpty());
    QVERIFY(!f.handler.portGet(QStringLiteral("Tessary-ZXQ-1")).isValid());
}

FLASH_TEST_GUI_MAIN(TestDeviceScan)
#include "tst_devicescan.moc"
