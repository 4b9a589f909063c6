// CommandLineParser: the banner, the package summary, the exit-code lines
// and the usage texts of the two older syntaxes. Scripts and production
// lines read these texts, so they are kept byte for byte.

#include "commandlineparser.h"

#include "buildinfo.h"
#include "uploadhandler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariant>

// Ends in a newline because it is one block of text; callers that build message lists pass it
// through splitLines first.
QString CommandLineParser::bannerText() const
{
    const QCoreApplication *app = QCoreApplication::instance();
    // The build date is read from a property of the application object, so it must be set there
    // before the first banner is made. Without an application or the property the date is empty,
    // and the line simply ends after "Date ".
    const QString date = app ? app->property(BuildInfo::kBuildDateProperty).toString() : QString();
    return QStringLiteral("Veltrano - ") + QCoreApplication::applicationName()
           + QStringLiteral(" - Version ") + QCoreApplication::applicationVersion()
           + QStringLiteral(" - Date ") + date + QLatin1Char('\n');
}

// Reads the values from the upload handler on each call, so the text follows the package loaded at
// that moment. Without an upload handler it is empty.
QString CommandLineParser::packageSummary() const
{
    if (!uploadHandler)
        return QString();
    const QString name = uploadHandler->uploaderInfoProductName();
    const QString date = uploadHandler->uploaderInfoDate();
    const QString build = uploadHandler->uploaderInfoBuild();
    QString summary;
    if (!name.isEmpty())
        summary += tr("   ** %1 **\n").arg(name);
    // Date and build share one line, and the build is shown only together with a date. A package
    // that has a build but no date adds nothing here.
    if (!date.isEmpty() && !build.isEmpty())
        summary += tr("   ** Firmware release date: %1 Build: %2 **\n").arg(date, build);
    else if (!date.isEmpty())
        summary += tr("   ** Firmware release date: %1 **\n").arg(date);
    return summary;
}

// The numbers are typed into the texts and not taken from ExitCodes, so a code that is changed or
// added there must be changed here by hand. Each entry is one output line without a newline, and
// the empty string at the end leaves a blank line before whatever follows.
void CommandLineParser::appendExitCodes(QStringList *lines) const
{
    *lines << tr("Exit codes:")
           << tr("        0         Upload completed.")
           << tr("        1         Upload skipped.")
           << tr("      100         No modules found.")
           << tr("      101         No compatible modules found.")
           << tr("      102         Firmware file not compatible.")
           << tr("      103         Unable to open firmware file.")
           << tr("      104         Firmware version not found.")
           << tr("      106         Port not found.")
           << tr("      107         Parameter error.")
           << tr("      108         Not all modules in ready state.")
           << tr("      200         Upload failed. Please cycle power and try again.")
           << tr("      255         Port open failed.")
           << QString();
}

// Shown on every failure of this syntax, through appendLegacyErrorTail. The forms described must
// stay in step with the check methods: in the examples the last field, 1 for UDP or 0 for TCP, is
// the one that checkLegacyPort takes as the protocol.
void CommandLineParser::appendLegacyUsage(QStringList *lines) const
{
    *lines << tr("You seems to be using the legacy commandline options, this is still supported")
           << tr("but we recommend switching to the new version - Use -? to get the details.")
           << tr("Usage (legacy):")
           << QStringLiteral("   ") + programFileName()
                  + QStringLiteral(" [-pPORT] [-fFirmware filename] [-mxxyy] or [-mxxyyyy]")
           << tr("   [-pPORT] Can be a serial port.(i.e. for COM3 \"-pcom3\").")
           << tr("       Ethernet TCP or UDP port can also be used. Syntax is :")
           << tr("      \"[Name],[IP addr of PC],[port],[IP addr of system],[port],[protocol]\"")
           << tr("           ex. for UDP \"-pMyPort,190.180.170.1,10001,190.180.170.10,10001,1\"")
           << tr("                   TCP \"-pMyPort,190.180.170.1,10001,190.180.170.10,10001,0\"")
           << tr("   [-fFirmware filename] Optional firmware filename. Used if upload to")
           << tr("       module with special firmware is needed.")
           << tr("       Modules found compatible with the firmware file will be")
           << tr("       upgraded. If firmware path and/or filename contains space(s),")
           << tr("       use \" before -f and after filename.")
           << tr("   [-mxxyy] or [-mxxyyyy] Manual force mode. A firmware upgrade can be forced by")
           << tr("       specifying address and modulecode. xx is the module address.")
           << tr("       yy/yyyy is the modulecode. Both in hex format")
           << tr("   [-rx.xx] or [-rx.xx-build] Force version to upgrade.")
           << tr("       Only to be used with Manual force mode.")
           << tr("       ex. -r1.04 or -r1.04-485")
           << tr("   [-v] Verbose mode. Show progress in terminal mode.")
           << QString();
}

// The counterpart for the slash syntax, added by appendInhouseErrorTail. As the message list is
// joined later, each element must stay a single line.
void CommandLineParser::appendInhouseUsage(QStringList *lines) const
{
    *lines << tr("You seems to be using the legacy inhouse commandline options, this is still")
           << tr("supported, but we recommend switching to the new version.")
           << tr("Use -? to get the details on the new commandline options.")
           << tr("Usage (legacy inhouse):")
           << QStringLiteral("    ") + programFileName()
                  + QStringLiteral(" [/com=N] [/file=Firmware filename] [/addr=N]")
           << tr("   [/com=N] Where N specifies the comport (i.e. for COM3 \"/com=3\").")
           << tr("   [/file=Firmware filename] firmware filename.")
           << tr("       Modules found compatible with the firmware file will be")
           << tr("       upgraded. If firmware path and/or filename contains space(s),")
           << tr("       use \" before and after filename.")
           << tr("   [/addr=N] Where N specifies the module address to upgrade.")
           << QString();
}

// The Qt parser can describe only options that have been added to it, and that happens on the
// first parse of the current syntax. Before then the help text lacks them. The multi-line blocks
// are split, while the exit codes and the listing are appended as lines already.
QStringList CommandLineParser::helpLines()
{
    QStringList lines = splitLines(bannerText());
    lines << splitLines(packageSummary());
    lines << splitLines(parser.helpText());
    appendExitCodes(&lines);
    appendListing(&lines);
    return lines;
}

// Takes the name from the running executable, so the usage lines show what the user really has to
// type even if the file was renamed: "/opt/tools/loader" gives "loader". Qt needs the application
// object to exist for this path.
QString CommandLineParser::programFileName() const
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}
