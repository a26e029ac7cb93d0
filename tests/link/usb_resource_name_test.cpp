// SPDX-License-Identifier: Apache-2.0
// USB resource names: how the backend writes them, which spellings are accepted back, and when
// two spellings name the same instrument.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "link/usb_resource_name.h"

namespace kelvara {
namespace {

// One parse case: the text, whether it should parse, and the parts expected. For invalid cases the
// part fields are zeros and are never read.
struct NameCase {
    const char* name;
    const char* text;
    bool valid;
    std::uint16_t vendorId;
    std::uint16_t productId;
    const char* serial;
    // Empty when the name carries no interface number.
    std::optional<std::uint8_t> interfaceNumber;
};

// Shown by its name, so that test listings stay the same from one build to the next.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbResourceNameParsing : public ::testing::TestWithParam<NameCase> {};

// An invalid case stops after the has_value check. Every valid case here has board 0, whether
// written as USB0 or left out as in "USB::".
TEST_P(UsbResourceNameParsing, ReadsIdsSerialAndInterface) {
    const NameCase& c = GetParam();
    // An empty optional means the name was refused. Decimal ids are read as values: 14940 is
    // 0x3A5C and 30512 is 0x7730. 0x13A5C does not fit in 16 bits, so IdTooLarge is refused.
    const auto parsed = parseUsbResourceName(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (!c.valid) return;
    EXPECT_EQ(parsed->board, 0U);
    EXPECT_EQ(parsed->vendorId, c.vendorId);
    EXPECT_EQ(parsed->productId, c.productId);
    EXPECT_EQ(parsed->serial, c.serial);
    EXPECT_EQ(parsed->interfaceNumber, c.interfaceNumber);
}

// Each case's name becomes its test's suffix, so every name must be distinct and a valid test
// name.
INSTANTIATE_TEST_SUITE_P(
    Names, UsbResourceNameParsing,
    ::testing::Values(
        NameCase{"Meter", "USB0::0x3A5C::0x7730::KV23A17::INSTR", true, 0x3A5C, 0x7730, "KV23A17",
                 std::nullopt},
        NameCase{"LowerCase", "usb0::0x3a5c::0x7730::kv23a17::instr", true, 0x3A5C, 0x7730,
                 "kv23a17", std::nullopt},
        NameCase{"DecimalIdsNoBoardNoClass", "USB::14940::30512::KV23A17", true, 0x3A5C, 0x7730,
                 "KV23A17", std::nullopt},
        NameCase{"InterfaceNumber", "USB0::0x0957::0x1798::MY54321::2::INSTR", true, 0x0957, 0x1798,
                 "MY54321", std::uint8_t{2}},
        NameCase{"NotUsb", "GPIB0::1::INSTR", false, 0, 0, "", std::nullopt},
        NameCase{"NoSerial", "USB0::0x3A5C::0x7730::INSTR", false, 0, 0, "", std::nullopt},
        NameCase{"BadHex", "USB0::0xZZ::0x7730::A::INSTR", false, 0, 0, "", std::nullopt},
        NameCase{"IdTooLarge", "USB0::0x13A5C::0x7730::A::INSTR", false, 0, 0, "", std::nullopt},
        NameCase{"BadBoard", "USBX::0x3A5C::0x7730::A::INSTR", false, 0, 0, "", std::nullopt},
        NameCase{"TooManyParts", "USB0::0x3A5C::0x7730::A::0::1::INSTR", false, 0, 0, "",
                 std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

// Ids are written as four uppercase hex digits, so 0x957 appears as 0x0957. Interface 0 is left
// out of the name, while interface 2 is written before INSTR.
TEST(UsbResourceNameFormat, WritesFourUppercaseHexDigitsAndLeavesInterfaceZeroOut) {
    EXPECT_EQ(formatUsbResourceName(0x3A5C, 0x7730, "KV23A17", 0),
              "USB0::0x3A5C::0x7730::KV23A17::INSTR");
    EXPECT_EQ(formatUsbResourceName(0x957, 0x1798, "MY54321", 2),
              "USB0::0x0957::0x1798::MY54321::2::INSTR");
}

// A name without an interface designates the instrument on any interface; a name with one
// designates only that interface. The serial is compared without regard to case, while the ids
// must match exactly.
TEST(UsbResourceNameMatch, SerialIgnoresCaseAndInterfaceIsOptional) {
    const auto any = parseUsbResourceName("USB0::0x3A5C::0x7730::kv23a17::INSTR");
    ASSERT_TRUE(any);
    EXPECT_TRUE(designates(*any, 0x3A5C, 0x7730, "KV23A17", 0));
    EXPECT_TRUE(designates(*any, 0x3A5C, 0x7730, "KV23A17", 1));
    EXPECT_FALSE(designates(*any, 0x3A5C, 0x7731, "KV23A17", 0));
    EXPECT_FALSE(designates(*any, 0x3A5C, 0x7730, "KV23A18", 0));
    const auto second = parseUsbResourceName("USB0::0x3A5C::0x7730::KV23A17::1::INSTR");
    ASSERT_TRUE(second);
    EXPECT_FALSE(designates(*second, 0x3A5C, 0x7730, "KV23A17", 0));
    EXPECT_TRUE(designates(*second, 0x3A5C, 0x7730, "KV23A17", 1));
}

// Beside the numeric values, the parser keeps each id's original text, with its 0x or 0X prefix
// and any decimal spelling untouched.
TEST(UsbResourceNameParsing, KeepsTheIdsAsWrittenBesideTheirValues) {
    const auto hex = parseUsbResourceName("USB0::0x3a5c::0X7730::KV23A17::INSTR");
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->vendorIdText, "0x3a5c");
    EXPECT_EQ(hex->productIdText, "0X7730");
    const auto decimal = parseUsbResourceName("USB0::14940::30512::KV23A17::INSTR");
    ASSERT_TRUE(decimal);
    EXPECT_EQ(decimal->vendorIdText, "14940");
    EXPECT_EQ(decimal->productIdText, "30512");
}

TEST(UsbResourceNameParsing, AnEmptySerialIsTheNameOfADeviceWithoutOne) {
    // Nothing between the separators after the product id is an empty serial, not a missing one.
    // Such a name still designates a device whose serial is empty.
    const auto parsed = parseUsbResourceName("USB0::0x1234::0x5678::::INSTR");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->serial, "");
    EXPECT_TRUE(designates(*parsed, 0x1234, 0x5678, "", 0));
}

// Only the USB prefix is checked, in any case. Malformed USB names are therefore still claimed
// here, to be refused later; "US" is too short to carry the prefix.
TEST(UsbResourceNameParsing, OnlyNamesOfTheUsbInterfaceAreOurs) {
    EXPECT_TRUE(looksLikeUsbResource("usb0::1::2::3"));
    EXPECT_TRUE(looksLikeUsbResource("USBX::0x3A5C"));  // ours to refuse as malformed
    EXPECT_FALSE(looksLikeUsbResource("GPIB0::1::INSTR"));
    EXPECT_FALSE(looksLikeUsbResource("US"));
}

TEST(UsbResourceNameFormat, TheUsualSpellingKeepsTheBoardAndInterface) {
    // Canonical form: 4660 becomes 0x1234 and 0x1 becomes 0x0001, board 1 and interface 3 stay,
    // the serial keeps its case, and ::INSTR is added.
    const auto parsed = parseUsbResourceName("usb1::4660::0x1::sn9::3");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(canonicalUsbResourceName(*parsed), "USB1::0x1234::0x0001::sn9::3::INSTR");
}

// Two names, and whether they must count as the same instrument.
struct SameCase {
    const char* a;
    const char* b;
    bool same;
};

// Differences of spelling do not matter: decimal ids, a missing board, lower case, or a missing
// interface, which counts as interface 0. A different board, interface, product id or serial does.
TEST(UsbResourceNameMatch, SameInstrumentIgnoresSpellingButNotBoardOrInterface) {
    const SameCase cases[] = {
        {"USB0::0x3A5C::0x7730::KV23A17::INSTR", "usb::14940::30512::kv23a17", true},
        {"USB0::0x3A5C::0x7730::KV23A17::INSTR", "USB0::0x3A5C::0x7730::KV23A17::0::INSTR", true},
        {"USB0::0x3A5C::0x7730::KV23A17::INSTR", "USB0::0x3A5C::0x7730::KV23A17::1::INSTR", false},
        {"USB0::0x3A5C::0x7730::KV23A17::INSTR", "USB1::0x3A5C::0x7730::KV23A17::INSTR", false},
        {"USB0::0x3A5C::0x7730::KV23A17::INSTR", "USB0::0x3A5C::0x7731::KV23A17::INSTR", false},
        {"USB0::0x3A5C::0x7730::KV23A17::INSTR", "USB0::0x3A5C::0x7730::KV23A18::INSTR", false},
    };
    for (const SameCase& c : cases) {
        const auto a = parseUsbResourceName(c.a);
        const auto b = parseUsbResourceName(c.b);
        // An ASSERT inside the loop ends the whole test at the first pair that fails to parse.
        ASSERT_TRUE(a && b) << c.a << " / " << c.b;
        EXPECT_EQ(sameInstrument(*a, *b), c.same) << c.a << " / " << c.b;
    }
}

}  // namespace
}  // namespace kelvara
