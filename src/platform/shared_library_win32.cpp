// SPDX-License-Identifier: Apache-2.0
// Shared libraries (DLLs) through the Windows loader.
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "platform/native_path.h"
#include "platform/shared_library.h"
#include "platform/utf16.h"

namespace kelvara {

namespace {

// The loader's own reason, in the system's language, without the closing line end.
std::string loaderError(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason;
    if (length > 0 && text != nullptr) {
        std::wstring_view view(text, length);
        while (!view.empty() &&
               (view.back() == L'\n' || view.back() == L'\r' || view.back() == L' '))
            view.remove_suffix(1);
        reason = toUtf8(view);
    }
    if (text != nullptr) LocalFree(text);
    if (reason.empty()) reason = "Windows error " + std::to_string(code);
    return reason;
}

bool hasFolder(const std::string& pathOrName) {
    return pathOrName.find_first_of("/\\:") != std::string::npos;
}

}  // namespace

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

SharedLibrary SharedLibrary::open(const std::string& pathOrName, std::string& error) {
    // No dialog box for a library that cannot be loaded: the reason goes to the caller.
    const UINT savedMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = nullptr;
    if (hasFolder(pathOrName)) {
        // A library given by path finds the libraries it needs beside itself first; that
        // search takes an absolute path.
        std::error_code failed;
        std::filesystem::path path = std::filesystem::absolute(nativePath(pathOrName), failed);
        if (failed) path = nativePath(pathOrName);
        module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } else {
        // A bare name is looked for in the program's folder, the system folders and the
        // folders added for libraries, never in the current folder, where anyone could have put
        // a library of that name.
        module =
            LoadLibraryExW(toUtf16(pathOrName).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    }
    const DWORD code = GetLastError();
    SetErrorMode(savedMode);
    if (module == nullptr) {
        error = loaderError(code);
        return {};
    }
    error.clear();
    return SharedLibrary(static_cast<void*>(module));
}

SymbolAddress SharedLibrary::symbol(const char* name, std::string& error) const {
    if (handle_ == nullptr) {
        error = "the library is not loaded";
        return nullptr;
    }
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
    if (address == nullptr) {
        error = loaderError(GetLastError());
        return nullptr;
    }
    error.clear();
    // One function pointer type to another: the caller casts it to the function's real type.
    return reinterpret_cast<SymbolAddress>(address);
}

void SharedLibrary::close() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = nullptr;
    }
}

std::vector<std::string> platformVisaLibraryNames() {
    // Vendors install their VISA library in the system folder under these names; a 64-bit
    // program loads visa64.dll, and some vendors give the 64-bit library the name visa32.dll
    // too. A 32-bit program can only load visa32.dll.
#if defined(_WIN64)
    return {"visa64.dll", "visa32.dll"};
#else
    return {"visa32.dll"};
#endif
}

}  // namespace kelvara
