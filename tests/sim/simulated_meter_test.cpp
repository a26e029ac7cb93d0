// SPDX-License-Identifier: Apache-2.0
// The simulated meter is the ground every other test stands on, so its own behaviour is pinned
// down here: the bus, the switch to the bootloader, the bootloader's replies, faults, handles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sim/frame_format.h"
#include "sim/scenario.h"
#include "sim/sim_visa_library.h"

namespace kelvara::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Resource name every MeterLink opens; after the switch to update mode the bootloader enumerates
// under this same name, as the re-enumeration test expects.
constexpr const char* kMeter = "USB0::0x3A5C::0x7730::KV23A17::INSTR";

// Test helper that joins a SimulatedMeter to a SimVisaLibrary and keeps one open session on the
// meter, so each test can talk to it in a few calls.
class MeterLink {
  public:
    // Members are built in declaration order, so meter exists before visa is constructed from it;
    // open() then runs at once, and every link starts with a usable rm and vi.
    explicit MeterLink(MeterConfig config = {}) : meter(std::move(config)), visa(meter) { open(); }

    // Opens a fresh default resource manager and session and overwrites rm and vi. Tests call it
    // again whenever the meter drops the session, as after the switch to update mode. Failures are
    // EXPECTs, so a test goes on after a failed open.
    void open() {
        EXPECT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
        EXPECT_EQ(visa.viOpen(rm, kMeter, VI_NULL, 0, &vi), VI_SUCCESS);
    }
    // Sends the text's bytes exactly as given, with no terminator added, so each test chooses its
    // own line ending.
    ViStatus send(const std::string& text) { return sendBytes({text.begin(), text.end()}); }
    // Returns viWrite's status so tests can see a dropped connection. The written count is not
    // checked.
    ViStatus sendBytes(const std::vector<std::uint8_t>& bytes) {
        ViUInt32 count = 0;
        return visa.viWrite(vi, bytes.data(), static_cast<ViUInt32>(bytes.size()), &count);
    }
    // Reads at most max bytes into a fixed 100-byte buffer, so max must stay at 100 or below. Only
    // the count bytes read are kept, which tells an empty reply (success, no bytes) apart from a
    // timeout.
    std::pair<ViStatus, std::string> receive(ViUInt32 max = 100) {
        std::array<ViByte, 100> buffer{};
        ViUInt32 count = 0;
        const ViStatus status = visa.viRead(vi, buffer.data(), max, &count);
        return {status, std::string(buffer.begin(), buffer.begin() + count)};
    }
    // Reads one reply and builds a 32-bit status word little-endian: byte i is shifted by 8*i, so
    // the bytes 10 00 00 00 give 0x10. Bytes past the fourth are ignored; a wrong length still
    // fails the size expectation.
    std::uint32_t statusWord() {
        const auto [status, bytes] = receive();
        EXPECT_EQ(status, VI_SUCCESS);
        EXPECT_EQ(bytes.size(), 4U);
        std::uint32_t word = 0;
        for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) {
            word |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        }
        return word;
    }
    // Builds a complete encoded frame whose data is dataLength copies of fill. Sizes come from
    // frameLayout, so tests need not know each target's frame length.
    std::vector<std::uint8_t> frame(TargetId target, std::uint32_t address, std::uint8_t fill) {
        const FrameLayout layout = frameLayout(target);
        std::vector<std::uint8_t> data(layout.dataLength, fill);
        std::vector<std::uint8_t> out(layout.frameLength());
        encodeFrame(target, address, data, out);
        return out;
    }

    SimulatedMeter meter;
    SimVisaLibrary visa;
    // Handles stay zero until open() fills them, and each open() replaces them.
    ViSession rm = 0;
    ViSession vi = 0;
};

