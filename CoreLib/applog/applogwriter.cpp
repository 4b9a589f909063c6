#include "applogwriter.h"

#include "storedfile.h"

#include <QMutexLocker>

#include <utility>

AppLogWriter::AppLogWriter(int maxLines)
    : QObject(nullptr)
    , m_maxLines(maxLines)
{
}

void AppLogWriter::hand(const QString &path, QStringList lines, bool replace)
{
    QMutexLocker locker(&m_inboxMutex);
    m_inboxPath = path;
    if (replace) {
        m_inbox.clear();
        m_inboxReplace = true;
    }
    if (m_inbox.isEmpty())
        m_inbox = std::move(lines);
    else
        m_inbox += lines;
    // The file keeps no more than the newest lines, however many saves fail.
    if (m_inbox.size() > m_maxLines)
        m_inbox.erase(m_inbox.begin(), m_inbox.end() - m_maxLines);
}

void AppLogWriter::slotSave()
{
    QString path;
    QString reason;
    const bool ok = saveNow(QStringList(), &path, &reason);
    if (!path.isEmpty())
        emit sigSaved(path, ok, reason);
}

bool AppLogWriter::saveNow(const QStringList &trailer, QString *path, QString *reason)
{
    {
        QMutexLocker locker(&m_inboxMutex);
        if (m_inboxReplace) {
            m_unsaved.clear();
            m_replace = true;
            m_inboxReplace = false;
        }
        if (!m_inboxPath.isEmpty())
            m_path = m_inboxPath;
        if (m_unsaved.isEmpty())
            m_unsaved = std::move(m_inbox);
        else
            m_unsaved += m_inbox;
        m_inbox.clear();
    }
    if (m_unsaved.size() > m_maxLines)
        m_unsaved.erase(m_unsaved.begin(), m_unsaved.end() - m_maxLines);
    if (path)
        *path = m_path;
    // Nothing to add: the file stays as it is.
    if (m_path.isEmpty() || (m_unsaved.isEmpty() && !m_replace && trailer.isEmpty()))
        return true;
    if (!store(m_path, m_unsaved, m_replace, trailer, m_maxLines, reason))
        return false;
    m_unsaved.clear();
    m_replace = false;
    return true;
}

QByteArray AppLogWriter::mergedContent(const QByteArray &stored, bool replace,
                                       const QStringList &lines, const QStringList &trailer,
                                       int maxLines)
{
    QByteArray content;
    if (!replace) {
        // What follows a NUL byte is never read back (a cut write of an
        // older program): the new lines follow the readable text.
        const int nul = stored.indexOf('\0');
        content = nul < 0 ? stored : stored.left(nul);
    }
    for (const QString &line : lines) {
        content += '\n';
        content += line.toUtf8();
    }
    // The newest maxLines lines: cut in front of the maxLines-th line break
    // from the end.
    int breaks = 0;
    for (int at = content.size() - 1; at >= 0; --at) {
        if (content.at(at) == '\n' && ++breaks == maxLines) {
            content.remove(0, at + 1);
            break;
        }
    }
    for (const QString &line : trailer) {
        content += '\n';
        content += line.toUtf8();
    }
    return content;
}

bool AppLogWriter::store(const QString &path, const QStringList &lines, bool replace,
                         const QStringList &trailer, int maxLines, QString *reason)
{
    return StoredFile::update(
        path,
        [&](StoredContent &, QByteArray &content, QString *) {
            content = mergedContent(content, replace, lines, trailer, maxLines);
            return true;
        },
        reason);
}
