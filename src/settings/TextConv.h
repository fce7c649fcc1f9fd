#pragma once

#include <QString>

// Number conversions of the store, independent of the process locale.
namespace MRVN {

// C _wtoi: leading blanks, optional sign, digits up to the first non-digit;
// no digits gives 0; out of range saturates.
int wtoiRules(const QString& text);
// C _wtof: leading blanks, then the longest prefix that is a decimal number;
// not a number gives 0.0.
double wtofRules(const QString& text);
// "%f": six decimals, point as separator.
QString formatFixed6(double value);

}  // namespace MRVN
