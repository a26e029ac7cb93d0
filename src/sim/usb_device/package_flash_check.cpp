/*
 * Compares the simulated meter's flash with a package, processor by processor. Each loadable entry
 * is decoded into an address-to-data map and filed under the target its name gives. Then each of
 * the three processors that has such candidates passes if one candidate's map equals its flash
 * blocks exactly. allMatch turns the resulting list into one verdict.
 */
#include "sim/usb_device/package_flash_check.h"

#include <map>
#include <memory>
#include <span>

#include "package/entry_name.h"
#include "package/image_buffer.h"
#include "package/package_file.h"
#include "sim/frame_format.h"
#include "sim/simulated_meter.h"

namespace kelvara::sim {

namespace {

using Blocks = std::map<std::uint32_t, std::vector<std::uint8_t>>;

struct Candidate {
    std::string name;
    Blocks blocks;
};

// The blocks an entry's frames put into flash: address -> data, in the simulator's frame format.
Blocks blocksOf(TargetId target, const ImageBuffer& buffer, std::int32_t size) {
    Blocks blocks;
    const std::size_t length = frameLayout(target).frameLength();
    // Steps over whole frames after the entry header only: a shorter tail is ignored, a frame that
    // fails to decode adds nothing, and a later frame for the same address replaces the earlier
    // data.
    for (std::size_t at = kEntryHeaderSize; at + length <= static_cast<std::size_t>(size);
         at += length) {
        const auto frame =
            decodeFrame(target, std::span<const std::uint8_t>(buffer.data() + at, length));
        if (frame) blocks[frame->address].assign(frame->data.begin(), frame->data.end());
    }
    return blocks;
}

}  // namespace

// An unreadable package, or one with no entry for any processor, never passes, so an empty list
// cannot count as a match.
bool PackageFlashCheck::allMatch() const {
    if (!readable || processors.empty()) return false;
    for (const ProcessorFlashCheck& processor : processors) {
        if (!processor.matches) return false;
    }
    return true;
}

PackageFlashCheck checkFlashAgainstPackage(const SimulatedMeter& meter,
                                           const std::string& packagePath) {
    PackageFlashCheck result;
    PackageHeader header;
    if (readPackageHeader(packagePath, header) != 0) {
        result.error = "cannot open the package " + packagePath;
        return result;
    }
    result.readable = true;
    auto buffer = std::make_unique<ImageBuffer>();
    std::map<TargetId, std::vector<Candidate>> candidates;
    for (int k = 1; k <= header.entryCount; ++k) {
        DirectoryEntry entry;
        // An entry that fails to load is skipped without a report, and one whose name gives no
        // known target is dropped as well.
        if (loadEntry(packagePath, k, *buffer, entry) != 0) continue;
        const auto target = targetOfChar(targetChar(entry.name));
        if (target)
            candidates[*target].push_back({entry.name, blocksOf(*target, *buffer, entry.size)});
    }
    for (const TargetId target : {TargetId::Lpc2148, TargetId::Lpc2103, TargetId::Panel}) {
        const auto found = candidates.find(target);
        if (found == candidates.end()) continue;
        const Blocks& flash = meter.flash(target).blocks;
        ProcessorFlashCheck check{targetName(target), false, {}};
        for (const Candidate& candidate : found->second) {
            // Exact map equality: the flash must hold the same addresses with the same bytes, with
            // no extra blocks and none missing.
            if (candidate.blocks == flash) {
                check.matches = true;
                check.detail = "holds the frames of entry " + candidate.name;
                break;
            }
        }
        if (!check.matches) {
            check.detail = flash.empty() ? "was not programmed"
                                         : "holds " + std::to_string(flash.size()) +
                                               " blocks that match no entry of the package";
        }
        result.processors.push_back(std::move(check));
    }
    return result;
}

}  // namespace kelvara::sim