TEST(SimulatedMeter, NormalFirmwareAnswersIdentityAndBoardCode) {
    MeterLink link;
    link.send("*idn?\n");
    EXPECT_EQ(link.receive(),
              std::make_pair(VI_SUCCESS, std::string("KELVARA,KDM-6500,KV23A17,01.10.02.05\n")));
    link.send("syst:board?");
    EXPECT_EQ(link.receive(), std::make_pair(VI_SUCCESS, std::string("2\n")));
    link.send("L0");
    EXPECT_EQ(link.receive().first, VI_ERROR_TMO);  // no reply, and no real waiting
}

// Other programs talk to the meter as to any IEEE 488.2 instrument: any case, a line feed, a
// carriage return and line feed, or no terminator at all, white space around the command.
TEST(SimulatedMeter, CommandsAreReadAsAnInstrumentReadsThem) {
    // Each pair is a command exactly as sent and the full reply it must get.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"*idn?\n", "KELVARA,KDM-6500,KV23A17,01.10.02.05\n"},
        {"*IDN?\r\n", "KELVARA,KDM-6500,KV23A17,01.10.02.05\n"},
        {"*IDN?", "KELVARA,KDM-6500,KV23A17,01.10.02.05\n"},
        {"  *Idn? \t\r\n", "KELVARA,KDM-6500,KV23A17,01.10.02.05\n"},
        {"syst:board?", "2\n"},
        {"SYST:BOARD?\r\n", "2\n"},
        {"Syst:Board?\n", "2\n"},
    };
    for (const auto& [command, reply] : cases) {
        // A fresh link for each case, so a reply left over from an earlier case can never be read.
        MeterLink link;
        link.send(command);
        EXPECT_EQ(link.receive(), std::make_pair(VI_SUCCESS, reply)) << command;
    }
}

TEST(SimulatedMeter, UnknownCommandsGetNoReply) {
    // Covers trailing text, two commands in one message, a space inside the command, a missing
    // '?', a missing argument, bootloader commands sent to normal firmware, a lone line feed and
    // an empty message. None may be answered or change the mode.
    for (const std::string command : {"*idn", "*idn?x\n", "*idn?;*idn?\n", "* idn?\n", "syst:board",
                                      "*idn?\n*idn?\n", "erase_am", "L0", "\n", ""}) {
        MeterLink link;
        link.send(command);
        EXPECT_EQ(link.receive().first, VI_ERROR_TMO) << command;
        EXPECT_EQ(link.meter.mode(), MeterMode::Normal) << command;
    }
}

TEST(SimulatedMeter, SwitchAndEraseCommandsAreReadTheSameWay) {
    MeterLink link;
    // The switch accepts capitals and CRLF like any other command.
    link.send("SYST:UPDATE\r\n");
    EXPECT_EQ(link.meter.mode(), MeterMode::Bootloader);
    // The switch drops the session, so a new one is opened before the erases.
    link.open();
    // Expected status word for each erase, sent with mixed case, leading white space and each kind
    // of terminator.
    const std::vector<std::pair<std::string, std::uint32_t>> erases = {{"ERASE_AM\r\n", 0x1},
                                                                       {"erase_p", 0x10},
                                                                       {" Erase_M0606\n", 0x1000},
                                                                       {"erase_m0917\r\n", 0x100}};
    for (const auto& [command, bit] : erases) {
        link.send(command);
        EXPECT_EQ(link.statusWord(), bit) << command;
    }
}

