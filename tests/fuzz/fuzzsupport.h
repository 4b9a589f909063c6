#pragma once
// Shared pieces of the fuzz targets: one application object for the whole
// run, a private HOME and configuration folder, and a check that aborts with
// a message (libFuzzer then keeps the input as a finding).

#include <QCoreApplication>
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

// Creates the application object once, with HOME and the XDG folders in a
// temporary folder so that no run touches the user's settings.
inline QCoreApplication *application()
{
    static QTemporaryDir *home = nullptr;
    static QCoreApplication *app = nullptr;
    if (!app) {
        home = new QTemporaryDir();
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

#include <QDir>
#include <QFile>
#include <QSettings>

namespace fuzz {

// Writes text as the user INI file of organisation/application in a folder
// of its own, and points QSettings' user scope there. Every input gets a new
// folder: QSettings caches parsed files by path and trusts size and time
// stamp, which two quick inputs of the same size can share.
class tIniFile
{
public:
    tIniFile(const char *organisation, const char *application, const uint8_t *data, size_t size)
    {
        static quint64 counter = 0;
        m_folder = homePath() + QStringLiteral("/ini/") + QString::number(++counter);
        QDir().mkpath(m_folder + QLatin1Char('/') + QLatin1String(organisation));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder);
        QFile file(m_folder + QLatin1Char('/') + QLatin1String(organisation) + QLatin1Char('/')
                   + QLatin1String(application) + QStringLiteral(".ini"));
        if (file.open(QIODevice::WriteOnly))
            file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    ~tIniFile() { QDir(m_folder).removeRecursively(); }

private:
    QString m_folder;
};

} // namespace fuzz
