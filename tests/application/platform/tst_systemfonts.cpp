// ctest-label: unit
// The font library's complaints while the system's fonts load (a font cache
// that cannot be written) are caught, not written to the standard error:
// in a file in memory; where the system makes none, in an unnamed file of
// the temporary folder; where that folder makes no unnamed files, in a named
// one removed at once; where nothing can be made, they are dropped. Each
// row loads the fonts in a child run of this program (the font library
// loads once per process), with the chosen system calls failing there.

#include "flashtest.h"

#include "programenvironment.h"
#include "systemfonts.h"
#include "uncachedfonts.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace {

const char *const kLoadOption = "--load-fonts-worker";
const QByteArray kComplaint = "Fontconfig error";
constexpr int kWorkerWaitMs = 30000;

// The child: loads the fonts and writes what was caught to the standard
// output.
int loadWorker()
{
    const QByteArray caught = loadSystemFonts();
    std::fwrite(caught.constData(), 1, size_t(caught.size()), stdout);
    return 0;
}

} // namespace

class TestSystemFonts : public QObject
{
    Q_OBJECT

private slots:
    void theFontLibrarysComplaintsAreCaughtWhereverTheSystemLetsThemBe_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("temporaryFolderThere");
        QTest::addColumn<bool>("caught");
        // The temporary folder is missing, so nothing but memory can hold them.
        QTest::newRow("in memory") << QStringList{} << false << true;
        QTest::newRow("in an unnamed file")
            << QStringList{"FLASHTEST_FAIL_MEMFD", "FLASHTEST_FAIL_MKOSTEMP"} << true << true;
        QTest::newRow("in a named file removed at once")
            << QStringList{"FLASHTEST_FAIL_MEMFD", "FLASHTEST_FAIL_TMPFILE"} << true << true;
        QTest::newRow("nowhere: dropped")
            << QStringList{"FLASHTEST_FAIL_MEMFD", "FLASHTEST_FAIL_TMPFILE"} << false << false;
    }

    void theFontLibrarysComplaintsAreCaughtWhereverTheSystemLetsThemBe()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, temporaryFolderThere);
        QFETCH(bool, caught);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString config = flashtest::writeUncachedFontConfig(folder.path());
        QVERIFY(!config.isEmpty());
        const QString temporary = folder.filePath(QStringLiteral("tmp"));
        if (temporaryFolderThere)
            QVERIFY(QDir().mkdir(temporary));

        QProcessEnvironment env = flashtest::programEnvironment(folder.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("FONTCONFIG_FILE"), config);
        env.insert(QStringLiteral("TMPDIR"), temporary);
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FLASH_FAULT_INJECT_LIBRARY));
        for (const QString &fault : faults)
            env.insert(fault, QStringLiteral("1"));
        QProcess worker;
        worker.setProcessEnvironment(env);
        worker.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kLoadOption)});
        QVERIFY(worker.waitForFinished(kWorkerWaitMs));
        QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
        QCOMPARE(worker.exitCode(), 0);
        const QByteArray out = worker.readAllStandardOutput();
        const QByteArray err = worker.readAllStandardError();
        const QByteArray context = "caught: " + out + "\nstandard error: " + err;

        QVERIFY2(!err.contains(kComplaint), context.constData());
        QVERIFY2(out.contains(kComplaint) == caught, context.constData());
        // A named file is gone again.
        if (temporaryFolderThere)
            QVERIFY2(QDir(temporary).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     context.constData());
    }
};

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], kLoadOption) == 0)
        return loadWorker();
    flashtest::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestSystemFonts tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_systemfonts.moc"
