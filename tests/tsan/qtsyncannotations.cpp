// Preloaded into the ThreadSanitizer runs of scripts/tsan.sh (never linked
// into the program): tells ThreadSanitizer about the ordering that Qt's own
// locks and event delivery give, which it cannot see because Qt is not
// instrumented. Each wrapper forwards to Qt's function and adds an acquire
// or release annotation:
//  - QReadWriteLock, QMutex and QSemaphore: acquire on the lock after locking, release
//    before unlocking (the inline fast path of QBasicMutex is visible already;
//    its slow path and the read-write lock live in Qt);
//  - signals and events: emitting a signal or invoking a method releases one
//    shared sync object, delivering an event to one of our objects acquires
//    it before and releases it after (queued slots, blocking queued calls and
//    deleteLater all pass there; deleteLater and postEvent release it too);
//    QThread::wait and a blocking invocation acquire it on return;
//  - connecting releases a second sync object that every emission
//    acquires (the emitting thread reads the new connection and its functor);
//  - a slot call delivered as an event releases a third one that every
//    emission acquires on return (a blocking queued signal returns only
//    after the receiver has read the arguments on the emitter's stack);
//    a call with a functor keeps a reference to it until its acquire;
//  - threads: quit() and exit() release it, isRunning() and isFinished()
//    acquire it on return.
// A receiver that is a plain Qt object (a QObject used as a thread
// context, a QTimer) dispatches inside Qt and is not seen here.
// The shared object over-synchronises (any emit orders before any later
// delivery), so a race between two threads that also exchange signals can
// go unseen; locks are tracked per lock and stay exact.
//
// The wrappers are plain C functions under Qt's mangled names (the two calls
// by name keep Qt's parameter types), so no class internals are needed. The sanitizer entry points are weak: a process
// without ThreadSanitizer (ctest itself) loads this library harmlessly.

#include <QCoreApplication>
#include <QMetaMethod>
#include <QObject>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" {
void __tsan_acquire(void *addr) __attribute__((weak));
void __tsan_release(void *addr) __attribute__((weak));
}

namespace {

char gDeliverySync; // the shared sync object of signals and events
char gConnectSync;  // connecting orders before any later emission
char gSlotCallSync; // a delivered slot call orders before the end of any later emission

void acquire(void *addr)
{
    if (__tsan_acquire)
        __tsan_acquire(addr);
}

void release(void *addr)
{
    if (__tsan_release)
        __tsan_release(addr);
}

template <typename Fn>
Fn real(const char *name)
{
    void *symbol = dlvsym(RTLD_NEXT, name, "Qt_5");
    if (!symbol)
        symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "qtsyncannotations: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(symbol);
}

} // namespace

#define FORWARD(name, Fn) static const auto fn = real<Fn>(name)

