#pragma once
// Collects what goes through Qt's message handler while an object lives,
// from every thread, and hands each message on to the handler it found
// installed when passOn is set. One at a time per process.

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QStringList>
#include <QtGlobal>

namespace flashtest {

class QtNotes
{
public:
    explicit QtNotes(bool passOn = false)
    {
        QMutexLocker locker(&state().mutex);
        state().notes.clear();
        state().passOn = passOn;
        state().previous = qInstallMessageHandler(collect);
    }
    ~QtNotes() { stop(); }
    QtNotes(const QtNotes &) = delete;
    QtNotes &operator=(const QtNotes &) = delete;

    // Gives the handler back; what was collected stays readable.
    void stop()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        qInstallMessageHandler(state().previous);
    }

    // The messages so far, of one type (every type when none is given).
    QStringList texts() const { return textsOf(false, QtDebugMsg); }
    QStringList texts(QtMsgType type) const { return textsOf(true, type); }

private:
    struct tState
    {
        QMutex mutex;
        QList<QPair<QtMsgType, QString>> notes;
        QtMessageHandler previous = nullptr;
        bool passOn = false;
    };
    static tState &state()
    {
        static tState shared;
        return shared;
    }
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker locker(&state().mutex);
            state().notes.append(qMakePair(type, text));
            if (state().passOn)
                previous = state().previous;
        }
        if (previous)
            previous(type, context, text);
    }
    QStringList textsOf(bool filtered, QtMsgType type) const
    {
        QMutexLocker locker(&state().mutex);
        QStringList result;
        for (const auto &note : qAsConst(state().notes)) {
            if (!filtered || note.first == type)
                result << note.second;
        }
        return result;
    }

    bool m_stopped = false;
};

} // namespace flashtest
