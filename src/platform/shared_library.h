// SPDX-License-Identifier: Apache-2.0
// Loading a shared library at run time and looking up its functions by name. The operating
// system's loader sits behind these few calls so that the rest of Kelvara never includes it; a
// Windows build adds shared_library_win32.cpp with LoadLibrary/GetProcAddress.
#pragma once

#include <string>
#include <vector>

namespace kelvara {

// The address of a function found in a library, as a generic function pointer; the caller
// casts it to the function's real type.
using SymbolAddress = void (*)();

// One loaded library. The library stays loaded while this object (or one moved from it) lives.
class SharedLibrary {
  public:
    SharedLibrary() = default;
    ~SharedLibrary() { close(); }
    SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) {
        other.handle_ = nullptr;
    }
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads a library by path (anything with a directory separator) or by name (searched where
    // the platform's loader searches). All of its references are resolved now, so a library
    // with a missing dependency fails here and not at its first call. On failure the result is
    // not open and `error` holds the loader's own reason.
    [[nodiscard]] static SharedLibrary open(const std::string& pathOrName, std::string& error);

    [[nodiscard]] bool isOpen() const { return handle_ != nullptr; }

    // The function exported under `name`, or nullptr with the loader's reason in `error`.
    [[nodiscard]] SymbolAddress symbol(const char* name, std::string& error) const;

    // Unloads the library (once nothing else holds it). Safe to call twice.
    void close();

  private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

// The names and paths under which this platform's VISA libraries are usually installed, in the
// order they are worth trying. Entries without a directory are searched by the loader.
[[nodiscard]] std::vector<std::string> platformVisaLibraryNames();

}  // namespace kelvara
