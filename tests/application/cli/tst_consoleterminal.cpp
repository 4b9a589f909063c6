// ctest-label: acceptance
// The console run's progress lines as a technician's terminal shows them:
// the built program upgrades a module whose progress line is longer than
// 80 columns, its standard output a pseudo-terminal of 80 or 40 columns.
// Each progress row fits the row (the front cut, the percentage kept) and
// the status lines keep their whole text. The same run into a pipe writes
// the exact bytes, "\r%1\r", as a production line logs them.

#include "flashtest.h"

#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"

#include <QProcess>
#include <QSocketNotifier>

#include <memory>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kRunTimeoutMs = 60000;
constexpr quint8 kModuleAddress = 4;
// The scan covers the module's address alone.
constexpr int kScanAddress = kModuleAddress;
// A module type whose name makes the progress line 87 characters long.
constexpr quint16 kModuleType = 0x0034;
const QByteArray kModuleName =
    "0x0034-Laser module type 0x34, variant 0 at addr 4 on port UploaderPort - ";
const QByteArray kClearToEndOfRow = "\x1b[K";
// The module is reached through a stored port whose reply time-out leaves a
// loaded machine's simulator time to answer (see the fault matrix).
const QString kPortName = QStringLiteral("UploaderPort");
constexpr int kPortTimeoutMs = 250;

// A pseudo-terminal of the given size: the test reads what the program
// writes to its other end. Raw, so that the bytes arrive as written (no
// line-end translation).
class PseudoTerminal
{
public:
    PseudoTerminal(int columns, int rows)
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        const char *name = ptsname(master);
        if (!name)
            return;
        slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0)
            return;
        struct termios mode = {};
        tcgetattr(slave, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
        struct winsize size = {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(slave, TIOCSWINSZ, &size);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~PseudoTerminal()
    {
        closeSlave();
        if (master >= 0)
            close(master);
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isOpen() const { return master >= 0 && slave >= 0; }
    int slaveFd() const { return slave; }
    int masterFd() const { return master; }
    // Once the program holds its end, the test's copy goes: the program's
    // end alone keeps the terminal open.
    void closeSlave()
    {
        if (slave >= 0)
            close(slave);
        slave = -1;
    }
    // Everything written so far.
    void drain(QByteArray *into) const
    {
        char chunk[4096];
        for (;;) {
            const ssize_t count = read(master, chunk, sizeof(chunk));
            if (count <= 0)
                break;
            into->append(chunk, int(count));
        }
    }

private:
    int master = -1;
    int slave = -1;
};

// A program whose standard output is the given terminal (standard error
// stays with QProcess).
class TerminalProcess : public QProcess
{
public:
    explicit TerminalProcess(int terminalFd) : terminal(terminalFd) {}

protected:
    void setupChildProcess() override
    {
        if (terminal >= 0)
            dup2(terminal, STDOUT_FILENO);
    }

private:
    int terminal = -1;
};

// The rows of a console output as a terminal draws them: a "\r" goes back
// to the start of the row, so every text between two "\r" without a line
// end after it is a row that the next one overwrites (a progress row); the
// text before a line end is a line that stays. The erase sequence is left
// out.
struct tConsoleRows
{
    QList<QByteArray> progressRows;
    QList<QByteArray> lines;
};

tConsoleRows consoleRows(QByteArray out)
{
    out.replace(kClearToEndOfRow, QByteArray());
    tConsoleRows rows;
    const QList<QByteArray> lines = out.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const bool lineEnds = i + 1 < lines.size();
        QList<QByteArray> pieces = lines.at(i).split('\r');
        if (lineEnds) {
            // The text of the line: what stands last before its end.
            QByteArray last;
            while (!pieces.isEmpty() && last.isEmpty())
                last = pieces.takeLast();
            rows.lines << last;
        }
        for (const QByteArray &piece : qAsConst(pieces)) {
            if (!piece.isEmpty())
                rows.progressRows << piece;
        }
    }
    return rows;
}

} // namespace

class TestConsoleTerminal : public QObject
{
    Q_OBJECT

private slots:
    void progressRowsFitTheTerminal_data()
    {
        QTest::addColumn<int>("columns"); // 0: a pipe
        QTest::newRow("terminal-80-columns") << 80;
        QTest::newRow("terminal-40-columns") << 40;
        QTest::newRow("pipe") << 0;
    }

