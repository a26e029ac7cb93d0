// SPDX-License-Identifier: Apache-2.0
// Numbers read the way the C library reads them in the "C" locale, whatever locale the process
// runs in: a front end that switches LC_NUMERIC to a locale with a decimal comma must not turn
// "01.10" into 1.
#pragma once

namespace kelvara {

// strtod of the "C" locale: leading blanks, a sign, decimal or hexadecimal digits, an exponent,
// "inf", "infinity" and "nan" in any letter case; *end is set past the last character used (to
// text when nothing was read).
[[nodiscard]] double strtodInCLocale(const char* text, char** end);

}  // namespace kelvara
