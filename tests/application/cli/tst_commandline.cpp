// ctest-label: unit
// The command-line parser: argument vectors of the current syntax and of both
// older syntaxes mapped to their settings, result codes and error lines; the
// exact help, usage, exit-code and banner texts; the order of the message
// lines per outcome; network ports created from the command line.

#include "flashtest.h"

#include "buildinfo.h"
#include "builtinfirmware.h"
#include "commandlineparser.h"
#include "exitcodes.h"
#include "firmwarehandler.h"
#include "fwgen.h"
#include "kshandler.h"
#include "serialportenumerator.h"
#include "uploadhandler.h"

#include <QFileInfo>
#include <QSettings>
#include <memory>

namespace {

// Feeds argument vectors to the parser and compares what it reports with fixed expectations:
// result code, detected syntax, flags, forced module values and message lines. Most checks go
// through a fresh ParserRig, which builds the handlers the parser depends on and keeps the
// messages of its latest parse. The big table of rows covers single vectors and looks at the last
// message line; the later tests pin down complete texts and the order in which blocks of lines
// follow each other. The serial ports are supplied by initTestCase, so the results do not depend
// on the hardware of the machine.
const QString kBundled = QStringLiteral(":/hex/CompleteHexFile");
// A saved network port the tests may name (never opened here).
const QString kSavedPort = QStringLiteral("Mybox");

// The parser with the objects it stands on, as main builds them.
struct ParserRig
{
    // Members are built in the order of their declaration, not of this list. uploadHandler takes
    // pointers to handler and firmwareHandler, and parser takes pointers to handler and
    // uploadHandler, so the declarations below must keep that order.
    ParserRig()
        : uploadHandler(&handler, &firmwareHandler)
        , parser(&handler, &uploadHandler, kBundled)
    {
        // The port has to exist before the first parse, since "-p Mybox" is looked up by name. The
        // arguments are computer address and port, system address and port, then protocol 0, which
        // is TCP.
        handler.portSetNetwork(kSavedPort, QStringLiteral("127.0.0.1"), 10001,
                               QStringLiteral("127.0.0.1"), 10002, 0, 100, false);
    }

    // Puts a program name in front of the arguments, as in a real argument vector. A test can call
    // this repeatedly on one rig: the messages are cleared first, so a comparison afterwards sees
    // the lines of the latest call and not those of earlier ones.
    int parse(const QStringList &args)
    {
        messages.clear();
        return parser.parse(QStringList{QStringLiteral("Flashwright")} + args, &messages, &syntax);
    }

    KSHandler handler;
    FirmwareHandler firmwareHandler;
    UploadHandler uploadHandler;
    CommandLineParser parser;
    QStringList messages;
    // Starts at a value no test expects, so a parse that failed to report its syntax would show up
    // in the comparison.
    int syntax = -1;
};

// The split keeps empty parts, so a text ending in a newline yields one empty last element: "a\n"
// becomes "a" and "". The expected line counts of the banner and the summary rely on this.
QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'));
}