// A frame is binary: bytes that would be white space or capitals in a command reach the flash
// exactly, the line feed and carriage return at its end included.
TEST(SimulatedMeter, FramesAreNeverReadAsText) {
    MeterConfig config;
    // Starts straight in the bootloader, so no switch or reopen is needed.
    config.startsInBootloader = true;
    MeterLink link(config);
    // The erase's status word is read and dropped, so the next statusWord() reads the frame's
    // reply and not this one.
    link.send("erase_m0917\n");
    (void)link.statusWord();
    const std::string text = "ERASE_AM *IDN?\r\n";
    // Data repeats the 16-byte text cyclically, byte i being text[i % 16], so commands and white
    // space appear all through the 256 bytes.
    std::vector<std::uint8_t> data(256, ' ');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(text[i % text.size()]);
    // The data's last two bytes are a carriage return and line feed, so the test also catches a
    // terminator being stripped from the end of the frame.
    data[254] = '\r';
    data[255] = '\n';
    // 264 bytes of frame carry the 256 data bytes.
    std::vector<std::uint8_t> frame(264);
    encodeFrame(TargetId::Lpc2148, 0x10000, data, frame);
    link.sendBytes(frame);
    // 0x200 is the word an accepted frame gets, as in the programming test.
    EXPECT_EQ(link.statusWord(), 0x200U);
    // The block at the frame's address holds the data byte for byte, so nothing was trimmed or
    // case-folded.
    EXPECT_EQ(link.meter.flash(TargetId::Lpc2148).blocks.at(0x10000), data);

    MeterLink normal;  // the normal firmware takes no frames, and does not read them as text
    normal.sendBytes(frame);
    EXPECT_EQ(normal.receive().first, VI_ERROR_TMO);
}

TEST(SimulatedMeter, EmptyReplyIsAReplyAndNoReplyIsATimeout) {
    MeterConfig config;
    // An empty board reply is still a reply: the read succeeds with zero bytes rather than timing
    // out.
    config.boardReply = "";
    MeterLink link(config);
    link.send("syst:board?");
    EXPECT_EQ(link.receive(), std::make_pair(VI_SUCCESS, std::string()));
    // A reply is handed out once; reading it consumes it.
    EXPECT_EQ(link.receive().first, VI_ERROR_TMO);  // the reply was read already
    // The substitute reply is used even for a command that would otherwise get no reply at all.
    link.meter.replaceNextReply({'\x01', '\x02'});
    link.send("L0");  // would not be answered at all
    EXPECT_EQ(link.receive(), std::make_pair(VI_SUCCESS, std::string("\x01\x02")));
}

TEST(SimulatedMeter, LongReplyIsHandedOutOverSeveralReads) {
    MeterLink link;
    link.send("*idn?\n");
    // Ten bytes fit in the read, so the call returns VI_SUCCESS_MAX_CNT to signal that more
    // remains; the next read returns the rest with VI_SUCCESS.
    EXPECT_EQ(link.receive(10), std::make_pair(VI_SUCCESS_MAX_CNT, std::string("KELVARA,KD")));
    EXPECT_EQ(link.receive(),
              std::make_pair(VI_SUCCESS, std::string("M-6500,KV23A17,01.10.02.05\n")));
}

TEST(SimulatedMeter, SwitchToUpdateModeDropsTheSessionAndReEnumeratesAsBootloader) {
    MeterConfig config;
    // One enumeration misses the meter after the switch, so the first enumerate() is empty and the
    // second lists it.
    config.reenumerationMisses = 1;
    MeterLink link(config);
    link.send("syst:update\n");
    // The old session is gone: the first write after the switch fails with a lost connection.
    EXPECT_EQ(link.send("*idn?\n"), VI_ERROR_CONN_LOST);
    EXPECT_EQ(link.meter.mode(), MeterMode::Bootloader);
    EXPECT_TRUE(link.meter.enumerate().empty());  // still re-enumerating
    EXPECT_THAT(link.meter.enumerate(), ElementsAre(kMeter));
    // A new session reaches the bootloader, which answers with its own identity.
    link.open();
    link.send("*idn?\n");
    EXPECT_EQ(link.receive().second, "KELVARA,KDM-6500 update,ZOD\n");
}

