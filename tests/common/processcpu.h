#pragma once
// The CPU time a running child process has used, as the kernel counts it,
// looked at from a thread of its own while the test waits for the child
// (QProcess reaps it, so its times cannot be read after its end).

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace flashtest {

// User and system time of the running process pid in milliseconds; -1 once
// it has gone.
inline double processCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The name in brackets may hold blanks: the fields count from after it.
    const int nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    // Fields 14 and 15 of the line (utime, stime), the state being field 3.
    if (fields.size() < 13)
        return -1;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Looks at a child's CPU time every intervalMs until stopped; what the last
// look found stays readable after the child has gone.
class CpuSampler
{
public:
    explicit CpuSampler(qint64 pid, int intervalMs = 50)
        : worker([this, pid, intervalMs] {
            QElapsedTimer clock;
            clock.start();
            std::unique_lock<std::mutex> lock(mutex);
            while (!stopped) {
                const double cpu = processCpuMs(pid);
                if (cpu >= 0) {
                    lastCpuMs = cpu;
                    lastWallMs = double(clock.nsecsElapsed()) / 1e6;
                }
                changed.wait_for(lock, std::chrono::milliseconds(intervalMs),
                                 [this] { return stopped; });
            }
        })
    {
    }
    ~CpuSampler() { stop(); }
    CpuSampler(const CpuSampler &) = delete;
    CpuSampler &operator=(const CpuSampler &) = delete;

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
        }
        changed.notify_one();
        if (worker.joinable())
            worker.join();
    }

    // The share of one core the child used from the sampler's start to the
    // last look; -1 before any look found it.
    double share() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lastWallMs > 0 ? lastCpuMs / lastWallMs : -1;
    }
    // The time the last look covered, in milliseconds.
    double coveredMs() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lastWallMs;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
    double lastCpuMs = -1;
    double lastWallMs = -1;
    std::thread worker;
};

} // namespace flashtest
