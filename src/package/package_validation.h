// SPDX-License-Identifier: Apache-2.0
// Checks a package before the meter is touched: every entry the catalogue chose lies wholly
// within the file and the image buffer, and its frame area is a whole number of its target's
// frames, each beginning with the frame marker. The meter would otherwise be erased and then
// handed a torn image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/catalogue.h"
#include "package/sha256.h"
#include "package/target.h"

namespace kelvara {

struct ValidationFinding {
    int entry = 0;            // the entry's number, from 1
    std::int64_t offset = 0;  // the file offset where the fault lies
    std::string message;      // a sentence naming the entry and the offset
};

// The catalogue's choices, in the order they are programmed, plus a
// package that lists more entries than can be programmed. Empty when the package is sound.
[[nodiscard]] std::vector<ValidationFinding> validateSelectedEntries(const std::string& path,
                                                                     const Catalogue& catalogue);

// Entry k as an image for the target: where it lies, then its frames.
[[nodiscard]] std::vector<ValidationFinding> validateEntry(const std::string& path, int k,
                                                           TargetId target);

// Entry k as an image for the target, read once: its findings as validateEntry gives them, and
// the fingerprint of its bytes as read (meaningful when there is no finding).
struct CheckedImage {
    std::vector<ValidationFinding> findings;
    Sha256Digest fingerprint{};
};
[[nodiscard]] CheckedImage checkImageToProgram(const std::string& path, int k, TargetId target);

// Entry k's place in the file only (entries that serve no target).
[[nodiscard]] std::vector<ValidationFinding> validateEntryLocation(const std::string& path, int k);

// A package that counts more entries than the programming request can address.
[[nodiscard]] std::optional<ValidationFinding> validateEntryCount(std::int32_t entryCount);

// A package that counts no entries at all (a file of 512 bytes or less reads so). The update
// refuses such a package anyway, for its missing vendor and product IDs; inspecting says why.
[[nodiscard]] std::optional<ValidationFinding> validatePackageHasEntries(std::int32_t entryCount);

// Text from a package shown to a person: printable ASCII as it is, quotes and backslashes
// escaped, every other byte as \xNN (escaped_text.h, Display).
[[nodiscard]] std::string displayText(std::string_view text);

}  // namespace kelvara
