#pragma once
// A settings file in INI format read and written through the one save path
// of the stored files (StoredFile): every change is applied to the settings
// as the file holds them now, under its lock, and stored with one write.
//
// QSettings reads the file (from a private name of the opened file, see
// StoredContent); the new text is rendered by IniText, in QSettings' own INI
// format, so that it is written by the checked writer of the save path
// (QSettings' own save cannot be told to check its sync, and it would write
// under a lock of its own). What any QSettings reads from the file written
// is what the change left; the order of the sections and keys is theirs by
// name, and the file's comments go, as with QSettings.
//
// Any thread.

#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

class StoredSettings
{
public:
    // Every setting of a file by its whole key ("Group/Sub/key", no empty
    // part), valued as QSettings reads it.
    using tSettings = QMap<QString, QVariant>;

    explicit StoredSettings(const QString &filePath);

    QString filePath() const { return m_filePath; }

    // The settings as the file holds them now (none when it is missing).
    // False, with the reason, when it cannot be read (it is, or links to,
    // anything but a regular file).
    bool read(tSettings *settings, QString *reason) const;

    // Applies change to the settings as stored now and writes them. False,
    // with the reason, when the file cannot be written as a whole; the old
    // file is then unchanged.
    bool update(const std::function<void(tSettings &)> &change, QString *reason) const;

    // Stores key = value in the program's settings file (programFilePath),
    // telling a failure through StoredFileReport; whether it was stored.
    static bool storeProgramValue(const QString &key, const QVariant &value);

    // The value of key in the program's settings file as it holds it now;
    // defaultValue when it holds none or cannot be read.
    static QVariant programValue(const QString &key, const QVariant &defaultValue = QVariant());

    // A key as QSettings looks it up: its parts between separators, without
    // empty ones.
    static QString normalKey(const QString &key);

    // The per-user INI file of the organisation and application names (the
    // program's own settings file with the names set at start-up), as a
    // clean path.
    static QString userFilePath(const QString &organisation, const QString &application);
    // The same with the application's current names.
    static QString programFilePath();

private:
    QString m_filePath;
};
