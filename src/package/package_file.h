// SPDX-License-Identifier: Apache-2.0
// Reading the .pak container (its layout: package_layout.h; its writer: package_writer.h).
//
// Every operation here opens the package by its path, reads and closes it before it returns.
// Results are 0 for done and 1 for failed; an operation that fails leaves its outputs (and the
// image buffer) as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "package/entry_name.h"
#include "package/image_buffer.h"
#include "package/package_layout.h"
#include "package/target.h"

namespace kelvara {

class ReadOnlyFile;

// Length of one programming frame of the target, header and data block.
[[nodiscard]] std::size_t frameLength(TargetId target);

struct PackageHeader {
    std::int32_t entryCount = 0;  // the 512 leading bytes are not interpreted
};

struct DirectoryEntry {
    std::int32_t offset = 0;
    std::int32_t size = 0;
    std::string name;
};

// Why an entry can or cannot be read. Anything but Ok means the entry is not loaded.
enum class EntryCheck {
    Ok,
    CannotOpen,        // the package cannot be opened
    OutsideDirectory,  // the number is not within 1..entry count
    RecordPastEnd,     // the directory record does not lie wholly within the file
    NegativeOffset,
    NegativeSize,
    ShorterThanHeader,  // fewer bytes than the 70-byte entry header
    LargerThanBuffer,   // more bytes than the image buffer holds
    PastEndOfFile,      // the entry's bytes reach past the end of the file
};

struct EntryLocation {
    EntryCheck check = EntryCheck::CannotOpen;
    std::int32_t entryCount = 0;  // from the header, when the package opened
    std::int64_t fileSize = 0;
    DirectoryEntry record;  // filled from RecordPastEnd's successors on
};

// 0 read (a file of 512 bytes or less counts 0 entries), 1 the file cannot be opened.
[[nodiscard]] int readPackageHeader(const std::string& path, PackageHeader& header);

// 0 with entry k's record; 1 when the package cannot be opened, k is outside 1..entry count, or
// the record does not lie wholly within the file.
[[nodiscard]] int readDirectoryEntry(const std::string& path, int k, DirectoryEntry& entry);

// Where entry k lies and whether it can be loaded; the second form reads an open file.
[[nodiscard]] EntryLocation locateEntry(const std::string& path, int k);
[[nodiscard]] EntryLocation locateEntry(ReadOnlyFile& file, int k);

// Reads entry k whole into the buffer from its first byte on (bytes above stay as they were).
// 0 with the entry's record in `loaded`; 1, with buffer and `loaded` unchanged, unless
// locateEntry answers Ok.
[[nodiscard]] int loadEntry(const std::string& path, int k, ImageBuffer& buffer,
                            DirectoryEntry& loaded);

// Reads only entry k's 70-byte header into the buffer's first 70 bytes, under the same rules
// as loadEntry: cataloguing needs nothing more, whatever the entry's size.
[[nodiscard]] int loadEntryHeader(const std::string& path, int k, ImageBuffer& buffer,
                                  DirectoryEntry& loaded);

// Undoes the scrambling of the buffer's first 70 bytes: every byte that is not zero is XORed
// with the key; zero bytes stay zero.
void unscrambleEntryHeader(ImageBuffer& buffer);

// The text of a header field: its bytes up to the first zero byte within the field, or all of
// them; never bytes from outside the field or the buffer.
[[nodiscard]] std::string headerText(const ImageBuffer& buffer, std::size_t offset,
                                     std::size_t width);

}  // namespace kelvara
