#include "kspipelisthandler.h"

#include "serialdeviceaccess.h"
#include "serialportenumerator.h"

#include <QFile>
#include <QHostAddress>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>
#include <QtDebug>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>

namespace {

// The settings file: per-user INI file of this organisation and application.
const char kSettingsOrganisation[] = "Veltrano";
const char kSettingsApplication[] = "Veltrano";

const char kGroupPorts[] = "Communication/Ports";
const char kGroupCollections[] = "Communication/Groups";
const char kGroupSettings[] = "Communication/Settings";

const char kKeyHostAddress[] = "HostAddress";
const char kKeyHostPort[] = "HostPort";
const char kKeyClientAddress[] = "ClientAddress";
const char kKeyClientPort[] = "ClientPort";
const char kKeyProtocol[] = "Protocol";
const char kKeyTimeout[] = "Timeout";

const char kKeyAdvancedSettingsEnabled[] = "AdvancedSettingsEnabled";
const char kKeySerialportTimeout[] = "SerialportTimeout";
const char kKeyFixedMasterId[] = "FixedMasterId";
const char kKeySpecificScan[] = "SpecificScan";
const char kKeySpecificScanStartAddr[] = "SpecificScanStartAddr";
const char kKeySpecificScanEndAddr[] = "SpecificScanEndAddr";
const char kKeyPicAccessCode[] = "PicBootloaderAccessCode";
const char kKeyExtraSerialPorts[] = "ExtraSerialPorts";

const char kDefaultAddress[] = "127.0.0.1";
const char kProtocolTextUdp[] = "UDP";
const char kProtocolTextTcp[] = "TCP";

const QChar kMaskChar = QLatin1Char('*');

// A settings source that holds nothing: what an empty file would give. A
// file that cannot be used is read through it, so every setting takes its
// default. Being of a format of files that nobody makes, it also names the
// settings file without reading it.
const char kEmptyExtension[] = "kesta-none";

std::unique_ptr<QSettings> openEmptySettings()
{
    static const QSettings::Format format = QSettings::registerFormat(
        QString::fromLatin1(kEmptyExtension),
        [](QIODevice &, QSettings::SettingsMap &) { return true; },
        [](QIODevice &, const QSettings::SettingsMap &) { return false; });
    return std::make_unique<QSettings>(format, QSettings::UserScope,
                                       QLatin1String(kSettingsOrganisation),
                                       QLatin1String(kSettingsApplication));
}

// The settings file's name. A QSettings of the INI format reads its file as
// it is made, which waits for ever on a FIFO at that place.
QString settingsFilePath()
{
    QString name = openEmptySettings()->fileName();
    name.chop(int(sizeof kEmptyExtension) - 1);
    return name + QStringLiteral("ini");
}

// QSettings parses an INI section only when a key is asked for under that
// section's own name. A section written by hand as "[Communication/Ports/net1]"
// is then missed by childGroups() of "Communication/Ports" and survives
// remove(): the port would be ignored now and come back after the next save.
// Listing every key once parses all sections.
//
// QSettings decodes a value written as "@Variant(...)" with QDataStream, and a
// value made up by hand may claim more entries than any memory holds (a list
// of two billion items): Qt then gives up its allocation, which would end the
// program. Such a file is not used; false then.
bool parseAllSections(const QSettings &settings)
{
    try {
        (void)settings.allKeys();
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// The settings file, with every section parsed; the empty settings, with
// *problem saying why, when the file cannot be used: anything but a regular
// file at its place (a FIFO would hold up the read for ever, a device would
// be read as settings), or a value too large to decode.
std::unique_ptr<QSettings> openUsableSettings(QString *problem)
{
    problem->clear();
    struct stat info {};
    const QByteArray path = QFile::encodeName(settingsFilePath());
    if (::stat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        *problem = QStringLiteral("it is not a regular file");
        return openEmptySettings();
    }
    auto file = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QLatin1String(kSettingsOrganisation),
                                            QLatin1String(kSettingsApplication));
    if (parseAllSections(*file))
        return file;
    *problem = QStringLiteral("it holds a value larger than can be read");
    return openEmptySettings();
}

// A name no port can have, whatever the serial lines: empty, holding a slash
// or a backslash, or "COM<n>".
bool isMalformedPortName(const QString &name)
{
    return name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
           || SerialPortEnumerator::isComPortName(name);
}

// A number from the file; text that is no number reads as 0.
qlonglong readNumber(const QSettings &settings, const char *key, qlonglong defaultValue)
{
    const QVariant value = settings.value(QLatin1String(key), defaultValue);
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    return ok ? number : 0;
}

bool readBool(const QSettings &settings, const char *key, bool defaultValue)
{
    return settings.value(QLatin1String(key), defaultValue).toBool();
}

QString readText(const QSettings &settings, const char *key, const char *defaultValue)
{
    return settings.value(QLatin1String(key), QLatin1String(defaultValue)).toString();
}

QString protocolText(int protocol)
{
    return QLatin1String(protocol == KSPipeListHandler::ProtocolUdp ? kProtocolTextUdp
                                                                    : kProtocolTextTcp);
}

// The hexadecimal trace form of a text's Latin-1 bytes: "4Bh 45h ... 43h".
QString traceHexForm(const QString &text)
{
    QStringList bytes;
    const QByteArray latin1 = text.toLatin1();
    for (const char c : latin1)
        bytes << QStringLiteral("%1h").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(QLatin1Char(' '));
}

QString maskedTraceHexForm(int byteCount)
{
    QStringList bytes;
    for (int i = 0; i < byteCount; ++i)
        bytes << QStringLiteral("**h");
    return bytes.join(QLatin1Char(' '));
}

} // namespace

const char KSPipeListHandler::kDefaultPicAccessCode[] = "KESTAPIC";

// ---- tPipeDetails -----------------------------------------------------------

tPipeDetails tPipeDetails::serialPort(const QString &name, const QString &description, int timeout,
                                      const QString &devicePath)
{
    tPipeDetails details;
    details.valid = true;
    details.serial = true;
    details.name = name;
    details.description = description;
    details.hostAddress.clear();
    details.clientAddress.clear();
    details.timeout = timeout;
    details.devicePath = devicePath;
    return details;
}

tPipeDetails tPipeDetails::networkPort(const QString &name, const QString &description,
                                       const QString &hostAddress, int hostPort,
                                       const QString &clientAddress, int clientPort,
                                       int protocol, int timeout)
{
    tPipeDetails details;
    details.valid = true;
    details.serial = false;
    details.name = name;
    details.description = description;
    details.hostAddress = hostAddress;
    details.hostPort = hostPort;
    details.clientAddress = clientAddress;
    details.clientPort = clientPort;
    details.protocol = protocol;
    details.timeout = timeout;
    return details;
}

bool tPipeDetails::operator==(const tPipeDetails &other) const
{
    return valid == other.valid && serial == other.serial && name == other.name
           && description == other.description && hostAddress == other.hostAddress
           && hostPort == other.hostPort && clientAddress == other.clientAddress
           && clientPort == other.clientPort && protocol == other.protocol
           && timeout == other.timeout && devicePath == other.devicePath;
}

// ---- KSPipeListHandler ------------------------------------------------------

KSPipeListHandler::KSPipeListHandler(QObject *parent)
    : QObject(parent)
    , picAccessCode(QLatin1String(kDefaultPicAccessCode))
{
    registerMetaTypes();
}

KSPipeListHandler::~KSPipeListHandler() = default;

void KSPipeListHandler::registerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<tPipeDetails>("tPipeDetails");
        qRegisterMetaType<NetworkPipeResults>("NetworkPipeResults");
    });
}

