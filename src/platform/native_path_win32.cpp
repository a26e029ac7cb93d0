// SPDX-License-Identifier: Apache-2.0
// Windows takes file names in UTF-16 (the narrow functions use the ANSI code page, which cannot
// name most files): every name is converted at the call, and the conversions live here too.
#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "platform/native_path.h"
#include "platform/utf16.h"

namespace kelvara {

std::wstring toUtf16(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string toUtf8(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size = static_cast<int>(utf16.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::filesystem::path nativePath(const std::string& utf8) {
    return {toUtf16(utf8)};
}

std::string utf8Path(const std::filesystem::path& path) {
    return toUtf8(path.native());
}

std::FILE* openFile(const std::string& utf8, const char* mode) {
    return _wfopen(toUtf16(utf8).c_str(), toUtf16(mode).c_str());
}

}  // namespace kelvara
