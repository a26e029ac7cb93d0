// SPDX-License-Identifier: Apache-2.0
#include "sim/visa_export/usb_resource_name.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace kelvara::sim::visa_export {

namespace {

// Fields are split on every occurrence of this two-character separator; a single colon stays
// inside a field.
constexpr std::string_view kSeparator = "::";
constexpr std::string_view kInterfaceKeyword = "USB";

// Compares byte by byte after std::toupper. Each char is cast to unsigned char first, because
// passing a negative char to toupper is undefined.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Always returns at least one part, and empty fields are kept. "USB0::1::2::S::" gives five parts,
// the last of them empty.
std::vector<std::string_view> split(std::string_view name) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = name.find(kSeparator);
        parts.push_back(name.substr(0, at));
        if (at == std::string_view::npos) return parts;
        name.remove_prefix(at + kSeparator.size());
    }
}

// Decimal digits count in either base, but hex letters only in base 16; anything else gives -1 so
// the caller can reject the field.
int digitValue(char c, int base) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isdigit(u) != 0) return c - '0';
    if (base == 16 && std::isxdigit(u) != 0) return std::toupper(u) - 'A' + 10;
    return -1;
}

// At most five characters, so even five hex digits (0xFFFFF) fit in 32 bits before the range
// check. Leading zeros count toward the limit, so "000001" is rejected, and "65536" fails the
// final check.
std::optional<std::uint16_t> parseNumber(std::string_view text, int base) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0) return std::nullopt;
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    }
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// A USB ID: 0x followed by hex digits, or plain decimal.
std::optional<std::uint16_t> parseId(std::string_view text) {
    // The size test sends a bare "0x" to the decimal parse, which then rejects the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return parseNumber(text.substr(2), 16);
    }
    return parseNumber(text, 10);
}

// Always four uppercase hex digits: 0x3a5c gives "0x3A5C", seven characters plus the terminator,
// which fill the eight-byte buffer.
std::string hexId(std::uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(id));
    return text;
}

}  // namespace

// Rebuilds the name from the parsed fields, so any accepted spelling normalises. For example
// "usb::14940::0x7730::kv23a17::instr" gives "USB0::0x3A5C::0x7730::kv23a17::INSTR": the numbers
// are rewritten and the serial keeps its case.
std::string UsbResourceName::canonical() const {
    std::string name = std::string(kInterfaceKeyword) + std::to_string(board);
    name += "::" + hexId(vendorId) + "::" + hexId(productId) + "::" + serial;
    if (interfaceNumber != 0) name += "::" + std::to_string(interfaceNumber);
    return name + "::" + std::string(kInstrumentClass);
}

// The numeric fields are already normalised by parsing, so only the serial needs a case-blind
// comparison.
bool UsbResourceName::sameInstrument(const UsbResourceName& other) const {
    return board == other.board && vendorId == other.vendorId && productId == other.productId &&
           interfaceNumber == other.interfaceNumber && equalIgnoringCase(serial, other.serial);
}

// Only the first three letters are checked, so "USBX" also passes; the full parse makes the final
// decision.
bool looksLikeUsbResource(std::string_view name) {
    return name.size() >= kInterfaceKeyword.size() &&
           equalIgnoringCase(name.substr(0, kInterfaceKeyword.size()), kInterfaceKeyword);
}

std::optional<UsbResourceName> parseUsbResourceName(std::string_view name) {
    if (!looksLikeUsbResource(name)) return std::nullopt;
    auto parts = split(name);
    // Four fields are the minimum. Six are allowed only so that a trailing INSTR can be dropped
    // next.
    if (parts.size() < 4 || parts.size() > 6) return std::nullopt;
    if (equalIgnoringCase(parts.back(), kInstrumentClass)) parts.pop_back();

    UsbResourceName parsed;
    // looksLikeUsbResource has already confirmed the "USB" prefix; what follows is the board
    // number, and when it is empty the board stays 0.
    const std::string_view boardText = parts[0].substr(kInterfaceKeyword.size());
    if (!boardText.empty()) {
        const auto board = parseNumber(boardText, 10);
        if (!board) return std::nullopt;
        parsed.board = *board;
    }
    const auto vendor = parseId(parts[1]);
    const auto product = parseId(parts[2]);
    // An empty serial field, as in "USB::1::2::::INSTR", is rejected.
    if (!vendor || !product || parts[3].empty()) return std::nullopt;
    parsed.vendorId = *vendor;
    parsed.productId = *product;
    parsed.serial = std::string(parts[3]);
    // After INSTR is dropped, five fields mean an interface number is present. Six remaining
    // fields mean the last one was not INSTR: "USB::1::2::S::3::RAW" fails here.
    if (parts.size() == 5) {
        const auto interfaceNumber = parseNumber(parts[4], 10);
        if (!interfaceNumber) return std::nullopt;
        parsed.interfaceNumber = *interfaceNumber;
    } else if (parts.size() != 4) {
        return std::nullopt;  // a resource class other than INSTR, or stray fields
    }
    return parsed;
}

}  // namespace kelvara::sim::visa_export
