// SPDX-License-Identifier: Apache-2.0
#include "link/visa_loader.h"

#include <utility>

#include "link/visa_c_api.h"
#include "platform/shared_library.h"

namespace kelvara {

namespace {

// Heads the combined error of loadFirstVisaLibrary; the reason each candidate failed follows it,
// one per indented line.
constexpr const char* kNoVisaLibrary = "No VISA library could be loaded:";
constexpr const char* kNoCandidates = "No VISA library names to try.";

std::string cannotLoad(const std::string& path, const std::string& reason) {
    return "Cannot load the VISA library \"" + path + "\": " + reason;
}

// Lists every absent function in one sentence. For example, missing {"viLock", "viUnlock"} gives
// "The VISA library \"x\" lacks the functions viLock, viUnlock, which Kelvara needs."
std::string lacksFunctions(const std::string& path, const std::vector<const char*>& missing) {
    std::string text = "The VISA library \"" + path + "\" lacks ";
    text += missing.size() == 1 ? "the function " : "the functions ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) text += ", ";
        text += missing[i];
    }
    return text + ", which Kelvara needs.";
}

// Every operation the instrument link uses, bound once when the library loads, so that no call
// ever finds a hole.
struct VisaFunctions {
    // Every slot starts null. A LoadedVisaLibrary is only built once bindAll reports nothing
    // missing, so its forwarding methods call these pointers without checking them.
    visa_c::ViOpenDefaultRMFn* viOpenDefaultRM = nullptr;
    visa_c::ViFindRsrcFn* viFindRsrc = nullptr;
    visa_c::ViFindNextFn* viFindNext = nullptr;
    visa_c::ViOpenFn* viOpen = nullptr;
    visa_c::ViSetAttributeFn* viSetAttribute = nullptr;
    visa_c::ViWriteFn* viWrite = nullptr;
    visa_c::ViReadFn* viRead = nullptr;
    visa_c::ViClearFn* viClear = nullptr;
    visa_c::ViLockFn* viLock = nullptr;
    visa_c::ViUnlockFn* viUnlock = nullptr;
    visa_c::ViCloseFn* viClose = nullptr;
};

class FunctionBinder {
  public:
    explicit FunctionBinder(const SharedLibrary& library) : library_(library) {}

    template <typename Function>
    void bind(const char* name, Function*& slot) {
        std::string reason;
        const SymbolAddress address = library_.symbol(name, reason);
        if (address == nullptr) {
            missing_.push_back(name);
            return;
        }
        // The cast relies on the exported symbol having the visa_c signature. The same typedefs
        // are used wherever the functions are called.
        slot = reinterpret_cast<Function*>(address);
    }

    [[nodiscard]] const std::vector<const char*>& missing() const { return missing_; }

  private:
    const SharedLibrary& library_;
    std::vector<const char*> missing_;
};

// Returns the names it could not find, in binding order. An empty result means every slot of
// functions is set.
std::vector<const char*> bindAll(const SharedLibrary& library, VisaFunctions& functions) {
    FunctionBinder binder(library);
    binder.bind("viOpenDefaultRM", functions.viOpenDefaultRM);
    binder.bind("viFindRsrc", functions.viFindRsrc);
    binder.bind("viFindNext", functions.viFindNext);
    binder.bind("viOpen", functions.viOpen);
    binder.bind("viSetAttribute", functions.viSetAttribute);
    binder.bind("viWrite", functions.viWrite);
    binder.bind("viRead", functions.viRead);
    binder.bind("viClear", functions.viClear);
    binder.bind("viLock", functions.viLock);
    binder.bind("viUnlock", functions.viUnlock);
    binder.bind("viClose", functions.viClose);
    return binder.missing();
}

class LoadedVisaLibrary final : public VisaLibrary {
  public:
    // Takes ownership of the library and copies the function table. The pointers stay valid as
    // long as library_ is held alongside them.
    LoadedVisaLibrary(SharedLibrary library, const VisaFunctions& functions)
        : library_(std::move(library)), call_(functions) {}

