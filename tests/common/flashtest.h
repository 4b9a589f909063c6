#pragma once
// Shared helpers for the test programs.
//
// FLASH_TEST_MAIN / FLASH_TEST_GUI_MAIN replace QTEST_MAIN: before the
// application object exists they point HOME, the XDG folders and the folder
// of the bus locks at a fresh temporary folder, so that no test ever reads or
// writes the real user's settings, logs or data, nor the machine's locks.

#include <QtTest>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QApplication>

#include <sys/stat.h>

#include <memory>

namespace flashtest {

// Whether this program is built with the address sanitizer (scripts/asan.sh).
// Such a build runs several times slower, and on a loaded machine its
// threads are held up far longer than those of a plain build: the waits for
// a peer's answer are made longer there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizerBuild = true;
#else
constexpr bool kAddressSanitizerBuild = false;
#endif
#else
constexpr bool kAddressSanitizerBuild = false;
#endif

// Made first thing in main, before anything logs: statics go in reverse
// order at exit, so the application log, which writes its file into the
// data folder here at exit, is gone before the folder is removed.
inline QTemporaryDir &isolatedHome()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/flashtest-XXXXXX"));
    return dir;
}

// The folder of the bus locks of this test and the programs it starts: a
// folder of its own beside the home, sticky and writable by all as the
// machine's lock folder is, so that a run as another user meets the same
// locks.
inline QTemporaryDir &isolatedLockFolder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/flashtest-locks-XXXXXX"));
    return dir;
}

inline void isolateEnvironment()
{
    const QByteArray home = isolatedHome().path().toLocal8Bit();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CACHE_HOME", home + "/cache");
    // Owner-only, as Qt wants it: otherwise Qt refuses the folder and falls
    // back to one of its own in the system's temporary folder.
    const QString runtime = QString::fromLocal8Bit(home + "/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    const QByteArray locks = QFile::encodeName(isolatedLockFolder().path());
    ::chmod(locks.constData(), 01777);
    qputenv("FLASHWRIGHT_LOCK_DIR", locks);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The command line of a test that makes and destroys its own application
// objects (FLASH_TEST_MAIN_OWN_APPLICATIONS), kept for each of them.
struct tCommandLine
{
    int argc = 0;
    char **argv = nullptr;
};
inline tCommandLine &commandLine()
{
    static tCommandLine line;
    return line;
}
inline std::unique_ptr<QCoreApplication> makeCoreApplication()
{
    return std::unique_ptr<QCoreApplication>(
        new QCoreApplication(commandLine().argc, commandLine().argv));
}

} // namespace flashtest

#define FLASH_TEST_MAIN_IMPL(AppClass, TestObject) \
    int main(int argc, char *argv[]) \
    { \
        flashtest::isolateEnvironment(); \
        AppClass app(argc, argv); \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&tc, argc, argv); \
    }

// Core-only test (no widgets).
#define FLASH_TEST_MAIN(TestObject) FLASH_TEST_MAIN_IMPL(QCoreApplication, TestObject)
// Test that needs widgets (runs on the offscreen platform).
#define FLASH_TEST_GUI_MAIN(TestObject) FLASH_TEST_MAIN_IMPL(QApplication, TestObject)
// Test without an application object of QtTest's: each test function makes
// its own (flashtest::makeCoreApplication()), and may destroy it.
#define FLASH_TEST_MAIN_OWN_APPLICATIONS(TestObject) \
    int main(int argc, char *argv[]) \
    { \
        flashtest::isolateEnvironment(); \
        flashtest::commandLine() = {argc, argv}; \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&tc, argc, argv); \
    }
