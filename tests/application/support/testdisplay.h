#pragma once
// A display of the test's own for black-box runs of the program in a real
// window: an X server (Xvfb) that the test starts and ends, and a client
// connection to it that finds the program's top-level windows and sends
// them what a window manager and a keyboard would. Tests that include this
// link X11.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

// Xlib comes last: its macros (None, Bool, KeyPress, ...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace flashtest {

// An X server of the test's own; empty name() when it could not start
// (with the reason in error()).
class TestDisplay
{
public:
    static constexpr int kStartMs = 10000;

    TestDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            m_error = "Xvfb is not installed (scripts/setup.sh installs it)";
            return;
        }
        // Xvfb writes the number of the display it chose. -terminate: the
        // server also ends when its last client goes, should the test end
        // without its clean-up.
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                              QStringLiteral("-terminate"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x800x24"),
                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted()) {
            m_error = "Xvfb did not start";
            return;
        }
        QElapsedTimer timer;
        timer.start();
        while (!m_server.canReadLine() && timer.elapsed() < kStartMs)
            m_server.waitForReadyRead(100);
        const QByteArray number = m_server.readLine().trimmed();
        if (number.isEmpty()) {
            m_error = "Xvfb named no display: " + m_server.readAllStandardError();
            return;
        }
        m_name = ":" + number;
    }
    ~TestDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(kStartMs);
        }
    }
    TestDisplay(const TestDisplay &) = delete;
    TestDisplay &operator=(const TestDisplay &) = delete;

    QByteArray name() const { return m_name; }
    QByteArray error() const { return m_error; }

private:
    QProcess m_server;
    QByteArray m_name;
    QByteArray m_error;
};

// A client connection to the test's display: finds the program's top-level
// windows and sends them what a window manager and a keyboard would.
class XClient
{
public:
    explicit XClient(const QByteArray &name) : display(XOpenDisplay(name.constData()))
    {
        // A window may go between listing it and asking for its properties:
        // that request then fails, which Xlib's default handler ends the
        // process for.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~XClient()
    {
        if (display)
            XCloseDisplay(display);
    }
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    bool isOpen() const { return display != nullptr; }

    // The viewable top-level window of the process whose title starts with
    // title; 0 when there is none.
    Window find(qint64 pid, const char *title)
    {
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parentReturn, &children,
                        &count))
            return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            if (windowPid(children[i]) == pid && isViewable(children[i])
                && windowTitle(children[i]).startsWith(QString::fromUtf8(title)))
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }

    bool isViewable(Window window)
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, window, &attributes)
               && attributes.map_state == IsViewable;
    }

    // What the title bar's close button asks for.
    void requestClose(Window window)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

    // Ctrl+Q typed into the window, which gets the keyboard first (as after
    // a click into it).
    void pressCtrlQ(Window window)
    {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XEvent event = {};
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.time = CurrentTime;
        event.xkey.x = 1;
        event.xkey.y = 1;
        event.xkey.same_screen = True;
        event.xkey.keycode = XKeysymToKeycode(display, XK_q);
        event.xkey.state = ControlMask;
        event.xkey.type = KeyPress;
        XSendEvent(display, window, True, KeyPressMask, &event);
        event.xkey.type = KeyRelease;
        XSendEvent(display, window, True, KeyReleaseMask, &event);
        XFlush(display);
    }

private:
    qint64 windowPid(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        qint64 pid = -1;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1,
                               False, XA_CARDINAL, &type, &format, &items, &after, &data)
                == Success
            && data && items == 1 && format == 32)
            pid = qint64(*reinterpret_cast<unsigned long *>(data));
        if (data)
            XFree(data);
        return pid;
    }

    QString windowTitle(Window window)
    {
        XTextProperty property = {};
        QString title;
        if (XGetTextProperty(display, window, &property,
                             XInternAtom(display, "_NET_WM_NAME", False))
            && property.value)
            title = QString::fromUtf8(reinterpret_cast<const char *>(property.value),
                                      int(property.nitems));
        if (property.value)
            XFree(property.value);
        return title;
    }

    Display *display = nullptr;
};

} // namespace flashtest

#undef None
#undef Bool
#undef Status
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef Unsorted
#undef Always
#undef Success
#undef CursorShape

