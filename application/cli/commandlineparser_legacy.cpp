// CommandLineParser: the two older syntaxes, still accepted for scripts
// written for earlier releases. Both are tried before the current syntax.

#include "commandlineparser.h"

#include "exitcodes.h"
#include "kshandler.h"
#include "uploadhandler.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

// Module addresses the older syntaxes accept.
constexpr uint kFirstAddress = 1;
// 160 is A0 in hex, so "-mA0yy" and "/addr=160" name the same highest address. The range also fits
// a quint8, which is why the casts to quint8 after the range checks lose nothing.
constexpr uint kLastAddress = 160;

} // namespace

// ---- Values written together ------------------------------------------------

CommandLineParser::tLegacyArguments
CommandLineParser::detectLegacySyntax(const QStringList &arguments)
{
    // Each field keeps the whole argument with its prefix, so an empty field means that the option
    // was not given, and the check methods strip the prefix themselves. When an option is
    // repeated, the last one wins. Unknown arguments are only collected here, because they count
    // as errors only if this syntax turns out to be the one in use.
    tLegacyArguments args;
    // Index 0 is the program path and is skipped.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        auto starts = [&argument](const char *prefix) {
            return argument.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
        };
        bool valueKind = true;
        if (starts("-p"))
            args.port = argument;
        else if (starts("-f"))
            args.file = argument;
        else if (starts("-m"))
            args.module = argument;
        else if (starts("-r"))
            args.version = argument;
        else {
            valueKind = false;
            if (starts("-v"))
                args.verbose = argument;
            else
                args.invalid << argument;
        }
        // "-p", "-f", "-m" or "-r" alone belong to the current syntax; "-v"
        // never makes this syntax recognised.
        if (valueKind && argument.size() > 2)
            args.recognised = true;
    }
    return args;
}

// Checks the collected arguments one by one and stops at the first that fails, so a run reports
// one cause. The forced values are written straight into the members as each check passes. The
// rules between options come last: "-m" needs "-p", and "-r" needs "-m", while "-p" or "-f" may
// stand alone.
int CommandLineParser::parseLegacySyntax(const tLegacyArguments &args, QStringList *messages)
{
    m_legacySyntax = true;
    m_consoleMode = true;

    // quietMode is still false here: the console shows the loading notice
    // whether or not "-v" is given.
    QStringList errors;
    // The package is loaded before anything else is checked, so a bad file decides the exit code
    // even when other arguments are wrong too. Without "-f" the bundled package is used.
    int result = args.file.isEmpty() ? loadPackage(bundledHexPath, &m_firmwareFile, &errors)
                                     : checkLegacyFile(args.file, &m_firmwareFile, &errors);
    // Added after loading but before the result is looked at, so the banner precedes the usage and
    // error lines on failure and is also there on success.
    messages->append(splitLines(bannerText()));
    if (result != ParseRun) {
        appendLegacyErrorTail(messages, errors);
        return result;
    }

    if (!args.port.isEmpty()) {
        result = checkLegacyPort(args.port, &m_portName, &errors);
        if (result != ParseRun) {
            appendLegacyErrorTail(messages, errors);
            return result;
        }
    }
    if (!args.module.isEmpty()) {
        result = checkLegacyModule(args.module, &m_forcedDeviceId, &m_forcedDeviceType, &errors);
        if (result != ParseRun) {
            appendLegacyErrorTail(messages, errors);
            return result;
        }
    }
    if (!args.version.isEmpty()) {
        result = checkLegacyVersion(args.version, &m_forcedVersion, &errors);
        if (result != ParseRun) {
            appendLegacyErrorTail(messages, errors);
            return result;
        }
    }
    // Unknown arguments are reported only after the given options have passed, and then all of
    // them together, one line each. A network port in "-p" has already been set up by this point.
    if (!args.invalid.isEmpty()) {
        QStringList lines;
        for (const QString &argument : args.invalid)
            lines << invalidArgumentText(argument);
        appendLegacyErrorTail(messages, lines);
        return ExitParameterError;
    }
    if (!args.module.isEmpty() && args.port.isEmpty()) {
        appendLegacyErrorTail(messages, {missingArgumentText(QStringLiteral("-p"))});
        return ExitParameterError;
    }
    if (!args.version.isEmpty() && args.module.isEmpty()) {
        appendLegacyErrorTail(messages, {missingArgumentText(QStringLiteral("-m"))});
        return ExitParameterError;
    }
    // Both values are known to be valid in form here. Program type 0 means application, so "-r" in
    // this syntax cannot name a bootloader version. The text is passed as written, for example
    // "1.02-435" with a build or "1.02" without one.
    if (!args.module.isEmpty() && !args.version.isEmpty()
        && !forcedVersionExists(m_forcedDeviceType, 0, m_forcedVersion)) {
        appendLegacyErrorTail(messages,
                              {tr("Requested firmware version %1 for moduletype %2 not found.")
                                   .arg(m_forcedVersion,
                                        UploadHandler::moduleTypeText(m_forcedDeviceType))});
        return ExitVersionNotFound;
    }
    // Quiet is the default of this syntax and "-v" turns it off. It is set only on the way to a
    // successful return, after the package has been loaded.
    m_quietMode = args.verbose.isEmpty();
    return ParseRun;
}

