/*
 * After an update on the simulated meter, this code checks, for each processor the catalogue chose
 * an entry for, whether that processor's simulated flash holds exactly the frames of that entry.
 * checkSimulatedFlash walks the target table and calls checkTarget for each chosen processor.
 * checkTarget reads the entry into the shared buffer, and expectedBlocks decodes its frames into a
 * map from address to bytes. firstDifference then compares that map with the blocks the flash
 * recorded, in both directions. A check starts as Differs, so any failure to read or decode keeps
 * that verdict, and its detail says why.
 */
#include "cli/flash_check.h"

#include <cstdio>
#include <map>
#include <span>

#include "app/messages.h"
#include "package/package_file.h"
#include "sim/frame_format.h"

namespace kelvara::cli {

namespace {

using Blocks = std::map<std::uint32_t, std::vector<std::uint8_t>>;

// For example, 4096 gives "0x1000"; 16 characters hold "0x", up to eight digits and the
// terminator.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// The entry's frames as the simulated bootloader would store them; false when a frame is not in
// the simulator's format (the meter would have refused it).
bool expectedBlocks(TargetId target, const ImageBuffer& buffer, std::int32_t size, Blocks& out,
                    std::string& problem) {
    const std::size_t length = sim::frameLayout(target).frameLength();
    // Frames follow the entry header back to back, each of the target's fixed length. With length
    // L and a size of header + 2L + 5, two frames are read and the last 5 bytes are ignored.
    for (std::size_t at = kEntryHeaderSize; at + length <= static_cast<std::size_t>(size); at += length) {
        const auto frame = sim::decodeFrame(target, std::span(buffer.data() + at, length));
        if (!frame) {
            problem = "the package's frame at entry offset " + std::to_string(at) +
                      " is not in the simulated meter's format";
            return false;
        }
        // A later frame at an address already seen replaces the earlier frame's bytes.
        out[frame->address].assign(frame->data.begin(), frame->data.end());
    }
    return true;
}

std::string firstDifference(const Blocks& expected, const Blocks& actual) {
    // The map is ordered, so the lowest differing address is the one reported. An empty result
    // means the two sets are identical.
    for (const auto& [address, data] : expected) {
        const auto found = actual.find(address);
        if (found == actual.end()) return "the frame at " + hex(address) + " is missing";
        if (found->second != data) return "the frame at " + hex(address) + " holds other bytes";
    }
    // This pass runs only when every expected frame matched. It looks for frames in the flash that
    // the package does not have.
    for (const auto& [address, data] : actual) {
        if (!expected.contains(address)) return "the flash holds a frame at " + hex(address) + " that the package lacks";
    }
    return {};
}

FlashCheck checkTarget(const std::string& path, int entry, const messages::TargetTexts& row,
                       ImageBuffer& buffer, const sim::SimulatedMeter& meter) {
    FlashCheck check;
    check.processor = row.processor;
    const sim::FlashMemory& flash = meter.flash(row.target);
    // A processor whose flash was never erased in this run is reported as not programmed, and its
    // entry is not compared.
    if (!flash.erased) {
        check.verdict = FlashVerdict::NotProgrammed;
        check.detail = "not programmed in this run";
        return check;
    }
    DirectoryEntry loaded;
    Blocks expected;
    std::string problem;
    // A nonzero return from loadEntry is a read failure; the verdict stays Differs.
    if (loadEntry(path, entry, buffer, loaded) != 0) {
        check.detail = "entry " + std::to_string(entry) + " of the package cannot be read";
        return check;
    }
    if (!expectedBlocks(row.target, buffer, loaded.size, expected, problem)) {
        check.detail = problem;
        return check;
    }
    // frames counts distinct addresses, so a repeated address counts once.
    check.frames = static_cast<long>(expected.size());
    check.detail = firstDifference(expected, flash.blocks);
    if (check.detail.empty()) {
        check.verdict = FlashVerdict::Matches;
        check.detail = "holds entry " + std::to_string(entry) + " (" + loaded.name + "), " +
                       std::to_string(check.frames) + " frames";
    }
    return check;
}

}  // namespace

std::vector<FlashCheck> checkSimulatedFlash(const std::string& path, const Catalogue& catalogue,
                                            ImageBuffer& buffer, const sim::SimulatedMeter& meter) {
    std::vector<FlashCheck> checks;
    for (const auto& row : messages::kTargetTexts) {
        // The target value indexes the catalogue's arrays. An empty selectedName means no entry
        // was chosen, so that processor gets no result.
        const auto t = static_cast<std::size_t>(row.target);
        if (catalogue.selectedName[t].empty()) continue;
        checks.push_back(checkTarget(path, catalogue.selectedEntry[t], row, buffer, meter));
    }
    return checks;
}

const char* verdictWord(FlashVerdict verdict) {
    switch (verdict) {
        case FlashVerdict::Matches: return "matches";
        case FlashVerdict::Differs: return "differs";
        case FlashVerdict::NotProgrammed: return "not programmed";
    }
    // This is reached only for a value outside the three enumerators.
    return "differs";
}

}  // namespace kelvara::cli
