// SPDX-License-Identifier: Apache-2.0
// Writing the .pak container by its layout (package_layout.h), beside its reader
// (package_file.h): the header, the directory, then the entries in order, each a scrambled
// header followed by its frames. The frames are the caller's: what a frame holds is the meter's
// business, so whoever makes a package brings them ready-made, or writes them straight into the
// room the writer lays out for them (a package of several 4 MB entries is then held once).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvara {

// What an entry's directory record and header say.
struct PackageEntryHeader {
    std::string name;
    std::string vendorId, productId, version;
};

struct PackageEntryContents {
    PackageEntryHeader header;
    std::vector<std::uint8_t> frames;  // stored after the entry header, byte for byte
};

// Lays a package out in memory: the file header and directory at once, then entry by entry.
// Texts longer than their field are cut; a name that fills its field (512 bytes or more) is
// stored without its zero byte.
class PackageWriter {
  public:
    // A package of entries whose frames take frameBytes[i] bytes, in this order.
    explicit PackageWriter(std::span<const std::size_t> frameBytes);

    // Writes the next entry's directory record and header, and returns the room for its frames
    // (of the size given for it) for the caller to fill. No more than the entries given.
    [[nodiscard]] std::span<std::uint8_t> putEntry(const PackageEntryHeader& header);

    // The package's bytes; the writer is done with them.
    [[nodiscard]] std::vector<std::uint8_t> takeBytes() { return std::move(bytes_); }

  private:
    std::vector<std::size_t> frameBytes_;
    std::vector<std::uint8_t> bytes_;
    std::size_t written_ = 0;  // entries put so far
    std::size_t nextOffset_ = 0;
};

// The package of the given entries, their frames copied in.
[[nodiscard]] std::vector<std::uint8_t> packageBytes(std::span<const PackageEntryContents> entries);

// The size of an entry with `frameBytes` bytes of frames: the header plus the frames.
[[nodiscard]] std::size_t packageEntrySize(std::size_t frameBytes);

// Writes the bytes to `path`, replacing any file there. False with a sentence in `error` when
// the file cannot be written.
[[nodiscard]] bool writePackageFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                    std::string& error);

}  // namespace kelvara
