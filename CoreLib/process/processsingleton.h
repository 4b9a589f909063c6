#pragma once
// Owns the one object of a class for the whole process: made by the first
// call of instance() from any thread (Q_GLOBAL_STATIC gives the thread-safe
// creation), living in the application's main thread even when a worker
// made it, so that queued calls to it are delivered there, and destroyed at
// process exit, after main has returned or exit() was called; instance()
// returns null after that.
//
// The class declares "friend class ProcessSingleton<Class>;" (its
// constructor may stay private) and defines its static instance() with
// FLASH_PROCESS_SINGLETON(Class) in its source file.

#include <QCoreApplication>
#include <QGlobalStatic>
#include <QThread>

template <typename T>
class ProcessSingleton
{
public:
    ProcessSingleton() : m_object(new T)
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (app && m_object->thread() != app->thread())
            m_object->moveToThread(app->thread());
    }
    ~ProcessSingleton() { delete m_object; }
    ProcessSingleton(const ProcessSingleton &) = delete;
    ProcessSingleton &operator=(const ProcessSingleton &) = delete;

    T *object() const { return m_object; }

private:
    T *m_object;
};

// Defines Class::instance() over one ProcessSingleton<Class>.
#define FLASH_PROCESS_SINGLETON(Class)                                                       \
    Q_GLOBAL_STATIC(ProcessSingleton<Class>, s_processSingleton##Class)                       \
    Class *Class::instance()                                                                  \
    {                                                                                         \
        ProcessSingleton<Class> *holder = s_processSingleton##Class();                        \
        return holder ? holder->object() : nullptr;                                           \
    }
