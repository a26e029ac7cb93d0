// SPDX-License-Identifier: Apache-2.0
// The meter's programmable processors, one row each: how a package entry names one, what its
// frames look like, how the bootloader erases it and accepts its frames, when it is programmed,
// how its version is judged and the texts that report it. Every module that treats processors
// one by one iterates this table, so adding a processor is adding a TargetId and a row here.
//
// The simulated meter keeps its own statement of the same protocol on purpose: a slip in this
// table then makes the product disagree with the meter in a test, instead of both agreeing on it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "package/target.h"

namespace kelvara {

// Where the meter's identity reports a processor's firmware version: the groups that the
// identity query cuts out of the version text after the reply's last comma.
enum class MeterVersionField : std::uint8_t { Head, Group1, Group2, Group3, Group4 };

enum class VersionCheck : std::uint8_t {
    // A meter newer than the package refuses the whole package; a test version ("T" in the
    // package's text) skips the comparison.
    Gate,
    // Never refuses: the processor is left alone unless the package's version is newer.
    SkipWhenCurrent,
};

struct VersionRule {
    VersionCheck check = VersionCheck::Gate;
    MeterVersionField meterField = MeterVersionField::Head;  // Head: the system's own version
};

// What the update's progress says about the processor, in the order it is programmed.
struct ProcessorTexts {
    const char* noImage =
        "";  // the package offers no image for it (note the space before the stop)
    const char* programmed = "";  // programmed, or left alone as current
    const char* failed = "";
};

// A frame is a header of headerLength bytes (the marker first) and a data block of blockLength
// bytes. The address the programmer counts starts at startAddress and grows by blockLength per
// frame; it is bookkeeping for the log, never sent.
struct FrameShape {
    std::uint32_t startAddress = 0;
    std::uint32_t blockLength = 0;
    std::uint32_t headerLength = 0;
    [[nodiscard]] constexpr std::uint32_t frameLength() const { return headerLength + blockLength; }
};

struct ProcessorProfile {
    TargetId target;          // its value is also the processor's erase code and programming mode
    char nameChar;            // the character before the first "_" of an entry's name
    const char* name;         // in package reports and descriptions
    const char* displayName;  // in progress, the diagnostic log and the messages to the user
    FrameShape frame;
    std::string_view eraseCommand;  // exactly as it goes on the wire: its size is the count sent
    std::uint32_t erasedBit;        // StatusWord bit that confirms the erase
    std::uint32_t acceptanceBit;    // StatusWord bit that accepts a frame
    // The processor boots from its first frame: it is held back and sent last, so an update cut
    // short leaves it unbootable and the meter in its bootloader, where the next run finishes.
    bool holdsBackFirstFrame;
    int programmingOrder;   // 0 is programmed first; also the order of reports and versions
    bool promptsOnFailure;  // "pass any key to exit" before the key wait that ends a failure
    VersionRule version;
    ProcessorTexts texts;
};

// Indexed by TargetId.
inline constexpr std::array<ProcessorProfile, kTargetCount> kProcessors{{
    {
        .target = TargetId::Lpc2103,
        .nameChar = '0',
        .name = "LPC2103",
        .displayName = "LPC2103",
        .frame = {.startAddress = 0x2000, .blockLength = 256, .headerLength = 8},
        .eraseCommand = "erase_am",  // no line feed: the bootloader expects exactly 8 bytes
        .erasedBit = 0x1,
        .acceptanceBit = 0x2,
        .holdsBackFirstFrame = false,
        .programmingOrder = 1,
        .promptsOnFailure = true,
        .version = {VersionCheck::Gate, MeterVersionField::Group3},
        .texts = {"The second file load complete .\n", "The second file load complete.\n",
                  "The second file load fail.\nThe update is fail.\nPlease update again.\n"},
    },
    {
        .target = TargetId::Panel,
        .nameChar = '1',
        .name = "panel",
        .displayName = "PANEL",
        .frame = {.startAddress = 0xEE00, .blockLength = 32, .headerLength = 6},
        .eraseCommand = "erase_p\n",
        .erasedBit = 0x10,
        .acceptanceBit = 0x20,
        .holdsBackFirstFrame = false,
        .programmingOrder = 2,
        .promptsOnFailure = true,
        .version = {VersionCheck::SkipWhenCurrent, MeterVersionField::Group4},
        .texts = {"The third file load complete .\n", "The third file load complete.\n",
                  "The third file load fail.\n"},
    },
    {
        .target = TargetId::Lpc2148,
        .nameChar = '2',
        .name = "LPC2148",
        .displayName = "LPC2148",
        .frame = {.startAddress = 0x10000, .blockLength = 256, .headerLength = 8},
        .eraseCommand = "erase_m0917\n",
        .erasedBit = 0x100,
        .acceptanceBit = 0x200,
        .holdsBackFirstFrame = true,
        .programmingOrder = 0,
        .promptsOnFailure = false,
        .version = {VersionCheck::Gate, MeterVersionField::Head},
        .texts = {"The first file load complete .\n", "The first file load complete.\n",
                  "The first file load fail.\nThe update is fail.\nPlease update again.\n"},
    },
}};

// The profile of a processor.
[[nodiscard]] constexpr const ProcessorProfile& processorProfile(TargetId target) {
    return kProcessors[static_cast<std::size_t>(target)];
}

// The position of a processor in arrays indexed by TargetId.
[[nodiscard]] constexpr std::size_t slotOf(TargetId target) {
    return static_cast<std::size_t>(target);
}

// The processor whose erase code and programming mode is `code`; nullptr for none.
[[nodiscard]] constexpr const ProcessorProfile* processorWithCode(int code) {
    const auto* found = std::ranges::find_if(
        kProcessors, [code](const auto& p) { return static_cast<int>(p.target) == code; });
    return found == kProcessors.end() ? nullptr : found;
}

namespace detail {

constexpr std::array<const ProcessorProfile*, kTargetCount> inProgrammingOrder() {
    std::array<const ProcessorProfile*, kTargetCount> order{};
    for (std::size_t i = 0; i < kProcessors.size(); ++i) order[i] = &kProcessors[i];
    std::ranges::sort(order, {}, &ProcessorProfile::programmingOrder);
    return order;
}

}  // namespace detail

// The processors in the order they are programmed, checked, reported and listed.
inline constexpr std::array<const ProcessorProfile*, kTargetCount> kProgrammingOrder =
    detail::inProgrammingOrder();

// The processor that carries the system's version: the one the meter reports as its version head.
[[nodiscard]] constexpr const ProcessorProfile& systemProcessor() {
    return **std::ranges::find_if(kProgrammingOrder, [](const auto* p) {
        return p->version.meterField == MeterVersionField::Head;
    });
}

// What the code above relies on; a row that breaks it does not compile.
namespace detail {

constexpr bool indexedByTarget() {
    for (std::size_t i = 0; i < kProcessors.size(); ++i) {
        if (slotOf(kProcessors[i].target) != i) return false;
    }
    return true;
}

constexpr bool orderIsPermutation() {
    for (std::size_t i = 0; i < kProgrammingOrder.size(); ++i) {
        if (kProgrammingOrder[i]->programmingOrder != static_cast<int>(i)) return false;
    }
    return true;
}

constexpr bool namesDistinct() {
    for (std::size_t i = 0; i < kProcessors.size(); ++i) {
        for (std::size_t j = i + 1; j < kProcessors.size(); ++j) {
            const auto& a = kProcessors[i];
            const auto& b = kProcessors[j];
            if (a.nameChar == b.nameChar || std::string_view(a.name) == b.name ||
                std::string_view(a.displayName) == b.displayName) {
                return false;
            }
        }
    }
    return true;
}

constexpr bool oneSystemProcessor() {
    return std::ranges::count_if(kProcessors, [](const auto& p) {
               return p.version.meterField == MeterVersionField::Head;
           }) == 1;
}

constexpr bool framesAndBitsSound() {
    return std::ranges::all_of(kProcessors, [](const auto& p) {
        // A frame needs its marker and some data; a zero bit would accept anything.
        return p.frame.headerLength >= 1 && p.frame.blockLength > 0 && p.erasedBit != 0 &&
               p.acceptanceBit != 0 && !p.eraseCommand.empty() && p.nameChar != '_' &&
               p.nameChar != '\0';
    });
}

}  // namespace detail

static_assert(detail::indexedByTarget(), "kProcessors must be in TargetId order");
static_assert(detail::orderIsPermutation(), "programming orders must be 0, 1, 2, ... once each");
static_assert(detail::namesDistinct(), "two processors share a name character or a name");
static_assert(detail::oneSystemProcessor(), "exactly one processor reports as the version head");
static_assert(detail::framesAndBitsSound(), "a processor's frame, bits or erase command is empty");

}  // namespace kelvara