// Flag letters of a parse: a auto, c console, q quiet, i slash syntax,
// l values written together, s listing, b full range.
QString flagsOf(const CommandLineParser &p)
{
    // The letters are added in a fixed order, whatever the order of the arguments. That is why
    // {"-c", "-a", "-q", "-b"} is expected as "acqb" and not as "caqb".
    QString flags;
    if (p.autoMode())
        flags += QLatin1Char('a');
    if (p.consoleMode())
        flags += QLatin1Char('c');
    if (p.quietMode())
        flags += QLatin1Char('q');
    if (p.inhouseSyntax())
        flags += QLatin1Char('i');
    if (p.legacySyntax())
        flags += QLatin1Char('l');
    if (p.showFirmwares())
        flags += QLatin1Char('s');
    if (p.fullRangeScan())
        flags += QLatin1Char('b');
    return flags;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private:
    // Holds the empty file, the link and the package written by the tests. It belongs to the test
    // object, so the paths stay valid across the slots and the folder goes away with the object.
    QTemporaryDir dataDir;
    QString emptyFile;
    QString typeText30;
    // A symbolic link to the device of the announced serial line ttyNULL,
    // as /dev/serial/by-id/... leads to a USB adapter's device.
    QString serialLink;

private slots:
    void initTestCase()
    {
        BuildInfo::applyToApplication();
        initBuiltinFirmware();
        QVERIFY(dataDir.isValid());
        emptyFile = dataDir.filePath(QStringLiteral("empty.hex"));
        // Opening for writing creates the file, and closing it without a write leaves zero bytes.
        // The tests need a file that exists but holds nothing, which is a different failure from a
        // missing one.
        QFile file(emptyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        typeText30 = UploadHandler::moduleTypeText(0x30);

        // Serial ports: ttyUSB0 as the system lists it, ttyNULL announced.
        SerialPortEnumerator::setSuppliedPorts(
            {tSerialPortEntry{QStringLiteral("ttyUSB0"), {}, false, 0, false, 0}});
        // Organisation and application are given explicitly, so the entry lands in the named ini
        // file. The extra line has the form name=device and makes /dev/null known as ttyNULL.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Veltrano"),
                           QStringLiteral("Veltrano"));
        settings.setValue(QStringLiteral("Communication/Settings/ExtraSerialPorts"),
                          QStringLiteral("ttyNULL=/dev/null"));
        // Writes the entry out at once, so that other QSettings objects can read it from the file.
        // The status is checked afterwards because write errors surface during the sync.
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
        serialLink = dataDir.filePath(QStringLiteral("usb-Kesta_Bus_Adapter-if00"));
        // The link's own name says nothing about ttyNULL. A match is possible only by following
        // the link to /dev/null and comparing that with the announced device.
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), serialLink));
    }

    void cleanupTestCase() { SerialPortEnumerator::clearSuppliedPorts(); }

    // ---- Settings, results and the last error line per argument vector ----

    void parsesArguments_data()
    {
        // The column order must match the order in which row and err stream their values below.
        // QFETCH finds a column by its name and needs the same type as given here.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("syntax");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("deviceId");
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<int>("programType");
        QTest::addColumn<QString>("version");
        // The last message line, checked for the error results.
        QTest::addColumn<QString>("lastLine");

        const int cur = CommandLineParser::SyntaxCurrent;
        const int leg = CommandLineParser::SyntaxLegacy;
        const int inh = CommandLineParser::SyntaxInhouse;
        // For vectors that parse successfully. The defaults describe a plain run with no port, no
        // forced module and no version, so a row names just the values that differ. lastLine stays
        // empty, as it is not compared for these results.
        auto row = [](const char *name, const QStringList &args, int result, int syntax,
                      const char *flags, const QString &port = QString(), int id = 0, int type = 0,
                      int programType = 0, const QString &version = QString(),
                      const QString &lastLine = QString()) {
            QTest::newRow(name) << args << result << syntax << QString::fromLatin1(flags) << port
                                << id << type << programType << version << lastLine;
        };
        // For error results, and also for help. The port and module columns are filled with blanks
        // because parsesArguments returns before it looks at them.
        auto err = [](const char *name, const QStringList &args, int result, int syntax,
                      const char *flags, const QString &lastLine) {
            QTest::newRow(name) << args << result << syntax << QString::fromLatin1(flags) << QString()
                                << 0 << 0 << 0 << QString() << lastLine;
        };
        const QStringList noArgs;

        // Current syntax.
        row("no-arguments", noArgs, ParseRun, cur, "");
        row("version", {"-v"}, ParseVersion, cur, "");
        row("version-long-console", {"-c", "-version"}, ParseVersion, cur, "c");
        // The expected last line is a null string here since the help branch does not compare it.
        // It checks the tail of the messages against freshly built lines instead.
        err("help-question-mark", {"-?"}, ParseHelp, cur, "", QString());
        err("help-single-dash-word", {"-help", "-q"}, ParseHelp, cur, "q", QString());
        // Asking for the listing alone counts as help and not as a run. The messages then end with
        // the firmware listing rather than with the exit codes.
        err("listing", {"-s"}, ParseHelp, cur, "s", QString());
        row("console-auto-quiet-fullrange", {"-c", "-a", "-q", "-b"}, ParseRun, cur, "acqb");
        row("named-port", {"-p", "Mybox"}, ParseRun, cur, "", kSavedPort);
        // The single quotes are part of the argument itself, as when a shell passes them through.
        // They are stripped before the port is looked up, so the reported name is the plain one.
        row("named-port-quoted", {"-p", "'Mybox'"}, ParseRun, cur, "", kSavedPort);
        err("named-port-is-case-sensitive", {"-p", "mybox"}, ExitPortNotFound, cur, "",
            "Port name 'mybox' not found.");
        // A name of the com form is turned to upper case before the lookup, which shows in the
        // message. The row above keeps "mybox" as typed, so this does not apply to names in
        // general.
        err("com-port-upper-cased", {"-p", "com3"}, ExitPortNotFound, cur, "",
            "Port name 'COM3' not found.");
        // A serial port named by its device, directly or through a link.
        row("device-path", {"-p", "/dev/ttyUSB0"}, ParseRun, cur, "", "ttyUSB0");
        // /dev/null is not in the supplied port list; it is found through the ttyNULL entry in the
        // settings. The result is the port's name and not the path that was typed.
        row("device-path-of-announced-line", {"-c", "-p", "/dev/null"}, ParseRun, cur, "c", "ttyNULL");
        row("device-path-through-link", {"-p", serialLink}, ParseRun, cur, "", "ttyNULL");
        err("device-path-of-no-port", {"-c", "-p", "/dev/ttyKestaNone"}, ExitPortNotFound, cur, "c",
            "Port name '/dev/ttyKestaNone' not found.");
        // Both the port number and the computer side may be left out. The port made from such an
        // address has the fixed name UploaderPort, not one taken from the argument.
        row("tcp-port", {"-p", "TCP,127.0.0.1"}, ParseRun, cur, "", "UploaderPort");
        row("udp-port-both-sides", {"-p", "udp,127.0.0.1:10001,127.0.0.1:10002"}, ParseRun, cur, "",
            "UploaderPort");
        // Port numbers end at 65535. 70000 is well above that on the system side, and the next row
        // takes 65536, the first value outside the range, on the computer side. Both errors quote
        // the whole argument and not just the bad part.
        err("system-port-above-range", {"-p", "TCP,127.0.0.1:70000"}, ExitParameterError, cur, "",
            "Invalid argument 'TCP,127.0.0.1:70000'");
        err("computer-port-above-range", {"-p", "UDP,127.0.0.1:1,127.0.0.1:65536"},
            ExitParameterError, cur, "", "Invalid argument 'UDP,127.0.0.1:1,127.0.0.1:65536'");
        err("address-out-of-range", {"-p", "TCP,127.0.0.300"}, ExitParameterError, cur, "",
            "Invalid argument 'TCP,127.0.0.300'");
        // The address is decimal and the type hexadecimal: "a15t0x60" gives address 15 and type
        // 0x60, which is 96.
        row("module-with-prefixes", {"-p", "Mybox", "-m", "a15t0x60"}, ParseRun, cur, "", kSavedPort,
            15, 0x60);
        // The letters a and t may be missing. "150x60" is read as 15 followed by 0x60, since the
        // "0x" marks where the type begins, and not as address 150.
        row("module-digits-only", {"-p", "Mybox", "-m", "150x60"}, ParseRun, cur, "", kSavedPort, 15,
            0x60);
        // Upper limits of both values, 160 and 0xFFFF. The three rows after it step just outside:
        // address 0, address 161 and type 0x10000.
        row("module-highest", {"-p", "Mybox", "-m", "a160t0xFFFF"}, ParseRun, cur, "", kSavedPort,
            160, 0xFFFF);
        err("module-address-zero", {"-p", "Mybox", "-m", "0t0x60"}, ExitParameterError, cur, "",
            "Invalid argument '0t0x60'");
        err("module-address-161", {"-p", "Mybox", "-m", "161t0x60"}, ExitParameterError, cur, "",
            "Invalid argument '161t0x60'");
        err("module-type-too-big", {"-p", "Mybox", "-m", "1t0x10000"}, ExitParameterError, cur, "",
            "Invalid argument '1t0x10000'");
        // A forced module needs a named port. The module argument itself is valid here, so the
        // missing "-p" is what gets reported.
        err("module-without-port", {"-m", "a15t0x60"}, ExitParameterError, cur, "",
            "Missing argument '-p'");
        // The flags hold "a" although "-a" was not given: a forced version that is found switches
        // on the automatic run. In the rows where the version is not found the flag stays off.
        row("forced-application-version", {"-p", "Mybox", "-m", "a15t0x30", "-r", "3.12-152"},
            ParseRun, cur, "a", kSavedPort, 15, 0x30, 0, "3.12-152");
        // The suffix is cut off the version and becomes the program type: ":0" is the application,
        // ":1" the bootloader. "3.12-152:0" thus gives the same values as "3.12-152" in the row
        // above.
        row("forced-application-version-suffix", {"-p", "Mybox", "-m", "a15t0x30", "-r", "3.12-152:0"},
            ParseRun, cur, "a", kSavedPort, 15, 0x30, 0, "3.12-152");
        row("forced-bootloader-version", {"-p", "Mybox", "-m", "a15t0x30", "-r", "1.05-12:1"},
            ParseRun, cur, "a", kSavedPort, 15, 0x30, 1, "1.05-12");
        err("forced-version-not-in-package", {"-p", "Mybox", "-m", "a15t0x30", "-r", "1.02-435"},
            ExitVersionNotFound, cur, "",
            QStringLiteral("Requested Application version 1.02-435 for moduletype %1 not found.")
                .arg(UploadHandler::moduleTypeText(0x30)));
        // "1_02" passes the format check, as the result is a failed search and not a parameter
        // error. The message says Bootloader because of the ":1".
        err("forced-bootloader-not-in-package", {"-p", "Mybox", "-m", "a15t0x30", "-r", "1_02:1"},
            ExitVersionNotFound, cur, "",
            QStringLiteral("Requested Bootloader version 1_02 for moduletype %1 not found.")
                .arg(UploadHandler::moduleTypeText(0x30)));
        // Refused for its form, before any search in the package: one digit after the dot is too
        // short. Compare "1.02-435" above, which is well formed but not found.
        err("version-needs-two-hex-digits", {"-p", "Mybox", "-m", "a15t0x30", "-r", "1.0"},
            ExitParameterError, cur, "", "Invalid argument '1.0'");
        err("version-without-module", {"-p", "Mybox", "-r", "3.12-152"}, ExitParameterError, cur, "",
            "Missing argument '-m'");
        err("unknown-option", {"-c", "-x"}, ExitParameterError, cur, "c", "Unknown option 'x'.");
        err("missing-option-value", {"-c", "-p"}, ExitParameterError, cur, "c",
            "Missing value after '-p'.");
        // A file name without "-f" is not taken as the firmware file. The flags read before it are
        // still reported, here "ac".
        err("positional-argument", {"-c", "-a", "firmware.hex"}, ExitParameterError, cur, "ac",
            "Invalid argument 'firmware.hex'");
        err("missing-firmware-file", {"-a", "-f", "/nonexistent/x.hex"}, ExitFirmwareNotOpened, cur,
            "a", "Error opening hex file /nonexistent/x.hex, Error: File not found.");

        // Values written together: always the console, quiet unless -v.
        row("legacy-port", {"-pMybox"}, ParseRun, leg, "cql", kSavedPort);
        // Unlike the current syntax, this one finds the port whatever the case of the letters. The
        // name reported is the saved spelling "Mybox" and not the typed one.
        row("legacy-port-keeps-registry-spelling", {"-pMYBOX"}, ParseRun, leg, "cql", kSavedPort);
        row("legacy-port-verbose", {"-pMybox", "-v"}, ParseRun, leg, "cl", kSavedPort);
        // The name is quoted as typed, without the upper-casing of the current syntax, and the
        // message has no full stop at the end. The quiet flag is also gone: error results in this
        // syntax expect "cl", so that their lines are shown.
        err("legacy-com-port-unknown", {"-pcom3"}, ExitPortNotFound, leg, "cl",
            "Port name 'com3' not found");
        row("legacy-device-path", {"-p/dev/ttyUSB0"}, ParseRun, leg, "cql", "ttyUSB0");
        row("legacy-device-path-through-link", {"-p" + serialLink, "-v"}, ParseRun, leg, "cl",
            "ttyNULL");
        err("legacy-device-path-of-no-port", {"-p/dev/ttyKestaNone"}, ExitPortNotFound, leg, "cl",
            "Port name '/dev/ttyKestaNone' not found");
        // The first two hex digits are the address and the rest is the type: "0F0060" splits into
        // 0F, which is 15, and 0060. Both parts are hexadecimal here, while the current syntax
        // takes a decimal address.
        row("legacy-module", {"-pMybox", "-m0F0060"}, ParseRun, leg, "cql", kSavedPort, 15, 0x60);
        row("legacy-module-long-type", {"-pMybox", "-mA0FFFF"}, ParseRun, leg, "cql", kSavedPort, 160,
            0xFFFF);
        // With the space, "-m00" holds an address but no type digits, so it has the wrong form.
        // The last line names this argument and not the stray "0060" after it.
        err("legacy-module-split-by-space", {"-pMybox", "-m00", "0060"}, ExitParameterError, leg, "cl",
            "Invalid argument '-m00'");
        // A1 is 161, one above the highest address A0, which is 160. The digits are well formed,
        // so the message gives the valid range instead of a plain invalid argument.
        err("legacy-module-address-161", {"-pMybox", "-mA10060"}, ExitParameterError, leg, "cl",
            "Invalid address specifier '-mA10060', valid range is -m01yy to -mA0yy (1-160)");
        err("legacy-module-type-zero", {"-pMybox", "-m0F00"}, ExitParameterError, leg, "cl",
            "Invalid moduletype specifier '-m0F00', valid range is -mxx01 to -mxxFFFF");
        // Address 00 and type 00 are both out of range. The row looks at the last line, so it
        // fixes that the type error is the one that ends the messages.
        err("legacy-module-both-wrong", {"-pMybox", "-m0000"}, ExitParameterError, leg, "cl",
            "Invalid moduletype specifier '-m0000', valid range is -mxx01 to -mxxFFFF");
        row("legacy-forced-version", {"-pMybox", "-m0F0030", "-r3.12-152"}, ParseRun, leg, "cql",
            kSavedPort, 15, 0x30, 0, "3.12-152");
        err("legacy-forced-version-not-found", {"-pMybox", "-m0F0030", "-r1.02-435"},
            ExitVersionNotFound, leg, "cl",
            QStringLiteral("Requested firmware version 1.02-435 for moduletype %1 not found.")
                .arg(UploadHandler::moduleTypeText(0x30)));
        err("legacy-version-bad", {"-pMybox", "-m0F0030", "-r1.0"}, ExitParameterError, leg, "cl",
            "Invalid argument '-r1.0'");
        err("legacy-unknown-argument", {"-pMybox", "-x"}, ExitParameterError, leg, "cl",
            "Invalid argument '-x'");
        err("legacy-module-without-port", {"-m0F0060"}, ExitParameterError, leg, "cl",
            "Missing argument '-p'");
        err("legacy-version-without-module", {"-pMybox", "-r3.12"}, ExitParameterError, leg, "cl",
            "Missing argument '-m'");
        // The six fields are name, computer address and port, system address and port, and
        // protocol. The port takes the given name Net1, not the fixed name used for addresses in
        // the current syntax.
        row("legacy-network-port", {"-pNet1,127.0.0.1,10001,127.0.0.1,10002,1"}, ParseRun, leg, "cql",
            "Net1");
        err("legacy-network-port-above-range", {"-pNet1,127.0.0.1,70000,127.0.0.1,10002,0"},
            ExitParameterError, leg, "cl",
            "Invalid argument '-pNet1,127.0.0.1,70000,127.0.0.1,10002,0'");
        err("legacy-network-bad-address", {"-pNet1,127.0.0.1,1,999.0.0.1,2,0"}, ExitParameterError,
            leg, "cl", "Invalid argument '-pNet1,127.0.0.1,1,999.0.0.1,2,0'");
        err("legacy-missing-file", {"-f/nonexistent/x.hex"}, ExitFirmwareNotOpened, leg, "cl",
            "Error opening hex file /nonexistent/x.hex, Error: File not found.");

        // Slash syntax: always an automatic run in the window.
        err("inhouse-com-unknown", {"/com=3", "/addr=15"}, ExitPortNotFound, inh, "ai",
            "Port name 'COM3' not found");
        err("inhouse-address-alone", {"/addr=15"}, ExitParameterError, inh, "ai",
            "Missing argument '/com='");
        // Proves that 160 is accepted through the error it does not cause: the complaint is about
        // the missing "/com=", not about the address.
        err("inhouse-highest-address-accepted", {"/addr=160"}, ExitParameterError, inh, "ai",
            "Missing argument '/com='");
        // The file can be read, so the missing arguments are what is left to report. Both "/com="
        // and "/addr=" are absent, and the address comes last.
        err("inhouse-file-alone", {"/file=:/hex/CompleteHexFile"}, ExitParameterError, inh, "ai",
            "Missing argument '/addr='");
        err("inhouse-missing-file", {"/file=/nonexistent/x.hex"}, ExitFirmwareNotOpened, inh, "ai",
            "Error opening hex file /nonexistent/x.hex, Error: File not found.");
        // "-c" is an option of the current syntax. Once the slash syntax is recognised from the
        // first argument, it counts as unknown.
        err("inhouse-unknown-argument", {"/addr=15", "-c"}, ExitParameterError, inh, "ai",
            "Invalid argument '-c'");
    }

    void parsesArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, result);
        QFETCH(int, syntax);
        QFETCH(QString, flags);
        QFETCH(QString, port);
        QFETCH(int, deviceId);
        QFETCH(int, deviceType);
        QFETCH(int, programType);
        QFETCH(QString, version);
        QFETCH(QString, lastLine);

        // A new rig per row keeps ports created by one vector, such as UploaderPort, out of the
        // handler used by the next.
        ParserRig rig;
        QCOMPARE(rig.parse(args), result);
        QCOMPARE(rig.syntax, syntax);
        QCOMPARE(flagsOf(rig.parser), flags);
        // The three codes named here are the results that are no errors. Anything else must have
        // left at least one message, which is checked first because last() must not be called on
        // an empty list.
        if (result != ParseRun && result != ParseVersion && result != ParseHelp) {
            QVERIFY(!rig.messages.isEmpty());
            QCOMPARE(rig.messages.last(), lastLine);
            return;
        }
        if (result == ParseHelp) {
            // The exit-code lines end the help; "-s" adds the listing.
            QStringList tail;
            // The expected tail is built by the same objects that produced the messages, so the
            // test fixes which block comes last and not its wording. The exact texts have their
            // own tests below.
            if (rig.parser.showFirmwares())
                rig.uploadHandler.listAvailableFirmwares(&tail);
            else
                rig.parser.appendExitCodes(&tail);
            QCOMPARE(rig.messages.mid(rig.messages.size() - tail.size()), tail);
            return;
        }
        QCOMPARE(rig.parser.portName(), port);
        // The casts bring both sides to int, since QCOMPARE expects its two arguments to have the
        // same type.
        QCOMPARE(int(rig.parser.forcedDeviceId()), deviceId);
        QCOMPARE(int(rig.parser.forcedDeviceType()), deviceType);
        QCOMPARE(rig.parser.forcedProgramType(), programType);
        QCOMPARE(rig.parser.forcedVersion(), version);
        // None of the successful rows names a file, so the bundled package must be the one in use.
        QCOMPARE(rig.parser.firmwareFile(), kBundled);
    }

    // ---- Broken firmware files -------------------------------------------

    void reportsUnusableFirmwareFile()
    {
        // An empty file exists, so it is read and refused with the reader's
        // own line as the last message.
        for (const QStringList &args : {QStringList{"-c", "-f", emptyFile},
                                        QStringList{QStringLiteral("-f") + emptyFile},
                                        QStringList{QStringLiteral("/file=") + emptyFile}}) {
            // The loop runs once per syntax: separate value, value written together, and slash
            // form. The three must agree on the result code and on the closing lines.
            ParserRig rig;
            QCOMPARE(rig.parse(args), int(ExitFirmwareNotCompatible));
            FirmwareHandler reader;
            QStringList readerErrors;
            // A second reader parses the same file to obtain the expected lines. The test thereby
            // follows the reader's wording and needs no change when that wording does.
            QVERIFY(!reader.parseFirmwareFile(emptyFile, &readerErrors));
            QCOMPARE(rig.messages.mid(rig.messages.size() - readerErrors.size()), readerErrors);
            // After a refused file the parser names no file at all; it does not fall back to the
            // bundled package.
            QVERIFY(rig.parser.firmwareFile().isEmpty());
        }
    }

    void loadsNamedPackage()
    {
        const QString path = dataDir.filePath(QStringLiteral("dated.pkg"));
        // Takes two images, starting at index 3 of the built-in list. That is enough for a valid
        // package that differs from the bundled one.
        QList<fwgen::tImageSpec> images = fwgen::builtinImages().mid(3, 2);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The empty QString in second place is the build. It leads to a summary that shows the
        // date without a "Build:" part.
        file.write(fwgen::packageLines(QStringLiteral("2025-05-05"), QString(),
                                       QStringLiteral("Other package"), images)
                       .join(QLatin1Char('\n'))
                       .toUtf8());
        // The content must reach the disk before the parser opens the file by its path; closing
        // flushes it.
        file.close();

        ParserRig rig;
        QCOMPARE(rig.parse({"-f", path}), int(ParseRun));
        QCOMPARE(rig.parser.firmwareFile(), path);
        // Date without build: the date line alone.
        QCOMPARE(rig.parser.packageSummary(), QStringLiteral("   ** Other package **\n"
                                                             "   ** Firmware release date: 2025-05-05 **\n"));
    }

    // ---- Network ports created from the command line ----------------------

    void createsTemporaryUploaderPort()
    {
        ParserRig rig;
        QCOMPARE(rig.parse({"-p", "TCP,127.0.0.1:10005"}), int(ParseRun));
        const tPipeDetails port = rig.handler.portGet(QStringLiteral("UploaderPort"));
        // Protocol 0 stands for TCP, taken from the word in the argument. The saved port test
        // below gets 1 for UDP from the last field.
        QCOMPARE(port.getProtocol(), 0);
        // Held apart from the saved ports.
        QVERIFY(!rig.handler.portGetAll(false).contains(QStringLiteral("UploaderPort")));
        // The flag decides whether temporary ports are included. The pair of checks shows that the
        // port is usable in this run without being mixed into the saved list.
        QVERIFY(rig.handler.portGetAll(true).contains(QStringLiteral("UploaderPort")));
        QVERIFY(rig.handler.portGetDescription(QStringLiteral("UploaderPort")).contains(QStringLiteral("127.0.0.1")));
    }

    void createsSavedLegacyNetworkPort()
    {
        ParserRig rig;
        QCOMPARE(rig.parse({"-pNet1,127.0.0.1,10001,127.0.0.1,10002,1"}), int(ParseRun));
        // With false the list leaves temporary ports out, so finding Net1 here means that it was
        // added as a saved port. This is the difference to the address form of the current syntax.
        QVERIFY(rig.handler.portGetAll(false).contains(QStringLiteral("Net1")));
        QCOMPARE(rig.handler.portGet(QStringLiteral("Net1")).getProtocol(), 1);
    }

    // ---- Exact texts ---------------------------------------------------------

    void bannerAndSummaryAreExact()
    {
        ParserRig rig;
        QCOMPARE(rig.parse({}), int(ParseRun));
        const QString banner = QStringLiteral("Veltrano - Flashwright - Version 2.0.10.0 - Date 2024-03-19\n");
        QCOMPARE(rig.parser.bannerText(), banner);
        QCOMPARE(rig.parser.packageSummary(),
                 QStringLiteral("   ** Flashwright sample firmware package **\n"
                                "   ** Firmware release date: 2026-01-15 Build: 1 **\n"));
        // Result 0 of the current syntax: the banner and the summary, split
        // at "\n" with the empty last parts kept.
        QCOMPARE(rig.messages, lines(banner) + lines(rig.parser.packageSummary()));
        // The banner has one newline and gives 2 elements, the summary has two and gives 3. Other
        // tests skip the first 5 messages on the strength of this count.
        QCOMPARE(rig.messages.size(), 5);
    }

    void exitCodeLinesAreExact()
    {
        ParserRig rig;
        QStringList out;
        // The lines are appended to the list passed in, and no parse is needed before. The empty
        // string that closes the block separates it from what follows in the messages.
        rig.parser.appendExitCodes(&out);
        const QStringList expected = {
            "Exit codes:",
            "        0         Upload completed.",
            "        1         Upload skipped.",
            "      100         No modules found.",
            "      101         No compatible modules found.",
            "      102         Firmware file not compatible.",
            "      103         Unable to open firmware file.",
            "      104         Firmware version not found.",
            "      106         Port not found.",
            "      107         Parameter error.",
            "      108         Not all modules in ready state.",
            "      200         Upload failed. Please cycle power and try again.",
            "      255         Port open failed.",
            "",
        };
        QCOMPARE(out, expected);
    }

    void legacyUsageIsExact()
    {
        ParserRig rig;
        QStringList out;
        rig.parser.appendLegacyUsage(&out);
        // The usage shows the name of the running executable, which is the test binary here.
        // Taking it from the application keeps the expected text right whatever that binary is
        // called.
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        const QStringList expected = {
            "You seems to be using the legacy commandline options, this is still supported",
            "but we recommend switching to the new version - Use -? to get the details.",
            "Usage (legacy):",
            "   " + program + " [-pPORT] [-fFirmware filename] [-mxxyy] or [-mxxyyyy]",
            "   [-pPORT] Can be a serial port.(i.e. for COM3 \"-pcom3\").",
            "       Ethernet TCP or UDP port can also be used. Syntax is :",
            QString(6, ' ') + "\"[Name],[IP addr of PC],[port],[IP addr of system],[port],[protocol]\"",
            QString(11, ' ') + "ex. for UDP \"-pMyPort,190.180.170.1,10001,190.180.170.10,10001,1\"",
            QString(19, ' ') + "TCP \"-pMyPort,190.180.170.1,10001,190.180.170.10,10001,0\"",
            "   [-fFirmware filename] Optional firmware filename. Used if upload to",
            "       module with special firmware is needed.",
            "       Modules found compatible with the firmware file will be",
            "       upgraded. If firmware path and/or filename contains space(s),",
            QString(7, ' ') + "use \" before -f and after filename.",
            "   [-mxxyy] or [-mxxyyyy] Manual force mode. A firmware upgrade can be forced by",
            "       specifying address and modulecode. xx is the module address.",
            "       yy/yyyy is the modulecode. Both in hex format",
            "   [-rx.xx] or [-rx.xx-build] Force version to upgrade.",
            "       Only to be used with Manual force mode.",
            "       ex. -r1.04 or -r1.04-485",
            "   [-v] Verbose mode. Show progress in terminal mode.",
            "",
        };
        // Compares the whole list, so a changed blank, a moved line break or a missing closing
        // empty line fails the test. ordersMessageLines can then use the block as a unit.
        QCOMPARE(out, expected);
    }

    void inhouseUsageIsExact()
    {
        ParserRig rig;
        QStringList out;
        rig.parser.appendInhouseUsage(&out);
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        const QStringList expected = {
            "You seems to be using the legacy inhouse commandline options, this is still",
            "supported, but we recommend switching to the new version.",
            "Use -? to get the details on the new commandline options.",
            "Usage (legacy inhouse):",
            "    " + program + " [/com=N] [/file=Firmware filename] [/addr=N]",
            "   [/com=N] Where N specifies the comport (i.e. for COM3 \"/com=3\").",
            "   [/file=Firmware filename] firmware filename.",
            "       Modules found compatible with the firmware file will be",
            "       upgraded. If firmware path and/or filename contains space(s),",
            QString(7, ' ') + "use \" before and after filename.",
            "   [/addr=N] Where N specifies the module address to upgrade.",
            "",
        };
        // As with the other usage block, this needs no earlier parse and includes the closing
        // empty line.
        QCOMPARE(out, expected);
    }

    // The option table as the help text shows it (Qt lays it out).
    void helpTextIsExact()
    {
        ParserRig rig;
        // The help has to come from a parse, because the option table is built from the parser's
        // options. The messages hold the banner, the summary, this text and then the exit codes.
        QCOMPARE(rig.parse({"-h"}), int(ParseHelp));
        const QStringList expectedOptions = {
            "",
            "Options:",
            "  -h, --help, -?  Displays help on commandline options.",
            "  -v, --version   Displays version information.",
            "  -a              Auto upgrade all.",
            "  -p <port>       Communication port (optional), either an existing port or a",
            "                  specific IP",
            "                  ex. -p COM3",
            "                  ex. -p PelloraPort (Where PelloraPort has already been defined",
            "                  in TORVANE etc.)",
            "                  ex. -p \"Portname with spaces\" (Where \"Portname with spaces\"",
            "                  has already been defined in TORVANE etc.)",
            "                  ** Please note! predefined portnames is case sensitive. **",
            "                  Or a specified IP address in the given format:",
            "                  [TCP/UDP],[SystemIP][:SystemPort],[ComputerIP][:ComputerPort]",
            "                  ex. -p TCP,192.168.250.10",
            "                  ex. -p TCP,192.168.250.10:10001",
            "                  ex. -p UDP,192.168.250.10:10001,192.168.250.11:10001",
            "  -b              Busscan full range from address 0 to 255.",
            "  -f <file>       Firmware filename (optional)",
            "                  Used if upload with a special firmware is needed.",
            "                  Modules found compatible with the firmware file will be",
            "                  upgraded. If firmware path and/or filename contains space(s),",
            "                  use \" before and after filename.",
            "                  ex. -f firmwarefile.hex",
            "  -m <module>     Forced module mode (optional). Option used to force the",
            "                  uploader to upload to a specific module or a module which can",
            "                  not be found by the normal bus scanning.",
            "                  Mainly only needed when an upload has failed on a legacy",
            "                  module or if a specific version upload is required with the",
            "                  Forced version mode.",
            "                  ex. -m a15t0x60 Where 'a15' specifies address 15 and 't0x60'",
            "                  specifies module type 0x60",
            "  -r <version>    Forced version mode (optional). Can be used to force a",
            "                  specific version upload.",
            "                  Only to be used with Forced module mode.",
            "                  ex. -r 1.02-435:0 Where '1.02-435' specifies the version.",
            "                  and ':0' specifies :0=application or :1=bootloader",
            "                  ex. -r 1.17-1735 Without ':0'/':1' defaults to :0=application",
            "  -c              Force commandline only. Hide the GUI.",
            "  -q              Quiet commandline mode.",
            "  -s              Show available firmwares.",
            "",
        };
        // Banner (2 lines), summary (3), then the help text.
        const QStringList help = rig.messages.mid(5, expectedOptions.size() + 1);
        // The extra element taken by mid() is the usage line. It contains the name of the
        // executable, so only its start and end are compared; the lines after it must match
        // exactly.
        QVERIFY(help.first().startsWith(QStringLiteral("Usage: ")));
        QVERIFY(help.first().endsWith(QStringLiteral(" [options]")));
        QCOMPARE(help.mid(1), expectedOptions);
    }

    // ---- Order of the message lines per outcome ----------------------------

    void ordersMessageLines()
    {
        ParserRig rig;
        QStringList listing;
        QStringList exitCodes;
        QStringList legacyUsage;
        QStringList inhouseUsage;
        // These three blocks do not depend on a loaded package and can be collected before the
        // first parse. The listing cannot, which is why it is filled after the parse below.
        rig.parser.appendExitCodes(&exitCodes);
        rig.parser.appendLegacyUsage(&legacyUsage);
        rig.parser.appendInhouseUsage(&inhouseUsage);
        QCOMPARE(rig.parse({}), int(ParseRun));
        rig.uploadHandler.listAvailableFirmwares(&listing);
        // Guards the comparisons that follow. With an empty listing they would pass without
        // showing where the listing stands.
        QVERIFY(listing.size() > 3);
        // head is the 5 lines that open the current syntax; the two older syntaxes open with the 2
        // banner lines alone and show no package summary.
        const QStringList head = lines(rig.parser.bannerText()) + lines(rig.parser.packageSummary());
        const QStringList banner = lines(rig.parser.bannerText());

        // Current syntax, error with the listing: help, exit codes, listing,
        // then the error line.
        QCOMPARE(rig.parse({"-s", "-x"}), int(ExitParameterError));
        QStringList helpText;
        {
            // A separate rig supplies the help text, so the messages of the parse under test stay
            // untouched. The text is what remains between the 5 opening lines and the exit codes
            // at the end.
            ParserRig plain;
            plain.parse({"-h"});
            helpText = plain.messages.mid(head.size(), plain.messages.size() - head.size() - exitCodes.size());
        }
        QCOMPARE(rig.messages, head + helpText + exitCodes + listing + QStringList{"Unknown option 'x'."});

        // Current syntax, help: no listing without -s.
        QCOMPARE(rig.parse({"-?"}), int(ParseHelp));
        // The same rig handled "-s" just before. That the listing is missing now also shows that
        // flags do not carry over from one parse to the next.
        QCOMPARE(rig.messages, head + helpText + exitCodes);

        // Current syntax, version: banner and summary.
        QCOMPARE(rig.parse({"-v"}), int(ParseVersion));
        QCOMPARE(rig.messages, head);

        // Values written together: banner, usage, listing, error lines in
        // the order of the arguments.
        QCOMPARE(rig.parse({"-pMybox", "-x", "-y"}), int(ExitParameterError));
        // An invalid argument does not stop the parse: both lines are present, and they come after
        // the usage and the listing.
        const QStringList twoInvalid = {"Invalid argument '-x'", "Invalid argument '-y'"};
        QCOMPARE(rig.messages, banner + legacyUsage + listing + twoInvalid);
        QCOMPARE(rig.parse({"-pMybox"}), int(ParseRun));
        // A successful run in this syntax prints the banner and nothing more, without the summary
        // that the current syntax adds.
        QCOMPARE(rig.messages, banner);

        // Slash syntax: the address error comes before the usage lines.
        QCOMPARE(rig.parse({"/addr=0"}), int(ExitParameterError));
        QCOMPARE(rig.messages,
                 banner + QStringList{"Invalid address argument '/addr=0', valid range is 1 to 160"}
                     + inhouseUsage + listing);
        // Here the address is followed by a "/com=" argument. The expected messages then hold no
        // address line, and the unknown port decides the result.
        QCOMPARE(rig.parse({"/addr=257", "/com=3"}), int(ExitPortNotFound));
        QCOMPARE(rig.messages, banner + inhouseUsage + listing + QStringList{"Port name 'COM3' not found"});
        QCOMPARE(rig.parse({"/file=:/hex/CompleteHexFile"}), int(ExitParameterError));
        const QStringList bothMissing = {"Missing argument '/com='", "Missing argument '/addr='"};
        // Both missing arguments are reported in one go, the port before the address. The table
        // above can see only the second of them.
        QCOMPARE(rig.messages, banner + inhouseUsage + listing + bothMissing);
    }

    void rejectsInhouseAddresses_data()
    {
        QTest::addColumn<QString>("argument");
        // The values lie around the accepted range of 1 to 160, with one that is no number and one
        // that is negative. All five must give the same message with the argument quoted as typed.
        QTest::newRow("zero") << "/addr=0";
        QTest::newRow("161") << "/addr=161";
        QTest::newRow("257") << "/addr=257";
        QTest::newRow("not-a-number") << "/addr=x1";
        QTest::newRow("negative") << "/addr=-1";
    }

    void rejectsInhouseAddresses()
    {
        QFETCH(QString, argument);
        ParserRig rig;
        QCOMPARE(rig.parse({argument}), int(ExitParameterError));
        // Index 2 is the first line after the two banner lines. A fixed position is used because
        // the usage and the listing follow the address error, so it is not the last message.
        QCOMPARE(rig.messages.at(2),
                 QStringLiteral("Invalid address argument '%1', valid range is 1 to 160").arg(argument));
    }

    void helpLinesEndWithListing()
    {
        ParserRig rig;
        QCOMPARE(rig.parse({}), int(ParseRun));
        QStringList listing;
        rig.uploadHandler.listAvailableFirmwares(&listing);
        const QStringList help = rig.parser.helpLines();
        // Calling helpLines() directly repeats the opening that a plain run prints, so its first 5
        // lines can be compared with the messages of that run.
        QCOMPARE(help.mid(0, 5), rig.messages);
        // The listing closes these lines although "-s" was not given. The messages of a "-?" parse
        // differ in this, as they end with the exit codes.
        QCOMPARE(help.mid(help.size() - listing.size()), listing);
        QVERIFY(help.contains(QStringLiteral("      255         Port open failed.")));
        QVERIFY(help.contains(QStringLiteral("  -a              Auto upgrade all.")));
    }
};

// The test class is declared in a source file and not in a header, so its moc output has to be
// included after it. Without that include the Q_OBJECT members would be missing at link time.
FLASH_TEST_GUI_MAIN(TestCommandLine)
#include "tst_commandline.moc"
