// SPDX-License-Identifier: Apache-2.0
#include "sim/package_flash_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>

#include "sim/frame_format.h"
#include "sim/package_reading.h"
#include "sim/simulated_meter.h"

namespace kelvara::sim {

namespace {

using Blocks = std::map<std::uint32_t, std::vector<std::uint8_t>>;
using Bytes = std::vector<std::uint8_t>;

// One package entry that names a processor, reduced to what the comparison needs: its directory
// number and name, the processor and board taken from the name, and the blocks its frames would
// program, keyed by address.
struct Entry {
    int number = 0;
    std::string name;
    TargetId target = TargetId::Lpc2148;
    int board = 0;  // 0: built for no board in particular
    // Two entries' blocks compare equal only when they hold the same addresses with the same
    // bytes, which is the test checkProcessor applies against the flash.
    Blocks blocks;
    // Counts every whole frame read, including those decodeFrame rejects, so it can exceed the
    // number of blocks.
    long frames = 0;
};

// The processor an entry is for: the character before the name's first "_" (the first
// character when there is none before it): "0" LPC2103, "1" panel, "2" LPC2148.
std::optional<TargetId> targetOfName(const std::string& name) {
    // An empty name yields no processor, so name[0] is never read out of range, and readEntries
    // then drops the entry.
    if (name.empty()) return std::nullopt;
    const auto bar = name.find('_');
    // "2_main" reads the '2' before the first bar, while "_x" and "abc" read their first
    // character.
    const char c = bar == std::string::npos || bar == 0 ? name[0] : name[bar - 1];
    switch (c) {
        case '0':
            return TargetId::Lpc2103;
        case '1':
            return TargetId::Panel;
        case '2':
            return TargetId::Lpc2148;
        default:
            return std::nullopt;
    }
}

std::string afterBar(const std::string& text) {
    const auto bar = text.find('_');
    return bar == std::string::npos ? text : text.substr(bar + 1);
}

// The board an entry is built for: the number after the name's third "_", as many characters
// of it as stand before the last four of the name; in the usual "..._2.bin" one digit.
int boardOfName(const std::string& name) {
    // For "a_b_c_2.bin" the two calls leave "c_2.bin", whose bar gives third = "2.bin"; the dot at
    // 1 gives keep = 5 - 1 - 3 = 1 and the board 2. A name with fewer than three bars gives 0.
    const std::string second = afterBar(afterBar(name));
    const auto bar = second.find('_');
    if (bar == std::string::npos) return 0;
    const std::string third = second.substr(bar + 1);
    const auto dot = third.find('.');
    const long dotAt = dot == std::string::npos ? -1 : static_cast<long>(dot);
    const long keep = static_cast<long>(third.size()) - dotAt - 3;
    if (keep <= 0) return 0;
    return std::atoi(third.substr(0, static_cast<std::size_t>(keep)).c_str());
}

// Which board a meter is, from its reply to the board query: the reply's first character as a
// digit; a meter that answers 0 (or anything else) is a board-1 meter.
int boardCodeOf(const SimulatedMeter& meter) {
    const std::string& reply = meter.config().boardReply;
    // Only the first character counts, so a reply "12" gives 1, and an empty reply gives 0.
    return !reply.empty() && reply[0] >= '0' && reply[0] <= '9' ? reply[0] - '0' : 0;
}

bool builtFor(int board, int boardCode) {
    // Codes 0 and 1 both mean board 1, so an entry of board 0 is never built for any meter here;
    // such entries reach imagesFor's fallback instead.
    return board == (boardCode <= 1 ? 1 : boardCode);
}

void readFrames(std::span<const std::uint8_t> frames, Entry& entry) {
    // Frames have a fixed length per processor; a tail shorter than one frame is left unread.
    const std::size_t length = frameLayout(entry.target).frameLength();
    for (std::size_t at = 0; at + length <= frames.size(); at += length) {
        const auto frame = decodeFrame(entry.target, frames.subspan(at, length));
        ++entry.frames;
        // A frame decodeFrame rejects adds no block; a later frame for the same address replaces
        // the earlier bytes.
        if (frame) entry.blocks[frame->address].assign(frame->data.begin(), frame->data.end());
    }
}

// The entries that lie within the file and name a processor, with the blocks their frames hold.
std::vector<Entry> readEntries(const Bytes& file) {
    std::vector<Entry> entries;
    for (const EntryAsRead& read : readPackageEntries(file)) {
        const auto target = targetOfName(read.name);
        // An entry whose bytes lie outside the file is dropped, as is one whose name names no
        // processor; an entry within the file but shorter than its header keeps an empty block
        // map.
        if (!target || !read.inFile) continue;
        Entry entry;
        entry.number = read.number;
        entry.name = read.name;
        entry.target = *target;
        entry.board = boardOfName(entry.name);
        readFrames(read.frames, entry);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string hex(std::uint32_t value) {
    char text[16];
    // Upper-case hex with the prefix, e.g. 4096 gives "0x1000"; 16 characters hold any 32-bit
    // value.
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// Blocks are walked in ascending address order, so the report names the lowest missing or
// differing address, and only then the lowest extra one; an empty text means the maps are equal.
std::string firstDifference(const Blocks& expected, const Blocks& actual) {
    for (const auto& [address, data] : expected) {
        const auto found = actual.find(address);
        if (found == actual.end()) return "the frame at " + hex(address) + " is missing";
        if (found->second != data) return "the frame at " + hex(address) + " holds other bytes";
    }
    for (const auto& [address, data] : actual) {
        if (!expected.contains(address))
            return "the flash holds a frame at " + hex(address) + " that the image lacks";
    }
    return {};
}

std::string entryText(const Entry& entry) {
    return "entry " + std::to_string(entry.number) + " (" + entry.name + ")";
}

// The images for the meter's board: those built for it, else those built for no board.
std::vector<const Entry*> imagesFor(const std::vector<Entry>& entries, TargetId target,
                                    int boardCode) {
    std::vector<const Entry*> forBoard, forAny;
    for (const Entry& entry : entries) {
        if (entry.target != target) continue;
        // Board-specific images and board-0 images are gathered apart, so images built for the
        // board win even when board-0 images exist.
        if (builtFor(entry.board, boardCode)) forBoard.push_back(&entry);
        if (entry.board == 0) forAny.push_back(&entry);
    }
    // If the package holds neither kind, the result is empty and checkProcessor reports that no
    // image exists.
    return forBoard.empty() ? forAny : forBoard;
}

ProcessorFlashCheck checkProcessor(const std::vector<Entry>& entries, TargetId target,
                                   int boardCode, const FlashMemory& flash) {
    ProcessorFlashCheck check;
    check.target = target;
    const auto images = imagesFor(entries, target, boardCode);
    const std::string board = "board " + std::to_string(boardCode);
    // An unerased flash is judged before any comparison, so whatever blocks it holds, the verdict
    // is NotProgrammed.
    if (!flash.erased) {
        check.verdict = FlashVerdict::NotProgrammed;
        check.detail = images.empty()
                           ? "not programmed; the package holds no image of it for " + board
                           : "not programmed";
        return check;
    }
    // Any chosen image matching exactly gives Matches; otherwise verdict stays at its default
    // Differs through every later return.
    for (const Entry* image : images) {
        if (image->blocks != flash.blocks) continue;
        check.verdict = FlashVerdict::Matches;
        check.entry = image->number;
        check.entryName = image->name;
        check.frames = image->frames;
        return check;
    }
    // Searching every entry of this processor, whatever its board, names the image actually
    // programmed when it belongs to another board; entry stays 0 because that is not the image the
    // flash should hold.
    for (const Entry& other : entries) {
        if (other.target == target && other.blocks == flash.blocks) {
            check.detail =
                "holds " + entryText(other) + ", which is not the image for the meter's " + board;
            return check;
        }
    }
    if (images.empty()) {
        check.detail = "was programmed, but the package holds no image of it for " + board;
        return check;
    }
    // With several candidate images, the first in directory order is the one compared and
    // reported.
    check.entry = images.front()->number;
    check.entryName = images.front()->name;
    check.frames = images.front()->frames;
    check.detail = "differs from " + entryText(*images.front()) + ": " +
                   firstDifference(images.front()->blocks, flash.blocks);
    return check;
}

}  // namespace

bool PackageFlashCheck::allMatch() const {
    // A package with no processor to check never counts as all matching.
    if (!readable || processors.empty()) return false;
    for (const ProcessorFlashCheck& processor : processors) {
        if (processor.verdict != FlashVerdict::Matches) return false;
    }
    return true;
}

bool PackageFlashCheck::noneDiffers() const {
    // Unlike allMatch, an empty processor list passes here as long as the package was readable.
    if (!readable) return false;
    for (const ProcessorFlashCheck& processor : processors) {
        if (processor.verdict == FlashVerdict::Differs) return false;
    }
    return true;
}

PackageFlashCheck checkFlashAgainstPackage(const SimulatedMeter& meter,
                                           const std::string& packagePath) {
    PackageFlashCheck result;
    std::ifstream in(packagePath, std::ios::binary);
    if (!in) {
        result.error = "cannot open the package " + packagePath;
        return result;
    }
    // The spans that readPackageEntries returns point into this buffer, and readEntries copies
    // their bytes into blocks while it is still alive.
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Readable means only that the file opened; an empty or malformed file still yields a result,
    // with no processors.
    result.readable = true;
    result.boardCode = boardCodeOf(meter);
    const auto entries = readEntries(file);
    // Processors are reported in this fixed order, and only those the package holds at least one
    // entry for, so a processor absent from the package is never judged.
    for (const TargetId target : {TargetId::Lpc2148, TargetId::Lpc2103, TargetId::Panel}) {
        bool held = false;
        for (const Entry& entry : entries) held = held || entry.target == target;
        if (held) {
            result.processors.push_back(
                checkProcessor(entries, target, result.boardCode, meter.flash(target)));
        }
    }
    return result;
}

const char* verdictWord(FlashVerdict verdict) {
    switch (verdict) {
        case FlashVerdict::Matches:
            return "matches";
        case FlashVerdict::Differs:
            return "differs";
        case FlashVerdict::NotProgrammed:
            return "not programmed";
    }
    // Reached only for a value outside the enum's three cases.
    return "differs";
}

}  // namespace kelvara::sim
