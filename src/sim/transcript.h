// SPDX-License-Identifier: Apache-2.0
// Every exchange with the simulated instruments, in order, so that a test can assert the exact
// bytes on the wire whichever transport carried them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/visa_types.h"

namespace kelvara::sim {

struct TranscriptEntry {
    enum class Kind { Write, Read, Clear, Lock, Unlock, Event };
    Kind kind;
    std::string resource;             // the instrument's resource name
    std::vector<std::uint8_t> bytes;  // written, or read; for Event a description
    ViStatus status = VI_SUCCESS;     // the status the read (or lock) ended with

    [[nodiscard]] std::string text() const { return {bytes.begin(), bytes.end()}; }
};

class Transcript {
  public:
    void add(TranscriptEntry entry) {
        if (enabled_) entries_.push_back(std::move(entry));
    }
    [[nodiscard]] const std::vector<TranscriptEntry>& entries() const { return entries_; }
    void clear() { entries_.clear(); }
    // Benchmarks switch recording off so that a long programming run allocates nothing.
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // The bytes written, one text per message, optionally to one resource only.
    [[nodiscard]] std::vector<std::string> writes(const std::string& resource = {}) const;

  private:
    std::vector<TranscriptEntry> entries_;
    bool enabled_ = true;
};

}  // namespace kelvara::sim