extern "C" {

// ---- QReadWriteLock ----------------------------------------------------------
void _ZN14QReadWriteLock11lockForReadEv(void *self)
{
    FORWARD("_ZN14QReadWriteLock11lockForReadEv", void (*)(void *));
    fn(self);
    acquire(self);
}
void _ZN14QReadWriteLock12lockForWriteEv(void *self)
{
    FORWARD("_ZN14QReadWriteLock12lockForWriteEv", void (*)(void *));
    fn(self);
    acquire(self);
}
bool _ZN14QReadWriteLock14tryLockForReadEv(void *self)
{
    FORWARD("_ZN14QReadWriteLock14tryLockForReadEv", bool (*)(void *));
    const bool locked = fn(self);
    if (locked)
        acquire(self);
    return locked;
}
bool _ZN14QReadWriteLock14tryLockForReadEi(void *self, int timeout)
{
    FORWARD("_ZN14QReadWriteLock14tryLockForReadEi", bool (*)(void *, int));
    const bool locked = fn(self, timeout);
    if (locked)
        acquire(self);
    return locked;
}
bool _ZN14QReadWriteLock15tryLockForWriteEv(void *self)
{
    FORWARD("_ZN14QReadWriteLock15tryLockForWriteEv", bool (*)(void *));
    const bool locked = fn(self);
    if (locked)
        acquire(self);
    return locked;
}
bool _ZN14QReadWriteLock15tryLockForWriteEi(void *self, int timeout)
{
    FORWARD("_ZN14QReadWriteLock15tryLockForWriteEi", bool (*)(void *, int));
    const bool locked = fn(self, timeout);
    if (locked)
        acquire(self);
    return locked;
}
void _ZN14QReadWriteLock6unlockEv(void *self)
{
    FORWARD("_ZN14QReadWriteLock6unlockEv", void (*)(void *));
    release(self);
    fn(self);
}

// ---- QMutex and the slow path of QBasicMutex ---------------------------------
void _ZN6QMutex4lockEv(void *self)
{
    FORWARD("_ZN6QMutex4lockEv", void (*)(void *));
    fn(self);
    acquire(self);
}
bool _ZN6QMutex7tryLockEi(void *self, int timeout)
{
    FORWARD("_ZN6QMutex7tryLockEi", bool (*)(void *, int));
    const bool locked = fn(self, timeout);
    if (locked)
        acquire(self);
    return locked;
}
void _ZN6QMutex6unlockEv(void *self)
{
    FORWARD("_ZN6QMutex6unlockEv", void (*)(void *));
    release(self);
    fn(self);
}
void _ZN11QBasicMutex12lockInternalEv(void *self)
{
    FORWARD("_ZN11QBasicMutex12lockInternalEv", void (*)(void *));
    fn(self);
    acquire(self);
}
bool _ZN11QBasicMutex12lockInternalEi(void *self, int timeout)
{
    FORWARD("_ZN11QBasicMutex12lockInternalEi", bool (*)(void *, int));
    const bool locked = fn(self, timeout);
    if (locked)
        acquire(self);
    return locked;
}
void _ZN11QBasicMutex14unlockInternalEv(void *self)
{
    FORWARD("_ZN11QBasicMutex14unlockInternalEv", void (*)(void *));
    release(self);
    fn(self);
}

// ---- QSemaphore ---------------------------------------------------------------
void _ZN10QSemaphore7releaseEi(void *self, int n)
{
    FORWARD("_ZN10QSemaphore7releaseEi", void (*)(void *, int));
    release(self);
    fn(self, n);
}
void _ZN10QSemaphore7acquireEi(void *self, int n)
{
    FORWARD("_ZN10QSemaphore7acquireEi", void (*)(void *, int));
    fn(self, n);
    acquire(self);
}
bool _ZN10QSemaphore10tryAcquireEi(void *self, int n)
{
    FORWARD("_ZN10QSemaphore10tryAcquireEi", bool (*)(void *, int));
    const bool taken = fn(self, n);
    if (taken)
        acquire(self);
    return taken;
}
bool _ZN10QSemaphore10tryAcquireEii(void *self, int n, int timeout)
{
    FORWARD("_ZN10QSemaphore10tryAcquireEii", bool (*)(void *, int, int));
    const bool taken = fn(self, n, timeout);
    if (taken)
        acquire(self);
    return taken;
}

// ---- Signals, invocations and events ------------------------------------------
void _ZN11QMetaObject8activateEP7QObjectPKS_iPPv(void *sender, const void *meta, int index,
                                                  void **argv)
{
    FORWARD("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv",
            void (*)(void *, const void *, int, void **));
    acquire(&gConnectSync);
    release(&gDeliverySync);
    fn(sender, meta, index, argv);
    // Queued arguments are copied inside activate(), just before the event
    // is posted; releasing again afterwards orders the copies before the
    // delivery whenever the emitting thread returns first (nearly always).
    release(&gDeliverySync);
    // A blocking queued connection waits inside activate() until the
    // receiver's slot has run on the arguments, which lie on this thread's
    // stack; what this thread does next comes after that slot.
    acquire(&gSlotCallSync);
}
bool _ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    void *object, QtPrivate::QSlotObjectBase *slot, int type, void *ret)
{
    FORWARD("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv",
            bool (*)(void *, QtPrivate::QSlotObjectBase *, int, void *));
    // The functor may be run and released in the target thread before Qt
    // drops the caller's reference, through an atomic count that is not
    // seen here; holding one more reference until after the acquire makes
    // a deletion in this thread come after everything the functor did.
    if (slot)
        slot->ref();
    release(&gDeliverySync);
    const bool ok = fn(object, slot, type, ret);
    acquire(&gDeliverySync);
    if (slot)
        slot->destroyIfLastRef();
    return ok;
}
bool _ZN7QObject5eventEP6QEvent(void *self, void *event)
{
    FORWARD("_ZN7QObject5eventEP6QEvent", bool (*)(void *, void *));
    acquire(&gDeliverySync);
    const bool isSlotCall = static_cast<QEvent *>(event)->type() == QEvent::MetaCall;
    const bool handled = fn(self, event);
    release(&gDeliverySync);
    if (isSlotCall)
        release(&gSlotCallSync);
    return handled;
}
bool _ZN7QThread4waitE14QDeadlineTimer(void *self, long long word0, long long word1)
{
    // QDeadlineTimer (16 trivially copyable bytes) travels in two registers.
    FORWARD("_ZN7QThread4waitE14QDeadlineTimer", bool (*)(void *, long long, long long));
    const bool ended = fn(self, word0, word1);
    acquire(&gDeliverySync);
    return ended;
}
bool _ZN7QThread4waitEm(void *self, unsigned long time)
{
    FORWARD("_ZN7QThread4waitEm", bool (*)(void *, unsigned long));
    const bool ended = fn(self, time);
    acquire(&gDeliverySync);
    return ended;
}

