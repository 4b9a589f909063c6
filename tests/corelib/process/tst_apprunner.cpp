// ctest-label: bus
// The process runner: output chunks matched against the pattern list, the
// exact status texts of a clean run, a failing program, one that does not
// exist and one that is killed, the error texts, and a UTF-8 character that
// arrives split over two reads.

#include "flashtest.h"

#include "apprunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// The QTRY macros run the event loop and go on as soon as their condition holds, so a generous
// bound costs time only when a test fails.
constexpr int kProcessTimeoutMs = 10000; // bound for a child process to end
// With a sleep of 0.01 s per poll this comes to at least 10 s, so a child whose go file never
// appears still ends by itself.
constexpr int kShellPollSteps = 1000;    // the child gives up waiting after this many polls

const QString kShell = QStringLiteral("/bin/sh");
const QString kName = QStringLiteral("runner");

// The status texts received so far, in order.
QStringList statusTexts(const QSignalSpy &spy)
{
    // Argument 1 of the signal is the text and argument 0 the process state; both helpers read the
    // same spy, so entry i of one list belongs to entry i of the other.
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts.append(args.at(1).toString());
    return texts;
}

// The process states that came with the status texts, in order.
QList<int> statusStates(const QSignalSpy &spy)
{
    // The states are kept as plain numbers, to be compared with short lists: 0 is NotRunning, 1
    // Starting and 2 Running.
    QList<int> states;
    for (const QList<QVariant> &args : spy)
        states.append(static_cast<int>(args.at(0).value<QProcess::ProcessState>()));
    return states;
}

// Builds an expected status text: msg("Finished cleanly.") gives "runner: Finished cleanly.".
// Reports of matched output carry a channel prefix instead and are compared without this helper.
QString msg(const QString &text)
{
    return kName + QStringLiteral(": ") + text;
}

// One report of matched output: the position of the pattern in the list given to the runner, and
// the text sent with it.
struct tMatch
{
    int msgId;
    QString message;
};

// A chunk gives one entry for each pattern that matches it, so this list can be longer than the
// number of chunks read.
QList<tMatch> matches(const QSignalSpy &spy)
{
    QList<tMatch> found;
    for (const QList<QVariant> &args : spy)
        found.append({args.at(0).toInt(), args.at(1).toString()});
    return found;
}

} // namespace

// Each test that starts a process creates its spies before start(), because QProcess announces the
// Starting state from within that call and a later spy would miss the first text.
class TestAppRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Qt Test calls the function ending in _data first, then runs the test of the same name once
    // for each row it added.
    void outputChunkReportsEveryMatchingPattern_data();
    void outputChunkReportsEveryMatchingPattern();
    void emptyOutputReportsNothing();
    void utf8CharacterSplitOverTwoReadsStaysWhole();

    void statusTextsOfAFinishedProcess_data();
    void statusTextsOfAFinishedProcess();
    void missingProgramFailsToStart();
    void killedProcessCrashes();
    void stopEndsARunningProcess();
    void startRefusedWhileRunning();
    void standardInputIsClosed();
    void destroyingARunnerEndsItsProcess();

    void errorTexts_data();
    void errorTexts();
    void invalidPatternIsNamedAndNeverMatches();
};

void TestAppRunner::initTestCase()
{
    // A spy stores signal arguments as QVariant, which needs their types to be known; this
    // function runs before the tests, so the registration is in place for all of them.
    AppRunner::registerMetaTypes();
    AppRunner::registerMetaTypes(); // idempotent
    // A failure here keeps Qt Test from running the other test functions, so a system without the
    // shell gives one clear failure.
    QVERIFY(QFile::exists(kShell));
}