TEST(SimulatedMeter, BootloaderErasesAndProgramsIntoItsFlash) {
    MeterConfig config;
    config.startsInBootloader = true;
    MeterLink link(config);
    // Each erase command and the bit its status word must carry, the same bits as in the
    // case-insensitive test.
    const std::vector<std::pair<std::string, std::uint32_t>> erases = {{"erase_am", 0x1},
                                                                       {"erase_p\n", 0x10},
                                                                       {"erase_m0606\n", 0x1000},
                                                                       {"erase_m0917\n", 0x100}};
    for (const auto& [command, bit] : erases) {
        link.send(command);
        EXPECT_EQ(link.statusWord(), bit) << command;
    }
    EXPECT_FALSE(link.meter.lpc2148Bootable());
    // The frame at 0x10100 is written first, so the image stays unbootable until the frame at
    // 0x10000 arrives.
    link.sendBytes(link.frame(TargetId::Lpc2148, 0x10100, 0x11));
    EXPECT_EQ(link.statusWord(), 0x200U);
    EXPECT_FALSE(link.meter.lpc2148Bootable());  // its first frame is not there yet
    link.sendBytes(link.frame(TargetId::Lpc2148, 0x10000, 0x22));
    EXPECT_EQ(link.statusWord(), 0x200U);
    EXPECT_TRUE(link.meter.lpc2148Bootable());

    auto broken = link.frame(TargetId::Lpc2148, 0x10200, 0x33);
    // Flipping one byte breaks the checksum; the status word is 0 and nothing is written.
    broken[100] ^= 0xFF;  // checksum no longer holds
    link.sendBytes(broken);
    EXPECT_EQ(link.statusWord(), 0U);

    const FlashMemory& flash = link.meter.flash(TargetId::Lpc2148);
    // writeOrder records only the two accepted frames, in the order they were sent.
    EXPECT_THAT(flash.writeOrder, ElementsAre(0x10100U, 0x10000U));
    EXPECT_EQ(flash.blocks.at(0x10000), std::vector<std::uint8_t>(256, 0x22));
}

TEST(SimulatedMeter, PowerCycleStartsTheBootloaderWhileTheImageIsNotBootable) {
    MeterConfig config;
    config.startsInBootloader = true;  // left in update mode, with its image intact
    MeterLink link(config);
    // With the image intact, a power cycle brings up the normal firmware.
    link.meter.powerCycle();
    EXPECT_EQ(link.meter.mode(), MeterMode::Normal);

    link.open();
    // The switch drops the session, so it is reopened before the erase.
    link.send("syst:update\n");
    link.open();
    link.send("erase_m0917\n");
    (void)link.statusWord();
    link.meter.powerCycle();  // an update that stopped after the erase
    // After the erase the image is not bootable, so power comes back up in the bootloader.
    EXPECT_EQ(link.meter.mode(), MeterMode::Bootloader);
}

// One fault case: the fault to inject, and the status and exact bytes the erase_p read must then
// return.
struct FaultCase {
    Fault fault;
    ViStatus status;
    std::string reply;
};

TEST(SimulatedMeter, FaultsStrikeTheChosenExchange) {
    // Fault fields in order are kind, exchange, frame, command, occurrence (and, later,
    // operation). Without a fault, erase_p answers 10 00 00 00. ShortReply drops the last byte,
    // LongReply appends a line feed, and AcceptanceClear zeroes the word. Exchange 2 strikes
    // erase_p because erase_am is exchange 1. Occurrence 2 leaves the first erase_p untouched.
    const std::vector<FaultCase> cases = {
        {{FaultKind::Timeout, 0, 0, "erase_p\n", 1}, VI_ERROR_TMO, ""},
        {{FaultKind::ShortReply, 0, 0, "erase_p\n", 1}, VI_SUCCESS, std::string("\x10\0\0", 3)},
        {{FaultKind::LongReply, 0, 0, "erase_p\n", 1}, VI_SUCCESS, std::string("\x10\0\0\0\n", 5)},
        {{FaultKind::AcceptanceClear, 0, 0, "erase_p\n", 1},
         VI_SUCCESS,
         std::string("\0\0\0\0", 4)},
        {{FaultKind::Timeout, 2, 0, "", 1}, VI_ERROR_TMO, ""},  // by exchange number
        {{FaultKind::Timeout, 0, 0, "erase_p\n", 2},
         VI_SUCCESS,
         std::string("\x10\0\0\0", 4)},  // not yet
    };
    for (const auto& c : cases) {
        MeterConfig config;
        config.startsInBootloader = true;
        config.faults.push_back(c.fault);
        MeterLink link(config);
        // erase_am goes first, so erase_p is the second exchange; its reply is read and dropped.
        link.send("erase_am");
        (void)link.receive();
        link.send("erase_p\n");
        EXPECT_EQ(link.receive(), std::make_pair(c.status, c.reply))
            << static_cast<int>(c.fault.kind);
    }
}

