// SPDX-License-Identifier: Apache-2.0
// TEST-ONLY entry points of the simulated VISA library, for Kelvara's own tests: they reach the
// library's meter (its transcript, flash and faults) and start it afresh between tests. They
// hand out C++ objects, which is sound only for code of the same Kelvara build; no VISA client
// needs them. Look them up by these names in the loaded library and call them while no other
// thread is inside the library.
#pragma once

#include "sim/sim_visa_library.h"
#include "sim/simulated_meter.h"

extern "C" {
// The library's meter and in-process VISA library; null when its scenario failed to load.
typedef kelvara::sim::SimulatedMeter* KelvaraSimMeterHook();
typedef kelvara::sim::SimVisaLibrary* KelvaraSimVisaLibraryHook();
// Starts afresh with the given meter (null: from KELVARA_SIM_SCENARIO again). Every session
// opened before is gone. Returns 1 when the library is ready, 0 when its scenario failed.
typedef int KelvaraSimResetHook(const kelvara::sim::MeterConfig* config);
// Why the scenario failed to load; empty when it did not.
typedef const char* KelvaraSimLoadErrorHook();
}

namespace kelvara::sim::visa_export {

inline constexpr const char* kMeterHookName = "kelvaraSimMeter";
inline constexpr const char* kVisaLibraryHookName = "kelvaraSimVisaLibrary";
inline constexpr const char* kResetHookName = "kelvaraSimReset";
inline constexpr const char* kLoadErrorHookName = "kelvaraSimLoadError";

}  // namespace kelvara::sim::visa_export
