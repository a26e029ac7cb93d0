// SPDX-License-Identifier: Apache-2.0
#include "workflow/version_number.h"

#include <string>

#include "platform/c_locale_number.h"

namespace kelvara {

namespace {

// A single strtod pass gives both answers, so value and readAny always describe the same reading
// of the text.
struct Reading {
    double value = 0.0;
    bool readAny = false;
};

Reading readNumber(std::string_view text) {
    const std::string terminated(text);  // strtod needs a C string
    char* end = nullptr;
    const double value = strtodInCLocale(terminated.c_str(), &end);
    // When nothing reads as a number, strtod leaves end at the start, as for "" or "KEL", so
    // readAny is false and value is 0.
    return {value, end != terminated.c_str()};
}

}  // namespace

double versionNumber(std::string_view text) {
    return readNumber(text).value;
}

bool readsAsNumber(std::string_view text) {
    return readNumber(text).readAny;
}

}  // namespace kelvara