TEST(SimulatedMeter, LostConnectionFailsEveryLaterExchange) {
    MeterConfig config;
    config.startsInBootloader = true;
    // ConnectionLost on frame 2: the erase and the first frame succeed, and from the second frame
    // on every write and read fails.
    config.faults.push_back({FaultKind::ConnectionLost, 0, 2, "", 1});
    MeterLink link(config);
    link.send("erase_am");
    (void)link.statusWord();
    EXPECT_EQ(link.sendBytes(link.frame(TargetId::Lpc2103, 0x2000, 1)), VI_SUCCESS);
    (void)link.statusWord();
    EXPECT_EQ(link.sendBytes(link.frame(TargetId::Lpc2103, 0x2100, 1)), VI_ERROR_CONN_LOST);
    EXPECT_EQ(link.receive().first, VI_ERROR_CONN_LOST);
    // The lost connection also takes the meter off the bus, so enumeration finds nothing.
    EXPECT_TRUE(link.meter.enumerate().empty());
}

TEST(SimVisaLibrary, HandlesAreNeverReusedAndClosingTheManagerClosesItsSessions) {
    MeterLink link;
    const ViSession first = link.vi;
    // Closing the resource manager also closes the session opened through it.
    EXPECT_EQ(link.visa.viClose(link.rm), VI_SUCCESS);
    EXPECT_FALSE(link.visa.isOpen(first));
    // A closed handle, like handle 0, is reported as an invalid object.
    EXPECT_EQ(link.visa.viClose(first), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(link.visa.viClose(0), VI_ERROR_INV_OBJECT);
    link.open();
    // The reopened session gets a new handle rather than the freed one.
    EXPECT_NE(link.vi, first);
}

TEST(SimVisaLibrary, ExclusiveLockKeepsOtherSessionsOff) {
    MeterLink link;
    ViSession other = 0;
    // A second session on the same meter, through the same resource manager.
    ASSERT_EQ(link.visa.viOpen(link.rm, kMeter, VI_NULL, 0, &other), VI_SUCCESS);
    // Exclusive lock with a 5000 ms timeout, taken by link.vi.
    ASSERT_EQ(link.visa.viLock(link.vi, VI_EXCLUSIVE_LOCK, 5000, nullptr, nullptr), VI_SUCCESS);
    ViUInt32 count = 0;
    // While the lock is held, the other session can neither write nor take its own lock.
    EXPECT_EQ(link.visa.viWrite(other, reinterpret_cast<ViConstBuf>("*idn?\n"), 6, &count),
              VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(link.visa.viLock(other, VI_EXCLUSIVE_LOCK, 5000, nullptr, nullptr),
              VI_ERROR_RSRC_LOCKED);
    // After unlocking, the other session's write goes through.
    EXPECT_EQ(link.visa.viUnlock(link.vi), VI_SUCCESS);
    EXPECT_EQ(link.visa.viWrite(other, reinterpret_cast<ViConstBuf>("*idn?\n"), 6, &count),
              VI_SUCCESS);
}

TEST(SimVisaLibrary, FindListHandsOutEveryMatch) {
    MeterConfig config;
    // A second instrument with its own resource name and identity reply, so the find list has two
    // matches.
    config.others.push_back({"USB0::0x0957::0x1798::MY54321::INSTR", "OTHER\n"});
    MeterLink link(config);
    std::array<ViChar, VI_FIND_BUFLEN> desc{};
    ViFindList list = 0;
    ViUInt32 count = 0;
    // In this VISA pattern, ? matches one character and * any run. Count reports every match, and
    // desc receives the first, the meter.
    ASSERT_EQ(link.visa.viFindRsrc(link.rm, "USB?*INSTR", &list, &count, desc.data()), VI_SUCCESS);
    EXPECT_EQ(count, 2U);
    EXPECT_STREQ(desc.data(), kMeter);
    ASSERT_EQ(link.visa.viFindNext(list, desc.data()), VI_SUCCESS);
    EXPECT_STREQ(desc.data(), "USB0::0x0957::0x1798::MY54321::INSTR");
    // After the last match, viFindNext reports that nothing more was found.
    EXPECT_EQ(link.visa.viFindNext(list, desc.data()), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(link.visa.viFindRsrc(link.rm, "GPIB?*", &list, &count, desc.data()),
              VI_ERROR_RSRC_NFOUND);
    // An unclosed bracket is a malformed expression, which is a different error from a pattern
    // with no match.
    EXPECT_EQ(link.visa.viFindRsrc(link.rm, "USB[0", &list, &count, desc.data()),
              VI_ERROR_INV_EXPR);
}

TEST(Scenario, ReadsEverySectionAndRefusesUnknownKeys) {
    // The name passed as the second argument is the one error messages use for the scenario.
    const auto good = parseScenario(R"({
        "meter": {"serial": "AB12345", "boardReply": "3\n", "startsInBootloader": true},
        "others": [{"resource": "USB0::0x1::0x2::S::INSTR", "identity": "X\n"}],
        "faults": [{"kind": "shortReply", "frame": 5}],
        "timing": {"frameWriteMs": 2},
        "virtualTime": false
    })",
                                    "test");
    ASSERT_TRUE(good.ok) << good.error;
    EXPECT_EQ(good.config.serial, "AB12345");
    EXPECT_EQ(good.config.boardReply, "3\n");
    EXPECT_TRUE(good.config.startsInBootloader);
    ASSERT_EQ(good.config.faults.size(), 1U);
    EXPECT_EQ(good.config.faults[0].kind, FaultKind::ShortReply);
    EXPECT_EQ(good.config.faults[0].frame, 5);
    // A timing section in the scenario switches timing on.
    EXPECT_TRUE(good.config.timing.enabled);
    EXPECT_EQ(good.config.timing.frameWriteMs, 2U);
    EXPECT_FALSE(good.config.virtualTime);

    // Each bad scenario and a part of the error it must produce: a misspelt key, an unknown fault
    // kind, a fault with nothing to select it, and JSON cut short.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {R"({"meter": {"serail": "X"}})", "unknown key \"serail\" in \"meter\""},
        {R"({"faults": [{"kind": "gremlin", "frame": 1}]})", "unknown fault kind \"gremlin\""},
        {R"({"faults": [{"kind": "timeout"}]})",
         "a fault needs \"exchange\", \"frame\", \"command\" or \"operation\""},
        {R"({"meter": )", "Scenario bad.json is not usable"},
    };
    for (const auto& [text, message] : bad) {
        const auto result = parseScenario(text, "bad.json");
        EXPECT_FALSE(result.ok) << text;
        EXPECT_THAT(result.error, HasSubstr(message)) << text;
    }
    // A file that cannot be opened is reported by its path.
    EXPECT_THAT(loadScenarioFile("/nonexistent/meter.json").error,
                HasSubstr("Scenario file /nonexistent/meter.json cannot be opened."));
}

