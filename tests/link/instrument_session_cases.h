// SPDX-License-Identifier: Apache-2.0
// The fixture of the instrument-session cases (instrument_session_cases.cpp); each backend that
// reaches the simulated meter instantiates them with its own SessionBackendFactory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/instrument_session.h"
#include "platform/sleeper.h"
#include "platform/warning_box.h"
#include "session_backend.h"

namespace kelvara::testing {

// Defaulted equality lets ElementsAre compare recorded warnings by text and caption.
struct Warning {
    std::string text;
    std::string caption;
    bool operator==(const Warning&) const = default;
};

// Records each warning instead of showing a box, so that tests can check text and caption.
class RecordingWarnings final : public WarningBox {
  public:
    void showOwnerlessWarning(std::string_view text, std::string_view caption) override {
        shown.push_back({std::string(text), std::string(caption)});
    }
    std::vector<Warning> shown;
};

// Parameterised by SessionBackendFactory, so the same cases run against every backend that reaches
// the simulated meter.
class InstrumentSessionCases : public ::testing::TestWithParam<SessionBackendFactory> {
  protected:
    // Each call builds a fresh backend and session. sleeper_ and warnings_ are not cleared, so
    // loop tests keep recording across starts.
    void start(const sim::MeterConfig& config) {
        backend_ = GetParam().make(config);
        session_ = std::make_unique<InstrumentSession>(backend_->visa(), sleeper_, warnings_);
    }
    InstrumentSession& session() { return *session_; }
    sim::SimulatedMeter& meter() { return backend_->meter(); }
    std::vector<std::string> writes() { return meter().transcript().writes(); }
    std::string field(IdentityField f) { return session_->identityField(f); }
    // A failed ASSERT here returns only from this helper, and the calling test goes on.
    void openAndQuery() {
        ASSERT_EQ(session().deviceRequest(DeviceRequest::OpenMeter), "connect");
        session().deviceRequest(DeviceRequest::QueryIdentity);
    }

    RecordingSleeper sleeper_;
    RecordingWarnings warnings_;
    std::unique_ptr<SessionBackend> backend_;
    // Declared after backend_, so it is destroyed first, while the backend's visa it uses still
    // exists.
    std::unique_ptr<InstrumentSession> session_;
};

}  // namespace kelvara::testing