void TestAppRunner::outputChunkReportsEveryMatchingPattern_data()
{
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("onStderr");
    QTest::addColumn<QList<int>>("expectedIds");

    // The expected ids in the rows are positions in this list: 0, 1 and 2. The third pattern
    // accepts upper case hex digits only.
    const QStringList three = {QStringLiteral("^Upload"), QStringLiteral("error \\d+"),
                               QStringLiteral("(?<module>0x[0-9A-F]{4})")};

    // "Upload" stands at the start (id 0) and 0x0042 fits the third pattern (id 2); without "error
    // " and a digit, id 1 stays out.
    QTest::newRow("first-and-third") << three << QStringLiteral("Upload of 0x0042 started\n")
                                     << false << QList<int>{0, 2};
    // The 12 does not count, since the pattern wants digits right after "error "; the 7 is what
    // matches.
    QTest::newRow("second-only") << three << QStringLiteral("record 12: error 7\n") << false
                                 << QList<int>{1};
    // Reports follow the order of the list, not of the text: 0x00FF stands before "error 3", yet
    // id 1 comes before id 2.
    QTest::newRow("all-three") << three << QStringLiteral("Upload 0x00FF error 3\n") << false
                               << QList<int>{0, 1, 2};
    QTest::newRow("none") << three << QStringLiteral("nothing to see\n") << false << QList<int>{};
    QTest::newRow("stderr-channel") << three << QStringLiteral("fatal error 99\n") << true
                                    << QList<int>{1};
    QTest::newRow("no-patterns") << QStringList() << QStringLiteral("Upload\n") << false
                                 << QList<int>{};
    // The chunk is matched as a whole, not line by line: "^" holds only at its very start, so
    // "Upload" on the second line gives no report.
    QTest::newRow("anchor-inside-chunk") << three << QStringLiteral("line one\nUpload done\n")
                                         << false << QList<int>{};
    // The output holds a QString::arg() placeholder; it must arrive as it is and not be filled in
    // while the message is put together.
    QTest::newRow("percent-in-output") << QStringList{QStringLiteral("%1")}
                                       << QStringLiteral("50%1 done\n") << false << QList<int>{0};
}

void TestAppRunner::outputChunkReportsEveryMatchingPattern()
{
    QFETCH(QStringList, patterns);
    QFETCH(QString, output);
    QFETCH(bool, onStderr);
    QFETCH(QList<int>, expectedIds);

    AppRunner runner(kName, patterns);
    QSignalSpy found(&runner, &AppRunner::sigProcessRegExpMessageFound);
    QSignalSpy status(&runner, &AppRunner::sigProcessStatusMessage);

    // One printf is one write of a few bytes, so the runner reads it as one chunk.
    const QString script = onStderr ? QStringLiteral("printf '%s' \"$1\" >&2")
                                    : QStringLiteral("printf '%s' \"$1\"");
    // The argument "sh" becomes $0 and the output $1. Passed this way and printed with '%s', the
    // output is interpreted neither by the shell nor by printf, so "50%1 done" survives.
    QVERIFY(runner.start(kShell, {QStringLiteral("-c"), script, QStringLiteral("sh"), output}));
    // QProcess delivers the remaining output before it signals the end, so once this text is in,
    // the reports are complete.
    QTRY_VERIFY_WITH_TIMEOUT(statusTexts(status).contains(msg(QStringLiteral("Finished cleanly."))),
                             kProcessTimeoutMs);

    // The message is the whole chunk behind its channel name, including the line end, and not just
    // the part that matched.
    const QString expectedText = (onStderr ? QStringLiteral("stderr: ") : QStringLiteral("stdout: "))
        + output;
    const QList<tMatch> got = matches(found);
    // The sizes are compared first because QCOMPARE leaves the function on a mismatch; the loop
    // can then index both lists with i.
    QCOMPARE(got.size(), expectedIds.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got.at(i).msgId, expectedIds.at(i));
        QCOMPARE(got.at(i).message, expectedText);
    }
}

void TestAppRunner::emptyOutputReportsNothing()
{
    // ".*" also matches an empty string, so even a single empty chunk passed on to the patterns
    // would show up as a report.
    AppRunner runner(kName, {QStringLiteral(".*")});
    QSignalSpy found(&runner, &AppRunner::sigProcessRegExpMessageFound);
    QSignalSpy status(&runner, &AppRunner::sigProcessStatusMessage);

    QVERIFY(runner.start(QStringLiteral("/bin/true")));
    QTRY_VERIFY_WITH_TIMEOUT(statusTexts(status).contains(msg(QStringLiteral("Finished cleanly."))),
                             kProcessTimeoutMs);
    QCOMPARE(found.count(), 0);
}

