// CommandLineParser: construction, the parse entry, the current syntax and
// the package loading. The older syntaxes are in commandlineparser_legacy.cpp,
// the fixed texts in commandlineparser_texts.cpp.

#include "commandlineparser.h"

#include "consoleoutput.h"
#include "exitcodes.h"
#include "kshandler.h"
#include "uploadhandler.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

// The firmware lists of the command line are ordered newest first.
constexpr int kNewestFirst = 1;

// Protocol values of a network port record.
constexpr int kProtocolTcp = 0;
constexpr int kProtocolUdp = 1;

// Puts one newline between lines and none after the last. In the lists below, two neighbouring
// literals without a comma between them are joined by the compiler into one line, so adding or
// dropping a comma changes the line breaks of the help text.
QString joinedLines(std::initializer_list<const char *> lines)
{
    QStringList parts;
    for (const char *line : lines)
        parts << QString::fromUtf8(line);
    return parts.join(QLatin1Char('\n'));
}

} // namespace

// The options are only built here; parseCurrentSyntax adds them to the parser on its first call.
// An option with a value name such as "port" takes a value, the others are plain flags. The value
// of qtVersionOption is a placeholder until addVersionOption replaces it.
CommandLineParser::CommandLineParser(KSHandler *handler_, UploadHandler *uploadHandler_,
                                     const QString &bundledHexPath_, QObject *parent)
    : QObject(parent)
    , handler(handler_)
    , uploadHandler(uploadHandler_)
    , bundledHexPath(bundledHexPath_)
    , helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                 tr("Displays help on commandline options."))
    , autoOption(QStringList{QStringLiteral("a")}, tr("Auto upgrade all."))
    , consoleOption(QStringList{QStringLiteral("c")}, tr("Force commandline only. Hide the GUI."))
    , showOption(QStringList{QStringLiteral("s")}, tr("Show available firmwares."))
    , portOption(QStringList{QStringLiteral("p")},
                 joinedLines({
                     "Communication port (optional), either an existing port or a specific IP",
                     "ex. -p COM3",
                     "ex. -p PelloraPort (Where PelloraPort has already been defined in TORVANE etc.)",
                     "ex. -p \"Portname with spaces\" (Where \"Portname with spaces\" has already "
                     "been defined in TORVANE etc.)",
                     "** Please note! predefined portnames is case sensitive. **",
                     "Or a specified IP address in the given format:",
                     "[TCP/UDP],[SystemIP][:SystemPort],[ComputerIP][:ComputerPort]",
                     "ex. -p TCP,192.168.250.10",
                     "ex. -p TCP,192.168.250.10:10001",
                     "ex. -p UDP,192.168.250.10:10001,192.168.250.11:10001",
                 }),
                 QStringLiteral("port"), QString())
    , busscanOption(QStringList{QStringLiteral("b")}, tr("Busscan full range from address 0 to 255."))
    , fileOption(QStringList{QStringLiteral("f")},
                 joinedLines({
                     "Firmware filename (optional)",
                     "Used if upload with a special firmware is needed.",
                     "Modules found compatible with the firmware file will be",
                     "upgraded. If firmware path and/or filename contains space(s),",
                     "use \" before and after filename.",
                     "ex. -f firmwarefile.hex",
                 }),
                 QStringLiteral("file"), QString())
    , moduleOption(QStringList{QStringLiteral("m")},
                   joinedLines({
                       "Forced module mode (optional). Option used to force the uploader to upload "
                       "to a specific module or a module which can not be found by the normal bus "
                       "scanning.",
                       "Mainly only needed when an upload has failed on a legacy module or if a "
                       "specific version upload is required with the Forced version mode.",
                       "ex. -m a15t0x60 Where 'a15' specifies address 15 and 't0x60' specifies "
                       "module type 0x60",
                   }),
                   QStringLiteral("module"), QString())
    , versionOption(QStringList{QStringLiteral("r")},
                    joinedLines({
                        "Forced version mode (optional). Can be used to force a specific version "
                        "upload.",
                        "Only to be used with Forced module mode.",
                        "ex. -r 1.02-435:0 Where '1.02-435' specifies the version.",
                        "and ':0' specifies :0=application or :1=bootloader",
                        "ex. -r 1.17-1735 Without ':0'/':1' defaults to :0=application",
                    }),
                    QStringLiteral("version"), QString())
    , quietOption(QStringList{QStringLiteral("q")}, tr("Quiet commandline mode."))
    , qtVersionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")})
{
    // A widget, so the QApplication must exist before this object is constructed. It has no parent
    // that would delete it, which leaves its release to the destructor.
    parsingBox = new QMessageBox(QMessageBox::Information, QCoreApplication::applicationName(),
                                 tr("Parsing firmware data - Please wait!"), QMessageBox::NoButton,
                                 nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
}

CommandLineParser::~CommandLineParser()
{
    // Deletion is left to the event loop, so events still queued for the box do not meet a
    // destroyed object.
    if (parsingBox)
        parsingBox->deleteLater();
}

// Returns the values that come from -p, -f, -r and -m to "not given". Address 0 can stand for "no
// module" because checkModuleOption accepts addresses from 1 upwards.
void CommandLineParser::resetForcedValues()
{
    m_portName.clear();
    m_firmwareFile.clear();
    m_forcedVersion.clear();
    m_forcedDeviceId = 0;
    m_forcedDeviceType = 0;
    m_forcedProgramType = 0;
}

// Tries the legacy syntax, then the in-house one, and takes the current syntax when neither
// recognises the arguments. The detectors therefore decide alone: once one of them claims the
// arguments, its result is final, even if it is an error. Both output pointers may be null; lines
// are appended to messages, which is not cleared first.
int CommandLineParser::parse(const QStringList &arguments, QStringList *messages, int *syntax)
{
    QStringList scratch;
    if (!messages)
        messages = &scratch;
    // Members keep their values between calls, so a second parse must not inherit a mode from the
    // first.
    m_autoMode = m_consoleMode = m_quietMode = false;
    m_inhouseSyntax = m_legacySyntax = false;
    m_showFirmwares = m_fullRangeScan = false;
    resetForcedValues();

    // Written before each attempt, so that at whichever return the function ends, syntax already
    // names the one that produced the result.
    if (syntax)
        *syntax = SyntaxLegacy;
    const tLegacyArguments legacy = detectLegacySyntax(arguments);
    if (legacy.recognised)
        return parseLegacySyntax(legacy, messages);

    if (syntax)
        *syntax = SyntaxInhouse;
    const tInhouseArguments inhouse = detectInhouseSyntax(arguments);
    if (inhouse.recognised)
        return parseInhouseSyntax(inhouse, messages);

    if (syntax)
        *syntax = SyntaxCurrent;
    return parseCurrentSyntax(arguments, messages);
}

// ---- Current syntax ------------------------------------------------------

int CommandLineParser::parseCurrentSyntax(const QStringList &arguments, QStringList *messages)
{
    resetForcedValues();
    // "-abc" is the long option "abc" and "-help" is "help".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    messages->append(splitLines(bannerText()));

    // The parser outlives a single parse, and QCommandLineParser refuses an option whose name is
    // already in use, so the options may be added only once.
    if (!optionsAdded) {
        // This order is the order of the help text.
        parser.addOption(helpOption);
        // The parser creates and registers the version option itself. The returned object is kept
        // so that the isSet query at the end asks for the registered option. Since parse is used,
        // Qt does not print a version and exit by itself.
        qtVersionOption = parser.addVersionOption();
        for (const QCommandLineOption *option :
             {&autoOption, &portOption, &busscanOption, &fileOption, &moduleOption, &versionOption,
              &consoleOption, &quietOption, &showOption})
            parser.addOption(*option);
        optionsAdded = true;
    }

    // parse, not process: an error must not end the program here.
    const bool ok = parser.parse(arguments);
    // The flags must be taken over before loadPackage and before the first error return: the
    // parsing notice chooses between box, console and silence by m_consoleMode and m_quietMode,
    // and appendCurrentErrorTail adds the firmware listing by m_showFirmwares.
    m_autoMode = parser.isSet(autoOption);
    m_consoleMode = parser.isSet(consoleOption);
    m_quietMode = parser.isSet(quietOption);
    m_fullRangeScan = parser.isSet(busscanOption);
    m_showFirmwares = parser.isSet(showOption);

    // An option that is absent yields an empty string, and the checks below test just that. An
    // option given with an empty value is thus treated as if it were not there.
    const QString fileValue = parser.value(fileOption);
    const QString portValue = parser.value(portOption);
    const QString moduleValue = parser.value(moduleOption);
    const QString versionValue = parser.value(versionOption);

    QStringList errors;
    // The package comes first because the version check and the firmware listing read it. Its
    // failure also takes precedence over the rest: "-h -f missing.hex" returns
    // ExitFirmwareNotOpened, not ParseHelp, though the help text is still among the messages.
    int result = loadPackage(fileValue.isEmpty() ? bundledHexPath : fileValue, &m_firmwareFile,
                             &errors);
    // Added before the result is looked at, so the summary also precedes the error lines of a
    // failed load.
    messages->append(splitLines(packageSummary()));
    if (result != ParseRun) {
        appendCurrentErrorTail(messages, errors);
        return result;
    }

    // Port, module and version are checked in this order and the first failure decides the exit
    // code. A port given as an IP address is already set up in the handler here, before the other
    // two values are looked at.
    if (!portValue.isEmpty()) {
        result = checkPortOption(portValue, &m_portName, &errors);
        if (result != ParseRun) {
            appendCurrentErrorTail(messages, errors);
            return result;
        }
    }
    if (!moduleValue.isEmpty()) {
        result = checkModuleOption(moduleValue, &m_forcedDeviceId, &m_forcedDeviceType, &errors);
        if (result != ParseRun) {
            appendCurrentErrorTail(messages, errors);
            return result;
        }
    }
    if (!versionValue.isEmpty()) {
        result = checkVersionOption(versionValue, &m_forcedVersion, &m_forcedProgramType, &errors);
        if (result != ParseRun) {
            appendCurrentErrorTail(messages, errors);
            return result;
        }
    }
    // The two dependency checks form a chain: a version needs a module and a module needs a port.
    // "-m a15t0x60 -r 1.02-435" is told that -p is missing; "-r 1.02-435" alone is told that -m is
    // missing.
    if (!moduleValue.isEmpty() && portValue.isEmpty()) {
        appendCurrentErrorTail(messages, {missingArgumentText(QStringLiteral("-p"))});
        return ExitParameterError;
    }
    if (!versionValue.isEmpty() && moduleValue.isEmpty()) {
        appendCurrentErrorTail(messages, {missingArgumentText(QStringLiteral("-m"))});
        return ExitParameterError;
    }
    if (!moduleValue.isEmpty() && !versionValue.isEmpty()) {
        // Can only be asked now: it needs the type from -m, the version and program type from -r,
        // and the loaded package. checkVersionOption has looked at the form of the text alone.
        if (!forcedVersionExists(m_forcedDeviceType, m_forcedProgramType, m_forcedVersion)) {
            const QString part = m_forcedProgramType == 0 ? QStringLiteral("Application")
                                                          : QStringLiteral("Bootloader");
            appendCurrentErrorTail(
                messages, {tr("Requested %1 version %2 for moduletype %3 not found.")
                               .arg(part, m_forcedVersion,
                                    UploadHandler::moduleTypeText(m_forcedDeviceType))});
            return ExitVersionNotFound;
        }
        // A forced module with a version always runs automatically.
        m_autoMode = true;
    }
    // The parser's own verdict is used this late, so a bad value is reported ahead of an unknown
    // option: with an unknown port name and an unknown option together, the result is
    // ExitPortNotFound.
    if (!ok) {
        appendCurrentErrorTail(messages, splitLines(parser.errorText()));
        return ExitParameterError;
    }
    // A file name given without "-f" would otherwise be dropped silently and
    // the run would go on with the built-in package.
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        QStringList lines;
        for (const QString &argument : positional)
            lines << invalidArgumentText(argument);
        appendCurrentErrorTail(messages, lines);
        return ExitParameterError;
    }
    // Help and the listing win over the version: "-h -v" returns ParseHelp. The error tail serves
    // here with no errors, as it already holds the help text, the exit codes and, for -s, the
    // listing.
    if (parser.isSet(helpOption) || m_showFirmwares) {
        appendCurrentErrorTail(messages, QStringList());
        return ParseHelp;
    }
    // No help tail is added for the version; the messages then hold just the banner and the
    // package summary.
    if (parser.isSet(qtVersionOption))
        return ParseVersion;
    return ParseRun;
}