// ---- Settings and persistence -----------------------------------------------

void KSPipeListHandler::loadSettings()
{
    QMutexLocker locker(&mutex);
    // A file that cannot be used gives the defaults, and is reported once
    // while it stays so.
    QString problem;
    const std::unique_ptr<QSettings> source = openUsableSettings(&problem);
    if (!problem.isEmpty() && problem != reportedSettingsProblem)
        qWarning("Could not read the communication settings from %s: %s; the file is left as it is",
                 qPrintable(settingsFilePath()), qPrintable(problem));
    reportedSettingsProblem = problem;
    QSettings &settings = *source;

    for (auto it = ports.begin(); it != ports.end();) {
        if (it.value().isSerial())
            ++it;
        else
            it = ports.erase(it);
    }

    settings.beginGroup(QLatin1String(kGroupPorts));
    const QStringList portGroups = settings.childGroups();
    for (const QString &name : portGroups) {
        // A key written as "Ports\\HostPort" makes a group without a name:
        // no port can be called that, and it could never be saved again.
        if (name.isEmpty())
            continue;
        settings.beginGroup(name);
        // Names and addresses are taken as the user wrote them; only a
        // dotted quad with leading zeros is brought to its decimal form, so
        // that the socket layer does not read "010" as octal.
        const QString hostAddress = canonicalAddress(readText(settings, kKeyHostAddress, kDefaultAddress));
        const int hostPort = int(readNumber(settings, kKeyHostPort, kDefaultNetworkPort));
        const QString clientAddress = canonicalAddress(readText(settings, kKeyClientAddress, kDefaultAddress));
        const int clientPort = int(readNumber(settings, kKeyClientPort, kDefaultNetworkPort));
        const QString protocolStored = readText(settings, kKeyProtocol, kProtocolTextUdp);
        const int protocol = protocolStored == QLatin1String(kProtocolTextUdp) ? ProtocolUdp : ProtocolTcp;
        const int timeout = int(readNumber(settings, kKeyTimeout, kDefaultNetworkTimeoutMs));
        settings.endGroup();

        const QString description = networkDescription(name, protocolStored, hostAddress, hostPort,
                                                       clientAddress, clientPort);
        ports.insert(name, tPipeDetails::networkPort(name, description, hostAddress, hostPort,
                                                     clientAddress, clientPort, protocol, timeout));
    }
    settings.endGroup();

    collections.clear();
    settings.beginGroup(QLatin1String(kGroupCollections));
    const QStringList collectionGroups = settings.childGroups();
    for (const QString &collection : collectionGroups) {
        if (collection.isEmpty())
            continue; // as for ports: a group without a name
        settings.beginGroup(collection);
        QList<tCollectionPort> members;
        const QStringList keys = settings.childKeys();
        for (const QString &key : keys) {
            // A key that ends in a separator ("Groups\Line/") names no
            // port, and could not be saved again either.
            if (!key.isEmpty())
                members.append(tCollectionPort{key, true});
        }
        settings.endGroup();
        collections.insert(collection, members);
    }
    settings.endGroup();

    settings.beginGroup(QLatin1String(kGroupSettings));
    advancedSettingsEnabled = readBool(settings, kKeyAdvancedSettingsEnabled, false);
    const qlonglong timeout = readNumber(settings, kKeySerialportTimeout, kDefaultSerialportTimeoutMs);
    serialportTimeout = quint8(qBound<qlonglong>(kSerialportTimeoutMinMs, timeout, kSerialportTimeoutMaxMs));
    fixedMasterId = readBool(settings, kKeyFixedMasterId, false);
    specificScan = readBool(settings, kKeySpecificScan, false);
    // Addresses keep their low 8 bits, as a bus address byte would.
    specificScanStartAddr = quint8(readNumber(settings, kKeySpecificScanStartAddr,
                                              kDefaultSpecificScanStartAddr) & 0xFF);
    specificScanEndAddr = quint8(readNumber(settings, kKeySpecificScanEndAddr,
                                            kDefaultSpecificScanEndAddr) & 0xFF);
    const QString code = readText(settings, kKeyPicAccessCode, kDefaultPicAccessCode);
    if (isValidPicAccessCode(code)) {
        picAccessCode = code;
    } else {
        // The value itself is a secret and is not repeated here.
        qWarning("%s/%s in %s is not eight upper-case letters; the built-in code is used",
                 kGroupSettings, kKeyPicAccessCode, qPrintable(settings.fileName()));
        picAccessCode = QLatin1String(kDefaultPicAccessCode);
    }
    // Written by hand, unquoted, the pairs read as a list; quoted as one
    // text (split at its commas later).
    extraSerialPorts = settings.value(QLatin1String(kKeyExtraSerialPorts)).toStringList();
    settings.endGroup();
}

