// Fuzz target of the command-line parser: arbitrary argument vectors (one
// argument per input line) in front of the objects main builds. Every parse
// ends with a result from the exit-code table, never a crash.

#define FUZZ_GUI_APPLICATION
#include "fuzzsupport.h"

#include "commandlineparser.h"
#include "exitcodes.h"
#include "firmwarehandler.h"
#include "kshandler.h"
#include "uploadhandler.h"

#include <cstddef>
#include <cstdint>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::application();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QStringList arguments{QStringLiteral("Flashwright")};
    arguments += text.split(QLatin1Char('\n'));
    // An argument naming a device or a FIFO as the package would read for
    // ever; such names are no parser input worth a finding.
    for (const QString &argument : qAsConst(arguments))
        if (argument.contains(QLatin1String("/dev")) || argument.contains(QLatin1String("/proc"))
            || argument.contains(QLatin1String("/sys")))
            return 0;

    KSHandler handler;
    FirmwareHandler firmwareHandler;
    UploadHandler uploadHandler(&handler, &firmwareHandler);
    CommandLineParser parser(&handler, &uploadHandler, FirmwareHandler::builtinPackagePath());
    QStringList messages;
    int syntax = -1;
    const int result = parser.parse(arguments, &messages, &syntax);
    if (!isTableResult(result))
        std::fprintf(stderr, "result %d\n", result);
    FUZZ_CHECK(isTableResult(result));
    FUZZ_CHECK(syntax >= CommandLineParser::SyntaxLegacy && syntax <= CommandLineParser::SyntaxCurrent);
    return 0;
}
