// SPDX-License-Identifier: Apache-2.0
// Shared libraries through the POSIX dynamic loader (Linux, macOS).
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/shared_library.h"

namespace kelvara {

namespace {

std::string lastLoaderError() {
    const char* reason = dlerror();
    return reason != nullptr ? reason : "unknown reason";
}

#if !defined(__APPLE__)
// Versioned files such as libvisa.so.21.0.0 that no soname link points to are still worth a
// try; the loader alone would never find them by name.
void addVersionedVisaFiles(const std::filesystem::path& folder, std::vector<std::string>& names) {
    std::error_code failed;
    std::filesystem::directory_iterator entries(folder, failed);
    if (failed) return;
    std::vector<std::string> found;
    for (; !failed && entries != std::filesystem::directory_iterator(); entries.increment(failed)) {
        const std::string file = entries->path().filename().string();
        if (file.rfind("libvisa.so.", 0) == 0) found.push_back(entries->path().string());
    }
    std::sort(found.begin(), found.end());
    names.insert(names.end(), found.begin(), found.end());
}

std::vector<std::filesystem::path> libraryFolders() {
    std::vector<std::filesystem::path> candidates{"/usr/local/lib", "/usr/local/lib64",
                                                  "/usr/lib64", "/usr/lib"};
    std::error_code failed;
    std::filesystem::directory_iterator entries("/usr/lib", failed);
    const std::string multiarch = "-linux-gnu";
    for (; !failed && entries != std::filesystem::directory_iterator(); entries.increment(failed)) {
        const std::string name = entries->path().filename().string();
        if (name.size() > multiarch.size() &&
            name.compare(name.size() - multiarch.size(), multiarch.size(), multiarch) == 0) {
            candidates.push_back(entries->path());
        }
    }
    // /usr/lib64 is often /usr/lib under another name: look at each real folder once.
    std::vector<std::filesystem::path> folders;
    for (const auto& candidate : candidates) {
        const auto real = std::filesystem::canonical(candidate, failed);
        if (failed) continue;
        if (std::find(folders.begin(), folders.end(), real) == folders.end())
            folders.push_back(real);
    }
    return folders;
}
#endif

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
    dlerror();  // drop any reason left over from an earlier call
    // RTLD_LOCAL keeps the library's own symbols from resolving anybody else's references:
    // two VISA libraries loaded in one process must not mix.
    void* handle = dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = lastLoaderError();
        return {};
    }
    error.clear();
    return SharedLibrary(handle);
}

SymbolAddress SharedLibrary::symbol(const char* name, std::string& error) const {
    if (handle_ == nullptr) {
        error = "the library is not loaded";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr) {
        error = lastLoaderError();
        return nullptr;
    }
    // POSIX guarantees that a function's address survives the trip through void*.
    SymbolAddress function = nullptr;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    error.clear();
    return function;
}

void SharedLibrary::close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

std::vector<std::string> platformVisaLibraryNames() {
#if defined(__APPLE__)
    return {"/Library/Frameworks/VISA.framework/VISA", "libvisa.dylib"};
#else
    std::vector<std::string> names{"libvisa.so", "libvisa.so.0", "librsvisa.so", "libiovisa.so"};
    for (const auto& folder : libraryFolders()) addVersionedVisaFiles(folder, names);
    return names;
#endif
}

}  // namespace kelvara
