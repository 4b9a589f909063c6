/*
 * Turns JSON text and key=value specs into checked configuration structures, and loads those into
 * a SimBus. Both inputs meet in one place: a spec is first made into a JSON object whose values
 * are texts, and then moduleFromJson() or faultFromJson() reads it just like an object from the
 * file. Those two and parseJson() use a Reader, which holds the first error and skips reads after
 * it. Results are built in local copies and handed out only on success. Whether addresses clash or
 * a fault has a module is settled last, in apply(), which works on the bus.
 */
#include "simconfig.h"

#include "simbus.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

// A key must be listed here and read in moduleFromJson(): left out here, checkKeys() refuses it as
// unknown; left out there, it is accepted without effect.
const QStringList kModuleKeys = {
    QStringLiteral("address"),       QStringLiteral("type"),
    QStringLiteral("sysType"),       QStringLiteral("pcbVersion"),
    QStringLiteral("statusBits"),    QStringLiteral("errorCode"),
    QStringLiteral("accessStatus"),  QStringLiteral("speedCap"),
    QStringLiteral("appVersion"),    QStringLiteral("bootVersion"),
    QStringLiteral("serial"),        QStringLiteral("pcbSerial"),
    QStringLiteral("userArea"),      QStringLiteral("bootloader"),
    QStringLiteral("rebootDelayMs"), QStringLiteral("replyDelayMs"),
    QStringLiteral("finalStatusDelayMs"), QStringLiteral("accessCode"),
    QStringLiteral("registers"),     QStringLiteral("lacks"),
    QStringLiteral("onlyFixedMasterId"), QStringLiteral("uploadTarget"),
    QStringLiteral("appVersionAfterUpload"), QStringLiteral("bootVersionAfterUpload"),
};

const QStringList kFaultKeys = {
    QStringLiteral("address"), QStringLiteral("kind"),  QStringLiteral("register"),
    QStringLiteral("count"),   QStringLiteral("skip"),  QStringLiteral("value"),
    QStringLiteral("durationMs"),
};

const QStringList kTopKeys = {
    QStringLiteral("tcp"), QStringLiteral("udp"), QStringLiteral("pty"),
    QStringLiteral("idleExitMs"), QStringLiteral("modules"), QStringLiteral("faults"),
};

// One reader of typed values with the error text in one place.
class Reader
{
public:
    // The object is copied but error is only pointed to, so it must outlive the reader. The text
    // in what starts the message, as in "module: ...", and error may be null.
    Reader(const QJsonObject &object, const QString &what, QString *error)
        : m_object(object)
        , m_what(what)
        , m_error(error)
    {
    }

    // Since a failure sticks, a caller can run a whole series of reads and ask this once at the
    // end.
    bool failed() const { return m_failed; }

    bool checkKeys(const QStringList &known)
    {
        for (auto it = m_object.constBegin(); it != m_object.constEnd(); ++it) {
            if (!known.contains(it.key()))
                return fail(QStringLiteral("unknown key \"%1\"").arg(it.key()));
        }
        return true;
    }

    bool has(const QString &key) const { return m_object.contains(key); }

    // An absent key leaves *out alone, so the default already in it stays. min and max must fit T,
    // because the value is cast without a further check: for a quint8 with 0..255, 300 is refused
    // rather than cut to 44.
    template <typename T>
    void number(const QString &key, qint64 min, qint64 max, T *out)
    {
        qint64 value = 0;
        if (m_failed || !has(key) || !toNumber(m_object.value(key), key, &value))
            return;
        if (value < min || value > max) {
            fail(QStringLiteral("\"%1\" must lie in %2..%3").arg(key).arg(min).arg(max));
            return;
        }
        *out = T(value);
    }

    void text(const QString &key, QString *out)
    {
        if (m_failed || !has(key))
            return;
        const QJsonValue value = m_object.value(key);
        // No number is turned into text: "appVersion": 2.07 fails in a JSON file, where "2.07" in
        // quotes passes.
        if (!value.isString()) {
            fail(QStringLiteral("\"%1\" must be a text").arg(key));
            return;
        }
        *out = value.toString();
    }

