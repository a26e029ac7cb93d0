// SPDX-License-Identifier: Apache-2.0
// Everything a technician wants to know about a package before an update, without a meter:
// every entry with its decoded name and header, the entry each processor gets for each board
// code (worked out by the real catalogue), and the validation findings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/image_buffer.h"
#include "package/package_file.h"
#include "package/package_validation.h"
#include "package/target.h"

namespace kelvara {

// The board codes a meter can report: "0" to "9".
inline constexpr int kBoardCodeCount = 10;

struct InspectedEntry {
    int number = 0;
    DirectoryEntry record;
    EntryCheck check = EntryCheck::Ok;
    char targetChar = '\0';
    std::optional<TargetId> target;
    int boardNumber = 0;
    std::string vendorId, productId, version;  // empty when the entry cannot be loaded
    std::optional<std::int64_t> frameCount;    // whole frames, for a loadable entry with a target
};

struct BoardChoice {
    int boardCode = 0;
    std::array<std::int32_t, kTargetCount> entry{};  // by TargetId; 0 = none
    std::array<std::string, kTargetCount> name;
};

struct PackageInspection {
    std::string path;
    bool opened = false;
    std::int64_t fileSize = 0;
    std::int32_t entryCount = 0;
    std::vector<InspectedEntry> entries;  // those whose directory records lie in the file
    // Entries catalogued before the first that cannot be: the update refuses the package when
    // this falls short of entryCount.
    std::int32_t cataloguedCount = 0;
    std::vector<BoardChoice> choices;
    std::vector<ValidationFinding> findings;
    // Why the file is no package at all (the system's reason when it cannot be opened, or a
    // header and directory that cannot be a package's); empty when its shape is a package's.
    std::string problem;

    [[nodiscard]] bool sound() const { return opened && findings.empty() && problem.empty(); }
};

// Inspects the package at `path` for one board code, or for every board code 0..9 when none is
// given. The buffer is the image buffer the catalogue works in; its contents are overwritten.
[[nodiscard]] PackageInspection inspectPackage(const std::string& path,
                                               std::optional<int> boardCode, ImageBuffer& buffer);

}  // namespace kelvara
