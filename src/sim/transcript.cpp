// SPDX-License-Identifier: Apache-2.0
#include "sim/transcript.h"

namespace kelvara::sim {

// Walks every entry in recording order and keeps only writes. An empty resource selects every
// instrument; otherwise names must match exactly.
std::vector<std::string> Transcript::writes(const std::string& resource) const {
    std::vector<std::string> out;
    for (const auto& entry : entries_) {
        if (entry.kind == TranscriptEntry::Kind::Write &&
            (resource.empty() || entry.resource == resource)) {
            out.push_back(entry.text());
        }
    }
    return out;
}

}  // namespace kelvara::sim