void TestAppRunner::utf8CharacterSplitOverTwoReadsStaysWhole()
{
    // The child writes the first byte of "é", waits until the runner has
    // read it (the test then creates the go file), and writes the rest.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString goFile = dir.filePath(QStringLiteral("go"));
    // Octal 303 and 251 are the bytes C3 and A9, together the UTF-8 form of "é". The file named by
    // $1 does not exist yet, which holds the loop between the two writes.
    const QString script = QStringLiteral(
        "printf '\\303'; i=0; "
        "while [ ! -e \"$1\" ] && [ $i -lt %1 ]; do sleep 0.01; i=$((i+1)); done; "
        "printf '\\251 done\\n'").arg(kShellPollSteps);

    // U+FFFD is what a decoder puts in place of a broken character. If each read were decoded on
    // its own, the lone first byte would turn into it and pattern 1 would report.
    AppRunner runner(kName, {QStringLiteral("é done"), QStringLiteral("\\x{FFFD}")});
    QSignalSpy found(&runner, &AppRunner::sigProcessRegExpMessageFound);
    QSignalSpy status(&runner, &AppRunner::sigProcessStatusMessage);
    // Connected after the runner's own slot, so it runs once the runner has read.
    int reads = 0;
    connect(runner.process(), &QProcess::readyReadStandardOutput, this, [&]() {
        // The first read is the single byte C3; creating the file ends the child's loop, and the
        // second write follows.
        if (++reads == 1) {
            QFile go(goFile);
            QVERIFY(go.open(QIODevice::WriteOnly));
        }
    });

    QVERIFY(runner.start(kShell, {QStringLiteral("-c"), script, QStringLiteral("sh"), goFile}));
    QTRY_VERIFY_WITH_TIMEOUT(statusTexts(status).contains(msg(QStringLiteral("Finished cleanly."))),
                             kProcessTimeoutMs);

    // Two reads prove that the character really was split; had both writes arrived together, the
    // checks below would pass without testing anything.
    QCOMPARE(reads, 2);
    const QList<tMatch> got = matches(found);
    // The first read yields no report, as its byte is held back; the second completes the
    // character and matches pattern 0 only.
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0).msgId, 0);
    QCOMPARE(got.at(0).message, QStringLiteral("stdout: é done\n"));
}

void TestAppRunner::statusTextsOfAFinishedProcess_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("true") << QStringLiteral("/bin/true") << QStringList() << 0;
    QTest::newRow("false") << QStringLiteral("/bin/false") << QStringList() << 1;
    QTest::newRow("exit-3") << kShell << QStringList{QStringLiteral("-c"), QStringLiteral("exit 3")}
                            << 3;
}

void TestAppRunner::statusTextsOfAFinishedProcess()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);

    AppRunner runner(kName);
    QSignalSpy status(&runner, &AppRunner::sigProcessStatusMessage);
    QCOMPARE(runner.state(), QProcess::NotRunning);

    QVERIFY(runner.start(program, arguments));
    // Waiting for the full count lets the comparison below cover the complete sequence, including
    // its order.
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 4, kProcessTimeoutMs);

    // A non-zero exit code still finishes "cleanly"; it shows in the state text.
    QCOMPARE(statusTexts(status),
             QStringList({msg(QStringLiteral("Changed state to: 1-Starting")),
                          msg(QStringLiteral("Changed state to: 2-Running")),
                          msg(QStringLiteral("Changed state to: 0-Not running - Exitcode:%1")
                                  .arg(exitCode)),
                          msg(QStringLiteral("Finished cleanly."))}));
    // The last 0 belongs to the "Finished cleanly." text, which is sent when the state is already
    // NotRunning.
    QCOMPARE(statusStates(status), QList<int>({1, 2, 0, 0}));
    QCOMPARE(runner.state(), QProcess::NotRunning);
}

void TestAppRunner::missingProgramFailsToStart()
{
    AppRunner runner(kName);
    QSignalSpy status(&runner, &AppRunner::sigProcessStatusMessage);

    // start() returns true even here: the result means that the request was accepted, and the
    // failure arrives through the status texts.
    QVERIFY(runner.start(QStringLiteral("/nonexistent/flashwright-no-such-program")));
    QTRY_COMPARE_WITH_TIMEOUT(runner.state(), QProcess::NotRunning, kProcessTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 3, kProcessTimeoutMs);

    // QProcess reports the state change before the error; no "Finished"
    // for a process that never ran.
    QCOMPARE(statusTexts(status),
             QStringList({msg(QStringLiteral("Changed state to: 1-Starting")),
                          msg(QStringLiteral("Changed state to: 0-Not running - Exitcode:0")),
                          msg(QStringLiteral("Error occurred: Failed to start Exitcode: 0"))}));
    QCOMPARE(statusStates(status), QList<int>({1, 0, 0}));
}

