// SPDX-License-Identifier: Apache-2.0
#include "link/usb_resource_name.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <vector>

namespace kelvara {

namespace {

// Resource names are recognised by this prefix alone, compared ignoring case, before any parsing.
constexpr std::string_view kInterfaceKeyword = "USB";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Every piece between separators is kept, empty ones included: "A::B::" gives "A", "B" and "", and
// a text with no separator gives itself as the one part.
std::vector<std::string_view> splitOnDoubleColon(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find("::");
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 2);
    }
}

// A whole number in decimal, or in hex after 0x; nothing for anything else or above limit.
std::optional<unsigned> parseNumber(std::string_view text, unsigned limit) {
    // "0x" alone is too short to switch to hex, so it falls to base 10 and fails on the 'x';
    // "0x10000" parses but exceeds a 0xFFFF limit and gives nothing.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size() || value > limit)
        return std::nullopt;
    return value;
}

// The part still starts with the interface keyword, since looksLikeUsbResource checked the name's
// start. "USB" alone means board 0, "USB12" board 12, and "USB0x1" fails because only decimal
// digits are allowed.
std::optional<unsigned> parseBoard(std::string_view text) {
    text.remove_prefix(kInterfaceKeyword.size());
    if (text.empty()) return 0U;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return parseNumber(text, 0xFFFF);
}

std::string writeName(std::uint16_t board, std::uint16_t vendorId, std::uint16_t productId,
                      std::string_view serial, std::uint8_t interfaceNumber) {
    // The longest text, "USB65535::0xFFFF::0xFFFF::", has 26 characters, well inside 40.
    std::array<char, 40> ids{};
    (void)std::snprintf(ids.data(), ids.size(), "USB%u::0x%04X::0x%04X::", unsigned{board},
                        unsigned{vendorId}, unsigned{productId});
    std::string name = ids.data();
    name += serial;
    // Interface 0 is written as no interface part, so a parsed name ending in "::0" is written
    // back without it.
    if (interfaceNumber != 0) name += "::" + std::to_string(interfaceNumber);
    name += "::";
    name += kUsbInstrumentClass;
    return name;
}

}  // namespace

bool looksLikeUsbResource(std::string_view name) {
    return name.size() >= kInterfaceKeyword.size() &&
           equalsIgnoringCase(name.substr(0, kInterfaceKeyword.size()), kInterfaceKeyword);
}

std::optional<UsbResourceName> parseUsbResourceName(std::string_view name) {
    if (!looksLikeUsbResource(name)) return std::nullopt;
    std::vector<std::string_view> parts = splitOnDoubleColon(name);
    // The class keyword is dropped only as the last part; what remains must be board, vendor,
    // product and serial, with an interface number as an optional fifth part.
    if (equalsIgnoringCase(parts.back(), kUsbInstrumentClass)) parts.pop_back();
    if (parts.size() != 4 && parts.size() != 5) return std::nullopt;
    const auto board = parseBoard(parts[0]);
    const auto vendor = parseNumber(parts[1], 0xFFFF);
    const auto product = parseNumber(parts[2], 0xFFFF);
    if (!board || !vendor || !product) return std::nullopt;
    UsbResourceName parsed;
    parsed.board = static_cast<std::uint16_t>(*board);
    parsed.vendorId = static_cast<std::uint16_t>(*vendor);
    parsed.productId = static_cast<std::uint16_t>(*product);
    // The serial is taken as written and not checked, so it may be empty.
    parsed.serial = std::string(parts[3]);
    // The ID texts keep their original spelling, while canonicalUsbResourceName writes the numbers
    // in uppercase hex with four digits: "0x3a5c" comes back as "0x3A5C".
    parsed.vendorIdText = std::string(parts[1]);
    parsed.productIdText = std::string(parts[2]);
    if (parts.size() == 5) {
        const auto interfaceNumber = parseNumber(parts[4], 0xFF);
        if (!interfaceNumber) return std::nullopt;
        parsed.interfaceNumber = static_cast<std::uint8_t>(*interfaceNumber);
    }
    return parsed;
}

std::string formatUsbResourceName(std::uint16_t vendorId, std::uint16_t productId,
                                  std::string_view serial, std::uint8_t interfaceNumber) {
    return writeName(0, vendorId, productId, serial, interfaceNumber);
}

std::string canonicalUsbResourceName(const UsbResourceName& name) {
    return writeName(name.board, name.vendorId, name.productId, name.serial,
                     name.interfaceNumber.value_or(0));
}

// The board must be 0; a name with no interface number designates any interface, and serials
// compare ignoring case.
bool designates(const UsbResourceName& name, std::uint16_t vendorId, std::uint16_t productId,
                std::string_view serial, std::uint8_t interfaceNumber) {
    return name.board == 0 && name.vendorId == vendorId && name.productId == productId &&
           equalsIgnoringCase(name.serial, serial) &&
           (!name.interfaceNumber || *name.interfaceNumber == interfaceNumber);
}

// Unlike designates, a missing interface number counts as 0 here, so "...::KV23A17" and
// "...::KV23A17::0" are the same instrument while "...::KV23A17::1" is not.
bool sameInstrument(const UsbResourceName& a, const UsbResourceName& b) {
    return a.board == b.board && a.vendorId == b.vendorId && a.productId == b.productId &&
           a.interfaceNumber.value_or(0) == b.interfaceNumber.value_or(0) &&
           equalsIgnoringCase(a.serial, b.serial);
}

}  // namespace kelvara
