#pragma once
// A settings file in INI format written through the one save path of the
// stored files (StoredFile): every change is applied to the file as it is
// stored now, under its lock, and the file is replaced only by a complete,
// verified new one.
//
// QSettings renders the new content into a scratch file beside the stored
// one: QSettings reports a write that failed with a short count, but not one
// whose final flush failed (a full disk), after which its file is cut or
// empty. The scratch file is therefore read back under a name of its own
// (QSettings keeps what it parsed per file name) and compared with what was
// written, key by key, before its bytes replace the stored file.
//
// Readers keep using QSettings directly; only writing goes through here.
// Any thread.

#include <QString>

#include <functional>

class QSettings;
class QVariant;

class StoredSettings
{
public:
    explicit StoredSettings(const QString &filePath);

    QString filePath() const { return m_filePath; }

    // Applies change to the settings as stored now and writes them. False,
    // with the reason, when the file cannot be written as a whole; the old
    // file is then unchanged.
    bool update(const std::function<void(QSettings &)> &change, QString *reason) const;

    // Stores key = value in the program's settings file (programFilePath),
    // telling a failure through StoredFileReport; whether it was stored.
    static bool storeProgramValue(const QString &key, const QVariant &value);

    // The per-user INI file of the organisation and application names (the
    // program's own settings file with the names set at start-up).
    static QString userFilePath(const QString &organisation, const QString &application);
    // The same with the application's current names.
    static QString programFilePath();

private:
    QString m_filePath;
};