    void flag(const QString &key, bool *out)
    {
        if (m_failed || !has(key))
            return;
        const QJsonValue value = m_object.value(key);
        if (value.isBool()) {
            *out = value.toBool();
            return;
        }
        // Serves specs, whose values are all texts. A bare JSON number gives an empty text here
        // and fails, so 1 is refused while "1" and "YES" are taken.
        const QString t = value.toString().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes"))
            *out = true;
        else if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no"))
            *out = false;
        else
            fail(QStringLiteral("\"%1\" must be true or false").arg(key));
    }

    void registerList(const QString &key, QList<quint8> *out)
    {
        if (m_failed || !has(key))
            return;
        QJsonArray items;
        const QJsonValue value = m_object.value(key);
        if (value.isArray()) {
            items = value.toArray();
        } else if (value.isString()) {
            // A spec already uses the comma between its pairs, so registers are joined with a
            // plus: "0x10+0xFE" becomes 16 and 254.
            for (const QString &part : value.toString().split(QLatin1Char('+'), Qt::SkipEmptyParts))
                items.append(part);
        } else {
            fail(QStringLiteral("\"%1\" must be a list of register ids").arg(key));
            return;
        }
        // The list given replaces the default one. A bad item further on leaves it half filled,
        // but moduleFromJson() reads into a local copy that it then drops.
        out->clear();
        for (const QJsonValue &item : items) {
            qint64 reg = 0;
            if (!toNumber(item, key, &reg))
                return;
            if (reg < 0 || reg > 255) {
                fail(QStringLiteral("\"%1\" holds %2, not a register id").arg(key).arg(reg));
                return;
            }
            out->append(quint8(reg));
        }
    }

    bool fail(const QString &text)
    {
        // Only the first failure writes its message; later ones leave it in place. The fixed false
        // result lets callers write return fail(...).
        if (!m_failed && m_error)
            *m_error = m_what + QStringLiteral(": ") + text;
        m_failed = true;
        return false;
    }

private:
    bool toNumber(const QJsonValue &value, const QString &key, qint64 *out)
    {
        if (value.isDouble()) {
            const double d = value.toDouble();
            // A number with a fraction does not survive the trip through qint64: 2.5 comes back as
            // 2 and is refused.
            if (d != double(qint64(d)))
                return fail(QStringLiteral("\"%1\" must be a whole number").arg(key));
            *out = qint64(d);
            return true;
        }
        if (value.isString()) {
            bool ok = false;
            // Base 0 reads "0x41" as 65 and, by the C rule for a leading zero, "010" as 8. Text
            // with a minus sign goes through the signed path and is decimal only, which lets "-1"
            // reach settings that allow it.
            const QString t = value.toString().trimmed();
            *out = t.startsWith(QLatin1String("-")) ? t.toLongLong(&ok, 10) : qint64(t.toULongLong(&ok, 0));
            if (ok)
                return true;
        }
        return fail(QStringLiteral("\"%1\" must be a number").arg(key));
    }

    QJsonObject m_object;
    QString m_what;
    QString *m_error;
    bool m_failed = false;
};

// key=value,key=value into a JSON object of texts.
bool specToObject(const QString &spec, const QString &what, QJsonObject *object, QString *error)
{
    for (const QString &part : spec.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int eq = part.indexOf(QLatin1Char('='));
        // Refuses a part without "=" (-1) and one with nothing before it (0).
        if (eq <= 0) {
            if (error)
                *error = QStringLiteral("%1: \"%2\" is not key=value").arg(what, part);
            return false;
        }
        // Only the first "=" divides, so a value may contain more of them, but not a comma. A
        // repeated key replaces the earlier one: "count=1,count=3" leaves 3.
        object->insert(part.left(eq).trimmed(), part.mid(eq + 1).trimmed());
    }
    return true;
}

} // namespace

