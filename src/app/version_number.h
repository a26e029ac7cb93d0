// Version texts compared as numbers: the leading decimal number of the text, 0 when the text
// does not start with one ("01.10" is 1.1, "01.10.02.05" is 1.1, "T1.2" is 0).
#pragma once

#include <string_view>

namespace kelvara {

// Reads like the C library's atof in the "C" locale, whatever locale the process runs in: a
// front end that switches LC_NUMERIC to a locale with a decimal comma must not turn "01.10"
// into 1 and so let an older package pass the version gate.
[[nodiscard]] double versionNumber(std::string_view text);

}  // namespace kelvara