void TestAppRunner::killedProcessCrashes()
{
    AppRunner runner(kName);
    QSignalSpy status(&runner, &AppRunner::sigProcessStatusMessage);

    // exec replaces the shell with sleep, so the signal reaches the process that is waiting;
    // otherwise it could end the shell and leave sleep behind.
    QVERIFY(runner.start(kShell, {QStringLiteral("-c"), QStringLiteral("exec sleep 60")}));
    QTRY_COMPARE_WITH_TIMEOUT(runner.state(), QProcess::Running, kProcessTimeoutMs);
    runner.process()->kill();
    QTRY_VERIFY_WITH_TIMEOUT(statusTexts(status).contains(msg(QStringLiteral("Finished cleanly."))),
                             kProcessTimeoutMs);

    // On a crash QProcess gives the signal number as the exit code (9: SIGKILL).
    QCOMPARE(statusTexts(status),
             QStringList({msg(QStringLiteral("Changed state to: 1-Starting")),
                          msg(QStringLiteral("Changed state to: 2-Running")),
                          msg(QStringLiteral("Error occurred: Crashed Exitcode: 9")),
                          msg(QStringLiteral("Changed state to: 0-Not running - Exitcode:9")),
                          msg(QStringLiteral("Finished cleanly."))}));
    // The second 2 belongs to the error text: the crash is reported while the state is still
    // Running, before the change to NotRunning.
    QCOMPARE(statusStates(status), QList<int>({1, 2, 2, 0, 0}));
}

void TestAppRunner::stopEndsARunningProcess()
{
    AppRunner runner(kName);
    QSignalSpy status(&runner, &AppRunner::sigProcessStatusMessage);
    QVERIFY(runner.stop()); // nothing started: nothing to do
    QCOMPARE(status.count(), 0);

    QVERIFY(runner.start(kShell, {QStringLiteral("-c"), QStringLiteral("exec sleep 60")}));
    QTRY_COMPARE_WITH_TIMEOUT(runner.state(), QProcess::Running, kProcessTimeoutMs);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(runner.stop());
    // sleep would last 60 s, so an end within this bound comes from stop(), and early enough that
    // the wait for SIGTERM did not run out.
    QVERIFY(timer.elapsed() < AppRunner::kTerminateWaitMs);
    // No event loop runs between stop() and this check, so stop() itself has to wait for the end
    // of the process.
    QCOMPARE(runner.state(), QProcess::NotRunning);

    // Terminated politely: SIGTERM (15).
    QCOMPARE(statusTexts(status).mid(2),
             QStringList({msg(QStringLiteral("Error occurred: Crashed Exitcode: 15")),
                          msg(QStringLiteral("Changed state to: 0-Not running - Exitcode:15")),
                          msg(QStringLiteral("Finished cleanly."))}));
}

void TestAppRunner::startRefusedWhileRunning()
{
    AppRunner runner(kName);
    QSignalSpy status(&runner, &AppRunner::sigProcessStatusMessage);

    QVERIFY(runner.start(kShell, {QStringLiteral("-c"), QStringLiteral("exec sleep 60")}));
    QTRY_COMPARE_WITH_TIMEOUT(runner.state(), QProcess::Running, kProcessTimeoutMs);
    // A refused start returns false and sends no text: the count stays at the two texts, Starting
    // and Running, of the first process.
    QVERIFY(!runner.start(QStringLiteral("/bin/true")));
    QCOMPARE(status.count(), 2);
    QVERIFY(runner.stop());

    // Once ended, the runner starts the next process.
    status.clear();
    QVERIFY(runner.start(QStringLiteral("/bin/false")));
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 4, kProcessTimeoutMs);
    // Entry 2 is the third text since clear(), the change to NotRunning. Exit code 1 is that of
    // /bin/false, which shows that the new process ran and no earlier code was kept.
    QCOMPARE(status.at(2).at(1).toString(),
             msg(QStringLiteral("Changed state to: 0-Not running - Exitcode:1")));
}

void TestAppRunner::standardInputIsClosed()
{
    // cat copies its standard input: it ends at once because nobody writes.
    AppRunner runner(kName, {QStringLiteral(".")});
    QSignalSpy found(&runner, &AppRunner::sigProcessRegExpMessageFound);
    QSignalSpy status(&runner, &AppRunner::sigProcessStatusMessage);

    // Without arguments cat reads standard input until its end. If that channel stayed open, cat
    // would block and the wait below would time out.
    QVERIFY(runner.start(QStringLiteral("/bin/cat")));
    QTRY_VERIFY_WITH_TIMEOUT(statusTexts(status).contains(msg(QStringLiteral("Finished cleanly."))),
                             kProcessTimeoutMs);
    QVERIFY(statusTexts(status).contains(msg(QStringLiteral("Changed state to: 0-Not running - Exitcode:0"))));
    QCOMPARE(found.count(), 0);
}