bool SimConfig::moduleFromJson(const QJsonObject &object, tSimModuleConfig *module, QString *error)
{
    Reader r(object, QStringLiteral("module"), error);
    if (!r.checkKeys(kModuleKeys))
        return false;
    if (!r.has(QStringLiteral("address")))
        return r.fail(QStringLiteral("\"address\" is missing"));
    // Filled in place of *module, so the caller's structure is unchanged unless every read
    // succeeds. Keys left out keep the defaults of tSimModuleConfig.
    tSimModuleConfig m;
    r.number(QStringLiteral("address"), 0, 255, &m.address);
    r.number(QStringLiteral("type"), 0, 0xFFFF, &m.moduleType);
    r.number(QStringLiteral("sysType"), 0, 255, &m.sysType);
    r.number(QStringLiteral("pcbVersion"), 0, 255, &m.pcbVersion);
    r.number(QStringLiteral("statusBits"), 0, 0xFFFFFFFFLL, &m.statusBits);
    r.number(QStringLiteral("errorCode"), 0, 0xFFFF, &m.errorCode);
    r.number(QStringLiteral("accessStatus"), 0, 255, &m.accessStatus);
    r.number(QStringLiteral("speedCap"), -128, 127, &m.speedCap);
    r.text(QStringLiteral("appVersion"), &m.appVersion);
    r.text(QStringLiteral("bootVersion"), &m.bootVersion);
    r.text(QStringLiteral("serial"), &m.moduleSerial);
    r.text(QStringLiteral("pcbSerial"), &m.pcbSerial);
    r.text(QStringLiteral("userArea"), &m.userArea);
    QString family;
    r.text(QStringLiteral("bootloader"), &family);
    if (!r.failed() && !family.isEmpty()) {
        if (family == QLatin1String("auto"))
            m.family = SimFamilyAuto;
        else if (family == QLatin1String("avr"))
            m.family = SimFamilyAvr;
        else if (family == QLatin1String("pic"))
            m.family = SimFamilyPic;
        else
            r.fail(QStringLiteral("\"bootloader\" must be auto, avr or pic"));
    }
    r.number(QStringLiteral("rebootDelayMs"), 0, 3600000, &m.rebootDelayMs);
    r.number(QStringLiteral("replyDelayMs"), 0, 3600000, &m.replyDelayMs);
    r.number(QStringLiteral("finalStatusDelayMs"), 0, 3600000, &m.finalStatusDelayMs);
    r.text(QStringLiteral("accessCode"), &m.accessCode);
    // Compiled once and reused for later modules. The length comes from kAccessCodeLength while
    // the error text spells the number out, so the two must be changed together.
    static const QRegularExpression accessCodePattern(
        QStringLiteral("^[A-Z]{%1}$").arg(SimWire::kAccessCodeLength));
    if (!r.failed() && !m.accessCode.isEmpty() && !accessCodePattern.match(m.accessCode).hasMatch())
        r.fail(QStringLiteral("\"accessCode\" must be 8 upper-case letters"));
    r.registerList(QStringLiteral("registers"), &m.registers);
    r.registerList(QStringLiteral("lacks"), &m.lacks);
    r.flag(QStringLiteral("onlyFixedMasterId"), &m.onlyFixedMasterId);
    QString target;
    r.text(QStringLiteral("uploadTarget"), &target);
    if (!r.failed() && !target.isEmpty()) {
        if (target == QLatin1String("auto"))
            m.uploadTarget = SimTargetAuto;
        else if (target == QLatin1String("application"))
            m.uploadTarget = SimTargetApplication;
        else if (target == QLatin1String("bootloader"))
            m.uploadTarget = SimTargetBootloader;
        else
            r.fail(QStringLiteral("\"uploadTarget\" must be auto, application or bootloader"));
    }
    r.text(QStringLiteral("appVersionAfterUpload"), &m.appVersionAfterUpload);
    r.text(QStringLiteral("bootVersionAfterUpload"), &m.bootVersionAfterUpload);
    if (r.failed())
        return false;
    *module = m;
    return true;
}

bool SimConfig::faultFromJson(const QJsonObject &object, tSimFaultEntry *entry, QString *error)
{
    Reader r(object, QStringLiteral("fault"), error);
    if (!r.checkKeys(kFaultKeys))
        return false;
    if (!r.has(QStringLiteral("address")))
        return r.fail(QStringLiteral("\"address\" is missing"));
    tSimFaultEntry e;
    r.number(QStringLiteral("address"), 0, 255, &e.address);
    QString kind;
    r.text(QStringLiteral("kind"), &kind);
    if (r.failed())
        return false;
    // A missing kind arrives here as an empty text, and any name that yields SimFaultNone is
    // refused with the list of known names.
    e.fault.kind = simFaultFromName(kind);
    if (e.fault.kind == SimFaultNone)
        return r.fail(QStringLiteral("\"kind\" must be one of %1").arg(simFaultNames().join(QStringLiteral(", "))));
    // -1 is let through for register, count and durationMs only; skip and value start at 0.
    r.number(QStringLiteral("register"), -1, 255, &e.fault.reg);
    r.number(QStringLiteral("count"), -1, 0x7FFFFFFF, &e.fault.count);
    r.number(QStringLiteral("skip"), 0, 0x7FFFFFFF, &e.fault.skip);
    r.number(QStringLiteral("value"), 0, 0x7FFFFFFF, &e.fault.value);
    r.number(QStringLiteral("durationMs"), -1, 0x7FFFFFFF, &e.fault.durationMs);
    if (r.failed())
        return false;
    *entry = e;
    return true;
}