// Shared ending of the error returns and of the help. The errors go last, after the long help
// text, exit codes and listing, so they stand at the end of the output.
void CommandLineParser::appendCurrentErrorTail(QStringList *messages, const QStringList &errors)
{
    messages->append(splitLines(parser.helpText()));
    appendExitCodes(messages);
    if (m_showFirmwares)
        appendListing(messages);
    messages->append(errors);
}

// Accepts three forms: a device path, a known port name, or a network address that is set up as a
// port on the spot. The port output is written only when ParseRun is returned; each failure adds
// one line to errors.
int CommandLineParser::checkPortOption(const QString &value, QString *port, QStringList *errors)
{
    // Either "tcp|udp,systemip[:port][,computerip[:port]]" or a port name,
    // optionally in quotes.
    static const QRegularExpression pattern(
        QStringLiteral(
            R"RX(^(((?<protocol>tcp|udp)\s*,\s*\b(?<systemip>(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?))(:(?<systemport>\d+))?\b\s*)(\s*,\s*\b(?<computerip>(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?))(:(?<computerport>\d+))?\b\s*)?$)|^(['"]?(?<portname>[a-zA-Z0-9\ \-\_]+)['"]?)\s*$)RX"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    // A serial port may also be named by its device, as Linux users know it.
    if (isDevicePath(value)) {
        // Has to come before the pattern: a port name there may not contain a slash, so a path
        // would be refused as an invalid argument instead of being looked up.
        const QString serial = serialPortOfDevice(value);
        if (serial.isEmpty()) {
            errors->append(tr("Port name '%1' not found.").arg(value));
            return ExitPortNotFound;
        }
        *port = serial;
        return ParseRun;
    }
    const QRegularExpressionMatch match = pattern.match(value);
    if (!match.hasMatch()) {
        errors->append(invalidArgumentText(value));
        return ExitParameterError;
    }

    // This group is filled only by the port name half, without the surrounding quotes. An empty
    // capture therefore means that the network half matched.
    QString name = match.captured(QStringLiteral("portname"));
    if (!name.isEmpty()) {
        // Lets "com3" find the port "COM3", although the comparison that follows respects case.
        if (name.startsWith(QLatin1String("com"), Qt::CaseInsensitive))
            name = name.toUpper();
        // Predefined port names are case-sensitive in this syntax.
        const QStringList known = handler ? handler->portGetAll(false) : QStringList();
        // Without a handler the list is empty, so any name ends as not found.
        if (!known.contains(name)) {
            errors->append(tr("Port name '%1' not found.").arg(name));
            return ExitPortNotFound;
        }
        *port = name;
        return ParseRun;
    }

    const int protocol =
        match.captured(QStringLiteral("protocol")).startsWith(QLatin1String("tcp"), Qt::CaseInsensitive)
            ? kProtocolTcp
            : kProtocolUdp;
    const QHostAddress systemAddress(match.captured(QStringLiteral("systemip")));
    QHostAddress computerAddress(match.captured(QStringLiteral("computerip")));
    if (computerAddress.isNull())
        computerAddress = QHostAddress(QHostAddress::AnyIPv4);
    // A port number that was not given is passed on as 0.
    quint16 systemPort = 0;
    quint16 computerPort = 0;
    const QString systemPortText = match.captured(QStringLiteral("systemport"));
    const QString computerPortText = match.captured(QStringLiteral("computerport"));
    if ((!systemPortText.isEmpty() && !toNetworkPort(systemPortText, &systemPort))
        || (!computerPortText.isEmpty() && !toNetworkPort(computerPortText, &computerPort))) {
        errors->append(invalidArgumentText(value));
        return ExitParameterError;
    }

    // Network ports from this option go under one fixed name. The caller receives that name as its
    // port, while the error text below shows what the user typed.
    const QString portName = QString::fromLatin1(kUploaderPortName);
    const NetworkPipeResults result =
        handler ? handler->portSetNetwork(portName, computerAddress.toString(), computerPort,
                                          systemAddress.toString(), systemPort, protocol,
                                          kNetworkPortTimeoutMs, true)
                : NetworkPipeNotFound;
    if (result != NetworkPipeOk) {
        errors->append(tr("Network port '%1': %2").arg(value, KSHandler::resultText(result)));
        return ExitPortNotFound;
    }
    *port = portName;
    return ParseRun;
}

// Both outputs are written together, and only when the address is 1 to 160 and the type fits 16
// bits. The range test comes before the casts, which would otherwise cut a larger number silently.
int CommandLineParser::checkModuleOption(const QString &value, quint8 *deviceId,
                                         quint16 *deviceType, QStringList *errors) const
{
    // "a15t0x60", "15t0x60" and "150x60": address 15, type 0x60.
    static const QRegularExpression pattern(
        QStringLiteral("^(?>[aA]?)([0-9]+)(?>[tT]?)(0[xX]{1}[0-9a-fA-F]+)$"));
    // In "150x60" the digits first take "150", but then no "0x" is left; the match steps back to
    // "15" and reads "0x60" as the type. The greedy digits thus give up only the zero that belongs
    // to the prefix.
    const QRegularExpressionMatch match = pattern.match(value);
    if (match.hasMatch()) {
        // A number too long for its type matches the pattern but clears its flag, and so ends as
        // an invalid argument too.
        bool idOk = false;
        bool typeOk = false;
        const int id = match.captured(1).toInt(&idOk, 10);
        const uint type = match.captured(2).toUInt(&typeOk, 16);
        if (idOk && typeOk && id >= 1 && id <= 160 && type <= 0xFFFF) {
            *deviceId = quint8(id);
            *deviceType = quint16(type);
            return ParseRun;
        }
    }
    errors->append(invalidArgumentText(value));
    return ExitParameterError;
}

// Splits the value into version, build and program type and rebuilds the text that
// forcedVersionExists compares. Whether the package holds that version is not checked here.
int CommandLineParser::checkVersionOption(const QString &value, QString *version, int *programType,
                                          QStringList *errors) const
{
    // "1.02-435:0": version 1.02, build 435, application (":1" bootloader).
    // Not anchored at the end: trailing text is ignored.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{1,2}[_\\.][0-9a-fA-F]{2})(?>-?)([a-zA-Z0-9_]+)?(?>:?)([0-1]{1})?"));
    const QRegularExpressionMatch match = pattern.match(value);
    if (!match.hasMatch()) {
        errors->append(invalidArgumentText(value));
        return ExitParameterError;
    }
    QString text = match.captured(1);
    // The hyphen is optional in the input but is put back here: "1.02-435" and "1.02435" both
    // become "1.02-435". Without a build the text stays "1.02". A missing third group means
    // application, so "1.02:1" is the bootloader and "1.02" the application.
    if (!match.captured(2).isEmpty())
        text += QLatin1Char('-') + match.captured(2);
    *version = text;
    *programType = match.captured(3) == QLatin1String("1") ? 1 : 0;
    return ParseRun;
}

// ---- Package loading -------------------------------------------------------

int CommandLineParser::loadPackage(const QString &fileName, QString *loadedFile,
                                   QStringList *errors)
{
    // Tested separately so that a missing file gets its own exit code, apart from a file that
    // exists but cannot be loaded. It also comes before the notice, so no box appears for a file
    // that is not there.
    if (!QFile::exists(fileName)) {
        errors->append(QStringLiteral("Error opening hex file %1, Error: %2")
                           .arg(fileName, QStringLiteral("File not found.")));
        return ExitFirmwareNotOpened;
    }
    beginParsingNotice();
    QStringList loadErrors;
    // Without an upload handler this counts as a failed load, with no error line of its own. The
    // notice is ended before the result is examined, so the box is hidden after a failure as well.
    const bool ok = uploadHandler && uploadHandler->loadFirmwareFile(fileName, &loadErrors);
    endParsingNotice();
    if (!ok) {
        errors->append(loadErrors);
        return ExitFirmwareNotCompatible;
    }
    *loadedFile = fileName;
    return ParseRun;
}

// Shows a box in window mode, a console line in console mode, and nothing in quiet console mode.
// Loading runs on this thread, so the box would stay unpainted without the event pass. User input
// is left out of that pass, so clicks and keys stay queued and cannot start anything in the middle
// of parsing.
void CommandLineParser::beginParsingNotice()
{
    if (!m_consoleMode) {
        if (parsingBox) {
            parsingBox->setText(tr("Parsing firmware data - Please wait!"));
            parsingBox->setStandardButtons(QMessageBox::NoButton);
            parsingBox->raise();
            parsingBox->show();
        }
        // Paint the box before the package is read.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else if (!m_quietMode) {
        ConsoleOutput::writeOut(tr("Parsing firmware data - Please wait!"));
    }
}

// Must see the same mode flags as beginParsingNotice, or the box would stay open or the console
// text would lack its ending.
void CommandLineParser::endParsingNotice()
{
    if (!m_consoleMode) {
        if (parsingBox)
            parsingBox->hide();
    } else if (!m_quietMode) {
        ConsoleOutput::writeOut(QStringLiteral(" - Done\r\n"));
    }
}

// Looks in the loaded package, so loadPackage must have succeeded before. The whole text has to
// agree: "1.02" does not match a record that reads "1.02-435".
bool CommandLineParser::forcedVersionExists(quint16 moduleType, int programType,
                                            const QString &version) const
{
    if (!uploadHandler)
        return false;
    const tFirmwareDetailsList records =
        uploadHandler->firmwareDetailsList(moduleType, programType, kNewestFirst);
    for (const tFirmwareDetails &record : records) {
        // Case is ignored because the version option accepts letters in either case, so "1.0a"
        // finds "1.0A".
        if (record.versionBuildText().compare(version, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// ---- Helpers ---------------------------------------------------------------

QString CommandLineParser::savedPortMatching(const QString &name) const
{
    // Unlike checkPortOption this ignores case, and it returns the spelling the handler knows
    // rather than the one typed. The first match wins; an empty result means there is none.
    const QStringList known = handler ? handler->portGetAll(false) : QStringList();
    for (const QString &candidate : known) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return QString();
}

bool CommandLineParser::isDevicePath(const QString &value)
{
    return value.startsWith(QLatin1Char('/'));
}

// An empty result means that no port belongs to the path, which checkPortOption reports as not
// found. A missing handler gives the same answer.
QString CommandLineParser::serialPortOfDevice(const QString &path) const
{
    return handler ? handler->portFindSerialDevice(path) : QString();
}

// Accepts 0 to 65535 and leaves the output untouched on failure. Empty text counts as a failure,
// so callers with an optional port must test for it beforehand.
bool CommandLineParser::toNetworkPort(const QString &text, quint16 *port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok || value > 0xFFFF)
        return false;
    *port = quint16(value);
    return true;
}

// Empty parts are kept so that blank lines in the banner and help survive. For the same reason an
// empty text gives one empty line, not an empty list.
QStringList CommandLineParser::splitLines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
}

QString CommandLineParser::invalidArgumentText(const QString &argument)
{
    return tr("Invalid argument '%1'").arg(argument);
}

QString CommandLineParser::missingArgumentText(const QString &argument)
{
    return tr("Missing argument '%1'").arg(argument);
}

// Lists from the upload handler, so the package has to be loaded first; without a handler nothing
// is added.
void CommandLineParser::appendListing(QStringList *lines) const
{
    if (uploadHandler)
        uploadHandler->listAvailableFirmwares(lines);
}
