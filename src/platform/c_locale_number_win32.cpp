// SPDX-License-Identifier: Apache-2.0
// Windows: the C runtime's strtod family either follows the process's locale (mingw-w64's own
// strtod) or predates hexadecimal numbers and infinities (msvcrt's _strtod_l), so the number is
// read with std::from_chars, which knows no locale, around strtod's own grammar: leading
// blanks, one sign, a "0x" prefix.
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "platform/c_locale_number.h"

namespace kelvara {

namespace {

bool isCBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isSign(char c) {
    return c == '+' || c == '-';
}

// A number too large or too small for a double: strtod gives HUGE_VAL or 0. Which one it is
// shows in the exponent's sign (a number without exponent can only be too large).
double outOfRange(const char* first, const char* last, bool hexadecimal) {
    const char* exponent = first;
    for (; exponent != last; ++exponent) {
        const char c = *exponent;
        if (hexadecimal ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E')) break;
    }
    const bool tooSmall = exponent != last && exponent + 1 != last && exponent[1] == '-';
    return tooSmall ? 0.0 : HUGE_VAL;
}

}  // namespace

double strtodInCLocale(const char* text, char** end) {
    const char* p = text;
    while (isCBlank(*p)) ++p;
    const bool negative = *p == '-';
    if (isSign(*p)) ++p;
    const char* last = p + std::strlen(p);
    // from_chars takes a minus of its own, which strtod would not after a sign or a prefix.
    const bool hexadecimal = (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'));
    const char* digits = hexadecimal ? p + 2 : p;
    double value = 0.0;
    std::from_chars_result read{digits, std::errc::invalid_argument};
    if (!isSign(*digits)) {
        read = std::from_chars(digits, last, value,
                               hexadecimal ? std::chars_format::hex : std::chars_format::general);
    }
    const char* stop = read.ptr;
    if (read.ec == std::errc::invalid_argument) {
        if (!hexadecimal) {
            if (end != nullptr) *end = const_cast<char*>(text);
            return 0.0;
        }
        value = 0.0;  // "0x" with no hexadecimal digit after it is the number 0
        stop = p + 1;
    } else if (read.ec == std::errc::result_out_of_range) {
        value = outOfRange(digits, stop, hexadecimal);
    }
    if (end != nullptr) *end = const_cast<char*>(stop);
    return negative ? -value : value;
}

}  // namespace kelvara
