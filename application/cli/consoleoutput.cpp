#include "consoleoutput.h"

#include "terminalwidth.h"

#include <QByteArray>

#include <cstdio>

namespace ConsoleOutput {

namespace {

// Clears from the cursor to the end of its row (ANSI / VT100 "erase in line").
const char kClearToEndOfRow[] = "\x1b[K";
// Marks the front of a progress line that was cut.
const QString kCutMark = QStringLiteral("...");

// A progress row is on the standard output's terminal, the cursor at its end.
bool progressRowOpen = false;

void writeTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Before other text reaches the terminal the progress row is cleared, and
// that text starts at the row's beginning. Text for a pipe or a file (the
// standard error redirected, say) leaves the row as it is.
void closeProgressRow(std::FILE *stream)
{
    if (!progressRowOpen || terminalColumns(fileno(stream)) == 0)
        return;
    progressRowOpen = false;
    std::fputc('\r', stdout);
    std::fputs(kClearToEndOfRow, stdout);
    std::fflush(stdout);
}

// The progress line as it is drawn on a row of the given number of columns:
// its line breaks and trailing blanks removed and, when it is still longer
// than columns - 1 characters (the last column stays free, where a
// terminal would wrap), "..." and its end. The program's texts are plain
// ASCII: one character is one column.
QString fitProgressLine(const QString &progressLine, int columns)
{
    QString line = progressLine;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    const int room = qMax(0, columns - 1);
    if (line.size() <= room)
        return line;
    // Too narrow for the mark: the end alone.
    if (room <= kCutMark.size() * 2)
        return line.right(room);
    return kCutMark + line.right(room - kCutMark.size());
}

} // namespace

void writeOut(const QString &text)
{
    closeProgressRow(stdout);
    writeTo(stdout, text);
    // A notice without a line end ("... Please wait!") shows at once.
    std::fflush(stdout);
}

void writeErr(const QString &text)
{
    closeProgressRow(stderr);
    writeTo(stderr, text);
}

void writeProgress(const QString &progressLine)
{
    const int columns = terminalColumns(fileno(stdout));
    if (columns == 0) {
        writeTo(stdout, QStringLiteral("\r%1\r").arg(progressLine));
        std::fflush(stdout);
        return;
    }
    writeTo(stdout, QLatin1Char('\r') + fitProgressLine(progressLine, columns)
                        + QLatin1String(kClearToEndOfRow));
    std::fflush(stdout);
    progressRowOpen = true;
}

} // namespace ConsoleOutput
