#include "storedsettings.h"

#include "storedfile.h"
#include "storedfilereport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>

namespace {

// A value as it reads back from an INI file: numbers, flags and lists come
// back as text, byte arrays as byte arrays.
QString comparable(const QVariant &value)
{
    if (value.type() == QVariant::ByteArray)
        return QStringLiteral("@bytes:") + QString::fromLatin1(value.toByteArray().toHex());
    if (value.type() == QVariant::StringList || value.type() == QVariant::List)
        return value.toStringList().join(QChar(0x1F));
    return value.toString();
}

// A key as QSettings looks it up: no empty part between its separators.
QString normalKey(const QString &key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QMap<QString, QString> snapshot(QSettings &settings)
{
    // A key QSettings lists in another form than it looks keys up (a line by
    // hand in a section without a name, a name ending in a separator) is no
    // setting a reader sees as listed, and QSettings writes it back under
    // its looked-up form, where it may meet a key of that name: neither is
    // compared.
    const QStringList keys = settings.allKeys();
    QSet<QString> unclear;
    for (const QString &key : keys) {
        const QString normal = normalKey(key);
        if (normal != key)
            unclear << key << normal;
    }
    QMap<QString, QString> values;
    for (const QString &key : keys) {
        if (unclear.contains(key))
            continue;
        const QVariant value = settings.value(key);
        if (value.isValid())
            values.insert(key, comparable(value));
    }
    return values;
}

// Whether every setting of expected reads back with its value. A file cut
// short loses settings or ends in a cut value; a setting the read-back holds
// beyond them (one that reads only as QSettings rewrote it) is no loss.
bool holdsAll(const QMap<QString, QString> &readBack, const QMap<QString, QString> &expected)
{
    for (auto value = expected.cbegin(); value != expected.cend(); ++value) {
        const auto found = readBack.constFind(value.key());
        if (found == readBack.cend() || found.value() != value.value())
            return false;
    }
    return true;
}

// Renders content changed by change through QSettings in a scratch file
// beside target, and checks that the scratch file holds it all.
bool render(const QString &target, QByteArray &content,
            const std::function<void(QSettings &)> &change, QString *reason)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    QTemporaryFile reserved(folder + QStringLiteral("/.") + info.fileName()
                            + QStringLiteral(".XXXXXX"));
    reserved.setAutoRemove(false);
    if (!reserved.open()) {
        *reason = reserved.errorString();
        return false;
    }
    const QString scratch = reserved.fileName();
    const QString readBack = scratch + QStringLiteral(".check");
    struct tScratchFiles
    {
        QString names[2];
        ~tScratchFiles()
        {
            for (const QString &name : names)
                QFile::remove(name);
        }
    } cleanup{{scratch, readBack}};

    if (reserved.write(content) != content.size() || !reserved.flush()) {
        // A write cut short by a file-size limit or a full disk sets no
        // error; the same write in the folder gives the system's reason.
        const QString why = StoredFile::writeFailureReason(folder, content.size());
        *reason = why.isEmpty() ? reserved.errorString() : why;
        return false;
    }
    reserved.close();

    QMap<QString, QString> expected;
    QSettings::Status status = QSettings::NoError;
    {
        QSettings settings(scratch, QSettings::IniFormat);
        // Every section is parsed only when listed once (a section written
        // by hand under a name with slashes would be missed otherwise).
        (void)settings.allKeys();
        change(settings);
        settings.sync();
        status = settings.status();
        expected = snapshot(settings);
    }

    // A format error is about the stored file as it was read (a line by
    // hand QSettings could not parse and drops); only an access error is
    // about the write, whose result the read-back judges.
    bool complete = status != QSettings::AccessError && QFile::rename(scratch, readBack);
    if (complete) {
        QSettings written(readBack, QSettings::IniFormat);
        complete = written.status() != QSettings::AccessError && holdsAll(snapshot(written), expected);
    }
    QFile file(readBack);
    if (complete && file.open(QIODevice::ReadOnly)) {
        content = file.readAll();
        return true;
    }
    // About the size of the file QSettings meant to write.
    qint64 size = content.size();
    for (auto value = expected.cbegin(); value != expected.cend(); ++value)
        size += value.key().size() + value.value().size() + 4;
    const QString why = StoredFile::writeFailureReason(folder, size);
    *reason = why.isEmpty() ? QCoreApplication::translate("StoredSettings",
                                                          "the file written was incomplete")
                            : why;
    return false;
}

} // namespace

StoredSettings::StoredSettings(const QString &filePath) : m_filePath(filePath) {}

bool StoredSettings::update(const std::function<void(QSettings &)> &change, QString *reason) const
{
    QString failure;
    const bool saved = StoredFile::update(
        m_filePath,
        [this, &change](QByteArray &content, QString *why) {
            return render(m_filePath, content, change, why);
        },
        &failure);
    if (!saved && reason)
        *reason = failure;
    return saved;
}

bool StoredSettings::storeProgramValue(const QString &key, const QVariant &value)
{
    const QString path = programFilePath();
    QString reason;
    const bool stored = StoredSettings(path).update(
        [&key, &value](QSettings &settings) { settings.setValue(key, value); }, &reason);
    if (StoredFileReport *report = StoredFileReport::instance())
        report->saveEnded(path, stored, reason);
    return stored;
}

QString StoredSettings::userFilePath(const QString &organisation, const QString &application)
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, organisation, application)
        .fileName();
}

QString StoredSettings::programFilePath()
{
    return userFilePath(QCoreApplication::organizationName(), QCoreApplication::applicationName());
}