bool SimConfig::parseModuleSpec(const QString &spec, tSimModuleConfig *module, QString *error)
{
    QJsonObject object;
    return specToObject(spec, QStringLiteral("module"), &object, error) && moduleFromJson(object, module, error);
}

bool SimConfig::parseFaultSpec(const QString &spec, tSimFaultEntry *entry, QString *error)
{
    QJsonObject object;
    return specToObject(spec, QStringLiteral("fault"), &object, error) && faultFromJson(object, entry, error);
}

bool SimConfig::parseJson(const QByteArray &json, tSimConfig *config, QString *error)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("configuration: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return false;
    }
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("configuration: not a JSON object");
        return false;
    }
    const QJsonObject top = document.object();
    Reader r(top, QStringLiteral("configuration"), error);
    if (!r.checkKeys(kTopKeys))
        return false;
    // Starts from the caller's values, so keys absent from the JSON keep them and modules are
    // appended to those present. *config is written only at the end, after everything has parsed.
    tSimConfig c = *config;
    // A negative port is refused, so a transport is left out by omitting its key, not by writing
    // -1.
    r.number(QStringLiteral("tcp"), 0, 65535, &c.tcpPort);
    r.number(QStringLiteral("udp"), 0, 65535, &c.udpPort);
    r.flag(QStringLiteral("pty"), &c.pty);
    r.number(QStringLiteral("idleExitMs"), 0, 0x7FFFFFFFLL, &c.idleExitMs);
    if (r.failed())
        return false;
    const QJsonValue modules = top.value(QStringLiteral("modules"));
    // An absent list is undefined and passes, with toArray() then giving nothing to loop over. A
    // null is not undefined and fails.
    if (!modules.isUndefined() && !modules.isArray())
        return r.fail(QStringLiteral("\"modules\" must be a list"));
    for (const QJsonValue &value : modules.toArray()) {
        tSimModuleConfig module;
        if (!value.isObject())
            return r.fail(QStringLiteral("every module must be an object"));
        if (!moduleFromJson(value.toObject(), &module, error))
            return false;
        c.modules.append(module);
    }
    const QJsonValue faults = top.value(QStringLiteral("faults"));
    if (!faults.isUndefined() && !faults.isArray())
        return r.fail(QStringLiteral("\"faults\" must be a list"));
    for (const QJsonValue &value : faults.toArray()) {
        tSimFaultEntry entry;
        if (!value.isObject())
            return r.fail(QStringLiteral("every fault must be an object"));
        if (!faultFromJson(value.toObject(), &entry, error))
            return false;
        // The address is not matched against the modules yet: a fault in the file may name a
        // module that comes from the command line, since apply() brings the two together later.
        c.faults.append(entry);
    }
    *config = c;
    return true;
}

bool SimConfig::loadFile(const QString &path, tSimConfig *config, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    return parseJson(file.readAll(), config, error);
}

bool SimConfig::apply(const tSimConfig &config, SimBus *bus, QString *error)
{
    // Modules go first because addFault() fails for an address without one. On failure the modules
    // already added stay on the bus.
    for (const tSimModuleConfig &module : config.modules) {
        QString reason;
        // Two modules with the same address are found here, whether from the file or from specs;
        // the second is refused with, for example, "module: address 5 is already taken".
        if (!bus->addModule(module, &reason)) {
            if (error)
                *error = QStringLiteral("module: %1").arg(reason);
            return false;
        }
    }
    for (const tSimFaultEntry &entry : config.faults) {
        if (!bus->addFault(entry.address, entry.fault)) {
            if (error)
                *error = QStringLiteral("fault: no module at address %1").arg(entry.address);
            return false;
        }
    }
    return true;
}
