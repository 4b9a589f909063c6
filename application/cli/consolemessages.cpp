#include "consolemessages.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <atomic>

namespace {

enum eShown {
    ShownHeld,          // the mode is not known yet
    ShownAll,           // the window mode
    ShownProgramsOwn,   // the console mode
    ShownFatalOnly,     // a quiet console
};

// A message held back while the mode is not known.
struct tHeldMessage
{
    QtMsgType type;
    QByteArray file;
    QByteArray function;
    QByteArray category;
    bool hasCategory; // Qt's default format shows a category, even an empty one
    int line;
    bool hasContext; // the program's own
    QString text;
};

// More than Qt says while it starts.
constexpr int kMaxHeldMessages = 200;

std::atomic<int> shown{ShownAll};
QtMessageHandler formerHandler = nullptr;
QMutex heldMutex;
QVector<tHeldMessage> heldMessages;

bool isShown(int mode, QtMsgType type, bool hasContext)
{
    if (type == QtFatalMsg)
        return true;
    switch (mode) {
    case ShownFatalOnly:
        return false;
    case ShownProgramsOwn:
        return hasContext;
    default:
        return true;
    }
}

void passOn(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (formerHandler)
        formerHandler(type, context, text);
}

void filterMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const bool hasContext = context.file != nullptr;
    // A fatal message ends the process: it is shown at once. Everything
    // else waits, critical messages too, which a quiet console never shows.
    if (shown.load() == ShownHeld && type != QtFatalMsg) {
        QMutexLocker locker(&heldMutex);
        if (shown.load() == ShownHeld) {
            if (heldMessages.size() < kMaxHeldMessages)
                heldMessages.append({type, QByteArray(context.file), QByteArray(context.function),
                                     QByteArray(context.category), context.category != nullptr,
                                     context.line, hasContext, text});
            return;
        }
    }
    if (isShown(shown.load(), type, hasContext))
        passOn(type, context, text);
}

} // namespace

void ConsoleMessages::hold()
{
    shown.store(ShownHeld);
    if (!formerHandler)
        formerHandler = qInstallMessageHandler(filterMessage);
}

void ConsoleMessages::modeKnown(bool console, bool quiet)
{
    const int mode = !console ? ShownAll : quiet ? ShownFatalOnly : ShownProgramsOwn;
    QVector<tHeldMessage> held;
    {
        QMutexLocker locker(&heldMutex);
        shown.store(mode);
        held.swap(heldMessages);
    }
    for (const tHeldMessage &message : qAsConst(held)) {
        if (!isShown(mode, message.type, message.hasContext))
            continue;
        const QMessageLogContext context(message.hasContext ? message.file.constData() : nullptr,
                                         message.line,
                                         message.hasContext ? message.function.constData() : nullptr,
                                         message.hasCategory ? message.category.constData()
                                                             : nullptr);
        passOn(message.type, context, message.text);
    }
}
