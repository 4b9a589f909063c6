// ctest-label: unit
// Serial lines the system does not list, announced in
// Communication/Settings/ExtraSerialPorts: which pairs join the serial ports
// (name, path, record), the exact warning of every pair that is skipped, one
// warning per fault through the bus manager, and a system port taking its
// name back.
#include "flashtest.h"
#include "kshandler.h"
#include "kspipelisthandler.h"
#include "serialportenumerator.h"

#include <QSettings>
#include <QSignalSpy>
#include <QThread>

namespace {

const char kOrg[] = "Veltrano";
const QString kWarningStart = QStringLiteral("Communication/Settings/ExtraSerialPorts: ");

QString settingsFilePath()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QLatin1String(kOrg),
                     QLatin1String(kOrg))
        .fileName();
}

// The settings file with value as the ExtraSerialPorts line, written as a
// user would, and any further INI text.
void writeSettings(const QString &value, const QByteArray &more = QByteArray())
{
    const QString path = settingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Communication]\n" + more + "Settings\\ExtraSerialPorts=" + value.toUtf8() + "\n");
}

QString malformed(const QString &pair)
{
    return kWarningStart
           + QStringLiteral("'%1' skipped - not ttyNAME=/dev/path (a name beginning with 'tty' "
                            "without '/', and the device's full path)")
                 .arg(pair);
}

QString taken(const QString &pair, const QString &name)
{
    return kWarningStart
           + QStringLiteral("'%1' skipped - the name %2 is already taken by another port").arg(pair, name);
}

QString noDevice(const QString &pair, const QString &path, const QString &reason)
{
    return kWarningStart + QStringLiteral("'%1' skipped - %2: %3").arg(pair, path, reason);
}

QStringList serialPorts(KSPipeListHandler &registry)
{
    QStringList names;
    const QStringList all = registry.portGetAll(false);
    for (const QString &name : all)
        if (registry.portGet(name).isSerial())
            names << name;
    return names;
}

} // namespace

