// flash-bench: prints one table of the system's figures, each with its floor
// measured in the same run and their ratio.
//
//   flash-bench [--runs N] [--only FAMILY[,FAMILY...]]
//   flash-bench --soak [--cycles N]   (the long-run soak instead of the table)
#include "benchtable.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTemporaryDir>
#ifdef FLASH_BENCH_HAS_WINDOW
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <QTextStream>
#include <QThread>

// Runs the chosen figure families one after another on the calling thread, gathers their rows in
// one list and prints the table after the last family has finished. The environment is set up
// first, because the Qt platform plugin and the programs started later read it from this process.
// A soak request leaves early and never reaches the table. A failed figure does not stop the
// others; it becomes a FAILED row and turns the exit code to 1. Bad command-line input ends the
// run before anything is measured.
int main(int argc, char *argv[])
{
    // The bus locks of the bench's ports, and of the programs it runs, lie
    // in a folder of the bench's, not in the machine's lock folder.
    QTemporaryDir lockFolder(QDir::tempPath() + QStringLiteral("/flash-bench-locks-XXXXXX"));
    // Child processes inherit this variable, so it has to be set before any family starts one. The
    // folder is removed when lockFolder goes out of scope at the end of main, after the last
    // measurement.
    qputenv("FLASHWRIGHT_LOCK_DIR", lockFolder.path().toLocal8Bit());
#ifdef FLASH_BENCH_HAS_WINDOW
    // The window's figures draw offscreen unless a platform was chosen, and
    // the application log the window writes goes to a temporary folder,
    // never the user's.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // dataHome must outlive the application object, since the paths set from it stay in use until
    // main returns. It is declared before app and is therefore destroyed after it.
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
    const QStringList families{QStringLiteral("parse"),   QStringLiteral("uploadall"),
                               QStringLiteral("transfer"), QStringLiteral("scan"),
                               QStringLiteral("buses"),   QStringLiteral("console"),
                               QStringLiteral("flood"),   QStringLiteral("rack"),
                               QStringLiteral("window"),  QStringLiteral("wait")};
    QCommandLineOption onlyOption(QStringLiteral("only"),
                                  QStringLiteral("Measure only these figure families (comma-separated): %1.")
                                      .arg(families.join(QStringLiteral(", "))),
                                  QStringLiteral("families"));
    parser.addOption(runsOption);
    parser.addOption(onlyOption);
    QCommandLineOption soakOption(QStringLiteral("soak"),
                                  QStringLiteral("Run the soak (open, scan, upload all, close) instead."));
    parser.addOption(soakOption);
    QCommandLineOption cyclesOption(QStringLiteral("cycles"), QStringLiteral("Soak cycles."),
                                    QStringLiteral("n"), QStringLiteral("50"));
    parser.addOption(cyclesOption);
    parser.process(app);

    // Nothing else is parsed or measured in this mode, so --runs and --only have no effect.
    // toInt() gives 0 for text that is no number, and qMax lifts that to one cycle.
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
    // At least one run is needed, because bestOfMs returns -1 when it makes no call at all.
    // "--runs 0" and "--runs abc" both end up as 1.
    options.runs = qMax(1, parser.value(runsOption).toInt());
    // Empty parts are dropped, so "parse,,scan" names two families. Without --only the list is
    // empty, which wanted() takes as a request for everything this build offers.
    const QStringList only = parser.value(onlyOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &family : only) {
        if (!families.contains(family)) {
            QTextStream(stderr) << "flash-bench: unknown figure family \"" << family << "\"\n";
            return 2;
        }
    }
    const auto wanted = [&](const char *family) {
        return only.isEmpty() || only.contains(QLatin1String(family));
    };

    QList<tBenchFigure> figures;
    if (wanted("parse"))
        figures += benchPackageParse(options);
#ifdef FLASH_BENCH_HAS_SIM
    if (wanted("uploadall"))
        figures += benchUploadAll(options);
    if (wanted("transfer"))
        figures += benchTransfer(options);
    if (wanted("scan"))
        figures += benchScan(options);
    if (wanted("buses"))
        figures += benchBuses(options);
    if (wanted("rack"))
        figures += benchRack(options);
#endif
#ifdef FLASH_BENCH_HAS_PROGRAM
    if (wanted("console"))
        figures += benchConsole(options);
    if (wanted("flood"))
        figures += benchFlood(options);
    if (wanted("wait"))
        figures += benchWait(options);
#endif
#ifdef FLASH_BENCH_HAS_WINDOW
    if (wanted("window"))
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
        // A value of 12 ms over a floor of 8 ms prints as 1.50x. A floor of 0 would divide by
        // zero, so that row shows 0.00x instead.
        const double ratio = f.floorMs > 0 ? f.valueMs / f.floorMs : 0;
        out << QStringLiteral("%1 %2 %3 %4  %5; %6\n")
                   .arg(f.name, -36)
                   .arg(QStringLiteral("%1 %2").arg(f.valueMs, 0, 'f', f.decimals).arg(f.unit), 11)
                   .arg(QStringLiteral("%1 %2").arg(f.floorMs, 0, 'f', f.decimals).arg(f.unit), 11)
                   .arg(QStringLiteral("%1x").arg(ratio, 0, 'f', 2), 7)
                   .arg(f.floorName, f.note);
    }
    // Scripts can tell the outcomes apart: 0 when the figures worked, 1 when at least one failed,
    // 2 for an unknown family.
    return failures ? 1 : 0;
}
