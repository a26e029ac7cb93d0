// SPDX-License-Identifier: Apache-2.0
// A package inspection as a person reads it (aligned columns, one finding per line) or as a
// program reads it (JSON). Texts from the package are escaped: a name can never move the
// terminal's cursor or break the JSON.
#pragma once

#include <string>
#include <string_view>

#include "package/package_inspection.h"

namespace kelvara {

// The whole report; for a package that cannot be opened, the one line that says so.
[[nodiscard]] std::string formatInspectionText(const PackageInspection& report);

// The whole report as one JSON object; for a package that cannot be opened, an object with the
// path and an "error" sentence.
[[nodiscard]] std::string formatInspectionJson(const PackageInspection& report);

// A JSON string literal for 8-bit text: bytes of 0x80 and above are taken as Latin-1, so the
// output is always valid UTF-8 (escaped_text.h, Json).
[[nodiscard]] std::string jsonString(std::string_view text);

}  // namespace kelvara
