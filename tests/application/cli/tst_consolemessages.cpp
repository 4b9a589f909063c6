// Which of the messages that go through Qt's message handler reach the
// standard error in each mode, also the ones Qt sends before the mode is
// known: a quiet console lets through nothing but a fatal message, critical
// ones included; the console lets through the program's own warnings and
// critical messages, none of Qt's (its critical notes about its own affairs,
// a runtime folder it cannot make, included); the window lets through
// everything.

#include "flashtest.h"

#include "consolemessages.h"

#include <QStringList>

namespace {

// What reached the handler the filter hands on to.
QStringList passedOn;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    passedOn.append(text);
}

// One message of type, with the source context the program's own messages
// have (Qt's have none).
void send(QtMsgType type, bool programsOwn, const char *text)
{
    const QMessageLogContext own("program.cpp", 1, "function", "default");
    const QMessageLogContext qts;
    qt_message_output(type, programsOwn ? own : qts, QString::fromLatin1(text));
}

void sendAll(const char *when)
{
    const QByteArray prefix(when);
    send(QtDebugMsg, false, (prefix + " qt debug").constData());
    send(QtWarningMsg, false, (prefix + " qt warning").constData());
    send(QtCriticalMsg, false, (prefix + " qt critical").constData());
    send(QtWarningMsg, true, (prefix + " own warning").constData());
    send(QtCriticalMsg, true, (prefix + " own critical").constData());
}

} // namespace

class TestConsoleMessages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The filter hands on to the handler it finds installed.
        qInstallMessageHandler(recordMessage);
    }

    void eachModeShowsItsMessages_data()
    {
        QTest::addColumn<bool>("console");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QStringList>("shown");
        const QStringList all{QStringLiteral("qt debug"), QStringLiteral("qt warning"),
                              QStringLiteral("qt critical"), QStringLiteral("own warning"),
                              QStringLiteral("own critical")};
        const QStringList console{QStringLiteral("own warning"), QStringLiteral("own critical")};
        QTest::newRow("window") << false << false << all;
        QTest::newRow("console") << true << false << console;
        QTest::newRow("quiet console") << true << true << QStringList();
    }

    void eachModeShowsItsMessages()
    {
        QFETCH(bool, console);
        QFETCH(bool, quiet);
        QFETCH(QStringList, shown);
        passedOn.clear();
        ConsoleMessages::hold();
        sendAll("before");
        // Nothing is shown while the mode is not known.
        QCOMPARE(passedOn, QStringList());
        ConsoleMessages::modeKnown(console, quiet);
        sendAll("after");

        QStringList expected;
        for (const char *when : {"before", "after"}) {
            for (const QString &text : shown)
                expected.append(QLatin1String(when) + QLatin1Char(' ') + text);
        }
        QCOMPARE(passedOn, expected);
    }
};

FLASH_TEST_MAIN(TestConsoleMessages)
#include "tst_consolemessages.moc"
