// SPDX-License-Identifier: Apache-2.0
// USB resource names as a user or a VISA search hands them over, put through the one parser
// that the USBTMC backend, the simulated VISA library and the meter's identity read them with.
// The whole input is the name.
//
// Besides not crashing, a name that parses designates the device it names, the name we write
// for that device reads back as the same device, and so does the usual spelling of the name
// (board included) that the simulated VISA library hands its clients.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "link/usb_resource_name.h"

namespace kelvara::fuzzing {

inline std::string exerciseUsbResourceName(std::span<const std::uint8_t> bytes) {
    const std::string text(bytes.begin(), bytes.end());
    const auto parsed = parseUsbResourceName(text);
    if (!parsed) return {};
    const std::uint8_t interfaceNumber = parsed->interfaceNumber.value_or(0);
    if (parsed->board == 0 && !designates(*parsed, parsed->vendorId, parsed->productId,
                                          parsed->serial, interfaceNumber)) {
        return "a parsed name does not designate the device it names";
    }
    // A serial ending in a colon runs into the "::" that follows it in any written name: such a
    // name cannot be written unambiguously, whoever writes it.
    if (!parsed->serial.empty() && parsed->serial.back() == ':') return {};
    const std::string written =
        formatUsbResourceName(parsed->vendorId, parsed->productId, parsed->serial, interfaceNumber);
    const auto again = parseUsbResourceName(written);
    if (!again || again->vendorId != parsed->vendorId || again->productId != parsed->productId ||
        again->serial != parsed->serial || again->interfaceNumber.value_or(0) != interfaceNumber) {
        return "the name written for a parsed device reads back as another: " + written;
    }
    const std::string canonical = canonicalUsbResourceName(*parsed);
    const auto reread = parseUsbResourceName(canonical);
    if (!reread || !sameInstrument(*reread, *parsed)) {
        return "the usual spelling of a parsed name reads back as another instrument: " + canonical;
    }
    return {};
}

}  // namespace kelvara::fuzzing
