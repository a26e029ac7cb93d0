// SPDX-License-Identifier: Apache-2.0
// Version texts compared as numbers: the leading number of the text exactly as the C library's
// atof reads it in the "C" locale ("01.10" is 1.1, "01.10.02.05" is 1.1, "T1.2" is 0, "0x20" is
// 32, "1e400" is infinity).
#pragma once

#include <string_view>

namespace kelvara {

// atof of the "C" locale, whatever locale the process runs in: a front end that switches
// LC_NUMERIC to a locale with a decimal comma must not turn "01.10" into 1 and so let an older
// package pass the version gate. The text ends at its first NUL, as a C string would.
[[nodiscard]] double versionNumber(std::string_view text);

// Whether the text begins (after blanks) with something versionNumber reads; "" and "KEL" do
// not, so that a text that holds no version is never compared as 0.
[[nodiscard]] bool readsAsNumber(std::string_view text);

}  // namespace kelvara