// The usage and listing come first and the errors last, so the actual cause stands at the end of a
// long console output.
void CommandLineParser::appendLegacyErrorTail(QStringList *messages, const QStringList &errors)
{
    appendLegacyUsage(messages);
    appendListing(messages);
    messages->append(errors);
}

int CommandLineParser::checkLegacyFile(const QString &argument, QString *loadedFile,
                                       QStringList *errors)
{
    // A bare "-f" can arrive here when another option, such as "-pttyUSB0", made the syntax
    // recognised. Three characters are therefore the minimum: the prefix and at least one
    // character of the name.
    if (!argument.startsWith(QLatin1String("-f"), Qt::CaseInsensitive) || argument.size() < 3) {
        errors->append(invalidArgumentText(argument));
        return ExitParameterError;
    }
    return loadPackage(argument.mid(2), loadedFile, errors);
}

int CommandLineParser::checkLegacyPort(const QString &argument, QString *port, QStringList *errors)
{
    // "-pNAME" or "-pNAME,computerip,port,systemip,port,0|1" (0 TCP, 1 UDP).
    static const QRegularExpression pattern(
        QStringLiteral("^-p((.+),(\\d+\\.\\d+\\.\\d+\\.\\d+),(\\d+),(\\d+\\.\\d+\\.\\d+\\.\\d+),"
                       "(\\d+),(0|1))|-p(.+)$"),
        QRegularExpression::CaseInsensitiveOption);
    // Groups are numbered by opening bracket: 1 is the whole network form, 2 the name, 3 and 4 the
    // computer's address and port, 5 and 6 the system's, 7 the protocol, and 8 the plain name of
    // the second alternative. Adding a bracket to the pattern shifts these numbers and the
    // captured() calls below.
    constexpr int kNameGroup = 8;
    constexpr int kNetworkLastGroup = 7;
    const QRegularExpressionMatch match = pattern.match(argument);
    if (!match.hasMatch()) {
        errors->append(invalidArgumentText(argument));
        return ExitParameterError;
    }

    if (!match.captured(kNameGroup).isEmpty()) {
        // Matched ignoring letter case; the registry's spelling is kept, as
        // every later lookup of the port is case-sensitive. A device path
        // ("-p/dev/ttyUSB0") names the serial port at that device.
        const QString written = match.captured(kNameGroup);
        const QString known =
            isDevicePath(written) ? serialPortOfDevice(written) : savedPortMatching(written);
        if (known.isEmpty()) {
            errors->append(tr("Port name '%1' not found").arg(written));
            return ExitPortNotFound;
        }
        *port = known;
        return ParseRun;
    }

    if (match.lastCapturedIndex() != kNetworkLastGroup) {
        errors->append(invalidArgumentText(argument));
        return ExitParameterError;
    }
    const QString name = match.captured(2);
    const QHostAddress computerAddress(match.captured(3));
    const QHostAddress systemAddress(match.captured(5));
    quint16 computerPort = 0;
    quint16 systemPort = 0;
    if (!toNetworkPort(match.captured(4), &computerPort)
        || !toNetworkPort(match.captured(6), &systemPort) || computerAddress.isNull()
        || systemAddress.isNull()) {
        errors->append(invalidArgumentText(argument));
        return ExitParameterError;
    }
    const int protocol = match.captured(7).toInt();
    // Unlike a plain name, which must already be known, the network form sets up the port under
    // the given name. Without a handler the result is NetworkPipeNotFound, so the argument fails
    // as a missing port instead of dereferencing null.
    const NetworkPipeResults result =
        handler ? handler->portSetNetwork(name, computerAddress.toString(), computerPort,
                                          systemAddress.toString(), systemPort, protocol,
                                          kNetworkPortTimeoutMs, false)
                : NetworkPipeNotFound;
    if (result != NetworkPipeOk) {
        errors->append(tr("Network port '%1': %2").arg(argument, KSHandler::resultText(result)));
        return ExitPortNotFound;
    }
    *port = name;
    return ParseRun;
}

