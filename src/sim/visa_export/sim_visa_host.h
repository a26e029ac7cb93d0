// SPDX-License-Identifier: Apache-2.0
// The one simulated meter behind the VISA shared library, with the in-process VISA library
// that drives it. Made on first use from the scenario file named by KELVARA_SIM_SCENARIO (the
// default meter when unset). VISA clients may call from several threads: every exported
// function holds mutex() for its whole call.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "link/visa_types.h"
#include "platform/sleeper.h"
#include "sim/sim_visa_library.h"
#include "sim/simulated_meter.h"

namespace kelvara::sim::visa_export {

// What a client may set on a session that the behaviour model has no use for; kept so that it
// reads back as set.
struct SessionSettings {
    std::uint8_t termChar = '\n';
    bool termCharEnabled = false;
    bool sendEndEnabled = true;
    bool suppressEndEnabled = false;
    // Event types queued on this session (VI_QUEUE enabled); none of them ever occurs.
    std::set<ViUInt32> queuedEvents;
};

class SimHost {
  public:
    static SimHost& instance();

    [[nodiscard]] std::mutex& mutex() { return mutex_; }

    // False when the scenario could not be loaded; loadError() then says why.
    [[nodiscard]] bool ready() const { return visa_ != nullptr; }
    [[nodiscard]] const std::string& loadError() const { return loadError_; }
    [[nodiscard]] SimVisaLibrary& visa() { return *visa_; }
    [[nodiscard]] SimulatedMeter& meter() { return *meter_; }

    [[nodiscard]] SessionSettings& settings(ViSession vi) { return settings_[vi]; }
    // Drops the settings of sessions that are no longer open (closing a resource manager
    // closes its instruments too).
    void forgetClosedSessions();

    // Starts afresh with the given meter, or from the environment again when config is null.
    void reset(const MeterConfig* config);

  private:
    SimHost();
    void build(MeterConfig config);
    void buildFromEnvironment();

    std::mutex mutex_;
    std::unique_ptr<Sleeper> sleeper_;  // real delays for scenarios that ask for them
    std::unique_ptr<SimulatedMeter> meter_;
    std::unique_ptr<SimVisaLibrary> visa_;
    std::map<ViSession, SessionSettings> settings_;
    std::string loadError_;
};

}  // namespace kelvara::sim::visa_export
