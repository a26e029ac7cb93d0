// SPDX-License-Identifier: Apache-2.0
// Writing the .pak container by its layout (package_layout.h), beside its reader
// (package_file.h): the header, the directory, then the entries in order, each a scrambled
// header followed by its frames. The frames are taken as they are: what a frame holds is the
// meter's business, so whoever makes a package brings them ready-made.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvara {

struct PackageEntryContents {
    std::string name;
    std::string vendorId, productId, version;
    std::vector<std::uint8_t> frames;  // stored after the entry header, byte for byte
};

// The package's bytes. Texts longer than their field are cut; a name that fills its field (512
// bytes or more) is stored without its zero byte.
[[nodiscard]] std::vector<std::uint8_t> packageBytes(std::span<const PackageEntryContents> entries);

// The size of an entry with `frameBytes` bytes of frames: the header plus the frames.
[[nodiscard]] std::size_t packageEntrySize(std::size_t frameBytes);

// Writes the bytes to `path`, replacing any file there. False with a sentence in `error` when
// the file cannot be written.
[[nodiscard]] bool writePackageFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                    std::string& error);

}  // namespace kelvara