// Ending a thread's event loop orders what the caller did before it before
// everything the ending thread does afterwards (the deferred deletions run
// as it finishes pass through QObject::event above). Asking whether a thread
// still runs orders what it did before it finished after the answer, as
// QThread::wait does.
void _ZN7QThread4quitEv(void *self)
{
    FORWARD("_ZN7QThread4quitEv", void (*)(void *));
    release(&gDeliverySync);
    fn(self);
}
void _ZN7QThread4exitEi(void *self, int code)
{
    FORWARD("_ZN7QThread4exitEi", void (*)(void *, int));
    release(&gDeliverySync);
    fn(self, code);
}
bool _ZNK7QThread9isRunningEv(const void *self)
{
    FORWARD("_ZNK7QThread9isRunningEv", bool (*)(const void *));
    const bool running = fn(self);
    acquire(&gDeliverySync);
    return running;
}
bool _ZNK7QThread10isFinishedEv(const void *self)
{
    FORWARD("_ZNK7QThread10isFinishedEv", bool (*)(const void *));
    const bool finished = fn(self);
    acquire(&gDeliverySync);
    return finished;
}

void _ZN7QObject11deleteLaterEv(void *self)
{
    FORWARD("_ZN7QObject11deleteLaterEv", void (*)(void *));
    release(&gDeliverySync);
    fn(self);
}
void _ZN16QCoreApplication9postEventEP7QObjectP6QEventi(void *receiver, void *event, int priority)
{
    FORWARD("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi", void (*)(void *, void *, int));
    release(&gDeliverySync);
    fn(receiver, event, priority);
}

} // extern "C"

// Calls by name (blocking queued ones included): the arguments are passed
// through exactly, so these keep Qt's own parameter types.
using tGenArg = QGenericArgument;
using tRetArg = QGenericReturnArgument;

bool invokeByMethod(const QMetaMethod *self, QObject *object, Qt::ConnectionType type, tRetArg ret,
                    tGenArg a0, tGenArg a1, tGenArg a2, tGenArg a3, tGenArg a4, tGenArg a5,
                    tGenArg a6, tGenArg a7, tGenArg a8, tGenArg a9)
    asm("_ZNK11QMetaMethod6invokeEP7QObjectN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS5_S5_S5_S5_S5_S5_S5_S5_S5_");
bool invokeByMethod(const QMetaMethod *self, QObject *object, Qt::ConnectionType type, tRetArg ret,
                    tGenArg a0, tGenArg a1, tGenArg a2, tGenArg a3, tGenArg a4, tGenArg a5,
                    tGenArg a6, tGenArg a7, tGenArg a8, tGenArg a9)
{
    FORWARD("_ZNK11QMetaMethod6invokeEP7QObjectN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS5_S5_S5_S5_S5_S5_S5_S5_S5_",
            bool (*)(const QMetaMethod *, QObject *, Qt::ConnectionType, tRetArg, tGenArg,
                     tGenArg, tGenArg, tGenArg, tGenArg, tGenArg, tGenArg, tGenArg, tGenArg,
                     tGenArg));
    release(&gDeliverySync);
    const bool ok = fn(self, object, type, ret, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
    acquire(&gDeliverySync);
    return ok;
}

bool invokeByName(QObject *object, const char *member, Qt::ConnectionType type, tRetArg ret,
                  tGenArg a0, tGenArg a1, tGenArg a2, tGenArg a3, tGenArg a4, tGenArg a5,
                  tGenArg a6, tGenArg a7, tGenArg a8, tGenArg a9)
    asm("_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");
bool invokeByName(QObject *object, const char *member, Qt::ConnectionType type, tRetArg ret,
                  tGenArg a0, tGenArg a1, tGenArg a2, tGenArg a3, tGenArg a4, tGenArg a5,
                  tGenArg a6, tGenArg a7, tGenArg a8, tGenArg a9)
{
    FORWARD("_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_",
            bool (*)(QObject *, const char *, Qt::ConnectionType, tRetArg, tGenArg, tGenArg,
                     tGenArg, tGenArg, tGenArg, tGenArg, tGenArg, tGenArg, tGenArg, tGenArg));
    release(&gDeliverySync);
    const bool ok = fn(object, member, type, ret, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
    acquire(&gDeliverySync);
    return ok;
}

// Connecting: the connection (and the functor it holds) is made in this
// thread and read by whichever thread emits next, under Qt's own lock.
QMetaObject::Connection connectByFunctor(const QObject *sender, void **signal,
                                         const QObject *receiver, void **slotPtr,
                                         QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                         const int *types, const QMetaObject *senderMetaObject)
    asm("_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
QMetaObject::Connection connectByFunctor(const QObject *sender, void **signal,
                                         const QObject *receiver, void **slotPtr,
                                         QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                         const int *types, const QMetaObject *senderMetaObject)
{
    FORWARD("_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject",
            QMetaObject::Connection (*)(const QObject *, void **, const QObject *, void **,
                                        QtPrivate::QSlotObjectBase *, Qt::ConnectionType,
                                        const int *, const QMetaObject *));
    QMetaObject::Connection connection
        = fn(sender, signal, receiver, slotPtr, slot, type, types, senderMetaObject);
    release(&gConnectSync);
    return connection;
}