// Both outputs are written only when both parts are valid. For "-m0F0060" the digits are "0F0060":
// "0F" gives address 15 and "0060" gives type 0x60, the same as the short form "-m0F60".
int CommandLineParser::checkLegacyModule(const QString &argument, quint8 *deviceId,
                                         quint16 *deviceType, QStringList *errors) const
{
    // "-mxxyy" or "-mxxyyyy": address xx and module type yy/yyyy, both hex.
    const QString digits = argument.mid(2);
    // Exactly four or six digits are allowed, since the first two are always the address and the
    // rest the type. "-mF60" is refused because it could not be split without doubt.
    if (!argument.startsWith(QLatin1String("-m"), Qt::CaseInsensitive) || argument.size() < 3
        || (digits.size() != 4 && digits.size() != 6)) {
        errors->append(invalidArgumentText(argument));
        return ExitParameterError;
    }
    bool addressOk = false;
    bool typeOk = false;
    const uint address = digits.left(2).toUInt(&addressOk, 16);
    const uint type = digits.mid(2).toUInt(&typeOk, 16);
    // The range check is folded into the flag, so an unreadable address and one out of range, such
    // as A1 (161), get the same message. Type 0 is refused in the same way, because a forced type
    // of 0 stands for none.
    addressOk = addressOk && address >= kFirstAddress && address <= kLastAddress;
    typeOk = typeOk && type != 0;
    if (addressOk && typeOk) {
        *deviceId = quint8(address);
        *deviceType = quint16(type);
        return ParseRun;
    }
    // The two parts are judged separately, so "-m0000" yields both lines.
    if (!addressOk)
        errors->append(
            tr("Invalid address specifier '%1', valid range is -m01yy to -mA0yy (1-160)").arg(argument));
    if (!typeOk)
        errors->append(
            tr("Invalid moduletype specifier '%1', valid range is -mxx01 to -mxxFFFF").arg(argument));
    return ExitParameterError;
}

int CommandLineParser::checkLegacyVersion(const QString &argument, QString *version,
                                          QStringList *errors) const
{
    // "-r1.04" or "-r1.04-485" (the commas in the class are literal commas).
    static const QRegularExpression pattern(QStringLiteral("^-r(\\d+\\.[0-9,a-f,A-F]{2})(-(.+)){0,1}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(argument);
    // lastCapturedIndex tells the two forms apart. "-r1.04" ends at group 1 and gives "1.04";
    // "-r1.04-485" fills group 3 and gives "1.04-485". Two characters are required after the dot,
    // so "-r1.4" does not match.
    if (match.hasMatch() && !match.captured(1).isEmpty()) {
        if (match.lastCapturedIndex() == 1) {
            *version = match.captured(1);
            return ParseRun;
        }
        if (match.lastCapturedIndex() == 3) {
            *version = match.captured(1) + QLatin1Char('-') + match.captured(3);
            return ParseRun;
        }
    }
    errors->append(invalidArgumentText(argument));
    return ExitParameterError;
}

// ---- Slash syntax -------------------------------------------------------------

CommandLineParser::tInhouseArguments
CommandLineParser::detectInhouseSyntax(const QStringList &arguments)
{
    tInhouseArguments args;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument.startsWith(QLatin1String("/file="), Qt::CaseInsensitive))
            args.file = argument;
        else if (argument.startsWith(QLatin1String("/com="), Qt::CaseInsensitive))
            args.com = argument;
        else if (argument.startsWith(QLatin1String("/addr="), Qt::CaseInsensitive))
            args.addr = argument;
        else
            args.invalid << argument;
    }
    // One slash option is enough, even without a value: "/com=" alone is stored as a non-empty
    // argument, so it is handled as this syntax and not passed on to the current one.
    args.recognised = !args.file.isEmpty() || !args.com.isEmpty() || !args.addr.isEmpty();
    return args;
}

