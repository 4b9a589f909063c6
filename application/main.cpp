// The single entry of the program: one object graph for both the window and
// the unattended console run.

#include "appresources.h"
#include "applog.h"
#include "builtinfirmware.h"
#include "buildinfo.h"
#include "commandlinedialog.h"
#include "commandlinehandler.h"
#include "commandlineparser.h"
#include "consoleattach.h"
#include "consolemessages.h"
#include "consoleoutput.h"
#include "converter.h"
#include "corelibresources.h"
#include "ctrllibresources.h"
#include "defaultplatform.h"
#include "exitcodes.h"
#include "firmwarehandler.h"
#include "kestaresources.h"
#include "kshandler.h"
#include "mainconsole.h"
#include "mainwindow.h"
#include "runmodes.h"
#include "standardstreams.h"
#include "storedfilereport.h"
#include "systemfonts.h"
#include "terminationsignals.h"
#include "uploadhandler.h"

#include <QApplication>
#include <QStyle>
#include <QTimer>

#include <cstdio>

namespace {

// The widget library's power unit travels in queued signals and variants
// under the name "pwrType"; registered before main runs.
[[maybe_unused]] const int kPwrTypeMetaTypeId = qRegisterMetaType<Converter::pwrType>("pwrType");

// The built-in firmware package, read unless the command line names another.
const char *const kBundledHexPath = ":/hex/CompleteHexFile";

const QString kLineEnd = QStringLiteral("\r\n");

// The unattended run starts this long after the event loop.
constexpr int kRunStartDelayMs = 100;

// The texts of a version, help or error outcome in the window mode.
void showCommandLineDialog(const QString &text, QStyle::StandardPixmap icon)
{
    CommandLineDialog dialog(QCoreApplication::applicationName());
    dialog.setText(text, icon);
    // A signal that asks the program to end closes the dialog, as a close
    // request closes the window; the process's policy for a second one
    // stays as it is.
    TerminationSignals closeRequests;
    QObject::connect(&closeRequests, &TerminationSignals::sigReceived, &dialog, &QDialog::reject);
    dialog.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Standard streams the program was started without are opened on
    // /dev/null before any descriptor of the program's own can take their
    // numbers (the signal socket pair below, a port, a file).
    openClosedStandardStreams();
    // What Qt says before the mode is known waits for it (the console shows
    // the program's own messages only, with -q none).
    ConsoleMessages::hold();
    // SIGINT, SIGTERM and SIGHUP are taken from the first moment on (those
    // the program was started with ignored stay ignored): a signal during
    // the start-up or the package parse ends the run below, once the parse
    // is over. A second request meanwhile (another signal, or the same one
    // more than a moment later) ends the process at once.
    TerminationSignals::install(TerminationSignals::SecondSignalEndsProcess);
    // The console mode writes from the parse on (its loading notice comes
    // before the mode is known): a closed output pipe must not kill a run.
    ignoreBrokenPipe();
    // Without a display the program runs on the offscreen platform.
    selectDefaultPlatform();
    // The font library's complaints (a font cache that cannot be written)
    // are kept back until the mode is known: the console shows none.
    const QByteArray fontMessages = loadSystemFonts();
    QApplication app(argc, argv);
    BuildInfo::applyToApplication();

    // Resource sets, in this order: application, firmware package, window
    // images, port dialogs, control widget library, device tree.
    initApplicationResources();
    initBuiltinFirmware();
    initWindowImageResources();
    kestaInitResources();
    ctrlLibInitResources();
    coreLibInitResources();

    _AppLog *appLog = _AppLog::instance();
    appLog->LoadLog();
    const QStringList arguments = app.arguments();
    const QStringList params = arguments.mid(1);
    appLog->WriteLogLine(QStringLiteral("Application params: %1").arg(params.join(QLatin1Char(' '))));

    // The shared objects, owned by the application object, in this order.
    auto *handler = new KSHandler(&app);
    // No module is ever moved to a higher serial speed by this program.
    handler->speedChangeAllowed = false;
    handler->loadSettings();
    // The ports close as the event loop returns (the window closed, by its
    // title bar, Ctrl+Q or a signal), while events still run: their threads
    // end, their buses are given back, and the window and the log follow
    // the close, before the log's last save and before the application
    // object and its children go.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, handler,
                     qOverload<>(&KSHandler::ControllerCloseAll));
    auto *firmwareHandler = new FirmwareHandler(&app);
    auto *uploadHandler = new UploadHandler(handler, firmwareHandler, &app);
    auto *parser = new CommandLineParser(handler, uploadHandler, QString::fromLatin1(kBundledHexPath),
                                         &app);
    auto *cliHandler = new CommandLineHandler(handler, uploadHandler, parser, &app);