void KSPipeListHandler::saveSettings()
{
    QMutexLocker locker(&mutex);
    // Rewriting a file that cannot be used would lose what it holds.
    QString problem;
    const std::unique_ptr<QSettings> target = openUsableSettings(&problem);
    if (!problem.isEmpty()) {
        qWarning("Could not write the communication settings to %s: %s; the file is left as it is",
                 qPrintable(settingsFilePath()), qPrintable(problem));
        return;
    }
    QSettings &settings = *target;

    settings.beginGroup(QLatin1String(kGroupPorts));
    settings.remove(QString());
    for (auto it = ports.cbegin(); it != ports.cend(); ++it) {
        const tPipeDetails &port = it.value();
        if (port.isSerial())
            continue;
        settings.beginGroup(it.key());
        settings.setValue(QLatin1String(kKeyHostAddress), port.getHostAddress());
        settings.setValue(QLatin1String(kKeyHostPort), port.getHostPort());
        settings.setValue(QLatin1String(kKeyClientAddress), port.getClientAddress());
        settings.setValue(QLatin1String(kKeyClientPort), port.getClientPort());
        settings.setValue(QLatin1String(kKeyProtocol), protocolText(port.getProtocol()));
        settings.setValue(QLatin1String(kKeyTimeout), port.getTimeout());
        settings.endGroup();
    }
    settings.endGroup();

    settings.beginGroup(QLatin1String(kGroupCollections));
    settings.remove(QString());
    for (auto it = collections.cbegin(); it != collections.cend(); ++it) {
        settings.beginGroup(it.key());
        for (const tCollectionPort &member : it.value())
            settings.setValue(member.name, member.available);
        settings.endGroup();
    }
    settings.endGroup();

    settings.beginGroup(QLatin1String(kGroupSettings));
    settings.setValue(QLatin1String(kKeyAdvancedSettingsEnabled), advancedSettingsEnabled);
    settings.setValue(QLatin1String(kKeySerialportTimeout), int(serialportTimeout));
    settings.setValue(QLatin1String(kKeyFixedMasterId), fixedMasterId);
    settings.setValue(QLatin1String(kKeySpecificScan), specificScan);
    settings.setValue(QLatin1String(kKeySpecificScanStartAddr), int(specificScanStartAddr));
    settings.setValue(QLatin1String(kKeySpecificScanEndAddr), int(specificScanEndAddr));
    // The built-in code is not copied into every user's file.
    if (picAccessCode == QLatin1String(kDefaultPicAccessCode))
        settings.remove(QLatin1String(kKeyPicAccessCode));
    else
        settings.setValue(QLatin1String(kKeyPicAccessCode), picAccessCode);
    settings.endGroup();

    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning("Could not write the communication settings to %s", qPrintable(settings.fileName()));
}

