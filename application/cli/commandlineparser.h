#pragma once
// CommandLineParser: turns the program's arguments into the settings of one
// run (window or console, automatic upgrade, quiet, port, firmware package,
// forced module and version) and loads the firmware package meanwhile.
//
// Three syntaxes are tried in this order on every parse:
//  - the older syntax with option letters and values written together
//    ("-pttyUSB0 -ffile.hex -m0F0060 -r1.02-435 -v"), always a console run;
//  - the older slash syntax ("/com=3 /addr=15 /file=x.hex"), always an
//    automatic run in the window;
//  - the current syntax, parsed by QCommandLineParser with single-dash long
//    options ("-c -a -p ttyUSB0 -f file.hex -m a15t0x60 -r 1.02-435:0").
// The first syntax that is recognised decides.
//
// Every outcome is a list of message lines (never cleared here; main joins
// them with "\r\n") and a result: 0 run, 10 version, 11 help or listing,
// else an exit code (ExitCodes). Nothing is shown by the parser itself except
// the "Parsing firmware data - Please wait!" notice: a modeless box in the
// window mode, a console line in the console mode (unless quiet).
//
// Main thread only.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QObject>
#include <QString>
#include <QStringList>

class KSHandler;
class QMessageBox;
class UploadHandler;

class CommandLineParser : public QObject
{
    Q_OBJECT

public:
    // Which syntax parse recognised (its third argument).
    enum Syntaxes : int {
        SyntaxLegacy = 0,  // values written together
        SyntaxInhouse = 1, // slash syntax
        SyntaxCurrent = 2, // the current syntax
    };

    // The reply time-out of network ports created from the command line.
    static constexpr int kNetworkPortTimeoutMs = 100;
    // Name of the network port that the current syntax's "-p" creates; it is
    // held only while the program runs.
    static constexpr const char *kUploaderPortName = "UploaderPort";

    CommandLineParser(KSHandler *handler, UploadHandler *uploadHandler,
                      const QString &bundledHexPath, QObject *parent = nullptr);
    ~CommandLineParser() override;

    // arguments: the full argument list, the program path first. Lines are
    // appended to messages; syntax receives a Syntaxes value (may be null).
    int parse(const QStringList &arguments, QStringList *messages, int *syntax);

    // ---- Settings of the run (valid after parse) ------------------------
    bool autoMode() const { return m_autoMode; }
    bool consoleMode() const { return m_consoleMode; }
    bool quietMode() const { return m_quietMode; }
    bool inhouseSyntax() const { return m_inhouseSyntax; }
    bool legacySyntax() const { return m_legacySyntax; }
    bool showFirmwares() const { return m_showFirmwares; }
    bool fullRangeScan() const { return m_fullRangeScan; }
    // The port to open; empty: all ports.
    QString portName() const { return m_portName; }
    // The package that was loaded; empty when none was.
    QString firmwareFile() const { return m_firmwareFile; }
    // Forced module address and type, 0 = none.
    quint8 forcedDeviceId() const { return m_forcedDeviceId; }
    quint16 forcedDeviceType() const { return m_forcedDeviceType; }
    // 0 application, 1 bootloader: which part forcedVersion names.
    int forcedProgramType() const { return m_forcedProgramType; }
    // Forced version-build text, empty = none.
    QString forcedVersion() const { return m_forcedVersion; }

    // ---- Texts ----------------------------------------------------------
    // "Veltrano - <name> - Version <version> - Date <BUILDDATE>\n".
    QString bannerText() const;
    // Product name, release date and build of the loaded package, one
    // "   ** ... **\n" line each that is known; empty when none is.
    QString packageSummary() const;
    void appendExitCodes(QStringList *lines) const;
    void appendLegacyUsage(QStringList *lines) const;
    void appendInhouseUsage(QStringList *lines) const;
    // Banner, package summary, the current syntax's help text, the exit
    // codes and the firmware listing: the help dialog's lines.
    QStringList helpLines();

private:
    void resetForcedValues();

    // ---- Package loading --------------------------------------------------
    // 0, or 103 (no such file) / 102 (unusable), with the lines in errors.
    int loadPackage(const QString &fileName, QString *loadedFile, QStringList *errors);
    void beginParsingNotice();
    void endParsingNotice();
    bool forcedVersionExists(quint16 moduleType, int programType, const QString &version) const;

