/*
 * Splits a power type into its unit and decimals by division and remainder: mW_3 is 5, where 5 / 3
 * selects "mW" and 5 % 3 + 1 gives 3 decimals.
 */
#include "converter.h"

namespace {

constexpr int kTypesPerUnit = 3;
constexpr int kTypeCount = 12;

bool known(Converter::pwrType type)
{
    return int(type) >= 0 && int(type) < kTypeCount;
}

} // namespace

QString Converter::unitText(const QString &prefix, pwrType type)
{
    static const char *const kUnits[] = {"W", "mW", "uW", "nW"};
    const int unit = known(type) ? int(type) / kTypesPerUnit : 0;
    return prefix + QLatin1String(kUnits[unit]);
}

int Converter::unitIndex(pwrType type)
{
    return known(type) ? int(type) % kTypesPerUnit + 1 : 1;
}
