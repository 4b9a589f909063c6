#pragma once
// The records a module's bootloader must receive when the built-in package's
// application image of a module type and version is written to it.

#include "fwgen.h"

#include <QString>
#include <QStringList>

namespace flashtest {

// The segment record the program puts in front of an image without encoding.
inline const QString kSegmentZeroRecord = QStringLiteral(":020000020000FC");

// The records of the built-in application image of `type` at `version`, in
// the order they are written; empty when the package holds no such image.
inline QStringList builtinApplicationRecords(quint16 type, const QString &version)
{
    for (const fwgen::tImageSpec &spec : fwgen::builtinImages()) {
        if (spec.moduleType != type || spec.programType != 0 || spec.version != version)
            continue;
        QStringList records{kSegmentZeroRecord};
        for (const QString &line : fwgen::imageLines(spec)) {
            if (line.startsWith(QLatin1Char(':')))
                records << line;
        }
        return records;
    }
    return {};
}

} // namespace flashtest