struct WrongValueCase {
    const char* name;
    const char* json;
    const char* error;  // the whole sentence after the file's name
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const WrongValueCase& c, std::ostream* os) {
    *os << c.name;
}

class ScenarioWrongValue : public ::testing::TestWithParam<WrongValueCase> {};

// Every value of the wrong type names its key and what it should be; a negative or fractional
// count would otherwise wrap round into a delay of days or be cut without a word.
TEST_P(ScenarioWrongValue, IsRefusedNamingTheKeyAndTheExpectedType) {
    // The error must match in full: the fixed prefix with the file name, then the case's sentence.
    const auto result = parseScenario(GetParam().json, "bad.json");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, std::string("Scenario bad.json is not usable: ") + GetParam().error);
}

// The cases cover each value type: negative, text, fractional and too-large counts (4294967296 is
// one past the largest 32-bit unsigned value), text, flag, list and object. The wrong value is
// echoed back as compact JSON.
INSTANTIATE_TEST_SUITE_P(
    Scenario, ScenarioWrongValue,
    ::testing::Values(
        WrongValueCase{"NegativeTiming", R"({"timing": {"eraseMs": -5}})",
                       "\"eraseMs\" in \"timing\" must be a whole number of 0 or more, not -5"},
        WrongValueCase{"TextTiming", R"({"timing": {"roundTripMs": "fast"}})",
                       "\"roundTripMs\" in \"timing\" must be a whole number of 0 or more, not "
                       "\"fast\""},
        WrongValueCase{
            "FractionalTiming", R"({"timing": {"frameWriteMs": 1.5}})",
            "\"frameWriteMs\" in \"timing\" must be a whole number of 0 or more, not 1.5"},
        WrongValueCase{"TimingTooLarge", R"({"timing": {"reenumerateMs": 4294967296}})",
                       "\"reenumerateMs\" in \"timing\" must be a whole number of 0 or more, not "
                       "4294967296"},
        WrongValueCase{"NegativeMisses", R"({"meter": {"reenumerationMisses": -1}})",
                       "\"reenumerationMisses\" in \"meter\" must be a whole number of 0 or more, "
                       "not -1"},
        WrongValueCase{"NumberForText", R"({"meter": {"boardReply": 2}})",
                       "\"boardReply\" in \"meter\" must be a text, not 2"},
        WrongValueCase{"TextForFlag", R"({"meter": {"present": "yes"}})",
                       "\"present\" in \"meter\" must be true or false, not \"yes\""},
        WrongValueCase{"TextForVirtualTime", R"({"virtualTime": "no"})",
                       "\"virtualTime\" in the scenario must be true or false, not \"no\""},
        WrongValueCase{"FaultFrameAsText", R"({"faults": [{"kind": "timeout", "frame": "3"}]})",
                       "\"frame\" in a fault must be a whole number of 0 or more, not \"3\""},
        WrongValueCase{"FaultKindAsNumber", R"({"faults": [{"kind": 1, "frame": 3}]})",
                       "\"kind\" in a fault must be a text, not 1"},
        WrongValueCase{
            "FaultOccurrenceZero",
            R"({"faults": [{"kind": "timeout", "command": "erase_p", "occurrence": 0}]})",
            "\"occurrence\" in a fault must be 1 or more"},
        WrongValueCase{"UnknownOperation", R"({"faults": [{"kind": "timeout", "operation": "x"}]})",
                       "unknown operation \"x\" (find, open, lock)"},
        WrongValueCase{"OtherIdentityAsList",
                       R"({"others": [{"resource": "USB0::0x1::0x2::S::INSTR", "identity": []}]})",
                       "\"identity\" in \"others\" must be a text, not []"},
        WrongValueCase{"TimingAsNumber", R"({"timing": 5})", "\"timing\" must be an object, not 5"},
        WrongValueCase{"FaultsAsObject", R"({"faults": {"kind": "timeout"}})",
                       "\"faults\" must be a list, not {\"kind\":\"timeout\"}"}),
    [](const ::testing::TestParamInfo<WrongValueCase>& param) {
        // The case name becomes the test's name suffix, so names must be unique and made of
        // identifier characters.
        return std::string(param.param.name);
    });

