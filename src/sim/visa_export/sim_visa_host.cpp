// SPDX-License-Identifier: Apache-2.0
#include "sim/visa_export/sim_visa_host.h"

#include <cstdio>
#include <cstdlib>

#include "sim/scenario.h"

namespace kelvara::sim::visa_export {

namespace {

constexpr const char* kScenarioVariable = "KELVARA_SIM_SCENARIO";
constexpr const char* kLogPrefix = "kelvara-sim-visa: ";

}  // namespace

SimHost& SimHost::instance() {
    static SimHost host;
    return host;
}

SimHost::SimHost() {
    buildFromEnvironment();
}

void SimHost::build(MeterConfig config) {
    visa_.reset();
    meter_.reset();
    settings_.clear();
    loadError_.clear();
    // A scenario on virtual time only records its delays, and nobody reads them here: skip
    // them. On real time the meter takes as long as the scenario says, as a real one would.
    if (config.timing.enabled && !config.virtualTime) {
        sleeper_ = std::make_unique<RealSleeper>();
    } else {
        sleeper_.reset();
    }
    meter_ = std::make_unique<SimulatedMeter>(std::move(config), sleeper_.get());
    visa_ = std::make_unique<SimVisaLibrary>(*meter_);
}

void SimHost::buildFromEnvironment() {
    const char* path = std::getenv(kScenarioVariable);
    if (path == nullptr || *path == '\0') {
        build(MeterConfig{});
        return;
    }
    auto scenario = loadScenarioFile(path);
    if (!scenario.ok) {
        visa_.reset();
        meter_.reset();
        settings_.clear();
        loadError_ = scenario.error;
        // A VISA client rarely shows why a library fails; say it where a person will see it.
        std::fprintf(stderr, "%s%s\n", kLogPrefix, loadError_.c_str());
        return;
    }
    build(std::move(scenario.config));
}

void SimHost::forgetClosedSessions() {
    for (auto it = settings_.begin(); it != settings_.end();) {
        it = visa_ != nullptr && visa_->isOpen(it->first) ? std::next(it) : settings_.erase(it);
    }
}

void SimHost::reset(const MeterConfig* config) {
    if (config != nullptr) {
        build(*config);
    } else {
        buildFromEnvironment();
    }
}

}  // namespace kelvara::sim::visa_export
