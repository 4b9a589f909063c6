#pragma once
// The figures of flash-bench: each is a measured value and its floor, the
// cheapest possible way to do the same work, measured in the same run.

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <functional>

struct tBenchFigure
{
    QString name;        // what was measured
    double valueMs = 0;  // the system doing the work
    double floorMs = 0;  // the floor for the same work
    QString floorName;   // what the floor is
    QString note;        // sizes, counts
    bool ok = true;      // false: the work failed (note says why)
    QString unit = QStringLiteral("ms"); // of value and floor
    int decimals = 1;                     // shown of value and floor
};

// A figure whose work failed, for the reason why.
inline tBenchFigure failedFigure(const QString &name, const QString &why)
{
    tBenchFigure figure;
    figure.name = name;
    figure.ok = false;
    figure.note = why;
    return figure;
}

struct tBenchOptions
{
    int runs = 5; // best of this many runs
};

// Best (shortest) time of runs calls of work, in milliseconds.
inline double bestOfMs(int runs, const std::function<void()> &work)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        const double ms = timer.nsecsElapsed() / 1e6;
        if (best < 0 || ms < best)
            best = ms;
    }
    return best;
}

// One function per figure family, each in its own bench_<name>.cpp.
QList<tBenchFigure> benchPackageParse(const tBenchOptions &options);
// Present when the module simulator is built (bench_uploadall.cpp).
QList<tBenchFigure> benchUploadAll(const tBenchOptions &options);
// Also with the simulator: bench_transfer.cpp, bench_scan.cpp, bench_buses.cpp.
QList<tBenchFigure> benchTransfer(const tBenchOptions &options);
QList<tBenchFigure> benchScan(const tBenchOptions &options);
QList<tBenchFigure> benchBuses(const tBenchOptions &options);
// The discovery of a full rack of PIC and AVR modules (bench_rack.cpp).
QList<tBenchFigure> benchRack(const tBenchOptions &options);
// With the simulator and the built program: bench_console.cpp, and the
// runs against a flooding peer of bench_flood.cpp.
QList<tBenchFigure> benchConsole(const tBenchOptions &options);
QList<tBenchFigure> benchFlood(const tBenchOptions &options);
// The CPU share of a console run that waits for a module that never gets
// ready (bench_wait.cpp).
QList<tBenchFigure> benchWait(const tBenchOptions &options);
// With the simulator and the application library (the window's panes):
// bench_window.cpp. It needs a QApplication on the offscreen platform.
QList<tBenchFigure> benchWindow(const tBenchOptions &options);

class QTextStream;
// With the simulator: the soak of bench_soak.cpp (flash-bench --soak), which
// prints its own table of memory and threads per cycle; 0 when both targets
// are met.
int benchSoak(int cycles, QTextStream &out);