    // ---- Current syntax --------------------------------------------------
    int parseCurrentSyntax(const QStringList &arguments, QStringList *messages);
    void appendCurrentErrorTail(QStringList *messages, const QStringList &errors);
    int checkPortOption(const QString &value, QString *port, QStringList *errors);
    int checkModuleOption(const QString &value, quint8 *deviceId, quint16 *deviceType,
                          QStringList *errors) const;
    int checkVersionOption(const QString &value, QString *version, int *programType,
                           QStringList *errors) const;

    // ---- Older syntax with values written together -------------------------
    struct tLegacyArguments
    {
        QString port, file, module, version, verbose;
        QStringList invalid;
        bool recognised = false;
    };
    static tLegacyArguments detectLegacySyntax(const QStringList &arguments);
    int parseLegacySyntax(const tLegacyArguments &args, QStringList *messages);
    void appendLegacyErrorTail(QStringList *messages, const QStringList &errors);
    int checkLegacyFile(const QString &argument, QString *loadedFile, QStringList *errors);
    int checkLegacyPort(const QString &argument, QString *port, QStringList *errors);
    int checkLegacyModule(const QString &argument, quint8 *deviceId, quint16 *deviceType,
                          QStringList *errors) const;
    int checkLegacyVersion(const QString &argument, QString *version, QStringList *errors) const;

    // ---- Older slash syntax -------------------------------------------------
    struct tInhouseArguments
    {
        QString file, com, addr;
        QStringList invalid;
        bool recognised = false;
    };
    static tInhouseArguments detectInhouseSyntax(const QStringList &arguments);
    int parseInhouseSyntax(const tInhouseArguments &args, QStringList *messages);
    void appendInhouseErrorTail(QStringList *messages, const QStringList &errors);
    int checkInhouseFile(const QString &argument, QString *loadedFile, QStringList *errors);
    int checkInhouseCom(const QString &argument, QString *port, QStringList *errors);
    int checkInhouseAddr(const QString &argument, quint8 *deviceId, QStringList *errors) const;

    // ---- Helpers --------------------------------------------------------------
    // The registry's spelling of a saved port name matching name ignoring
    // letter case; empty when there is none.
    QString savedPortMatching(const QString &name) const;
    // A port given by its device's full path ("/dev/ttyUSB0", a link under
    // /dev/serial/by-id) rather than by name.
    static bool isDevicePath(const QString &value);
    // The serial port whose device path is (listed by the system or
    // announced in ExtraSerialPorts); empty when there is none.
    QString serialPortOfDevice(const QString &path) const;
    // An unsigned decimal network port number 0..65535.
    static bool toNetworkPort(const QString &text, quint16 *port);
    static QStringList splitLines(const QString &text);
    static QString invalidArgumentText(const QString &argument);
    static QString missingArgumentText(const QString &argument);
    QString programFileName() const;
    void appendListing(QStringList *lines) const;

    KSHandler *handler = nullptr;
    UploadHandler *uploadHandler = nullptr;
    QMessageBox *parsingBox = nullptr;
    QString bundledHexPath;
    QCommandLineParser parser;
    QCommandLineOption helpOption;
    QCommandLineOption autoOption;
    QCommandLineOption consoleOption;
    QCommandLineOption showOption;
    QCommandLineOption portOption;
    QCommandLineOption busscanOption;
    QCommandLineOption fileOption;
    QCommandLineOption moduleOption;
    QCommandLineOption versionOption;
    QCommandLineOption quietOption;
    // Qt's own version option ("v", "version"), added with the others.
    QCommandLineOption qtVersionOption;
    // The options join the Qt parser on the first parse of the current
    // syntax only: a parse that recognises an older syntax adds none.
    bool optionsAdded = false;

    bool m_autoMode = false;
    bool m_consoleMode = false;
    bool m_quietMode = false;
    bool m_inhouseSyntax = false;
    bool m_legacySyntax = false;
    bool m_showFirmwares = false;
    bool m_fullRangeScan = false;
    QString m_portName;
    QString m_firmwareFile;
    quint8 m_forcedDeviceId = 0;
    quint16 m_forcedDeviceType = 0;
    int m_forcedProgramType = 0;
    QString m_forcedVersion;
};
