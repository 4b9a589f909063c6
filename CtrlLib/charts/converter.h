#pragma once
// Converter: the library's power units. A pwrType combines a unit and a
// number of decimals as value = 3 * unit + (decimals - 1), the units being
// W, mW, uW and nW in that order.

#include <QObject>
#include <QString>

class Converter
{
    Q_GADGET

public:
    enum pwrType {
        W_1 = 0, W_2, W_3,
        mW_1, mW_2, mW_3,
        uW_1, uW_2, uW_3,
        nW_1, nW_2, nW_3,
    };
    Q_ENUM(pwrType)

    // The prefix followed by the unit of the type; "W" after the prefix for
    // a value outside the enumeration.
    static QString unitText(const QString &prefix, pwrType type);
    // The number of decimals of the type; 1 for a value outside the
    // enumeration.
    static int unitIndex(pwrType type);
};