    void progressRowsFitTheTerminal()
    {
        QFETCH(int, columns);
        SimServer sim;
        tSimModuleConfig module;
        module.address = kModuleAddress;
        module.moduleType = kModuleType;
        module.appVersion = QStringLiteral("4.00"); // older than the package's 4.02-1250
        module.bootVersion = QStringLiteral("2.00-5");
        module.rebootDelayMs = 50;
        sim.bus()->addModule(module);
        QVERIFY(sim.startTcp());

        QTemporaryDir home;
        const QString config = home.path() + QStringLiteral("/config");
        flashtest::writeScanSettings(config, kScanAddress, kScanAddress);
        flashtest::writeTcpPort(config, kPortName, sim.tcpPort(), kPortTimeoutMs);
        const QStringList args{QStringLiteral("-c"), QStringLiteral("-a"), QStringLiteral("-p"),
                               kPortName};

        std::unique_ptr<PseudoTerminal> terminal;
        std::unique_ptr<QProcess> process;
        std::unique_ptr<QSocketNotifier> reader;
        QByteArray out;
        if (columns > 0) {
            terminal.reset(new PseudoTerminal(columns, 24));
            QVERIFY(terminal->isOpen());
            process.reset(new TerminalProcess(terminal->slaveFd()));
            // The terminal is read while the program writes: a full
            // terminal would hold the program up.
            reader.reset(new QSocketNotifier(terminal->masterFd(), QSocketNotifier::Read));
            PseudoTerminal *t = terminal.get();
            connect(reader.get(), &QSocketNotifier::activated, this, [t, &out]() { t->drain(&out); });
        } else {
            process.reset(new QProcess);
        }
        process->setProcessEnvironment(flashtest::programEnvironment(home.path()));
        process->start(QStringLiteral(FLASHWRIGHT_EXECUTABLE), args);
        QVERIFY(process->waitForStarted());
        if (terminal)
            terminal->closeSlave();
        QTRY_VERIFY_WITH_TIMEOUT(process->state() == QProcess::NotRunning, kRunTimeoutMs);
        if (terminal)
            terminal->drain(&out);
        else
            out = process->readAllStandardOutput();
        const QByteArray err = process->readAllStandardError();
        const QByteArray context = out + "\n" + err + "\nexit status "
                                   + QByteArray::number(int(process->exitStatus())) + ", code "
                                   + QByteArray::number(process->exitCode());
        QVERIFY2(process->exitStatus() == QProcess::NormalExit, context.constData());
        QVERIFY2(process->exitCode() == 0, context.constData());
        QCOMPARE(sim.bus()->completedTransfers(kModuleAddress), 1);

        const tConsoleRows rows = consoleRows(out);
        // The status lines are whole, also where they are longer than a row.
        const QByteArray started = kModuleName + "Upload started with Application version 4.02-1250";
        QVERIFY2(rows.lines.contains(started), context.constData());
        QVERIFY2(rows.lines.contains("Upload completed."), context.constData());
        QVERIFY2(rows.lines.last() == "Upload completed.", context.constData());

        QList<QByteArray> uploadRows;
        for (const QByteArray &row : rows.progressRows) {
            if (row.contains("Progress "))
                uploadRows << row;
        }
        QVERIFY2(!uploadRows.isEmpty(), context.constData());
        QVERIFY2(uploadRows.last().endsWith("Progress 100%"), uploadRows.last().constData());

        if (columns == 0) {
            // Into a pipe: "\r", the line, "\r", byte for byte, and no
            // terminal control.
            QVERIFY2(out.contains("\r" + kModuleName + "Progress 37%\r"), context.constData());
            QVERIFY2(out.contains("\r" + kModuleName + "Progress 100%\r"), context.constData());
            QVERIFY2(out.contains("\rBusscanning 4 of 4   \r\r"), context.constData());
            QVERIFY2(!out.contains('\x1b'), context.constData());
            QCOMPARE(uploadRows.last(), kModuleName + "Progress 100%");
            return;
        }
        // On the terminal every progress row (the scan's too) leaves the
        // row's last column free, where the terminal would wrap to the next
        // row; a cut row keeps the line's end.
        for (const QByteArray &row : rows.progressRows) {
            QVERIFY2(row.size() < columns, row.constData());
        }
        const QByteArray full = kModuleName + "Progress 100%";
        QVERIFY(full.size() > 80);
        QCOMPARE(uploadRows.last(), "..." + full.right(columns - 1 - 3));
        QVERIFY2(rows.progressRows.contains("Busscanning 4 of 4"), context.constData());
    }
};

FLASH_TEST_MAIN(TestConsoleTerminal)
#include "tst_consoleterminal.moc"
