// SPDX-License-Identifier: Apache-2.0
// The instrument-session cases against the simulated meter in process.
#include <gtest/gtest.h>

#include "instrument_session_cases.h"
#include "sim/sim_visa_library.h"

namespace kelvara::testing {

namespace {

// Lets the shared session cases run against a simulated meter and VISA library that live in this
// process, so each check calls the library's C++ object directly.
class InProcessBackend final : public SessionBackend {
  public:
    // meter_ is declared before visa_, so it is built first and the library receives a reference
    // to a finished meter; swapping the two fields would hand it an unbuilt one.
    explicit InProcessBackend(const sim::MeterConfig& config) : meter_(config), visa_(meter_) {}
    VisaLibrary& visa() override { return visa_; }
    sim::SimulatedMeter& meter() override { return meter_; }
    // These inspection hooks ask the simulated library itself, so cases can compare its own
    // bookkeeping with what the VISA calls report.
    bool isOpen(ViObject vi) override { return visa_.isOpen(vi); }
    ViUInt32 timeoutOf(ViSession vi) override { return visa_.timeoutOf(vi); }
    bool isLocked(ViSession vi) override { return visa_.isLocked(vi); }

  private:
    sim::SimulatedMeter meter_;
    sim::SimVisaLibrary visa_;
};

}  // namespace

// Each call builds a new meter and library from the config it is given, with nothing carried over
// from earlier calls.
std::unique_ptr<SessionBackend> makeInProcessBackend(const sim::MeterConfig& config) {
    return std::make_unique<InProcessBackend>(config);
}

// The name lambda turns the factory's name into the parameter suffix, so every case in this suite
// ends in /InProcess.
INSTANTIATE_TEST_SUITE_P(InProcess, InstrumentSessionCases,
                         ::testing::Values(SessionBackendFactory{"InProcess",
                                                                 makeInProcessBackend}),
                         [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace kelvara::testing