TEST(SimulatedMeter, OperationFaultsStrikeTheChosenFindOpenAndLock) {
    MeterConfig config;
    // Operation faults: the second find times out, and the first open and the first lock time out.
    config.faults.push_back({FaultKind::Timeout, 0, 0, {}, 2, "find"});
    config.faults.push_back({FaultKind::Timeout, 0, 0, {}, 1, "open"});
    config.faults.push_back({FaultKind::Timeout, 0, 0, {}, 1, "lock"});
    SimulatedMeter meter(config);
    SimVisaLibrary visa(meter);
    ViSession rm = 0;
    ASSERT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
    ViFindList list = 0;
    ViUInt32 count = 0;
    std::array<ViChar, VI_FIND_BUFLEN> desc{};
    EXPECT_EQ(visa.viFindRsrc(rm, "USB?*INSTR", &list, &count, desc.data()), VI_SUCCESS);
    // A timeout on a find shows up as no resource found; the third find succeeds again.
    EXPECT_EQ(visa.viFindRsrc(rm, "USB?*INSTR", &list, &count, desc.data()), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(visa.viFindRsrc(rm, "USB?*INSTR", &list, &count, desc.data()), VI_SUCCESS);
    ViSession vi = 0;
    EXPECT_EQ(visa.viOpen(rm, kMeter, VI_NULL, 0, &vi), VI_ERROR_TMO);
    ASSERT_EQ(visa.viOpen(rm, kMeter, VI_NULL, 0, &vi), VI_SUCCESS);
    EXPECT_EQ(visa.viLock(vi, VI_EXCLUSIVE_LOCK, 5000, nullptr, nullptr), VI_ERROR_TMO);
    // A lock that timed out leaves the session unlocked, and the retry succeeds.
    EXPECT_FALSE(visa.isLocked(vi));
    EXPECT_EQ(visa.viLock(vi, VI_EXCLUSIVE_LOCK, 5000, nullptr, nullptr), VI_SUCCESS);
    // Finding, opening and locking send the meter no messages.
    EXPECT_EQ(meter.messagesReceived(), 0);
}

TEST(SimulatedMeter, LostConnectionAtAnOpenUnplugsTheMeter) {
    MeterConfig config;
    config.faults.push_back({FaultKind::ConnectionLost, 0, 0, {}, 1, "open"});
    SimulatedMeter meter(config);
    SimVisaLibrary visa(meter);
    ViSession rm = 0;
    ASSERT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
    ViSession vi = 0;
    // Losing the connection while opening reports the meter as not found and leaves it absent.
    EXPECT_EQ(visa.viOpen(rm, kMeter, VI_NULL, 0, &vi), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(meter.mode(), MeterMode::Absent);
}

TEST(SimulatedMeter, ExchangeHookSeesEveryMessageBeforeTheMeterActsOnIt) {
    MeterLink link;
    std::vector<std::string> seen;
    // The hook gets each message's exchange number, counted from 1, and its exact text. Unplugging
    // during exchange 2 still lets that write succeed and the message be recorded.
    link.meter.setExchangeHook([&](int exchange, std::string_view message) {
        seen.push_back(std::to_string(exchange) + ":" + std::string(message));
        if (exchange == 2) link.meter.unplug();
    });
    EXPECT_EQ(link.send("*idn?\n"), VI_SUCCESS);
    EXPECT_EQ(link.send("syst:board?"), VI_SUCCESS);
    EXPECT_THAT(seen, ElementsAre("1:*idn?\n", "2:syst:board?"));
}

}  // namespace
}  // namespace kelvara::sim
