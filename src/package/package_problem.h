// SPDX-License-Identifier: Apache-2.0
// Why a file cannot serve as a package, in words a user can act on: the operating system's
// reason when it cannot be read as a regular file, or what is wrong with its outer shape (too
// short for the header, no entries, a directory that cannot fit). The readers themselves answer
// only "failed"; this is asked afterwards, when a failure is to be explained.
#pragma once

#include <cstdint>
#include <string>

namespace kelvara {

// One sentence, without the path; empty when the file opens and its header and directory fit.
// Flaws inside the entries are the validation's business, not this one's.
[[nodiscard]] std::string packageProblem(const std::string& path);

// The shape test alone, for a file already read: empty when `entryCount` records fit in
// `fileSize` bytes after the header and there is at least one.
[[nodiscard]] std::string packageShapeProblem(std::int64_t fileSize, std::int32_t entryCount);

}  // namespace kelvara
