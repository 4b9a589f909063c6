#include "consoleoutput.h"

#include <QByteArray>

#include <cstdio>

namespace ConsoleOutput {

static void writeTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

void writeOut(const QString &text)
{
    writeTo(stdout, text);
    // A notice without a line end ("... Please wait!") shows at once.
    std::fflush(stdout);
}

void writeErr(const QString &text)
{
    writeTo(stderr, text);
}

} // namespace ConsoleOutput
