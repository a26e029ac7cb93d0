// SPDX-License-Identifier: Apache-2.0
// The instrument-session cases once more, through the simulated meter's VISA shared library
// loaded at run time: the same table, the same expectations, over the C boundary.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "instrument_session_cases.h"
#include "link/visa_loader.h"
#include "sim_visa_file.h"

namespace kelvara::testing {

namespace {

class LoadedBackend final : public SessionBackend {
  public:
    explicit LoadedBackend(const sim::MeterConfig& config) {
        std::string error;
        visa_ = loadVisaLibrary(kSimVisaPath, error);
        if (!visa_) throw std::runtime_error(error);
        if (!file_.reset(&config)) throw std::runtime_error(file_.loadError());
    }
    VisaLibrary& visa() override { return *visa_; }
    sim::SimulatedMeter& meter() override { return *file_.meter(); }
    bool isOpen(ViObject vi) override { return file_.visa()->isOpen(vi); }
    ViUInt32 timeoutOf(ViSession vi) override { return file_.visa()->timeoutOf(vi); }
    bool isLocked(ViSession vi) override { return file_.visa()->isLocked(vi); }

  private:
    std::unique_ptr<VisaLibrary> visa_;
    SimVisaFile file_;
};

std::unique_ptr<SessionBackend> makeLoadedBackend(const sim::MeterConfig& config) {
    return std::make_unique<LoadedBackend>(config);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(LoadedLibrary, InstrumentSessionCases,
                         ::testing::Values(SessionBackendFactory{"LoadedLibrary",
                                                                 makeLoadedBackend}),
                         [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace kelvara::testing
