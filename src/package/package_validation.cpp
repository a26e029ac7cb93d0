// SPDX-License-Identifier: Apache-2.0
#include "package/package_validation.h"

#include <algorithm>
#include <array>
#include <span>

#include "package/escaped_text.h"
#include "package/package_file.h"
#include "package/processor_table.h"
#include "package/read_only_file.h"

namespace kelvara {

namespace {

// Frames are checked a batch at a time: one read per batch, not one per frame.
constexpr std::size_t kBatchBytes = 8192;

std::string number(std::int64_t value) {
    return std::to_string(value);
}

// "Entry 2 (\"name\") at file offset 1036: " — the head of every sentence about an entry.
std::string head(int k, const std::string* name, std::int64_t offset) {
    std::string text = "Entry " + number(k);
    if (name != nullptr) text += " (\"" + displayText(*name) + "\")";
    return text + " at file offset " + number(offset) + ": ";
}

// The fields are, in order, entry number, file offset and message.
ValidationFinding finding(int k, std::int64_t offset, std::string message) {
    return {k, offset, std::move(message)};
}

// The sentence for a location problem; none for an entry that can be loaded.
std::optional<ValidationFinding> locationFinding(const std::string& path, int k,
                                                 const EntryLocation& at) {
    // Record-level problems are placed at the directory record's offset; extent problems are
    // placed at the entry's own offset.
    const std::int64_t record = directoryRecordOffset(k);
    const DirectoryEntry& e = at.record;
    const std::string size = number(e.size);
    switch (at.check) {
        case EntryCheck::Ok:
            return std::nullopt;
        case EntryCheck::CannotOpen:
            // A file that cannot be opened belongs to no entry, so it is reported as entry 0 at
            // offset 0.
            return finding(0, 0, "Cannot open the package file \"" + displayText(path) + "\".");
        case EntryCheck::OutsideDirectory:
            // The finding points at the entry count at offset 512, since that count is what
            // excludes k.
            return finding(
                k, kEntryCountOffset,
                "Entry " + number(k) + " is not in the package: its header at file offset " +
                    number(kEntryCountOffset) + " counts " + number(at.entryCount) + " entries.");
        case EntryCheck::RecordPastEnd:
            return finding(k, record,
                           head(k, nullptr, record) +
                               "its directory record reaches past the end of the file (" +
                               number(at.fileSize) + " bytes).");
        case EntryCheck::NegativeOffset:
            return finding(k, record,
                           head(k, &e.name, record) +
                               "its directory record gives the negative entry offset " +
                               number(e.offset) + ".");
        case EntryCheck::NegativeSize:
            return finding(k, record,
                           head(k, &e.name, record) +
                               "its directory record gives the negative entry size " + size + ".");
        case EntryCheck::ShorterThanHeader:
            return finding(k, e.offset,
                           head(k, &e.name, e.offset) + "its size of " + size +
                               " bytes is shorter than the " + number(kEntryHeaderSize) +
                               "-byte entry header.");
        case EntryCheck::LargerThanBuffer:
            return finding(k, e.offset,
                           head(k, &e.name, e.offset) + "its size of " + size +
                               " bytes exceeds the " + number(ImageBuffer::kSize) +
                               " bytes an entry may hold.");
        case EntryCheck::PastEndOfFile:
            return finding(k, e.offset,
                           head(k, &e.name, e.offset) + "its " + size +
                               " bytes reach past the end of the file (" + number(at.fileSize) +
                               " bytes).");
    }
    return std::nullopt;
}

struct MarkerScan {
    std::int64_t firstBad = -1;  // index of the first frame without its marker
    std::int64_t badCount = 0;
    bool readFailed = false;  // the file gave fewer bytes than it had when opened
};

// Each read covers perRead whole frames. With 250-byte frames that is 8192 / 250 = 32 frames, or
// 8000 bytes.
MarkerScan scanMarkers(ReadOnlyFile& file, std::int64_t start, std::int64_t frames,
                       std::size_t length, Sha256* hash) {
    MarkerScan scan;
    std::array<std::uint8_t, kBatchBytes> batch{};
    const auto perRead = static_cast<std::int64_t>(kBatchBytes / length);
    for (std::int64_t first = 0; first < frames; first += perRead) {
        // The last batch may be shorter: 70 frames with 32 per read are read as 32, 32 and 6.
        const auto count = static_cast<std::size_t>(std::min(perRead, frames - first));
        const std::span bytes(batch.data(), count * length);
        if (file.readAt(start + first * static_cast<std::int64_t>(length), bytes) != bytes.size()) {
            scan.readFailed = true;
            return scan;
        }
        // Only whole frames are hashed, in file order; the bytes of a cut-short tail never reach
        // the hash.
        if (hash != nullptr) hash->update(bytes);
        for (std::size_t i = 0; i < count; ++i) {
            // Only the first byte of each frame is tested.
            if (bytes[i * length] == kFrameMarker) continue;
            if (scan.firstBad < 0) scan.firstBad = first + static_cast<std::int64_t>(i);
            ++scan.badCount;
        }
    }
    return scan;
}

void checkFrames(ReadOnlyFile& file, int k, const DirectoryEntry& e, TargetId target,
                 std::vector<ValidationFinding>& out, Sha256* hash) {
    // The caller has already checked the location, so the size is at least 70 and the area is
    // never negative.
    const auto length = static_cast<std::int64_t>(frameLength(target));
    const std::int64_t start =
        static_cast<std::int64_t>(e.offset) + static_cast<std::int64_t>(kEntryHeaderSize);
    const std::int64_t area = e.size - static_cast<std::int64_t>(kEntryHeaderSize);
    if (area == 0) {
        out.push_back(
            finding(k, start, head(k, &e.name, start) + "it holds no programming frames."));
        return;
    }
    // Example: an area of 1010 with 250-byte frames holds 4 whole frames. That leaves a 10-byte
    // tail, reported at start + 1000.
    const std::int64_t whole = area / length;
    const MarkerScan scan = scanMarkers(file, start, whole, static_cast<std::size_t>(length), hash);
    if (scan.readFailed) {
        out.push_back(finding(k, start,
                              head(k, &e.name, start) +
                                  "its frames could not be read: the file is shorter "
                                  "than when it was opened."));
        return;
    }
    if (scan.badCount > 0) {
        const std::int64_t at = start + scan.firstBad * length;
        // firstBad counts from 0 and is shown counting from 1.
        std::string text = head(k, &e.name, at) + "frame " + number(scan.firstBad + 1) +
                           " does not begin with 0xAB";
        if (scan.badCount > 1) text += ", nor do " + number(scan.badCount - 1) + " later frames";
        out.push_back(finding(k, at, text + "."));
    }
    if (area % length != 0) {
        const std::int64_t at = start + whole * length;
        out.push_back(finding(k, at,
                              head(k, &e.name, at) + "its last frame is cut short: " +
                                  number(area % length) + " of " + number(length) + " bytes."));
    }
}

// A location problem ends the check at once. Without a target only the location is checked. The
// header is hashed before the frames, so the fingerprint covers the header followed by the whole
// frames.
std::vector<ValidationFinding> validate(const std::string& path, int k,
                                        std::optional<TargetId> target, Sha256* hash = nullptr) {
    std::vector<ValidationFinding> findings;
    ReadOnlyFile file(path);
    const EntryLocation location = locateEntry(file, k);
    if (auto problem = locationFinding(path, k, location)) {
        findings.push_back(std::move(*problem));
        return findings;
    }
    if (!target) return findings;
    const DirectoryEntry& e = location.record;
    if (hash != nullptr) {
        // The header is part of what is loaded for programming, so part of the fingerprint.
        std::array<std::uint8_t, kEntryHeaderSize> header{};
        if (file.readAt(e.offset, header) != header.size()) {
            findings.push_back(finding(k, e.offset,
                                       head(k, &e.name, e.offset) +
                                           "its header could not be read: the file is shorter "
                                           "than when it was opened."));
            return findings;
        }
        hash->update(header);
    }
    checkFrames(file, k, e, *target, findings, hash);
    return findings;
}

}  // namespace

// Processors are taken in programming order. A processor with no selection, meaning entry 0 or an
// empty name, is skipped.
std::vector<ValidationFinding> validateSelectedEntries(const std::string& path,
                                                       const Catalogue& catalogue) {
    std::vector<ValidationFinding> findings;
    if (auto tooMany = validateEntryCount(catalogue.entryCount)) findings.push_back(*tooMany);
    for (const auto* processor : kProgrammingOrder) {
        const auto t = slotOf(processor->target);
        if (catalogue.selectedEntry[t] == 0 || catalogue.selectedName[t].empty()) continue;
        auto more = validateEntry(path, catalogue.selectedEntry[t], processor->target);
        findings.insert(findings.end(), more.begin(), more.end());
    }
    return findings;
}

std::vector<ValidationFinding> validateEntry(const std::string& path, int k, TargetId target) {
    return validate(path, k, target);
}

CheckedImage checkImageToProgram(const std::string& path, int k, TargetId target) {
    CheckedImage checked;
    Sha256 hash;
    // The fingerprint is finished even when a finding stopped the hashing early, so it then covers
    // only the bytes hashed before the stop.
    checked.findings = validate(path, k, target, &hash);
    checked.fingerprint = hash.finish();
    return checked;
}

std::vector<ValidationFinding> validateEntryLocation(const std::string& path, int k) {
    return validate(path, k, std::nullopt);
}

// Counts up to 99 pass. A larger count is reported at entry 100's record, at 516 + 520 × 99 =
// 51996.
std::optional<ValidationFinding> validateEntryCount(std::int32_t entryCount) {
    if (entryCount <= kMaxProgrammableEntry) return std::nullopt;
    const int first = kMaxProgrammableEntry + 1;
    const std::int64_t at = directoryRecordOffset(first);
    return finding(first, at,
                   head(first, nullptr, at) + "the package lists " + number(entryCount) +
                       " entries, but only entries 1 to " + number(kMaxProgrammableEntry) +
                       " can be programmed.");
}

std::optional<ValidationFinding> validatePackageHasEntries(std::int32_t entryCount) {
    // A count of zero or less produces the finding, placed at the count's own offset.
    if (entryCount > 0) return std::nullopt;
    return finding(0, kEntryCountOffset,
                   "The package header at file offset " + number(kEntryCountOffset) + " counts " +
                       number(entryCount) + " entries: the package holds no image.");
}

std::string displayText(std::string_view text) {
    return escapedText(text, TextEscaping::Display);
}

}  // namespace kelvara