void TestAppRunner::destroyingARunnerEndsItsProcess()
{
    // Held by pointer so that the test can choose the moment of destruction and check the process
    // afterwards.
    auto runner = std::make_unique<AppRunner>(kName);
    QVERIFY(runner->start(kShell, {QStringLiteral("-c"), QStringLiteral("exec sleep 60")}));
    QTRY_COMPARE_WITH_TIMEOUT(runner->state(), QProcess::Running, kProcessTimeoutMs);
    const qint64 pid = runner->process()->processId();
    // processId() gives 0 when no process runs, and /proc/0 does not exist, so without this check
    // the last one could pass for nothing.
    QVERIFY(pid > 0);

    QElapsedTimer timer;
    timer.start();
    // The destructor has to wait for the child: the checks that follow run without an event loop
    // that could collect it later.
    runner.reset();
    QVERIFY(timer.elapsed() < AppRunner::kKillWaitMs);
    // The child has been reaped: its /proc entry is gone.
    QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
}

void TestAppRunner::errorTexts_data()
{
    // The error is passed as an int so that a row can also hold a value outside the enumeration.
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");

    QTest::newRow("failed-to-start") << int(QProcess::FailedToStart) << QStringLiteral("Failed to start");
    QTest::newRow("crashed") << int(QProcess::Crashed) << QStringLiteral("Crashed");
    QTest::newRow("timed-out") << int(QProcess::Timedout) << QStringLiteral("Timedout");
    // ReadError has the value 3 and no text of its own, so it gets the general text with its
    // number, as 42 does below; UnknownError has its own text without one.
    QTest::newRow("read-error") << int(QProcess::ReadError) << QStringLiteral("Unknown error 3");
    QTest::newRow("write-error") << int(QProcess::WriteError) << QStringLiteral("Write error");
    QTest::newRow("unknown-error") << int(QProcess::UnknownError) << QStringLiteral("Unknown error");
    QTest::newRow("unlisted-value") << 42 << QStringLiteral("Unknown error 42");
}

void TestAppRunner::errorTexts()
{
    QFETCH(int, error);
    QFETCH(QString, text);

    // No process is started, hence NotRunning and exit code 0 below. The slot is looked up by name
    // at run time: after a renaming this test would still compile, but the call would return
    // false.
    AppRunner runner(kName);
    QSignalSpy status(&runner, &AppRunner::sigProcessStatusMessage);
    // The slot as QProcess would call it.
    QVERIFY(QMetaObject::invokeMethod(&runner, "errorOccurred", Qt::DirectConnection,
                                      Q_ARG(QProcess::ProcessError,
                                            static_cast<QProcess::ProcessError>(error))));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).value<QProcess::ProcessState>(), QProcess::NotRunning);
    QCOMPARE(status.at(0).at(1).toString(),
             msg(QStringLiteral("Error occurred: %1 Exitcode: 0").arg(text)));
}

void TestAppRunner::invalidPatternIsNamedAndNeverMatches()
{
    // With valid patterns only, patternError() is empty.
    AppRunner good(kName, {QStringLiteral("a+"), QStringLiteral("^b$")});
    QCOMPARE(good.patternError(), QString());

    // The broken pattern stands between two valid ones, to show that it neither stops them nor
    // shifts their ids.
    AppRunner runner(kName, {QStringLiteral("ok"), QStringLiteral("(unclosed"), QStringLiteral("k")});
    // The position counts from 0, as the ids do. "(unclosed" has nine characters, so offset 9 is
    // its end, where the parenthesis is still missing.
    QCOMPARE(runner.patternError(),
             QStringLiteral("Pattern 1 \"(unclosed\" is not a valid regular expression: "
                            "missing closing parenthesis at offset 9"));

    QSignalSpy found(&runner, &AppRunner::sigProcessRegExpMessageFound);
    QSignalSpy status(&runner, &AppRunner::sigProcessStatusMessage);
    // The output contains the broken pattern letter for letter, so treating it as plain text would
    // give a third report.
    QVERIFY(runner.start(kShell, {QStringLiteral("-c"), QStringLiteral("printf 'ok (unclosed'")}));
    QTRY_VERIFY_WITH_TIMEOUT(statusTexts(status).contains(msg(QStringLiteral("Finished cleanly."))),
                             kProcessTimeoutMs);
    const QList<tMatch> got = matches(found);
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(0).msgId, 0);
    // "k" keeps id 2, its place in the list as given, although pattern 1 takes no part in the
    // matching.
    QCOMPARE(got.at(1).msgId, 2);
    QCOMPARE(got.at(1).message, QStringLiteral("stdout: ok (unclosed"));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included after it.
FLASH_TEST_MAIN(TestAppRunner)
#include "tst_apprunner.moc"
