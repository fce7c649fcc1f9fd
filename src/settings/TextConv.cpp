/*
 * Converts stored text to numbers the way the C run time does, and formats doubles, without
 * consulting the locale. Both parsers skip blanks, take one sign and stop at the first character
 * that does not fit, so trailing text is ignored rather than reported. The double parser first
 * collects the accepted characters as plain ASCII and then hands them to std::from_chars.
 */
#include "settings/TextConv.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace MRVN {

namespace {

bool isBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r';
}

// ASCII only, as the callers subtract '0' or narrow to char; QChar::isDigit would also accept
// digits of other scripts.
bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

}  // namespace

int wtoiRules(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    long long value = 0;
    bool overflow = false;
    while (i < n && isDigit(text[i])) {
        if (!overflow) {
            value = value * 10 + (text[i].unicode() - '0');
            // The limit is one above the int maximum so that "-2147483648" still fits before
            // negation. Past it the digits are only skipped, which keeps value from overflowing on
            // long input.
            if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) overflow = true;
        }
        ++i;
    }
    if (negative) value = -value;
    if (overflow || value > std::numeric_limits<int>::max())
        return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

double wtofRules(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i])) ++i;
    std::string number;
    // A plus is dropped because std::from_chars rejects a leading one.
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-') number += '-';
        ++i;
    }
    std::size_t mantissaDigits = 0;
    while (i < n && isDigit(text[i])) {
        number += static_cast<char>(text[i++].unicode());
        ++mantissaDigits;
    }
    if (i < n && text[i] == u'.') {
        number += '.';
        ++i;
        while (i < n && isDigit(text[i])) {
            number += static_cast<char>(text[i++].unicode());
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) return 0.0;
    // The exponent is built apart and added only if it has a digit: "12e+" gives 12, "1.5e+3x"
    // gives 1500.
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        std::string exponent = "e";
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            exponent += static_cast<char>(text[j++].unicode());
        qsizetype digits = 0;
        while (j < n && isDigit(text[j])) {
            exponent += static_cast<char>(text[j++].unicode());
            ++digits;
        }
        if (digits > 0) number += exponent;
    }
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Overflow saturates like the C run time; underflow gives zero.
        const bool negative = number.front() == '-';
        const bool tiny = number.find_first_of("123456789") == std::string::npos ||
                          number.find("e-") != std::string::npos;
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    return value;
}

QString formatFixed6(double value) { return QString::number(value, 'f', 6); }

}  // namespace MRVN