bool KSPipeListHandler::getAdvancedSettingsEnabled() const
{
    QMutexLocker locker(&mutex);
    return advancedSettingsEnabled;
}

void KSPipeListHandler::setAdvancedSettingsEnabled(bool enabled)
{
    QMutexLocker locker(&mutex);
    advancedSettingsEnabled = enabled;
}

quint8 KSPipeListHandler::getSerialportTimeout() const
{
    QMutexLocker locker(&mutex);
    return serialportTimeout;
}

void KSPipeListHandler::setSerialportTimeout(quint8 timeoutMs)
{
    QMutexLocker locker(&mutex);
    serialportTimeout = timeoutMs;
}

bool KSPipeListHandler::getFixedMasterId() const
{
    QMutexLocker locker(&mutex);
    return fixedMasterId;
}

void KSPipeListHandler::setFixedMasterId(bool fixed)
{
    QMutexLocker locker(&mutex);
    fixedMasterId = fixed;
}

bool KSPipeListHandler::getSpecificScan() const
{
    QMutexLocker locker(&mutex);
    return specificScan;
}

void KSPipeListHandler::setSpecificScan(bool specific)
{
    QMutexLocker locker(&mutex);
    specificScan = specific;
}

void KSPipeListHandler::getSpecificScanRange(quint8 &start, quint8 &end) const
{
    QMutexLocker locker(&mutex);
    start = specificScanStartAddr;
    end = specificScanEndAddr;
}

void KSPipeListHandler::setSpecificScanRange(quint8 start, quint8 end)
{
    QMutexLocker locker(&mutex);
    specificScanStartAddr = start;
    specificScanEndAddr = end;
}

QString KSPipeListHandler::getPicAccessCode() const
{
    QMutexLocker locker(&mutex);
    return picAccessCode;
}

bool KSPipeListHandler::setPicAccessCode(const QString &code)
{
    if (!isValidPicAccessCode(code))
        return false;
    QMutexLocker locker(&mutex);
    picAccessCode = code;
    return true;
}

bool KSPipeListHandler::isValidPicAccessCode(const QString &code)
{
    if (code.size() != kPicAccessCodeLength)
        return false;
    return std::all_of(code.cbegin(), code.cend(), [](QChar c) {
        return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
    });
}

