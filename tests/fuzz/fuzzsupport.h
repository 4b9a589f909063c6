#pragma once
// Shared pieces of the fuzz targets: one application object for the whole
// run, a private HOME and configuration folder, and a check that aborts with
// a message (libFuzzer then keeps the input as a finding).

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#ifdef FUZZ_GUI_APPLICATION
#include <QApplication>
#endif
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Aborts the run when cond is false; the input that got here is the finding.
#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #cond, __FILE__,          \
                         __LINE__);                                                          \
            std::abort();                                                                    \
        }                                                                                    \
    } while (false)

// Folder of the run's HOME: memory-backed where the system has one, so
// that the settings files the targets write and sync for every input cost
// no disk I/O.
inline QString scratchRoot()
{
    const QString shm = QStringLiteral("/dev/shm");
    const QFileInfo info(shm);
    return info.isDir() && info.isWritable() ? shm : QDir::tempPath();
}

// Creates the application object once, with HOME and the XDG folders in a
// temporary folder so that no run touches the user's settings.
inline QCoreApplication *application()
{
    static QTemporaryDir *home = nullptr;
    static QCoreApplication *app = nullptr;
    if (!app) {
        home = new QTemporaryDir(scratchRoot() + QStringLiteral("/flash-fuzz-XXXXXX"));
        qputenv("HOME", home->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home->path() + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (home->path() + QStringLiteral("/cache")).toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
#ifdef FUZZ_GUI_APPLICATION
        app = new QApplication(argc, argv);
#else
        app = new QCoreApplication(argc, argv);
#endif
        // Warnings about broken input are expected by the thousand.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
            if (type == QtFatalMsg) {
                std::fprintf(stderr, "qFatal: %s\n", qPrintable(msg));
                std::abort();
            }
        });
    }
    return app;
}

inline QString homePath()
{
    return QString::fromLocal8Bit(qgetenv("HOME"));
}

} // namespace fuzz

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>

namespace fuzz {

// Lets QSettings forget a settings file: the file is removed, and one more
// QSettings on it finds it gone, so the process-wide settings cache drops
// the entry once no QSettings uses it. What one input wrote is then neither
// seen by the next one nor kept in memory: the heap is back where it was,
// and libFuzzer's leak check after every input that ends with more
// allocations than it started with (a full heap scan) does not run.
inline void forgetSettingsFile(const QString &path)
{
    QFile::remove(path);
    QSettings(path, QSettings::IniFormat).status();
}

// Writes text as the user INI file of organisation/application and points
// QSettings' user scope at its folder (once, under HOME). Every input gets a
// modification time of its own: QSettings re-reads a cached file only when
// its size or time stamp changed, and two inputs of one size can be written
// within the same millisecond. The file is forgotten again at the end.
class tIniFile
{
public:
    tIniFile(const char *organisation, const char *application, const uint8_t *data, size_t size)
    {
        static const QString folder = [] {
            const QString path = homePath() + QStringLiteral("/ini");
            QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
            return path;
        }();
        // Any fixed time far from now; one second further for every input.
        static qint64 stamp = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        const QString orgFolder = folder + QLatin1Char('/') + QLatin1String(organisation);
        if (!QFileInfo::exists(orgFolder))
            QDir().mkpath(orgFolder);
        m_path = orgFolder + QLatin1Char('/') + QLatin1String(application) + QStringLiteral(".ini");
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(reinterpret_cast<const char *>(data), qint64(size));
            file.flush();
            file.setFileTime(QDateTime::fromSecsSinceEpoch(++stamp, Qt::UTC),
                             QFileDevice::FileModificationTime);
        }
    }
    ~tIniFile() { forgetSettingsFile(m_path); }

private:
    QString m_path;
};

} // namespace fuzz