    ViStatus viOpenDefaultRM(ViSession* sesn) override { return call_.viOpenDefaultRM(sesn); }

    ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViFindList* findList, ViUInt32* retCnt,
                        ViChar desc[]) override {
        return call_.viFindRsrc(sesn, expr, findList, retCnt, desc);
    }

    ViStatus viFindNext(ViFindList findList, ViChar desc[]) override {
        return call_.viFindNext(findList, desc);
    }

    ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                    ViSession* vi) override {
        return call_.viOpen(sesn, name, mode, timeout, vi);
    }

    ViStatus viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value) override {
        // Every value we set fits the narrower attribute state of a 32-bit host.
        return call_.viSetAttribute(vi, attribute, static_cast<visa_c::ViAttrState>(value));
    }

    ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCnt) override {
        return call_.viWrite(vi, buf, count, retCnt);
    }

    ViStatus viRead(ViSession vi, ViBuf buf, ViUInt32 count, ViUInt32* retCnt) override {
        return call_.viRead(vi, buf, count, retCnt);
    }

    ViStatus viClear(ViSession vi) override { return call_.viClear(vi); }

    ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
                    ViConstKeyId requestedKey, ViChar accessKey[]) override {
        return call_.viLock(vi, lockType, timeout, requestedKey, accessKey);
    }

    ViStatus viUnlock(ViSession vi) override { return call_.viUnlock(vi); }

    ViStatus viClose(ViObject vi) override { return call_.viClose(vi); }

  private:
    SharedLibrary library_;  // keeps the code that call_ points into mapped
    VisaFunctions call_;
};

}  // namespace

// Opens the library, then binds all eleven functions. It returns null with error set when either
// the open or any binding fails, so no partly bound library is ever handed out.
std::unique_ptr<VisaLibrary> loadVisaLibrary(const std::string& pathOrName, std::string& error) {
    std::string reason;
    SharedLibrary library = SharedLibrary::open(pathOrName, reason);
    if (!library.isOpen()) {
        error = cannotLoad(pathOrName, reason);
        return nullptr;
    }
    VisaFunctions functions;
    const auto missing = bindAll(library, functions);
    if (!missing.empty()) {
        error = lacksFunctions(pathOrName, missing);
        return nullptr;
    }
    // Cleared on success, so a caller that reuses the string sees no text from an earlier failure.
    error.clear();
    return std::make_unique<LoadedVisaLibrary>(std::move(library), functions);
}

std::vector<std::string> vendorVisaLibraryNames() {
    return platformVisaLibraryNames();
}

// Tries candidates in order and returns the first that both opens and binds fully. chosen is
// optional. If candidates {"a", "b"} both fail, error becomes the heading, then "\n  " plus a's
// reason, then "\n  " plus b's reason.
std::unique_ptr<VisaLibrary> loadFirstVisaLibrary(const std::vector<std::string>& candidates,
                                                  std::string& error, std::string* chosen) {
    // An empty list gets its own message rather than a heading followed by no reasons.
    if (candidates.empty()) {
        error = kNoCandidates;
        return nullptr;
    }
    std::string reasons = kNoVisaLibrary;
    for (const auto& candidate : candidates) {
        std::string reason;
        auto library = loadVisaLibrary(candidate, reason);
        if (library) {
            error.clear();
            if (chosen != nullptr) *chosen = candidate;
            return library;
        }
        // Collected only for failures, so after a later success these reasons are discarded and
        // error is empty.
        reasons += "\n  " + reason;
    }
    error = reasons;
    return nullptr;
}

// Same search over the platform's vendor library names, in the order the platform gives them.
std::unique_ptr<VisaLibrary> loadFirstVendorVisaLibrary(std::string& error, std::string* chosen) {
    return loadFirstVisaLibrary(vendorVisaLibraryNames(), error, chosen);
}

}  // namespace kelvara
