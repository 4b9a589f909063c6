#include "storedsettings.h"

#include "folderownerids.h"
#include "initext.h"
#include "storedcontent.h"
#include "storedfile.h"
#include "storedfilereport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStringList>

#include <new>

using StoredFile::fail;

namespace {

// The file name extension of namingFormat().
const char kNamingExtension[] = "flashwright-naming";

// The settings of the stored content, read by QSettings from its private
// name. A format error is about the file as it was read (a line by hand
// QSettings cannot parse, which it drops); only a file it could not read
// fails.
bool parse(StoredContent &stored, StoredSettings::tSettings *settings, QString *reason)
{
    settings->clear();
    QString name;
    if (!stored.privateName(&name, reason))
        return false;
    if (name.isEmpty())
        return true;
    bool readable = false;
    bool tooLarge = false;
    try {
        QSettings parsed(name, QSettings::IniFormat);
        // Listing every key once parses every section (a section written
        // by hand under a name with slashes is missed otherwise).
        const QStringList keys = parsed.allKeys();
        readable = parsed.status() != QSettings::AccessError;
        for (const QString &key : keys) {
            // A key QSettings lists in another form than it looks keys up (a
            // line by hand in a section without a name) is the setting of
            // its looked-up form, if any. A key without a value
            // ("@Invalid()", an empty list) is a setting as well.
            const QString normal = StoredSettings::normalKey(key);
            if (!normal.isEmpty() && parsed.contains(key) && !settings->contains(normal))
                settings->insert(normal, parsed.value(key));
        }
    } catch (const std::bad_alloc &) {
        // QSettings decodes a value written as "@Variant(...)" with
        // QDataStream, and a value made up by hand may claim more entries
        // than any memory holds (a list of two billion items): Qt then
        // gives up its allocation, which would end the program.
        tooLarge = true;
        settings->clear();
    }
    // QSettings keeps what it parsed by file name, for a name never used
    // again, until a QSettings on that name finds the file gone.
    stored.removePrivateName();
    QSettings(name, QSettings::IniFormat).status();
    if (tooLarge)
        return fail(reason, QCoreApplication::translate(
                                "StoredSettings", "it holds a value larger than can be read"));
    return readable
           || fail(reason, QCoreApplication::translate("StoredSettings", "it could not be read"));
}

// A settings format of files that nobody makes: a QSettings of it names the
// per-user file of an organisation and application (QSettings::setPath
// included) without reading the INI file there, which may be, or link to, a
// FIFO that a read would wait on for ever.
QSettings::Format namingFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(
        QString::fromLatin1(kNamingExtension),
        [](QIODevice &, QSettings::SettingsMap &) { return false; },
        [](QIODevice &, const QSettings::SettingsMap &) { return false; });
    return format;
}

} // namespace

StoredSettings::StoredSettings(const QString &filePath) : m_filePath(filePath) {}

bool StoredSettings::read(tSettings *settings, QString *reason) const
{
    settings->clear();
    const FolderOwnerIds ids(m_filePath);
    QString target;
    StoredContent stored;
    return StoredFile::resolve(m_filePath, &target, reason) && stored.open(target, reason)
           && parse(stored, settings, reason);
}

bool StoredSettings::update(const std::function<void(tSettings &)> &change, QString *reason) const
{
    return StoredFile::update(
        m_filePath,
        [&change](StoredContent &stored, QByteArray &content, QString *why) {
            tSettings settings;
            if (!parse(stored, &settings, why))
                return false;
            change(settings);
            content = IniText::render(settings);
            return true;
        },
        reason);
}

bool StoredSettings::storeProgramValue(const QString &key, const QVariant &value)
{
    const QString path = programFilePath();
    QString reason;
    const bool stored = StoredSettings(path).update(
        [&key, &value](tSettings &settings) { settings.insert(normalKey(key), value); }, &reason);
    if (StoredFileReport *report = StoredFileReport::instance())
        report->saveEnded(path, stored, reason);
    return stored;
}

QString StoredSettings::normalKey(const QString &key)
{
    return IniText::normalKey(key);
}

QVariant StoredSettings::programValue(const QString &key, const QVariant &defaultValue)
{
    tSettings settings;
    StoredSettings(programFilePath()).read(&settings, nullptr);
    return settings.value(normalKey(key), defaultValue);
}

QString StoredSettings::userFilePath(const QString &organisation, const QString &application)
{
    QString name = QSettings(namingFormat(), QSettings::UserScope, organisation, application).fileName();
    name.chop(int(sizeof kNamingExtension) - 1);
    return QDir::cleanPath(name + QStringLiteral("ini"));
}

QString StoredSettings::programFilePath()
{
    return userFilePath(QCoreApplication::organizationName(), QCoreApplication::applicationName());
}