class TestExtraSerialPorts : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString regularFile;
    QString missing;

    // "{null}", "{file}", "{gone}" and "{dir}" in a table text: a character
    // device, a plain file, a path that does not exist and this test's folder.
    QString expand(QString text) const
    {
        return text.replace(QLatin1String("{null}"), QLatin1String("/dev/null"))
            .replace(QLatin1String("{file}"), regularFile)
            .replace(QLatin1String("{gone}"), missing)
            .replace(QLatin1String("{dir}"), dir.path());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        regularFile = dir.filePath(QStringLiteral("plain.txt"));
        QFile file(regularFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        missing = dir.filePath(QStringLiteral("no-such-device"));
    }

    void init()
    {
        QFile::remove(settingsFilePath());
        SerialPortEnumerator::setSuppliedPorts({tSerialPortEntry{QStringLiteral("ttyUSB0"), {}, false, 0, false, 0}});
    }

    void cleanup() { SerialPortEnumerator::clearSuppliedPorts(); }

    void announcedLinesJoinTheSerialPorts_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("moreIni");
        QTest::addColumn<QStringList>("serial"); // serial ports listed, in map order
        QTest::addColumn<QStringList>("warnings");

        QTest::newRow("one-line") << "ttySIM={null}" << QByteArray()
                                  << QStringList{"ttySIM", "ttyUSB0"} << QStringList();
        QTest::newRow("blanks-and-empty-items")
            << " ttyA = {null} ,, ttyB={null}," << QByteArray()
            << QStringList{"ttyA", "ttyB", "ttyUSB0"} << QStringList();
        QTest::newRow("quoted-as-one-text") << "\"ttyA={null},ttyB={null}\"" << QByteArray()
                                            << QStringList{"ttyA", "ttyB", "ttyUSB0"} << QStringList();
        QTest::newRow("malformed-pairs")
            << "ttyA,={null},COM1={null},tty={null},tty/x={null},ttyR=dev/null,TTYU={null},ttyOk={null}"
            << QByteArray() << QStringList{"ttyOk", "ttyUSB0"}
            << QStringList{malformed("ttyA"), malformed("=/dev/null"), malformed("COM1=/dev/null"),
                           malformed("tty=/dev/null"), malformed("tty/x=/dev/null"),
                           malformed("ttyR=dev/null"), malformed("TTYU=/dev/null")};
        // A listed system port, another letter case of it, a name given
        // twice and a network port read from the file keep their names.
        QTest::newRow("names-taken")
            << "ttyUSB0={null},ttyusb0={null},ttyA={null},ttyA={file},ttyNet={null}"
            << QByteArray("Ports\\ttyNet\\ClientAddress=10.0.0.2\n")
            << QStringList{"ttyA", "ttyUSB0"}
            << QStringList{taken("ttyUSB0=/dev/null", "ttyUSB0"), taken("ttyusb0=/dev/null", "ttyusb0"),
                           taken("ttyA={file}", "ttyA"), taken("ttyNet=/dev/null", "ttyNet")};
        QTest::newRow("missing-or-no-device")
            << "ttyGone={gone},ttyFile={file},ttyDir=/tmp" << QByteArray() << QStringList{"ttyUSB0"}
            << QStringList{noDevice("ttyGone={gone}", "{gone}", "No such file or directory"),
                           noDevice("ttyFile={file}", "{file}", "not a character device"),
                           noDevice("ttyDir=/tmp", "/tmp", "not a character device")};
    }

    void announcedLinesJoinTheSerialPorts()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, moreIni);
        QFETCH(QStringList, serial);
        QFETCH(QStringList, warnings);
        writeSettings(expand(value), moreIni);

        KSPipeListHandler registry;
        QSignalSpy spy(&registry, &KSPipeListHandler::sigWriteLogMessage);
        registry.loadSettings();
        QCOMPARE(serialPorts(registry), serial);
        for (QString &warning : warnings)
            warning = expand(warning);
        QTRY_COMPARE(spy.count(), warnings.size());
        QStringList written;
        for (const QList<QVariant> &arguments : qAsConst(spy))
            written << arguments.at(0).toString();
        QCOMPARE(written, warnings);

        // An announced line is a serial record opened at its path; the
        // system's port keeps being opened by its name.
        for (const QString &name : qAsConst(serial)) {
            const tPipeDetails record = registry.portGet(name);
            QVERIFY(record.isValid());
            QCOMPARE(record.getTimeout(), int(registry.getSerialportTimeout()));
            if (name == QLatin1String("ttyUSB0")) {
                QCOMPARE(record.getDevicePath(), QString());
            } else {
                QCOMPARE(record.getDevicePath(), QStringLiteral("/dev/null"));
                QCOMPARE(record.getDescription(), name + QStringLiteral("-/dev/null"));
            }
        }
        // Saving leaves the user's key as written.
        registry.saveSettings();
        QSettings file(settingsFilePath(), QSettings::IniFormat);
        QVERIFY(file.contains(QStringLiteral("Communication/Settings/ExtraSerialPorts")));
    }

    // A fault is written to the log once while it lasts, through the bus
    // manager and in the main thread even when a worker thread's lookup found
    // it; when it is mended the line is listed, when it comes back so does
    // its warning.
    void warningIsWrittenOncePerFault()
    {
        const QString link = dir.filePath(QStringLiteral("ttyLater"));
        QFile::remove(link);
        writeSettings(QStringLiteral("ttyLater=") + link);
        KSHandler handler;
        QStringList lines;
        QList<QThread *> threads;
        connect(&handler, &KSHandler::sigWriteLogMessage, this, [&](const QString &line) {
            lines << line;
            threads << QThread::currentThread();
        });
        QThread *worker = QThread::create([&handler] { handler.portGet(QStringLiteral("ttyLater")); });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        handler.portGetAll(false);
        const QString warning = noDevice(QStringLiteral("ttyLater=") + link, link,
                                         QStringLiteral("No such file or directory"));
        QTRY_COMPARE(lines, QStringList{warning});
        QCOMPARE(threads, QList<QThread *>{QThread::currentThread()});

        QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
        QVERIFY(handler.portGetAll(false).contains(QStringLiteral("ttyLater")));
        QCOMPARE(handler.portGet(QStringLiteral("ttyLater")).getDevicePath(), link);

        QVERIFY(QFile::remove(link));
        QVERIFY(!handler.portGetAll(false).contains(QStringLiteral("ttyLater")));
        QTRY_COMPARE(lines, (QStringList{warning, warning}));
        QCoreApplication::processEvents();
        QCOMPARE(lines.size(), 2);
    }

    // A serial port is found by its device: a system port's /dev/<name>, an
    // announced line's path, or a symbolic link to either; a path of no
    // serial port (a skipped pair's included) finds nothing.
    void serialPortIsFoundByItsDevice_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("port");
        QTest::newRow("system-port") << "/dev/ttyUSB0" << "ttyUSB0";
        QTest::newRow("system-port-uncleaned") << "/dev//ttyUSB0" << "ttyUSB0";
        QTest::newRow("announced-line") << "/dev/null" << "ttySIM";
        QTest::newRow("link-to-announced-line") << "{dir}/serial-by-id" << "ttySIM";
        QTest::newRow("skipped-pair") << "{gone}" << "";
        QTest::newRow("no-such-device") << "/dev/ttyUSB9" << "";
        QTest::newRow("other-device") << "/dev/zero" << "";
    }

    void serialPortIsFoundByItsDevice()
    {
        QFETCH(QString, path);
        QFETCH(QString, port);
        const QString link = dir.filePath(QStringLiteral("serial-by-id"));
        if (!QFileInfo(link).isSymLink())
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
        writeSettings(QStringLiteral("ttySIM=/dev/null,ttyGone=") + missing,
                      QByteArray("Ports\\Net1\\ClientAddress=10.0.0.2\n"));
        KSHandler handler;
        QCOMPARE(handler.portFindSerialDevice(expand(path)), port);
    }

    // A system port that appears under an announced line's name takes the
    // name back: its record is the system's, and the pair is skipped.
    void systemPortTakesTheNameBack()
    {
        SerialPortEnumerator::setSuppliedPorts({});
        writeSettings(QStringLiteral("ttyACM0=/dev/null"));
        KSPipeListHandler registry;
        QSignalSpy spy(&registry, &KSPipeListHandler::sigWriteLogMessage);
        registry.loadSettings();
        QCOMPARE(registry.portGet(QStringLiteral("ttyACM0")).getDevicePath(), QStringLiteral("/dev/null"));

        SerialPortEnumerator::setSuppliedPorts({tSerialPortEntry{QStringLiteral("ttyACM0"), QStringLiteral("Maker"), false, 0, false, 0}});
        const tPipeDetails record = registry.portGet(QStringLiteral("ttyACM0"));
        QCOMPARE(record.getDevicePath(), QString());
        QCOMPARE(record.getDescription(), QStringLiteral("ttyACM0-Maker"));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), taken(QStringLiteral("ttyACM0=/dev/null"), QStringLiteral("ttyACM0")));
    }
};

FLASH_TEST_MAIN(TestExtraSerialPorts)
#include "tst_extraserialports.moc"
