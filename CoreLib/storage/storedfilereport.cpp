/*
 * Keeps the last failure line per path under a mutex, and emits a line only when it differs from
 * the one kept.
 */
#include "storedfilereport.h"

#include "processsingleton.h"

#include <QMutexLocker>

FLASH_PROCESS_SINGLETON(StoredFileReport)

QString StoredFileReport::failureText(const QString &path, const QString &reason,
                                      const QString &consequence)
{
    // Both places are filled in one pass, so a "%2" within the path stays as it is.
    QString text = tr("Could not save %1: %2").arg(path, reason);
    if (!consequence.isEmpty())
        text += QStringLiteral(". ") + consequence;
    return text;
}

void StoredFileReport::saveFailed(const QString &path, const QString &reason,
                                  const QString &consequence)
{
    const QString text = failureText(path, reason, consequence);
    {
        // Released before the emit: a directly connected slot may report again without
        // deadlocking.
        QMutexLocker locker(&m_mutex);
        auto told = m_told.find(path);
        // Another reason or consequence makes another text, which is told.
        if (told != m_told.end() && told.value() == text)
            return;
        m_told.insert(path, text);
    }
    emit sigSaveFailed(text);
}

void StoredFileReport::saveEnded(const QString &path, bool saved, const QString &reason,
                                 const QString &consequence)
{
    if (saved)
        saveSucceeded(path);
    else
        saveFailed(path, reason, consequence);
}

void StoredFileReport::saveSucceeded(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    // Does nothing for a path without a failure.
    m_told.remove(path);
}
