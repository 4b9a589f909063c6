// Fuzz target of the command-line parser: arbitrary argument vectors (one
// argument per input line) in front of the objects main builds. Every parse
// ends with a result from the exit-code table, never a crash.
//
// Set up once: the objects main builds (the parser is made to parse again
// and resets its results at every parse; building its notice box and the
// handlers for every input cost more than the parse), a small package in
// place of the built-in one (so that every parse gets past the package to
// the port, module and version checks, and reads a few records rather than
// a full package), and a fixed list of serial ports. After each input the
// ports a parse added are gone again: the settings files it may have
// written (a port of the older syntax is saved) are forgotten, the registry
// reloaded and the temporary port removed, so no input sees another's.

#define FUZZ_GUI_APPLICATION
#include "fuzzsupport.h"

#include "commandlineparser.h"
#include "exitcodes.h"
#include "firmwarehandler.h"
#include "fwgen.h"
#include "kshandler.h"
#include "serialportenumerator.h"
#include "uploadhandler.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

bool isTableResult(int result)
{
    switch (result) {
    case ParseRun:
    case ParseVersion:
    case ParseHelp:
    case ExitUploadSkipped:
    case ExitNoModulesFound:
    case ExitNoCompatibleModules:
    case ExitFirmwareNotCompatible:
    case ExitFirmwareNotOpened:
    case ExitVersionNotFound:
    case ExitPortNotFound:
    case ExitParameterError:
    case ExitNotAllReady:
    case ExitUploadFailed:
    case ExitPortOpenFailed:
        return true;
    default:
        return false;
    }
}

fwgen::tImageSpec image(quint16 type, int programType, const char *version, const char *build)
{
    fwgen::tImageSpec spec;
    spec.moduleType = type;
    spec.programType = programType;
    spec.version = QLatin1String(version);
    spec.build = QLatin1String(build);
    spec.kind = fwgen::ImageVersionString;
    spec.dataRecords = 4;
    return spec;
}

struct tSetUp
{
    QString packagePath;
    QStringList settingsFiles; // what a parse may write
    KSHandler *handler = nullptr;
    CommandLineParser *parser = nullptr;
};

const tSetUp &setUp()
{
    static const tSetUp once = [] {
        fuzz::application();
        tSetUp setup;
        setup.packagePath = fuzz::homePath() + QStringLiteral("/package.txt");
        const QStringList lines = fwgen::packageLines(
            QStringLiteral("2026-01-15"), QStringLiteral("1"), QStringLiteral("Fuzz package"),
            {image(0x30, 0, "3.12", "152"), image(0x30, 1, "1.05", "12"), image(0x21, 0, "2.05", "77")});
        QString error;
        FUZZ_CHECK(fwgen::writeLines(setup.packagePath, lines, "\n", &error));
        SerialPortEnumerator::setSuppliedPorts(
            {tSerialPortEntry{QStringLiteral("ttyUSB0"), {}, false, 0, false, 0},
             tSerialPortEntry{QStringLiteral("ttyS0"), {}, false, 0, false, 0}});
        for (const auto &names : {std::make_pair("Veltrano", "Veltrano"),
                                  std::make_pair(UploadHandler::kSettingsOrganisation,
                                                 UploadHandler::kSettingsApplication)})
            setup.settingsFiles << QSettings(QSettings::IniFormat, QSettings::UserScope,
                                             QLatin1String(names.first), QLatin1String(names.second))
                                       .fileName();
        // Kept for the whole run (never destroyed: the process ends in
        // libFuzzer).
        setup.handler = new KSHandler;
        auto *firmwareHandler = new FirmwareHandler;
        auto *uploadHandler = new UploadHandler(setup.handler, firmwareHandler);
        setup.parser = new CommandLineParser(setup.handler, uploadHandler, setup.packagePath);
        return setup;
    }();
    return once;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const tSetUp &setup = setUp();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QStringList arguments{QStringLiteral("Flashwright")};
    arguments += text.split(QLatin1Char('\n'));
    // An argument naming a device or a FIFO as the package would read for
    // ever; such names are no parser input worth a finding.
    for (const QString &argument : qAsConst(arguments))
        if (argument.contains(QLatin1String("/dev")) || argument.contains(QLatin1String("/proc"))
            || argument.contains(QLatin1String("/sys")))
            return 0;

    QStringList messages;
    int syntax = -1;
    const int result = setup.parser->parse(arguments, &messages, &syntax);
    if (!isTableResult(result))
        std::fprintf(stderr, "result %d\n", result);
    FUZZ_CHECK(isTableResult(result));
    FUZZ_CHECK(syntax >= CommandLineParser::SyntaxLegacy && syntax <= CommandLineParser::SyntaxCurrent);

    for (const QString &file : setup.settingsFiles)
        fuzz::forgetSettingsFile(file);
    setup.handler->loadSettings();
    setup.handler->portRemove(QStringLiteral("UploaderPort"));
    return 0;
}
