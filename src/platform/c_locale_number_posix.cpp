// SPDX-License-Identifier: Apache-2.0
// strtod_l with a "C" locale made once. A Windows build uses _strtod_l with _create_locale.
#include <clocale>
#include <cstdlib>

#include "platform/c_locale_number.h"

namespace kelvara {

namespace {

locale_t cLocale() {
    // Made once and kept for the process: a locale object is not cheap to build.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

double strtodInCLocale(const char* text, char** end) {
    const locale_t c = cLocale();
    // newlocale("C") fails only when memory runs out; the process's own locale is then the
    // nearest reading there is.
    if (c == static_cast<locale_t>(nullptr)) return strtod(text, end);
    return strtod_l(text, end, c);
}

}  // namespace kelvara
