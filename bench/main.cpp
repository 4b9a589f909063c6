// flash-bench: prints one table of the system's figures, each with its floor
// measured in the same run and their ratio.
//
//   flash-bench [--runs N]
//   flash-bench --soak [--cycles N]   (the long-run soak instead of the table)
#include "benchtable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#ifdef FLASH_BENCH_HAS_WINDOW
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#endif
#include <QTextStream>
#include <QThread>

int main(int argc, char *argv[])
{
#ifdef FLASH_BENCH_HAS_WINDOW
    // The window's figures draw offscreen unless a platform was chosen, and
    // the application log the window writes goes to a temporary folder,
    // never the user's.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dataHome(QDir::tempPath() + QStringLiteral("/flash-bench-XXXXXX"));
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (dataHome.path() + QStringLiteral("/cache")).toLocal8Bit());
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QCoreApplication::setApplicationName(QStringLiteral("flash-bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Measures Flashwright's figures against their floors."));
    parser.addHelpOption();
    QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Best of <n> runs per figure."),
                                  QStringLiteral("n"), QStringLiteral("5"));
    parser.addOption(runsOption);
    QCommandLineOption soakOption(QStringLiteral("soak"),
                                  QStringLiteral("Run the soak (open, scan, upload all, close) instead."));
    parser.addOption(soakOption);
    QCommandLineOption cyclesOption(QStringLiteral("cycles"), QStringLiteral("Soak cycles."),
                                    QStringLiteral("n"), QStringLiteral("50"));
    parser.addOption(cyclesOption);
    parser.process(app);

    if (parser.isSet(soakOption)) {
#ifdef FLASH_BENCH_HAS_SIM
        QTextStream soakOut(stdout);
        return benchSoak(qMax(1, parser.value(cyclesOption).toInt()), soakOut);
#else
        QTextStream(stderr) << "flash-bench: the soak needs the module simulator\n";
        return 1;
#endif
    }

    tBenchOptions options;
    options.runs = qMax(1, parser.value(runsOption).toInt());

    QList<tBenchFigure> figures;
    figures += benchPackageParse(options);
#ifdef FLASH_BENCH_HAS_SIM
    figures += benchUploadAll(options);
    figures += benchTransfer(options);
    figures += benchScan(options);
    figures += benchBuses(options);
#endif
#ifdef FLASH_BENCH_HAS_PROGRAM
    figures += benchConsole(options);
#endif
#ifdef FLASH_BENCH_HAS_WINDOW
    figures += benchWindow(options);
#endif
    // Further figure families (start-up) are
    // appended here, each from its own bench_<name>.cpp.

    QTextStream out(stdout);
    out << "flash-bench: " << QThread::idealThreadCount() << " cores, best of " << options.runs << " runs\n";
    out << QStringLiteral("%1 %2 %3 %4  %5\n")
               .arg(QStringLiteral("figure"), -36)
               .arg(QStringLiteral("value"), 11)
               .arg(QStringLiteral("floor"), 11)
               .arg(QStringLiteral("ratio"), 7)
               .arg(QStringLiteral("floor is / notes"));
    int failures = 0;
    for (const tBenchFigure &f : figures) {
        if (!f.ok) {
            ++failures;
            out << QStringLiteral("%1 FAILED: %2\n").arg(f.name, -36).arg(f.note);
            continue;
        }
        const double ratio = f.floorMs > 0 ? f.valueMs / f.floorMs : 0;
        out << QStringLiteral("%1 %2 %3 %4  %5; %6\n")
                   .arg(f.name, -36)
                   .arg(QStringLiteral("%1 ms").arg(f.valueMs, 0, 'f', 1), 11)
                   .arg(QStringLiteral("%1 ms").arg(f.floorMs, 0, 'f', 1), 11)
                   .arg(QStringLiteral("%1x").arg(ratio, 0, 'f', 2), 7)
                   .arg(f.floorName, f.note);
    }
    return failures ? 1 : 0;
}
