// SPDX-License-Identifier: Apache-2.0
// The simulated meter's VISA shared library as the tests reach it: its exported C functions by
// name, and its test-only hooks to the meter inside it.
#pragma once

#include <string>

#include "platform/shared_library.h"
#include "sim/visa_export/test_hooks.h"

namespace kelvara::testing {

inline constexpr const char* kSimVisaPath = KELVARA_SIM_VISA_PATH;
inline constexpr const char* kIncompleteVisaPath = KELVARA_INCOMPLETE_VISA_PATH;

class SimVisaFile {
  public:
    SimVisaFile() { library_ = SharedLibrary::open(kSimVisaPath, error_); }

    [[nodiscard]] bool isOpen() const { return library_.isOpen(); }
    [[nodiscard]] const std::string& error() const { return error_; }

    // An exported function, typed; null when the library lacks it.
    template <typename Function>
    [[nodiscard]] Function* function(const char* name) const {
        std::string reason;
        return reinterpret_cast<Function*>(library_.symbol(name, reason));
    }

    [[nodiscard]] sim::SimulatedMeter* meter() const {
        return function<KelvaraSimMeterHook>(sim::visa_export::kMeterHookName)();
    }
    [[nodiscard]] sim::SimVisaLibrary* visa() const {
        return function<KelvaraSimVisaLibraryHook>(sim::visa_export::kVisaLibraryHookName)();
    }
    // Starts the library's meter afresh; null: from KELVARA_SIM_SCENARIO.
    [[nodiscard]] bool reset(const sim::MeterConfig* config) const {
        return function<KelvaraSimResetHook>(sim::visa_export::kResetHookName)(config) == 1;
    }
    [[nodiscard]] std::string loadError() const {
        return function<KelvaraSimLoadErrorHook>(sim::visa_export::kLoadErrorHookName)();
    }

  private:
    SharedLibrary library_;
    std::string error_;
};

}  // namespace kelvara::testing