QString KSPipeListHandler::maskAccessCode(const QString &text, const QString &accessCode)
{
    if (accessCode.isEmpty())
        return text;
    QString masked = text;
    masked.replace(accessCode, QString(accessCode.size(), kMaskChar), Qt::CaseInsensitive);
    // The trace form shows bytes, so each letter case has a form of its own.
    const QString hidden = maskedTraceHexForm(accessCode.size());
    masked.replace(traceHexForm(accessCode.toUpper()), hidden, Qt::CaseInsensitive);
    masked.replace(traceHexForm(accessCode.toLower()), hidden, Qt::CaseInsensitive);
    return masked;
}

// ---- Name and address rules -------------------------------------------------

bool KSPipeListHandler::isValidPortName(const QString &name)
{
    return !isMalformedPortName(name) && !SerialPortEnumerator::isReservedPortName(name);
}

bool KSPipeListHandler::isValidCollectionName(const QString &name)
{
    // An empty name could not be stored as a group of the settings file.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

bool KSPipeListHandler::isValidAddress(const QString &address)
{
    static const QRegularExpression dottedQuad(
        QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch match = dottedQuad.match(address);
    if (match.hasMatch()) {
        for (int group = 1; group <= 4; ++group) {
            if (match.capturedRef(group).toInt() > 255)
                return false;
        }
        return true;
    }
    // Anything else must be IPv6: the socket layer's IPv4 parser accepts
    // shortened ("192.168.1") and octal forms that do not mean what they say.
    if (!address.contains(QLatin1Char(':')))
        return false;
    QHostAddress host;
    return host.setAddress(address) && host.protocol() == QAbstractSocket::IPv6Protocol;
}

QString KSPipeListHandler::canonicalAddress(const QString &address)
{
    static const QRegularExpression dottedQuad(
        QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch match = dottedQuad.match(address);
    if (!match.hasMatch())
        return address;
    QStringList groups;
    for (int group = 1; group <= 4; ++group) {
        const int value = match.capturedRef(group).toInt();
        if (value > 255)
            return address;
        groups << QString::number(value);
    }
    return groups.join(QLatin1Char('.'));
}

QString KSPipeListHandler::networkDescription(const QString &name, const QString &protocolText,
                                              const QString &hostAddress, int hostPort,
                                              const QString &clientAddress, int clientPort)
{
    return QStringLiteral("%1-%2: %3:%4 -> %5:%6")
        .arg(name, protocolText, hostAddress, QString::number(hostPort), clientAddress,
             QString::number(clientPort));
}

bool KSPipeListHandler::containsIgnoringCase(const QStringList &names, const QString &name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

bool KSPipeListHandler::isPortNameUsableLocked(const QString &name) const
{
    if (!isValidPortName(name))
        return false;
    // A serial device the system lists under another naming scheme
    // (rfcomm0, ...) is still a serial port.
    for (auto it = ports.cbegin(); it != ports.cend(); ++it) {
        if (it.value().isSerial() && it.key().compare(name, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

// ---- Serial-port refresh ----------------------------------------------------

void KSPipeListHandler::refreshSerialPortsLocked()
{
    const QList<tSerialPortEntry> system = SerialPortEnumerator::availablePorts();
    QStringList kept;
    kept.reserve(system.size());

    for (const tSerialPortEntry &entry : system) {
        const QString &name = entry.name;
        if (name.isEmpty() || kept.contains(name))
            continue;
        kept << name;
        auto it = ports.find(name);
        // A record left by an announced line of that name gives way to the
        // system's port.
        if (it == ports.end() || !it.value().getDevicePath().isEmpty()) {
            QString description = name;
            if (!entry.manufacturer.isEmpty())
                description += QLatin1Char('-') + entry.manufacturer;
            if (entry.hasProductIdentifier)
                description += QLatin1Char('-') + QString::number(entry.productIdentifier);
            if (entry.hasVendorIdentifier)
                description += QLatin1Char('-') + QString::number(entry.vendorIdentifier);
            ports.insert(name, tPipeDetails::serialPort(name, description, serialportTimeout));
        } else {
            it.value().setTimeout(serialportTimeout);
        }
    }

    const QStringList problems = addExtraSerialPortsLocked(kept);
    reportExtraPortProblemsLocked(problems);

    for (auto it = ports.begin(); it != ports.end();) {
        if (it.value().isSerial() && !kept.contains(it.key()))
            it = ports.erase(it);
        else
            ++it;
    }

    for (auto it = collections.begin(); it != collections.end(); ++it) {
        for (tCollectionPort &member : it.value())
            member.available = ports.contains(member.name);
    }
}

QStringList KSPipeListHandler::addExtraSerialPortsLocked(QStringList &kept)
{
    QStringList problems;
    const QList<tExtraSerialPort> extras =
        SerialPortEnumerator::parseExtraPorts(extraSerialPorts, &problems);
    for (const tExtraSerialPort &extra : extras) {
        // Names are compared as the registry's already-exists tests do:
        // without regard to case. A network port of that name (read from
        // the file unchecked) is a clash as well.
        bool clash = containsIgnoringCase(kept, extra.name);
        for (auto it = ports.cbegin(); !clash && it != ports.cend(); ++it)
            clash = !it.value().isSerial() && it.key().compare(extra.name, Qt::CaseInsensitive) == 0;
        if (clash) {
            problems << tr("Communication/Settings/ExtraSerialPorts: '%1' skipped - the name %2 is "
                           "already taken by another port")
                            .arg(extra.pair, extra.name);
            continue;
        }
        QString reason;
        if (!SerialPortEnumerator::isCharacterDevice(extra.location, &reason)) {
            problems << tr("Communication/Settings/ExtraSerialPorts: '%1' skipped - %2: %3")
                            .arg(extra.pair, extra.location, reason);
            continue;
        }
        kept << extra.name;
        ports.insert(extra.name,
                     tPipeDetails::serialPort(extra.name,
                                              extra.name + QLatin1Char('-') + extra.location,
                                              serialportTimeout, extra.location));
    }
    return problems;
}

void KSPipeListHandler::reportExtraPortProblemsLocked(const QStringList &problems)
{
    QStringList fresh;
    for (const QString &problem : problems) {
        if (!reportedExtraPortProblems.contains(problem))
            fresh << problem;
    }
    // A fault that went away and comes back is reported again.
    reportedExtraPortProblems = problems;
    if (fresh.isEmpty())
        return;
    // Never emitted under the lock, and from the registry's own thread even
    // when a controller's refresh found the fault: queued to the event loop,
    // which also lets receivers connected after start-up see it.
    QMetaObject::invokeMethod(
        this,
        [this, fresh] {
            for (const QString &line : fresh)
                emit sigWriteLogMessage(line);
        },
        Qt::QueuedConnection);
}

// ---- Ports ------------------------------------------------------------------

tPipeDetails KSPipeListHandler::portGet(const QString &name)
{
    QMutexLocker locker(&mutex);
    refreshSerialPortsLocked();
    auto it = ports.constFind(name);
    if (it != ports.constEnd())
        return it.value();
    it = temporaryPorts.constFind(name);
    if (it != temporaryPorts.constEnd())
        return it.value();
    return tPipeDetails();
}

tPipeDetails KSPipeListHandler::temporaryPortGet(const QString &name) const
{
    QMutexLocker locker(&mutex);
    if (ports.contains(name))
        return tPipeDetails();
    return temporaryPorts.value(name);
}

QStringList KSPipeListHandler::portGetAll(bool includeTemporary)
{
    QMutexLocker locker(&mutex);
    refreshSerialPortsLocked();
    QStringList names = ports.keys();
    if (includeTemporary)
        names += temporaryPorts.keys();
    return names;
}

QString KSPipeListHandler::portGetDescription(const QString &name)
{
    QMutexLocker locker(&mutex);
    refreshSerialPortsLocked();
    auto it = ports.constFind(name);
    if (it != ports.constEnd())
        return it.value().getDescription();
    it = temporaryPorts.constFind(name);
    if (it != temporaryPorts.constEnd())
        return it.value().getDescription();
    return QString();
}

QString KSPipeListHandler::portFindSerialDevice(const QString &devicePath)
{
    QMutexLocker locker(&mutex);
    refreshSerialPortsLocked();
    for (auto it = ports.cbegin(); it != ports.cend(); ++it) {
        const tPipeDetails &record = it.value();
        if (!record.isSerial())
            continue;
        // Opened where the serial pipe opens it: at the announced path, or
        // by the system's name under /dev.
        const QString location = record.getDevicePath().isEmpty()
                                     ? SerialDeviceAccess::devicePath(record.getName())
                                     : record.getDevicePath();
        if (SerialDeviceAccess::isSameDevice(location, devicePath))
            return it.key();
    }
    return QString();
}

NetworkPipeResults KSPipeListHandler::portSetNetwork(const QString &name, const QString &hostAddress,
                                                     int hostPort, const QString &clientAddress,
                                                     int clientPort, int protocol, int timeout,
                                                     bool temporary)
{
    QMutexLocker locker(&mutex);
    refreshSerialPortsLocked();
    if (!isPortNameUsableLocked(name))
        return NetworkPipeInvalidName;
    if (!isValidAddress(clientAddress))
        return NetworkPipeInvalidRemoteAddress;
    if (!isValidAddress(hostAddress))
        return NetworkPipeInvalidLocalAddress;

    const QString host = canonicalAddress(hostAddress);
    const QString client = canonicalAddress(clientAddress);
    const QString description = networkDescription(name, protocolText(protocol), host, hostPort,
                                                   client, clientPort);
    PortMap &target = temporary ? temporaryPorts : ports;
    target.insert(name, tPipeDetails::networkPort(name, description, host, hostPort, client,
                                                  clientPort, protocol, timeout));
    return NetworkPipeOk;
}

NetworkPipeResults KSPipeListHandler::portRemove(const QString &name)
{
    QMutexLocker locker(&mutex);
    refreshSerialPortsLocked();
    const bool inPorts = ports.contains(name);
    if (!inPorts && !temporaryPorts.contains(name))
        return NetworkPipeNotFound;
    // Serial ports are never removed: their names are refused here.
    if (!isPortNameUsableLocked(name))
        return NetworkPipeInvalidName;
    const tPipeDetails record = inPorts ? ports.value(name) : temporaryPorts.value(name);
    if (!record.isSerial())
        removePortFromCollectionsLocked(name);
    ports.remove(name);
    temporaryPorts.remove(name);
    return NetworkPipeOk;
}

NetworkPipeResults KSPipeListHandler::portRename(const QString &oldName, const QString &newName)
{
    QMutexLocker locker(&mutex);
    refreshSerialPortsLocked();
    if (!ports.contains(oldName))
        return NetworkPipeNotFound;
    if (!isPortNameUsableLocked(newName))
        return NetworkPipeInvalidName;
    if (newName == oldName)
        return NetworkPipeOk;
    if (containsIgnoringCase(ports.keys(), newName))
        return NetworkPipeNameExists;

    tPipeDetails record = ports.take(oldName);
    // Every other field stays; the editor sets the port's fields afterwards.
    record.setName(newName);
    ports.insert(newName, record);
    renamePortInCollectionsLocked(oldName, newName);
    return NetworkPipeOk;
}

QString KSPipeListHandler::resultText(NetworkPipeResults result)
{
    switch (result) {
    case NetworkPipeOk:
        return QString();
    case NetworkPipeInvalidName:
        return tr("Port name can't be empty, start with 'COMx' or contain neither '\\' or '/'");
    case NetworkPipeInvalidLocalAddress:
        return tr("Local address is not a valid IP-Address");
    case NetworkPipeInvalidRemoteAddress:
        return tr("Remote address is not a valid IP-Address");
    case NetworkPipeNotFound:
        return tr("Port name not found");
    case NetworkPipeNameExists:
        return tr("Port name already exists");
    }
    return tr("Unknown result!");
}

QString KSPipeListHandler::resultText(NetworkPipeResults result, const QString &name)
{
    const QString text = resultText(result);
    // Empty, a slash, "COM<n>": the text says it all. Any other name is
    // refused because a serial line has it or may have it.
    if (result != NetworkPipeInvalidName || isMalformedPortName(name))
        return text;
    return text + QLatin1Char('\n')
           + tr("The name '%1' is reserved for a serial line.").arg(name);
}

// ---- Collections ------------------------------------------------------------

QString KSPipeListHandler::collectionCreate(const QString &collection)
{
    QMutexLocker locker(&mutex);
    if (!isValidCollectionName(collection))
        return tr("Collection name can't contain neither '\\' or '/'");
    if (containsIgnoringCase(collections.keys(), collection))
        return tr("Collection name already exists");
    collections.insert(collection, QList<tCollectionPort>());
    return QString();
}

QString KSPipeListHandler::collectionRename(const QString &oldName, const QString &newName)
{
    QMutexLocker locker(&mutex);
    if (!collections.contains(oldName))
        return tr("Collection name not found");
    if (!isValidCollectionName(newName))
        return tr("Collection name can't contain neither '\\' or '/'");
    if (newName == oldName)
        return QString();
    if (containsIgnoringCase(collections.keys(), newName))
        return tr("Collection name already exists");
    collections.insert(newName, collections.take(oldName));
    return QString();
}

QString KSPipeListHandler::collectionRemove(const QString &collection)
{
    QMutexLocker locker(&mutex);
    if (!collections.contains(collection))
        return tr("Collection name not found");
    collections.remove(collection);
    return QString();
}

QString KSPipeListHandler::collectionAddPort(const QString &collection, const QString &port)
{
    QMutexLocker locker(&mutex);
    refreshSerialPortsLocked();
    return collectionAddPortLocked(collection, port);
}

QString KSPipeListHandler::collectionAddPortLocked(const QString &collection, const QString &port)
{
    auto it = collections.find(collection);
    if (it == collections.end())
        return tr("Collection name not found");
    if (!ports.contains(port))
        return tr("Port name not found");
    QList<tCollectionPort> &members = it.value();
    const bool isMember = std::any_of(members.cbegin(), members.cend(),
                                      [&](const tCollectionPort &m) { return m.name == port; });
    if (!isMember)
        members.append(tCollectionPort{port, true});
    return QString();
}

QString KSPipeListHandler::collectionAddPorts(const QString &collection, const QStringList &portNames)
{
    QMutexLocker locker(&mutex);
    if (!collections.contains(collection))
        return tr("Collection name not found");
    for (const QString &port : portNames) {
        refreshSerialPortsLocked();
        collectionAddPortLocked(collection, port); // each member's own result is not reported
    }
    return QString();
}

QString KSPipeListHandler::collectionRemovePort(const QString &collection, const QString &port)
{
    QMutexLocker locker(&mutex);
    refreshSerialPortsLocked();
    return collectionRemovePortLocked(collection, port);
}

QString KSPipeListHandler::collectionRemovePortLocked(const QString &collection, const QString &port)
{
    auto it = collections.find(collection);
    if (it == collections.end())
        return tr("Collection name not found");
    QList<tCollectionPort> &members = it.value();
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [&](const tCollectionPort &m) { return m.name == port; }),
                  members.end());
    return QString();
}

QString KSPipeListHandler::collectionRemovePorts(const QString &collection,
                                                 const QStringList &portNames)
{
    QMutexLocker locker(&mutex);
    if (!collections.contains(collection))
        return tr("Collection name not found");
    for (const QString &port : portNames) {
        refreshSerialPortsLocked();
        collectionRemovePortLocked(collection, port);
    }
    return QString();
}

QStringList KSPipeListHandler::collectionGetAll() const
{
    QMutexLocker locker(&mutex);
    return collections.keys();
}

QStringList KSPipeListHandler::collectionGetPorts(const QString &collection)
{
    QMutexLocker locker(&mutex);
    refreshSerialPortsLocked();
    QStringList names;
    for (const tCollectionPort &member : collections.value(collection))
        names << member.name;
    return names;
}

bool KSPipeListHandler::collectionIsUnavailable(const QString &collection)
{
    QMutexLocker locker(&mutex);
    refreshSerialPortsLocked();
    auto it = collections.constFind(collection);
    if (it == collections.constEnd())
        return true;
    const QList<tCollectionPort> &members = it.value();
    return std::none_of(members.cbegin(), members.cend(),
                        [](const tCollectionPort &m) { return m.available; });
}

bool KSPipeListHandler::collectionPortAvailable(const QString &collection, const QString &port)
{
    QMutexLocker locker(&mutex);
    refreshSerialPortsLocked();
    auto it = collections.constFind(collection);
    if (it == collections.constEnd())
        return false;
    for (const tCollectionPort &member : it.value()) {
        if (member.name == port)
            return member.available;
    }
    return false;
}

void KSPipeListHandler::renamePortInCollectionsLocked(const QString &oldName, const QString &newName)
{
    for (auto it = collections.begin(); it != collections.end(); ++it) {
        for (tCollectionPort &member : it.value()) {
            if (member.name == oldName)
                member.name = newName;
        }
    }
}

void KSPipeListHandler::removePortFromCollectionsLocked(const QString &name)
{
    for (auto it = collections.begin(); it != collections.end(); ++it) {
        QList<tCollectionPort> &members = it.value();
        members.erase(std::remove_if(members.begin(), members.end(),
                                     [&](const tCollectionPort &m) { return m.name == name; }),
                      members.end());
    }
}