    QStringList messages;
    int syntax = CommandLineParser::SyntaxCurrent;
    const int result = parser->parse(arguments, &messages, &syntax);
    const bool console = parser->consoleMode();
    const bool quiet = parser->quietMode();
    // A modal dialog that nobody can see would never close: on a platform
    // that shows nothing (no display, or offscreen chosen by the
    // environment) the outcome texts go to the console as in the console
    // mode, and the run then shows the program's lines only, as the console
    // does.
    const bool textsOnConsole = console || platformShowsNothing();
    const bool consoleRun = console || (textsOnConsole && result != ParseRun);
    ConsoleMessages::modeKnown(consoleRun, quiet);
    if (!consoleRun)
        std::fwrite(fontMessages.constData(), 1, size_t(fontMessages.size()), stderr);
    // The port registry's warnings (a skipped ExtraSerialPorts pair) reach
    // the console user as well as the application log.
    if (console && !quiet)
        QObject::connect(handler, &KSHandler::sigPortListWarning, &app,
                         [](const QString &warning) { ConsoleOutput::writeErr(warning + kLineEnd); });
    // A stored file that could not be saved (the failed-device list, the
    // log) is told once: on the console's standard error, and in the
    // application log, which the window shows in its log pane.
    StoredFileReport *storedFileReport = StoredFileReport::instance();
    QObject::connect(storedFileReport, &StoredFileReport::sigSaveFailed, appLog,
                     &_AppLog::WriteLogLine);
    if (console && !quiet)
        QObject::connect(storedFileReport, &StoredFileReport::sigSaveFailed, &app,
                         [](const QString &message) { ConsoleOutput::writeErr(message + kLineEnd); });

    // A signal that came before the event loop (the parse runs without one)
    // ends the run here, whatever the parse gave: no window is shown, no
    // port opened.
    if (const int signalNumber = TerminationSignals::requestedSignal())
        return endInterruptedStart(signalNumber, quiet);

    // Version, help and errors end here, without an event loop.
    switch (result) {
    case ParseVersion: {
        const QString version =
            QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
        if (textsOnConsole)
            ConsoleOutput::writeOut(version + kLineEnd);
        else
            showCommandLineDialog(version, QStyle::SP_MessageBoxInformation);
        return ExitUploadCompleted;
    }
    case ParseHelp:
        // Help goes to the standard output even when quiet.
        if (textsOnConsole)
            ConsoleOutput::writeOut(messages.join(kLineEnd) + kLineEnd);
        else
            showCommandLineDialog(messages.join(kLineEnd), QStyle::SP_MessageBoxInformation);
        return ExitUploadCompleted;
    case ParseRun:
        break;
    default:
        // The warnings the parse's port lookups queued come before its errors.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        if (textsOnConsole) {
            if (!quiet)
                ConsoleOutput::writeErr(messages.join(kLineEnd));
            ConsoleOutput::writeOut(kLineEnd);
        } else {
            showCommandLineDialog(messages.join(kLineEnd), QStyle::SP_MessageBoxCritical);
        }
        return result;
    }

    handler->setForcedFullRangeScan(parser->fullRangeScan());
    tRunContext context;
    context.handler = handler;
    context.uploadHandler = uploadHandler;
    context.parser = parser;
    context.cliHandler = cliHandler;
    context.messages = messages;
    if (console) {
        if (!quiet)
            ConsoleOutput::writeOut(messages.join(kLineEnd) + kLineEnd);
        // The console run ends the process itself, inside the event loop.
        MainConsole mainConsole(handler, uploadHandler, cliHandler, quiet);
        QTimer::singleShot(kRunStartDelayMs, &mainConsole, &MainConsole::slotStartConsole);
        return app.exec();
    }
    // A signal that asks the program to end is a close request to the
    // window, as its title bar's close button makes: refused while an
    // upgrade runs; otherwise the window closes and the program ends as at
    // any close, its log saved. The handlers stay until the application
    // object goes, after the bus manager (created before) has closed its
    // ports: a signal during that shutdown changes nothing. Every request is
    // one: a second one is a close request again, not the end of the process.
    TerminationSignals::install(TerminationSignals::SecondSignalReported);
    auto *terminationSignals = new TerminationSignals(&app);
    QObject::connect(terminationSignals, &TerminationSignals::sigReceived, &app,
                     [appLog](int signalNumber) {
                         appLog->WriteLogLine(QStringLiteral("Close requested by %1.")
                                                  .arg(TerminationSignals::signalName(signalNumber)));
                         const QWidgetList windows = QApplication::topLevelWidgets();
                         for (QWidget *window : windows) {
                             if (qobject_cast<MainWindow *>(window))
                                 QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
                         }
                     });
    // The window mode does not show the message lines.
    return startWindow(context);
}
