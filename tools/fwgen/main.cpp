// flash-fwgen: writes the built-in sample firmware package, or a package of
// production size for the parse benchmark.
//
//   flash-fwgen builtin <output>
//   flash-fwgen large <output> [images] [lines] [bytes-per-record]
#include "fwgen.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

constexpr int kLargeImages = 50;
constexpr int kLargeLines = 144000;
constexpr int kLargeBytesPerRecord = 18;

int usage(QTextStream &err)
{
    err << "usage: flash-fwgen builtin <output>\n"
           "       flash-fwgen large <output> [images] [lines] [bytes-per-record]\n";
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage(err);

    QStringList lines;
    if (args.at(0) == QLatin1String("builtin") && args.size() == 2) {
        lines = fwgen::builtinPackageLines();
    } else if (args.at(0) == QLatin1String("large") && args.size() <= 5) {
        const int images = args.size() > 2 ? args.at(2).toInt() : kLargeImages;
        const int total = args.size() > 3 ? args.at(3).toInt() : kLargeLines;
        const int bytes = args.size() > 4 ? args.at(4).toInt() : kLargeBytesPerRecord;
        if (images <= 0 || total <= 0 || bytes <= 0 || bytes > 255)
            return usage(err);
        lines = fwgen::largePackageLines(images, total, bytes);
    } else {
        return usage(err);
    }

    QString error;
    // Packages are text files with Windows line ends.
    if (!fwgen::writeLines(args.at(1), lines, QByteArrayLiteral("\r\n"), &error)) {
        err << "flash-fwgen: cannot write " << args.at(1) << ": " << error << "\n";
        return 1;
    }
    return 0;
}
