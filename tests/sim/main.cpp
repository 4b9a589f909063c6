// kesta-sim: simulated Kesta modules behind TCP, UDP and a pseudo-terminal,
// for black-box tests and for trying the program without hardware.
//
// It prints one line per transport, then READY:
//   LISTEN tcp 127.0.0.1:PORT
//   LISTEN udp 127.0.0.1:PORT
//   LISTEN pty /dev/pts/N
//   READY
// and ends on SIGTERM or SIGINT, when its standard input closes, on the
// command "quit", or after --idle-exit-ms without a telegram; it then prints
// "STATS <json>" and "EXIT <reason>". Commands on standard input, one a line:
//   stats                 print STATS <json>
//   powercycle <address>  switch a module off and on
//   fault <spec>          add a fault (see --fault)
//   clear-faults <address>
//   quit

#include "simbus.h"
#include "simconfig.h"
#include "simexitwatch.h"
#include "simptytransport.h"
#include "simtcptransport.h"
#include "simudptransport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QTextStream>
#include <QTimer>

namespace {

constexpr qint64 kDefaultIdleExitMs = 600000;  // ten minutes without a telegram
constexpr int kIdleCheckIntervalMs = 1000;     // longest interval between idle checks
constexpr int kExitConfigError = 2;
constexpr int kExitTransportError = 1;

// The stream is built on the first call and shared from then on, so all text for standard output
// goes through one buffer and stays in order.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

void printLine(const QString &line)
{
    out() << line << '\n';
    // QTextStream keeps text in its own buffer, so without the flush a program reading the lines
    // through a pipe could wait for READY long after it was written.
    out().flush();
}

void printError(const QString &text)
{
    QTextStream err(stderr);
    err << "kesta-sim: " << text << '\n';
}

QString statsLine(const SimBus &bus)
{
    return QStringLiteral("STATS ") + QString::fromUtf8(QJsonDocument(bus.statsJson()).toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kesta-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated Kesta modules on 127.0.0.1 and a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("JSON configuration file."),
                                          QStringLiteral("file"));
    const QCommandLineOption moduleOption(
        QStringLiteral("module"),
        QStringLiteral("Add a module, e.g. address=5,type=0x41,appVersion=2.07,bootVersion=1.05 (repeatable)."),
        QStringLiteral("spec"));
    const QCommandLineOption faultOption(
        QStringLiteral("fault"),
        QStringLiteral("Add a fault, e.g. address=5,kind=busy,register=0xFF,count=3 (repeatable). Kinds: %1.")
            .arg(simFaultNames().join(QStringLiteral(", "))),
        QStringLiteral("spec"));
    const QCommandLineOption tcpOption(QStringLiteral("tcp"), QStringLiteral("TCP server port (0: a free port)."),
                                       QStringLiteral("port"));
    const QCommandLineOption udpOption(QStringLiteral("udp"), QStringLiteral("UDP port (0: a free port)."),
                                       QStringLiteral("port"));
    const QCommandLineOption ptyOption(QStringLiteral("pty"), QStringLiteral("Open a pseudo-terminal."));
    const QCommandLineOption idleOption(QStringLiteral("idle-exit-ms"),
                                        QStringLiteral("Exit after this long without a telegram (0: never)."),
                                        QStringLiteral("ms"), QString::number(kDefaultIdleExitMs));
    const QCommandLineOption ignoreStdinOption(QStringLiteral("ignore-stdin"),
                                               QStringLiteral("Keep running when standard input closes."));
    const QCommandLineOption traceOption(QStringLiteral("trace"),
                                         QStringLiteral("Print every frame and its reply on standard error."));
    parser.addOptions({configOption, moduleOption, faultOption, tcpOption, udpOption, ptyOption, idleOption,
                       ignoreStdinOption, traceOption});
    // process() ends the program itself on --help or an unknown option, so the code below sees
    // only options that parsed.
    parser.process(app);

    // Settings build up in order: the file first, then modules and faults from the command line
    // appended to its lists, then ports and the idle limit, which replace what the file gave.
    tSimConfig config;
    QString error;
    if (parser.isSet(configOption) && !SimConfig::loadFile(parser.value(configOption), &config, &error)) {
        printError(error);
        return kExitConfigError;
    }
    for (const QString &spec : parser.values(moduleOption)) {
        tSimModuleConfig module;
        if (!SimConfig::parseModuleSpec(spec, &module, &error)) {
            printError(error);
            return kExitConfigError;
        }
        config.modules.append(module);
    }
    for (const QString &spec : parser.values(faultOption)) {
        tSimFaultEntry entry;
        if (!SimConfig::parseFaultSpec(spec, &entry, &error)) {
            printError(error);
            return kExitConfigError;
        }
        config.faults.append(entry);
    }
    // Returns true with *port untouched when the option is absent, so a port from the file
    // survives. On bad text it has already printed the reason, and the caller only needs to return
    // the exit code.
    auto portValue = [&](const QCommandLineOption &option, int *port) {
        if (!parser.isSet(option))
            return true;
        bool ok = false;
        // toUInt() refuses a minus sign, so "-1" is an error rather than a way to switch the
        // transport off; 0 to 65535 pass.
        const uint value = parser.value(option).toUInt(&ok);
        if (!ok || value > 65535) {
            printError(QStringLiteral("--%1: \"%2\" is not a port").arg(option.names().first(), parser.value(option)));
            return false;
        }
        *port = int(value);
        return true;
    };
    if (!portValue(tcpOption, &config.tcpPort) || !portValue(udpOption, &config.udpPort))
        return kExitConfigError;
    if (parser.isSet(ptyOption))
        config.pty = true;
    // The parser answers value() with the option's default when it is not set. With no option and
    // a negative config.idleExitMs that gives 600000; a file value of 5000, or of 0, is kept
    // unless the option is given.
    if (parser.isSet(idleOption) || config.idleExitMs < 0) {
        bool ok = false;
        config.idleExitMs = parser.value(idleOption).toLongLong(&ok);
        if (!ok || config.idleExitMs < 0) {
            printError(QStringLiteral("--idle-exit-ms: \"%1\" is not a number of milliseconds").arg(parser.value(idleOption)));
            return kExitConfigError;
        }
    }
    // A negative port means the transport was not asked for, while 0 is a request for a free port.
    if (config.tcpPort < 0 && config.udpPort < 0 && !config.pty)
        config.tcpPort = 0; // no transport asked for: a TCP server on a free port

    SimBus bus;
    if (!SimConfig::apply(config, &bus, &error)) {
        printError(error);
        return kExitConfigError;
    }
    // handleFrame() looks for a connection to sigTrace before it builds any trace text, so making
    // this connection is what turns tracing on.
    if (parser.isSet(traceOption)) {
        QObject::connect(&bus, &SimBus::sigTrace, &bus, [](const QString &line) {
            QTextStream err(stderr);
            err << line << '\n';
        });
    }

    // All three exist whether used or not, and only those asked for are opened below. Declared
    // after the bus they point to, they are destroyed before it.
    SimTcpTransport tcp(&bus);
    SimUdpTransport udp(&bus);
    SimPtyTransport pty(&bus);
    if (config.tcpPort >= 0) {
        if (!tcp.listen(quint16(config.tcpPort))) {
            printError(tcp.errorString());
            return kExitTransportError;
        }
        // The number comes from the transport and not from config, where 0 may stand for a free
        // port that the system picked.
        printLine(QStringLiteral("LISTEN tcp 127.0.0.1:%1").arg(tcp.port()));
    }
    if (config.udpPort >= 0) {
        if (!udp.bind(quint16(config.udpPort))) {
            printError(udp.errorString());
            return kExitTransportError;
        }
        printLine(QStringLiteral("LISTEN udp 127.0.0.1:%1").arg(udp.port()));
    }
    if (config.pty) {
        if (!pty.open()) {
            printError(pty.errorString());
            return kExitTransportError;
        }
        printLine(QStringLiteral("LISTEN pty %1").arg(pty.slavePath()));
    }

    QString exitReason;
    // The first reason wins: once exitReason is set, a later call, such as one from the idle timer
    // after "quit", changes nothing. quit() only asks the event loop to end, so the current
    // handler still runs to its end.
    auto finish = [&](const QString &reason) {
        if (exitReason.isEmpty()) {
            exitReason = reason;
            QCoreApplication::quit();
        }
    };

    SimExitWatch watch(!parser.isSet(ignoreStdinOption));
    QObject::connect(&watch, &SimExitWatch::sigExitRequested, &app, finish);
    QObject::connect(&watch, &SimExitWatch::sigCommand, &app, [&](const QString &line) {
        // Only the first space divides the line: "fault address=5,kind=busy" gives the command
        // "fault" and the argument "address=5,kind=busy".
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QString argument = line.section(QLatin1Char(' '), 1).trimmed();
        bool ok = false;
        // Base 0 takes "5" and "0x05" alike. Only powercycle and clear-faults look at ok, so a
        // failed conversion does not matter to the other commands.
        const uint address = argument.toUInt(&ok, 0);
        if (command == QLatin1String("quit")) {
            finish(QStringLiteral("quit"));
        } else if (command == QLatin1String("stats")) {
            printLine(statsLine(bus));
        } else if (command == QLatin1String("powercycle") && ok && address < 256 && bus.hasModule(quint8(address))) {
            bus.powerCycle(quint8(address));
            printLine(QStringLiteral("OK"));
        } else if (command == QLatin1String("clear-faults") && ok && address < 256) {
            bus.clearFaults(quint8(address));
            printLine(QStringLiteral("OK"));
        } else if (command == QLatin1String("fault")) {
            tSimFaultEntry entry;
            QString reason;
            if (!SimConfig::parseFaultSpec(argument, &entry, &reason))
                printLine(QStringLiteral("ERROR ") + reason);
            else if (!bus.addFault(entry.address, entry.fault))
                printLine(QStringLiteral("ERROR fault: no module at address %1").arg(entry.address));
            else
                printLine(QStringLiteral("OK"));
        } else {
            printLine(QStringLiteral("ERROR unknown command \"%1\"").arg(line));
        }
    });

    QTimer idleTimer;
    if (config.idleExitMs > 0) {
        // A quarter of the limit, kept within 1 and 1000 ms: 600000 gives 1000, 2000 gives 500,
        // and 2 gives 0, which is raised to 1 since a zero interval would fire without pause.
        idleTimer.setInterval(int(qBound<qint64>(1, config.idleExitMs / 4, kIdleCheckIntervalMs)));
        QObject::connect(&idleTimer, &QTimer::timeout, &app, [&]() {
            // idleMs() counts from the newest frame or, if none has come, from the making of the
            // bus, so a run that nobody contacts ends too.
            if (bus.idleMs() >= config.idleExitMs)
                finish(QStringLiteral("idle"));
        });
        idleTimer.start();
    }

    // Printed once the requested transports are open and the handlers connected, so a caller may
    // connect as soon as it reads this.
    printLine(QStringLiteral("READY"));
    const int code = app.exec();
    printLine(statsLine(bus));
    printLine(QStringLiteral("EXIT ") + exitReason);
    return code;
}