// Follows the same order as parseLegacySyntax: load, banner, single checks, unknown arguments,
// then missing ones. Here both "/com=" and "/addr=" are required and only "/file=" is optional.
// The address alone is forced; this syntax has no way to give a module type or version.
int CommandLineParser::parseInhouseSyntax(const tInhouseArguments &args, QStringList *messages)
{
    m_inhouseSyntax = true;
    m_autoMode = true;

    QStringList errors;
    int result = args.file.isEmpty() ? loadPackage(bundledHexPath, &m_firmwareFile, &errors)
                                     : checkInhouseFile(args.file, &m_firmwareFile, &errors);
    messages->append(splitLines(bannerText()));
    if (result != ParseRun) {
        appendInhouseErrorTail(messages, errors);
        return result;
    }
    if (!args.com.isEmpty()) {
        result = checkInhouseCom(args.com, &m_portName, &errors);
        if (result != ParseRun) {
            appendInhouseErrorTail(messages, errors);
            return result;
        }
    }
    if (!args.addr.isEmpty()) {
        // The address error comes before the usage lines.
        result = checkInhouseAddr(args.addr, &m_forcedDeviceId, messages);
        if (result != ParseRun) {
            appendInhouseErrorTail(messages, QStringList());
            return result;
        }
    }
    if (!args.invalid.isEmpty()) {
        QStringList lines;
        for (const QString &argument : args.invalid)
            lines << invalidArgumentText(argument);
        appendInhouseErrorTail(messages, lines);
        return ExitParameterError;
    }
    if (!args.com.isEmpty() && !args.addr.isEmpty())
        return ParseRun;

    // At least one of the two is missing at this point, and both are named in one go if neither
    // was given.
    QStringList lines;
    if (args.com.isEmpty())
        lines << missingArgumentText(QStringLiteral("/com="));
    if (args.addr.isEmpty())
        lines << missingArgumentText(QStringLiteral("/addr="));
    appendInhouseErrorTail(messages, lines);
    return ExitParameterError;
}

void CommandLineParser::appendInhouseErrorTail(QStringList *messages, const QStringList &errors)
{
    appendInhouseUsage(messages);
    appendListing(messages);
    messages->append(errors);
}

int CommandLineParser::checkInhouseFile(const QString &argument, QString *loadedFile,
                                        QStringList *errors)
{
    // "/file=" has six characters, so seven is the shortest argument with a name in it.
    if (!argument.startsWith(QLatin1String("/file="), Qt::CaseInsensitive) || argument.size() < 7) {
        errors->append(invalidArgumentText(argument));
        return ExitParameterError;
    }
    return loadPackage(argument.mid(6), loadedFile, errors);
}

int CommandLineParser::checkInhouseCom(const QString &argument, QString *port, QStringList *errors)
{
    if (!argument.startsWith(QLatin1String("/com="), Qt::CaseInsensitive)) {
        errors->append(invalidArgumentText(argument));
        return ExitParameterError;
    }
    // The value is appended to "COM", so "/com=3" looks up "COM3". Only saved ports with such
    // names can be reached, and device paths are not handled as they are in checkLegacyPort.
    const QString name = QStringLiteral("COM") + argument.mid(5);
    // As with "-p": matched ignoring case, kept in the registry's spelling.
    const QString known = savedPortMatching(name);
    if (known.isEmpty()) {
        errors->append(tr("Port name '%1' not found").arg(name));
        return ExitPortNotFound;
    }
    *port = known;
    return ParseRun;
}

int CommandLineParser::checkInhouseAddr(const QString &argument, quint8 *deviceId,
                                        QStringList *errors) const
{
    if (!argument.startsWith(QLatin1String("/addr="), Qt::CaseInsensitive) || argument.size() < 7) {
        errors->append(invalidArgumentText(argument));
        return ExitParameterError;
    }
    bool ok = false;
    // The address is decimal here but hex in "-m": "/addr=15" and "-m0F60" mean the same module
    // address. Text such as "0F" fails the conversion and is reported like an address out of
    // range.
    const uint address = argument.mid(6).toUInt(&ok, 10);
    if (!ok || address < kFirstAddress || address > kLastAddress) {
        errors->append(tr("Invalid address argument '%1', valid range is 1 to 160").arg(argument));
        return ExitParameterError;
    }
    *deviceId = quint8(address);
    return ParseRun;
}
