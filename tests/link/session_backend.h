// SPDX-License-Identifier: Apache-2.0
// The instrument-session cases run against more than one way of reaching the simulated meter
// (in process, and through the VISA shared library loaded at run time). A backend gives the
// cases the VISA library to test and a view of the meter behind it.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "link/visa_library.h"
#include "sim/simulated_meter.h"

namespace kelvara::testing {

class SessionBackend {
  public:
    virtual ~SessionBackend() = default;
    virtual VisaLibrary& visa() = 0;
    virtual sim::SimulatedMeter& meter() = 0;
    [[nodiscard]] virtual bool isOpen(ViObject vi) = 0;
    [[nodiscard]] virtual ViUInt32 timeoutOf(ViSession vi) = 0;
    [[nodiscard]] virtual bool isLocked(ViSession vi) = 0;
};

struct SessionBackendFactory {
    std::string name;
    std::unique_ptr<SessionBackend> (*make)(const sim::MeterConfig& config);
};

// Shown by its name, so that test listings stay the same from one build to the next.
inline void PrintTo(const SessionBackendFactory& factory, std::ostream* os) {
    *os << factory.name;
}

std::unique_ptr<SessionBackend> makeInProcessBackend(const sim::MeterConfig& config);

}  // namespace kelvara::testing
