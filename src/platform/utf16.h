// SPDX-License-Identifier: Apache-2.0
// UTF-8 to UTF-16 and back, for the Windows API's wide-character functions. Only the *_win32.cpp
// files include it.
#pragma once

#include <string>
#include <string_view>

namespace kelvara {

[[nodiscard]] std::wstring toUtf16(std::string_view utf8);
[[nodiscard]] std::string toUtf8(std::wstring_view utf16);

}  // namespace kelvara
