#pragma once
// Helpers of the figures measured on simulated buses: a bench-only settings
// folder, polling waits, the manager's port records.

#include "fwgen.h"
#include "kshandler.h"
#include "serialportenumerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <functional>

// Scans of the manager's ports go over first..last only.
inline void benchLimitScan(KSHandler &handler, quint8 first, quint8 last)
{
    handler.setAdvancedSettingsEnabled(true);
    handler.setSpecificScan(true);
    handler.setSpecificScanRange(first, last);
}

// While it lives, settings go to a temporary folder (never the user's) and
// no serial port is known.
class BenchSettingsScope
{
public:
    BenchSettingsScope()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        SerialPortEnumerator::setSuppliedPorts({});
    }
    ~BenchSettingsScope() { SerialPortEnumerator::clearSuppliedPorts(); }
    BenchSettingsScope(const BenchSettingsScope &) = delete;
    BenchSettingsScope &operator=(const BenchSettingsScope &) = delete;

    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Handles the bench thread's events until condition holds; false after
// timeoutMs.
inline bool benchWaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// A TCP port record of the manager pointing at a simulator on 127.0.0.1.
inline void benchAddTcpPort(KSHandler *handler, const QString &name, quint16 simPort, int replyTimeoutMs)
{
    handler->portSetNetwork(name, QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1"), simPort,
                            0, replyTimeoutMs, false);
}

// Writes a package of one application image for module type 0x0041 at the
// given version: `records` data records of 16 bytes, byte b of record i
// being fill(i, b). False when the file cannot be written.
inline bool benchWritePackage(const QString &path, const QString &productName, const QString &version,
                              int records, const std::function<quint8(int, int)> &fill)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << "[UPLOADERINFO] DATE=\"2026-01-02\" BUILD=\"1\" PRODUCTNAME=\"" << productName << "\"\n\n";
    out << "[FIRMWARE-START] MTYPE=\"0x0041\" STYPE=\"0\" PTYPE=\"0\" VERSION=\"" << version
        << "\" BUILD=\"\" FILENAME=\"bench.hex\"\n";
    out << "[HEXCONTENT-START]\n;MODULETYPE=0041h\n";
    for (int i = 0; i < records; ++i) {
        QByteArray data;
        for (int b = 0; b < 16; ++b)
            data.append(char(fill(i, b)));
        out << fwgen::hexRecord(0, quint16(i * 16), data) << '\n';
    }
    out << ":00000001FF\n[HEXCONTENT-END]\n[FIRMWARE-END]\n";
    return true;
}
