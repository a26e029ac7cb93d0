// SPDX-License-Identifier: Apache-2.0
// The simulated meter's VISA shared library as any VISA client sees it: the functions a client
// calls around the core operations (parsing names, attributes, status texts), opening under
// other spellings and with a lock, the scenario from the environment, and calls from several
// threads at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "link/visa_c_api.h"
#include "sim/visa_export/visa_c_more.h"
#include "sim_visa_file.h"
#include "support/private_dir.h"

namespace kelvara::testing {
namespace {

using ::testing::HasSubstr;
using visa_c::ViUInt16;

// The meter's canonical resource name; the parse cases expect every other spelling of it to expand
// back to exactly this text.
constexpr const char* kMeter = "USB0::0x3A5C::0x7730::KV23A17::INSTR";
// A second USB instrument that SetUp registers, so lookups and parsing have more than one resource
// to tell apart.
constexpr const char* kOther = "USB0::0x0957::0x1798::MY54321::INSTR";

// Error codes have the top bit set, so this turns a 32-bit hex pattern into a ViStatus inside a
// constant expression rather than making each constant spell out the cast.
constexpr ViStatus status(std::uint32_t pattern) {
    return static_cast<ViStatus>(pattern);
}
constexpr ViStatus kRsrcNotFound = status(0xBFFF0011);
constexpr ViStatus kInvalidName = status(0xBFFF0012);
constexpr ViStatus kInvalidObject = status(0xBFFF000E);

// The exported functions, bound by name as a client binds them.
struct VisaCalls {
    // Binds every pointer once, when the fixture is built, against the library that file_ holds;
    // each test then calls through these pointers rather than looking names up again.
    explicit VisaCalls(const SimVisaFile& file)
        : openDefaultRM(file.function<visa_c::ViOpenDefaultRMFn>("viOpenDefaultRM")),
          findRsrc(file.function<visa_c::ViFindRsrcFn>("viFindRsrc")),
          parseRsrc(file.function<visa_c::ViParseRsrcFn>("viParseRsrc")),
          parseRsrcEx(file.function<visa_c::ViParseRsrcExFn>("viParseRsrcEx")),
          open(file.function<visa_c::ViOpenFn>("viOpen")),
          close(file.function<visa_c::ViCloseFn>("viClose")),
          setAttribute(file.function<visa_c::ViSetAttributeFn>("viSetAttribute")),
          getAttribute(file.function<visa_c::ViGetAttributeFn>("viGetAttribute")),
          statusDesc(file.function<visa_c::ViStatusDescFn>("viStatusDesc")),
          write(file.function<visa_c::ViWriteFn>("viWrite")),
          read(file.function<visa_c::ViReadFn>("viRead")),
          readSTB(file.function<visa_c::ViReadSTBFn>("viReadSTB")),
          assertTrigger(file.function<visa_c::ViAssertTriggerFn>("viAssertTrigger")),
          flush(file.function<visa_c::ViFlushFn>("viFlush")) {}

    visa_c::ViOpenDefaultRMFn* openDefaultRM;
    visa_c::ViFindRsrcFn* findRsrc;
    visa_c::ViParseRsrcFn* parseRsrc;
    visa_c::ViParseRsrcExFn* parseRsrcEx;
    visa_c::ViOpenFn* open;
    visa_c::ViCloseFn* close;
    visa_c::ViSetAttributeFn* setAttribute;
    visa_c::ViGetAttributeFn* getAttribute;
    visa_c::ViStatusDescFn* statusDesc;
    visa_c::ViWriteFn* write;
    visa_c::ViReadFn* read;
    visa_c::ViReadSTBFn* readSTB;
    visa_c::ViAssertTriggerFn* assertTrigger;
    visa_c::ViFlushFn* flush;
};

// Each test starts with the meter reset to a default config plus one other instrument, and with a
// resource manager already open in manager_.
class SimVisaExport : public ::testing::Test {
  protected:
    void SetUp() override {
        // Stops the test at once if the shared library could not be loaded; error() carries the
        // loader's message.
        ASSERT_TRUE(file_.isOpen()) << file_.error();
        sim::MeterConfig config;
        config.others.push_back({kOther, "OTHER,Model 9,MY54321,1.0\n"});
        // The manager is opened after the reset. The bootloader test keeps the same order when it
        // resets a second time.
        ASSERT_TRUE(file_.reset(&config));
        ASSERT_EQ(call_.openDefaultRM(&manager_), VI_SUCCESS);
    }

    // A failed open is recorded by EXPECT but still returns the zero session, so the test goes on
    // and later calls report against it.
    ViSession openMeter(const char* name = kMeter) {
        ViSession vi = 0;
        EXPECT_EQ(call_.open(manager_, name, VI_NULL, 0, &vi), VI_SUCCESS) << name;
        return vi;
    }

    // The write status is ignored, so a failed write shows up as a failed read or a wrong reply.
    // count is reused: the read overwrites it with the bytes received, and that count cuts the
    // reply out of the 100-byte buffer.
    std::string query(ViSession vi, const std::string& message) {
        ViUInt32 count = 0;
        (void)call_.write(vi, reinterpret_cast<ViConstBuf>(message.data()),
                          static_cast<ViUInt32>(message.size()), &count);
        std::vector<ViByte> reply(100);
        if (call_.read(vi, reply.data(), 100, &count) != VI_SUCCESS) return "(read failed)";
        return {reply.begin(), reply.begin() + count};
    }

    // The buffer is zeroed and VI_FIND_BUFLEN long. On failure the text "(status N)" is returned,
    // so a failed comparison prints the code, and the raw status also goes to result when asked
    // for.
    std::string textAttribute(ViObject vi, ViAttr attribute, ViStatus* result = nullptr) {
        std::vector<ViChar> text(VI_FIND_BUFLEN, '\0');
        const ViStatus got = call_.getAttribute(vi, attribute, text.data());
        if (result != nullptr) *result = got;
        return got == VI_SUCCESS ? std::string(text.data())
                                 : "(status " + std::to_string(got) + ")";
    }

    // getAttribute writes through the pointer, so Value must be exactly as wide as the attribute
    // the library fills. The attribute is printed in hex to match the constants the tests use.
    template <typename Value>
    Value numberAttribute(ViObject vi, ViAttr attribute) {
        Value value{};
        EXPECT_EQ(call_.getAttribute(vi, attribute, &value), VI_SUCCESS) << std::hex << attribute;
        return value;
    }

    // Must stay declared before call_, whose initializer looks functions up in file_.
    SimVisaFile file_;
    VisaCalls call_{file_};
    // Set by openDefaultRM in SetUp; zero until then.
    ViSession manager_ = 0;
};

// --- resource names --------------------------------------------------------------------------

struct ParseCase {
    // The name given to both parsers, the status both must return, and on success the board number
    // and canonical name they must report.
    const char* name;
    ViStatus result;
    ViUInt16 board;
    const char* expanded;
};

TEST_F(SimVisaExport, ResourceNamesParseInEverySpellingAClientMayUse) {
    // For example, 14940 and 30512 are 0x3A5C and 0x7730 written in decimal. An explicit interface
    // number 0 is dropped from the expansion while 3 is kept, and 0x1 is padded to 0x0001.
    const std::vector<ParseCase> cases = {
        {kMeter, VI_SUCCESS, 0, kMeter},
        {"usb::0x3a5c::0x7730::kv23a17", VI_SUCCESS, 0, kMeter},           // no board, no class
        {"USB0::14940::30512::KV23A17::0::INSTR", VI_SUCCESS, 0, kMeter},  // decimal IDs
        {"USB0::0x0957::0x1798::my54321::INSTR", VI_SUCCESS, 0, kOther},
        {"USB1::0x1234::0x1::SN9", VI_SUCCESS, 1, "USB1::0x1234::0x0001::SN9::INSTR"},
        {"USB0::0x3A5C::0x7730::KV23A17::3::INSTR", VI_SUCCESS, 0,
         "USB0::0x3A5C::0x7730::KV23A17::3::INSTR"},
        {"USB0::0xZZ::0x7730::KV23A17::INSTR", kInvalidName, 0, ""},
        {"USB0::0x10000::0x7730::KV23A17::INSTR", kInvalidName, 0, ""},  // wider than 16 bits
        {"USB0::0x3A5C::0x7730", kInvalidName, 0, ""},
        {"USB0::0x3A5C::0x7730::::INSTR", kInvalidName, 0, ""},  // no serial number
        {"USBX::0x3A5C::0x7730::KV23A17::INSTR", kInvalidName, 0, ""},
        {"TCPIP0::192.0.2.1::inst0::INSTR", kRsrcNotFound, 0, ""},  // not an interface we have
    };
    // parseRsrcEx and parseRsrc get the same name and must agree on status and board.
    for (const auto& c : cases) {
        ViUInt16 type = 0;
        // Starts at 99 so that board 0 in the checks proves the parser wrote it.
        ViUInt16 board = 99;
        std::vector<ViChar> cls(VI_FIND_BUFLEN, '\0');
        std::vector<ViChar> expanded(VI_FIND_BUFLEN, '\0');
        // Prefilled with 'x' so the empty-string check at the end proves the parser wrote a
        // terminator into the alias.
        std::vector<ViChar> alias(VI_FIND_BUFLEN, 'x');
        EXPECT_EQ(call_.parseRsrcEx(manager_, c.name, &type, &board, cls.data(), expanded.data(),
                                    alias.data()),
                  c.result)
            << c.name;
        ViUInt16 shortType = 0;
        ViUInt16 shortBoard = 99;
        EXPECT_EQ(call_.parseRsrc(manager_, c.name, &shortType, &shortBoard), c.result) << c.name;
        // For failing names only the status is compared; the outputs are left unchecked.
        if (c.result != VI_SUCCESS) continue;
        EXPECT_EQ(type, 7) << c.name;  // VI_INTF_USB
        EXPECT_EQ(board, c.board) << c.name;
        EXPECT_EQ(shortBoard, c.board) << c.name;
        EXPECT_STREQ(cls.data(), "INSTR") << c.name;
        EXPECT_STREQ(expanded.data(), c.expanded) << c.name;
        EXPECT_STREQ(alias.data(), "") << c.name;
    }
}

// 0xDEAD was never returned by openDefaultRM, so the call is refused as an invalid object before
// the name is looked at.
TEST_F(SimVisaExport, ParsingNeedsAnOpenResourceManager) {
    ViUInt16 type = 0;
    ViUInt16 board = 0;
    EXPECT_EQ(call_.parseRsrc(0xDEAD, kMeter, &type, &board), kInvalidObject);
}

// A lowercase, boardless name with decimal IDs opens the meter, and the session then reports the
// canonical name.
TEST_F(SimVisaExport, TheMeterOpensUnderAnotherSpellingOfItsName) {
    const ViSession vi = openMeter("usb::14940::30512::kv23a17");
    EXPECT_EQ(textAttribute(vi, VI_ATTR_RSRC_NAME), kMeter);
    // The lowercase command still gets the identity reply, which shows the session reaches the
    // meter.
    EXPECT_EQ(query(vi, "*idn?\n"), "KELVARA,KDM-6500,KV23A17,01.10.02.05\n");
}

TEST_F(SimVisaExport, OpeningAnAbsentOrMalformedNameFailsAndLeavesNoSession) {
    // Starts nonzero so the check below proves that a failed open writes zero to the output.
    ViSession vi = 0x1234;
    EXPECT_EQ(call_.open(manager_, "USB0::0x3A5C::0x7730::NOSUCH::INSTR", VI_NULL, 0, &vi),
              kRsrcNotFound);
    EXPECT_EQ(vi, 0U);
    EXPECT_EQ(call_.open(manager_, "USB0::0x3A5C", VI_NULL, 0, &vi), kInvalidName);
    // A null name counts as malformed, not as absent.
    EXPECT_EQ(call_.open(manager_, nullptr, VI_NULL, 0, &vi), kInvalidName);
}

TEST_F(SimVisaExport, OpeningWithAnExclusiveLockKeepsOtherSessionsOff) {
    ViSession locked = 0;
    ASSERT_EQ(call_.open(manager_, kMeter, VI_EXCLUSIVE_LOCK, 0, &locked), VI_SUCCESS);
    EXPECT_TRUE(file_.visa()->isLocked(locked));
    // The attribute read here reports the session's access mode: exclusive for the locking
    // session, and no lock for the other one below.
    EXPECT_EQ(numberAttribute<ViAccessMode>(locked, 0x3FFF0004), VI_EXCLUSIVE_LOCK);

    // A plain open still succeeds while the lock is held; the lock blocks only that session's I/O.
    const ViSession other = openMeter();
    ViUInt32 count = 0;
    EXPECT_EQ(call_.write(other, reinterpret_cast<ViConstBuf>("*idn?\n"), 6, &count),
              status(0xBFFF000F));  // VI_ERROR_RSRC_LOCKED
    EXPECT_EQ(numberAttribute<ViAccessMode>(other, 0x3FFF0004), VI_NO_LOCK);
    // A second exclusive open fails and leaves nothing open behind it.
    ViSession second = 0x1234;
    // A second exclusive open is refused with the same locked status and leaves zero in its
    // output.
    EXPECT_EQ(call_.open(manager_, kMeter, VI_EXCLUSIVE_LOCK, 0, &second), status(0xBFFF000F));
    EXPECT_EQ(second, 0U);

    // Closing the locking session releases the lock, so the other session's query now goes
    // through.
    EXPECT_EQ(call_.close(locked), VI_SUCCESS);
    EXPECT_EQ(query(other, "*idn?\n"), "KELVARA,KDM-6500,KV23A17,01.10.02.05\n");
}

TEST_F(SimVisaExport, AnUnknownAccessModeIsRefused) {
    ViSession vi = 0;
    // A shared lock and an unknown bit are both refused with INV_ACC_MODE.
    EXPECT_EQ(call_.open(manager_, kMeter, VI_SHARED_LOCK, 0, &vi), VI_ERROR_INV_ACC_MODE);
    EXPECT_EQ(call_.open(manager_, kMeter, 0x80, 0, &vi), VI_ERROR_INV_ACC_MODE);
    EXPECT_EQ(call_.open(manager_, kMeter, 4, 0, &vi),
              VI_SUCCESS);  // VI_LOAD_CONFIG: nothing to load
}

// --- attributes ------------------------------------------------------------------------------

TEST_F(SimVisaExport, AnInstrumentSessionAnswersTheAttributesClientsRead) {
    // Each text attribute is read into the zeroed buffer; the numeric ones must use the width
    // checked by numberAttribute's template argument.
    const ViSession vi = openMeter();
    EXPECT_EQ(textAttribute(vi, 0xBFFF0002), kMeter);                // VI_ATTR_RSRC_NAME
    EXPECT_EQ(textAttribute(vi, 0xBFFF0001), "INSTR");               // VI_ATTR_RSRC_CLASS
    EXPECT_EQ(textAttribute(vi, 0xBFFF01A0), "KV23A17");             // VI_ATTR_USB_SERIAL_NUM
    EXPECT_EQ(textAttribute(vi, 0xBFFF0072), "KELVARA");             // VI_ATTR_MANF_NAME
    EXPECT_EQ(textAttribute(vi, 0xBFFF0077), "KDM-6500");            // VI_ATTR_MODEL_NAME
    EXPECT_EQ(textAttribute(vi, 0xBFFF0174), "Kelvara");             // VI_ATTR_RSRC_MANF_NAME
    EXPECT_EQ(numberAttribute<ViUInt16>(vi, 0x3FFF00D9), 0x3A5C);    // VI_ATTR_MANF_ID
    EXPECT_EQ(numberAttribute<ViUInt16>(vi, 0x3FFF00DF), 0x7730);    // VI_ATTR_MODEL_CODE
    EXPECT_EQ(numberAttribute<ViUInt16>(vi, 0x3FFF0171), 7);         // VI_ATTR_INTF_TYPE: USB
    EXPECT_EQ(numberAttribute<ViUInt16>(vi, 0x3FFF0176), 0);         // VI_ATTR_INTF_NUM
    EXPECT_EQ(numberAttribute<visa_c::ViInt16>(vi, 0x3FFF01A1), 0);  // VI_ATTR_USB_INTFC_NUM
    EXPECT_EQ(numberAttribute<ViUInt16>(vi, 0x3FFF001C), 1);         // VI_ATTR_IO_PROT: normal
    EXPECT_EQ(numberAttribute<ViUInt32>(vi, 0x3FFF0170),
              0x00500000U);  // the VISA standard version it follows, 5.0
    // The timeout set here reads back unchanged from the same attribute.
    ASSERT_EQ(call_.setAttribute(vi, 0x3FFF001A, 10000), VI_SUCCESS);
    EXPECT_EQ(numberAttribute<ViUInt32>(vi, 0x3FFF001A), 10000U);  // VI_ATTR_TMO_VALUE
}

// With startsInBootloader set, the model name changes to its bootloader form. A fresh manager is
// opened after this second reset, in the same order as SetUp.
TEST_F(SimVisaExport, TheIdentityNamesFollowTheMeterIntoItsBootloader) {
    sim::MeterConfig config;
    config.startsInBootloader = true;
    ASSERT_TRUE(file_.reset(&config));
    ASSERT_EQ(call_.openDefaultRM(&manager_), VI_SUCCESS);
    const ViSession vi = openMeter();
    EXPECT_EQ(textAttribute(vi, 0xBFFF0077), "KDM-6500 update");
}

TEST_F(SimVisaExport, TerminationSettingsReadBackAndRefuseBadValues) {
    const ViSession vi = openMeter();
    // Defaults: newline as the termination character, termination-character detection off, and END
    // sent on writes.
    EXPECT_EQ(numberAttribute<visa_c::ViUInt8>(vi, 0x3FFF0018), '\n');  // VI_ATTR_TERMCHAR
    EXPECT_EQ(numberAttribute<ViUInt16>(vi, 0x3FFF0038), 0);            // VI_ATTR_TERMCHAR_EN
    EXPECT_EQ(numberAttribute<ViUInt16>(vi, 0x3FFF0016), 1);            // VI_ATTR_SEND_END_EN
    EXPECT_EQ(call_.setAttribute(vi, 0x3FFF0018, '\r'), VI_SUCCESS);
    EXPECT_EQ(call_.setAttribute(vi, 0x3FFF0038, 1), VI_SUCCESS);
    EXPECT_EQ(numberAttribute<visa_c::ViUInt8>(vi, 0x3FFF0018), '\r');
    EXPECT_EQ(numberAttribute<ViUInt16>(vi, 0x3FFF0038), 1);
    // A termination character wider than 8 bits (0x100) and an enable flag other than 0 or 1 are
    // both refused with NSUP_ATTR_STATE.
    EXPECT_EQ(call_.setAttribute(vi, 0x3FFF0018, 0x100), status(0xBFFF001E));  // NSUP_ATTR_STATE
    EXPECT_EQ(call_.setAttribute(vi, 0x3FFF0038, 2), status(0xBFFF001E));
    // Each session keeps its own settings.
    const ViSession other = openMeter();
    // The new session still reads newline after the first one changed its own setting to '\r'.
    EXPECT_EQ(numberAttribute<visa_c::ViUInt8>(other, 0x3FFF0018), '\n');
}

TEST_F(SimVisaExport, AttributesThatCannotBeReadOrSetSaySo) {
    const ViSession vi = openMeter();
    ViUInt32 value = 0;
    // Each call changes one input against the valid case: an unknown attribute, then a null buffer
    // with a known attribute, then an unknown session. Each failure is therefore pinned to a
    // single cause.
    EXPECT_EQ(call_.getAttribute(vi, 0x3FFF0999, &value), status(0xBFFF001D));   // NSUP_ATTR
    EXPECT_EQ(call_.getAttribute(vi, 0xBFFF0002, nullptr), status(0xBFFF0071));  // USER_BUF
    EXPECT_EQ(call_.getAttribute(0xDEAD, 0xBFFF0002, &value), kInvalidObject);
    // A known attribute that is read-only gives ATTR_READONLY; an unknown one gives NSUP_ATTR even
    // when set.
    EXPECT_EQ(call_.setAttribute(vi, 0xBFFF0002, 0), status(0xBFFF001F));  // ATTR_READONLY
    EXPECT_EQ(call_.setAttribute(vi, 0x3FFF0999, 0), status(0xBFFF001D));
    // A resource manager has no resource name, but tells who made the library.
    EXPECT_EQ(call_.getAttribute(manager_, 0xBFFF0002, &value), status(0xBFFF001D));
    // On the manager the resource-name attribute is unsupported, while the resource manufacturer
    // name is still answered.
    EXPECT_EQ(textAttribute(manager_, 0xBFFF0174), "Kelvara");
}

// --- status texts and the small operations ---------------------------------------------------

TEST_F(SimVisaExport, StatusesAreDescribedAndUnknownOnesSaidToBeUnknown) {
    std::vector<ViChar> text(VI_FIND_BUFLEN, '\0');
    // The same buffer is reused; each successful call overwrites it with the text for that status.
    EXPECT_EQ(call_.statusDesc(manager_, status(0xBFFF0015), text.data()), VI_SUCCESS);
    EXPECT_STREQ(text.data(), "The timeout ran out before the operation completed.");
    EXPECT_EQ(call_.statusDesc(manager_, VI_SUCCESS_MAX_CNT, text.data()), VI_SUCCESS);
    EXPECT_STREQ(text.data(), "The read filled the buffer; more of the message is waiting.");
    // An unknown code returns a warning status rather than VI_SUCCESS, yet still writes a text
    // that names the code in hex.
    EXPECT_EQ(call_.statusDesc(manager_, 0x12345678, text.data()), 0x3FFF0085);  // WARN_UNKNOWN
    EXPECT_STREQ(text.data(), "Unknown status code 0x12345678.");
    // A null text buffer is refused with USER_BUF.
    EXPECT_EQ(call_.statusDesc(manager_, VI_SUCCESS, nullptr), status(0xBFFF0071));
}

TEST_F(SimVisaExport, StatusByteTriggerAndFlushWorkOnInstrumentsOnly) {
    const ViSession vi = openMeter();
    // Prefilled with 0xFFFF so that reading 0 proves readSTB wrote the byte.
    ViUInt16 stb = 0xFFFF;
    EXPECT_EQ(call_.readSTB(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0);
    // A resource manager session is refused for these instrument operations, here and for flush
    // below.
    EXPECT_EQ(call_.readSTB(manager_, &stb), kInvalidObject);
    EXPECT_EQ(call_.assertTrigger(vi, 0), VI_SUCCESS);
    // Trigger protocol 0 is accepted and 5 is refused.
    EXPECT_EQ(call_.assertTrigger(vi, 5), status(0xBFFF0079));  // VI_ERROR_INV_PROT
    EXPECT_EQ(call_.flush(vi, 0x10), VI_SUCCESS);
    EXPECT_EQ(call_.flush(manager_, 0x10), kInvalidObject);
}

TEST_F(SimVisaExport, StatusByteShowsAReplyWaitingToBeRead) {
    const ViSession vi = openMeter();
    ViUInt32 count = 0;
    // The command ends in CR LF; the reply then waits in the meter until it is read.
    ASSERT_EQ(call_.write(vi, reinterpret_cast<ViConstBuf>("*IDN?\r\n"), 7, &count), VI_SUCCESS);
    ViUInt16 stb = 0;
    EXPECT_EQ(call_.readSTB(vi, &stb), VI_SUCCESS);
    // While the unread reply waits, bit 0x10 is set; once the read drains it, the byte returns to
    // 0.
    EXPECT_EQ(stb, 0x10);  // MAV
    std::vector<ViByte> reply(100);
    ASSERT_EQ(call_.read(vi, reply.data(), 100, &count), VI_SUCCESS);
    EXPECT_EQ(call_.readSTB(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0);
}

// --- what other VISA clients call around open, query and close --------------------------------

namespace ve = sim::visa_export;

// The further functions a client binds, by name.
struct ClientCalls {
    explicit ClientCalls(const SimVisaFile& file)
        : enableEvent(file.function<ve::ViEnableEventFn>("viEnableEvent")),
          disableEvent(file.function<ve::ViDisableEventFn>("viDisableEvent")),
          discardEvents(file.function<ve::ViDiscardEventsFn>("viDiscardEvents")),
          waitOnEvent(file.function<ve::ViWaitOnEventFn>("viWaitOnEvent")),
          setBuf(file.function<ve::ViSetBufFn>("viSetBuf")),
          gpibControlREN(file.function<ve::ViGpibControlRENFn>("viGpibControlREN")),
          installHandler(file.function<ve::ViInstallHandlerFn>("viInstallHandler")),
          readAsync(file.function<ve::ViAsyncIoFn>("viReadAsync")),
          usbControlIn(file.function<ve::ViUsbControlInFn>("viUsbControlIn")),
          gpibSendIFC(file.function<ve::ViGpibSendIFCFn>("viGpibSendIFC")) {}

    ve::ViEnableEventFn* enableEvent;
    ve::ViDisableEventFn* disableEvent;
    ve::ViDiscardEventsFn* discardEvents;
    ve::ViWaitOnEventFn* waitOnEvent;
    ve::ViSetBufFn* setBuf;
    ve::ViGpibControlRENFn* gpibControlREN;
    ve::ViInstallHandlerFn* installHandler;
    ve::ViAsyncIoFn* readAsync;
    ve::ViUsbControlInFn* usbControlIn;
    ve::ViGpibSendIFCFn* gpibSendIFC;
};

// Adds the event, buffer and other client functions. SetUp asserts that each export was found, so
// a library without one fails at setup instead of calling through a null pointer.
class SimVisaClientCalls : public SimVisaExport {
  protected:
    void SetUp() override {
        SimVisaExport::SetUp();
        ASSERT_NE(more_.enableEvent, nullptr);
        ASSERT_NE(more_.disableEvent, nullptr);
        ASSERT_NE(more_.discardEvents, nullptr);
        ASSERT_NE(more_.waitOnEvent, nullptr);
        ASSERT_NE(more_.setBuf, nullptr);
        ASSERT_NE(more_.gpibControlREN, nullptr);
        ASSERT_NE(more_.installHandler, nullptr);
        ASSERT_NE(more_.readAsync, nullptr);
        ASSERT_NE(more_.usbControlIn, nullptr);
        ASSERT_NE(more_.gpibSendIFC, nullptr);
    }

    // Built after the base fixture's members, so file_ already holds the library when these names
    // are looked up.
    ClientCalls more_{file_};
};

constexpr ve::ViEventType kServiceRequest = 0x3FFF200B;        // VI_EVENT_SERVICE_REQ
constexpr ve::ViEventType kIoCompletion = 0x3FFF2009;          // VI_EVENT_IO_COMPLETION
constexpr ve::ViEventType kTrigger = 0xBFFF200A;               // VI_EVENT_TRIG
constexpr ve::ViEventType kAllEnabled = 0x3FFF7FFF;            // VI_ALL_ENABLED_EVENTS
constexpr ViUInt16 kQueue = 1;                                 // VI_QUEUE
constexpr ViUInt16 kHandler = 2;                               // VI_HNDLR
constexpr ViUInt16 kSuspendHandler = 4;                        // VI_SUSPEND_HNDLR
constexpr ViUInt16 kAllMechanisms = 0xFFFF;                    // VI_ALL_MECH
constexpr ViStatus kEventEnabledAlready = 0x3FFF0002;          // VI_SUCCESS_EVENT_EN
constexpr ViStatus kEventDisabledAlready = 0x3FFF0003;         // VI_SUCCESS_EVENT_DIS
constexpr ViStatus kQueueEmpty = 0x3FFF0004;                   // VI_SUCCESS_QUEUE_EMPTY
constexpr ViStatus kTimeout = status(0xBFFF0015);              // VI_ERROR_TMO
constexpr ViStatus kInvalidEvent = status(0xBFFF0026);         // VI_ERROR_INV_EVENT
constexpr ViStatus kInvalidMechanism = status(0xBFFF0027);     // VI_ERROR_INV_MECH
constexpr ViStatus kHandlerNotInstalled = status(0xBFFF0028);  // VI_ERROR_HNDLR_NINSTALLED
constexpr ViStatus kNotEnabled = status(0xBFFF002F);           // VI_ERROR_NENABLED
constexpr ViStatus kInvalidMask = status(0xBFFF003D);          // VI_ERROR_INV_MASK
constexpr ViStatus kNotSupported = status(0xBFFF0067);         // VI_ERROR_NSUP_OPER
constexpr ViStatus kInvalidMode = status(0xBFFF0091);          // VI_ERROR_INV_MODE

// What PyVISA does on every close: switch every event off and discard them, on a session that
// never enabled any.
TEST_F(SimVisaClientCalls, ClosingASessionThatNeverUsedEventsSucceeds) {
    const ViSession vi = openMeter();
    // Disabling all events on a fresh session gives the already-disabled success, and discarding
    // gives queue-empty; both are success codes.
    EXPECT_EQ(more_.disableEvent(vi, kAllEnabled, kAllMechanisms), kEventDisabledAlready);
    EXPECT_EQ(more_.discardEvents(vi, kAllEnabled, kAllMechanisms), kQueueEmpty);
    EXPECT_EQ(call_.close(vi), VI_SUCCESS);
    // After close, the same handle is refused as an invalid object.
    EXPECT_EQ(more_.disableEvent(vi, kAllEnabled, kAllMechanisms), kInvalidObject);
}

TEST_F(SimVisaClientCalls, AQueuedServiceRequestNeverComesAndTheWaitTimesOutAtOnce) {
    const ViSession vi = openMeter();
    ve::ViEventType type = 0xFFFF;
    ve::ViEvent context = 0xFFFF;
    // Waiting on an event that was never enabled is refused with NENABLED before any wait starts.
    EXPECT_EQ(more_.waitOnEvent(vi, kServiceRequest, 1000, &type, &context), kNotEnabled);
    EXPECT_EQ(more_.enableEvent(vi, kServiceRequest, kQueue, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(more_.enableEvent(vi, kServiceRequest, kQueue, VI_NULL), kEventEnabledAlready);
    // Even the largest timeout value returns TMO at once, because no service request is ever
    // queued; type and context are set to zero.
    EXPECT_EQ(more_.waitOnEvent(vi, kServiceRequest, 0xFFFFFFFF, &type, &context), kTimeout);
    EXPECT_EQ(type, 0U);
    EXPECT_EQ(context, VI_NULL);
    // Once a queued event is enabled, waiting on all enabled events with null outputs is accepted
    // and times out.
    EXPECT_EQ(more_.waitOnEvent(vi, kAllEnabled, 1000, nullptr, nullptr), kTimeout);
    EXPECT_EQ(more_.waitOnEvent(vi, kIoCompletion, 1000, nullptr, nullptr), kNotEnabled);
    EXPECT_EQ(more_.discardEvents(vi, kServiceRequest, kQueue), kQueueEmpty);
    EXPECT_EQ(more_.disableEvent(vi, kServiceRequest, kQueue), VI_SUCCESS);
    EXPECT_EQ(more_.disableEvent(vi, kServiceRequest, kQueue), kEventDisabledAlready);
    // After the disable nothing is enabled, so the all-enabled wait is refused instead of timing
    // out.
    EXPECT_EQ(more_.waitOnEvent(vi, kAllEnabled, 1000, nullptr, nullptr), kNotEnabled);
    // Each session keeps its own events.
    const ViSession other = openMeter();
    EXPECT_EQ(more_.enableEvent(other, kIoCompletion, kQueue, VI_NULL), VI_SUCCESS);
    // Enabling I/O completion on the other session does not enable it on vi.
    EXPECT_EQ(more_.waitOnEvent(vi, kIoCompletion, 1000, nullptr, nullptr), kNotEnabled);
    EXPECT_EQ(more_.disableEvent(other, kAllEnabled, kAllMechanisms), VI_SUCCESS);
}

struct EventCase {
    ve::ViEventType event;
    ViUInt16 mechanism;
    ViStatus enabled;
};

TEST_F(SimVisaClientCalls, EventsAndMechanismsItCannotDeliverAreRefused) {
    const ViSession vi = openMeter();
    // The trigger event, all-enabled events and unknown events cannot be enabled. Mechanism 0,
    // mechanism 8 and handler-plus-suspend are invalid. Any valid mechanism that includes a
    // handler fails because no handler can be installed.
    const std::vector<EventCase> cases = {
        {kTrigger, kQueue, kInvalidEvent},
        {kAllEnabled, kQueue, kInvalidEvent},
        {0x12345678, kQueue, kInvalidEvent},
        {kServiceRequest, 0, kInvalidMechanism},
        {kServiceRequest, 8, kInvalidMechanism},
        {kServiceRequest, kHandler | kSuspendHandler, kInvalidMechanism},
        {kServiceRequest, kHandler, kHandlerNotInstalled},  // viInstallHandler is not offered
        {kServiceRequest, kSuspendHandler, kHandlerNotInstalled},
        {kServiceRequest, kQueue | kHandler, kHandlerNotInstalled},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(more_.enableEvent(vi, c.event, c.mechanism, VI_NULL), c.enabled)
            << std::hex << c.event << " " << c.mechanism;
    }
    // The same event and mechanism checks apply to disable, discard and wait.
    EXPECT_EQ(more_.disableEvent(vi, kTrigger, kQueue), kInvalidEvent);
    EXPECT_EQ(more_.disableEvent(vi, kServiceRequest, 0), kInvalidMechanism);
    EXPECT_EQ(more_.discardEvents(vi, kServiceRequest, 0x100), kInvalidMechanism);
    EXPECT_EQ(more_.waitOnEvent(vi, kTrigger, 0, nullptr, nullptr), kInvalidEvent);
    // installHandler reports not supported, which is why the handler mechanisms above fail.
    EXPECT_EQ(more_.installHandler(vi, kServiceRequest, nullptr, nullptr), kNotSupported);
    EXPECT_EQ(more_.enableEvent(0xDEAD, kServiceRequest, kQueue, VI_NULL), kInvalidObject);
    EXPECT_EQ(more_.waitOnEvent(0xDEAD, kServiceRequest, 0, nullptr, nullptr), kInvalidObject);
}

TEST_F(SimVisaClientCalls, BufferAndRemoteControlCallsAreHarmlessAndCheckTheirArguments) {
    const ViSession vi = openMeter();
    // Both buffer masks are accepted, including a size of 0.
    EXPECT_EQ(more_.setBuf(vi, 16 | 32, 4096), VI_SUCCESS);  // VI_IO_IN_BUF | VI_IO_OUT_BUF
    EXPECT_EQ(more_.setBuf(vi, 1 | 2, 0), VI_SUCCESS);       // VI_READ_BUF | VI_WRITE_BUF
    // An empty mask is refused with INV_MASK.
    EXPECT_EQ(more_.setBuf(vi, 0, 4096), kInvalidMask);
    EXPECT_EQ(more_.setBuf(vi, 64, 4096), kInvalidMask);  // a discard is no buffer to size
    EXPECT_EQ(more_.setBuf(manager_, 16, 4096), kInvalidObject);
    EXPECT_EQ(call_.flush(vi, 64 | 128),
              VI_SUCCESS);  // VI_IO_IN_BUF_DISCARD | VI_IO_OUT_BUF_DISCARD
    // An empty mask, a flush and a discard of the same buffer, and a bit outside the known ones
    // (0x100) are all refused.
    EXPECT_EQ(call_.flush(vi, 0), kInvalidMask);
    EXPECT_EQ(call_.flush(vi, 1 | 4), kInvalidMask);  // flush and discard the same buffer
    EXPECT_EQ(call_.flush(vi, 0x100), kInvalidMask);
    // Modes 0 through 6 are accepted and 7 is the first refused; a manager session is refused.
    for (ViUInt16 mode = 0; mode <= 6; ++mode)
        EXPECT_EQ(more_.gpibControlREN(vi, mode), VI_SUCCESS) << mode;
    EXPECT_EQ(more_.gpibControlREN(vi, 7), kInvalidMode);
    EXPECT_EQ(more_.gpibControlREN(manager_, 1), kInvalidObject);
    // None of them touches the meter.
    EXPECT_EQ(query(vi, "*IDN?\n"), "KELVARA,KDM-6500,KV23A17,01.10.02.05\n");
}

TEST_F(SimVisaClientCalls, OperationsItDoesNotOfferSaySoAndWriteNothingBack) {
    const ViSession vi = openMeter();
    // job and got start at 77 so the zero checks prove that the refused calls clear their outputs.
    ve::ViJobId job = 77;
    std::vector<ViByte> buffer(8);
    EXPECT_EQ(more_.readAsync(vi, buffer.data(), 8, &job), kNotSupported);
    EXPECT_EQ(job, 0U);
    ViUInt16 got = 77;
    EXPECT_EQ(more_.usbControlIn(vi, 0xA1, 7, 0, 0, 8, buffer.data(), &got), kNotSupported);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(more_.gpibSendIFC(vi), kNotSupported);
    // An unknown session gives INVALID_OBJECT rather than not-supported.
    EXPECT_EQ(more_.gpibSendIFC(0xDEAD), kInvalidObject);
}

TEST_F(SimVisaExport, FurtherAttributesOfAUsb488Instrument) {
    const ViSession vi = openMeter();
    EXPECT_EQ(numberAttribute<ViUInt16>(vi, 0x3FFF019F), 1);         // VI_ATTR_4882_COMPLIANT
    EXPECT_EQ(numberAttribute<visa_c::ViInt16>(vi, 0x3FFF01A7), 1);  // VI_ATTR_USB_PROTOCOL: USB488
    // The session reports the handle of the manager it was opened through.
    EXPECT_EQ(numberAttribute<ViUInt32>(vi, 0x3FFF00C4), manager_);  // VI_ATTR_RM_SESSION
    EXPECT_EQ(numberAttribute<ViUInt16>(vi, 0x3FFF0036), 0);         // VI_ATTR_SUPPRESS_END_EN
    EXPECT_EQ(call_.setAttribute(vi, 0x3FFF0036, 1), VI_SUCCESS);
    EXPECT_EQ(numberAttribute<ViUInt16>(vi, 0x3FFF0036), 1);
    // Clearing SEND_END_EN leaves SUPPRESS_END_EN at the 1 set just before, so the two flags are
    // stored separately.
    EXPECT_EQ(call_.setAttribute(vi, 0x3FFF0016, 0), VI_SUCCESS);  // VI_ATTR_SEND_END_EN
    EXPECT_EQ(numberAttribute<ViUInt16>(vi, 0x3FFF0016), 0);
    EXPECT_EQ(numberAttribute<ViUInt16>(vi, 0x3FFF0036), 1);               // each flag on its own
    // Both the compliance flag and the manager session are read-only.
    EXPECT_EQ(call_.setAttribute(vi, 0x3FFF019F, 0), status(0xBFFF001F));  // read-only
    EXPECT_EQ(call_.setAttribute(vi, 0x3FFF00C4, 0), status(0xBFFF001F));
}

// --- the scenario from the environment ---------------------------------------------------------

class SimVisaScenario : public SimVisaExport {
  protected:
    // The variable is removed before the reset, so reset(nullptr) rebuilds the default meter; in
    // the other order it would read the scenario file again, as the scenario test shows.
    void TearDown() override {
        unsetEnvironment("KELVARA_SIM_SCENARIO");
        EXPECT_TRUE(file_.reset(nullptr));  // back to the default meter for the next test
    }

    // In the test's private directory: the library reads the scenario it is pointed at.
    [[nodiscard]] std::string writeFile(const std::string& name, const std::string& text) const {
        const std::string path = directory_.file(name);
        EXPECT_TRUE(writeFileChecked(path, text));
        return path;
    }

    PrivateDir directory_;
};

TEST_F(SimVisaScenario, TheScenarioFileNamedInTheEnvironmentDescribesTheMeter) {
    // The scenario gives the meter its own serial and identity, and lists one other instrument.
    const std::string path = writeFile("kelvara-loader-scenario.json", R"({
        "meter": { "serial": "SCN0001", "identity": "KELVARA,KDM-6500,SCN0001,02.00.00.01\n" },
        "others": [ { "resource": "USB0::0x0957::0x1798::MY54321::INSTR",
                      "identity": "OTHER,Model 9,MY54321,1.0\n" } ]
    })");
    ASSERT_TRUE(setEnvironment("KELVARA_SIM_SCENARIO", path));
    // With the variable set, reset(nullptr) builds the meter from that file; loadError explains a
    // failure.
    ASSERT_TRUE(file_.reset(nullptr)) << file_.loadError();
    ASSERT_EQ(call_.openDefaultRM(&manager_), VI_SUCCESS);
    ViFindList list = 0;
    ViUInt32 count = 0;
    std::vector<ViChar> desc(VI_FIND_BUFLEN, '\0');
    // "?*INSTR" matches every instrument resource, so count is the scenario meter plus the other
    // instrument, and desc receives the first match, the meter.
    ASSERT_EQ(call_.findRsrc(manager_, "?*INSTR", &list, &count, desc.data()), VI_SUCCESS);
    EXPECT_EQ(count, 2U);
    EXPECT_STREQ(desc.data(), "USB0::0x3A5C::0x7730::SCN0001::INSTR");
    const ViSession vi = openMeter("USB0::0x3A5C::0x7730::SCN0001::INSTR");
    EXPECT_EQ(query(vi, "*idn?\n"), "KELVARA,KDM-6500,SCN0001,02.00.00.01\n");
}

TEST_F(SimVisaScenario, ABrokenScenarioFailsEveryCallAndSaysWhy) {
    // The serial is a number rather than a string, which makes the scenario fail to load.
    const std::string path =
        writeFile("kelvara-loader-broken.json", R"({ "meter": { "serial": 5 } })");
    ASSERT_TRUE(setEnvironment("KELVARA_SIM_SCENARIO", path));
    // The failed reset leaves no meter, and loadError names the file.
    EXPECT_FALSE(file_.reset(nullptr));
    EXPECT_THAT(file_.loadError(), HasSubstr(path));
    EXPECT_EQ(file_.meter(), nullptr);

    ViSession manager = 0;
    // With no meter, openDefaultRM returns a system error. statusDesc still describes that code,
    // and its text carries the scenario path, whatever manager holds.
    const ViStatus failed = call_.openDefaultRM(&manager);
    EXPECT_EQ(failed, status(0xBFFF0000));  // VI_ERROR_SYSTEM_ERROR
    std::vector<ViChar> text(VI_FIND_BUFLEN, '\0');
    EXPECT_EQ(call_.statusDesc(manager, failed, text.data()), VI_SUCCESS);
    EXPECT_THAT(std::string(text.data()), HasSubstr(path));
}

// --- threads ---------------------------------------------------------------------------------

TEST_F(SimVisaExport, ClientsOnSeveralThreadsEachGetTheirOwnInstrumentsReplies) {
    // 4 threads each run 3000 open, query and close rounds, 12000 in all.
    constexpr int kThreads = 4;
    constexpr int kQueries = 3000;
    sim::MeterConfig config;
    // The default meter is absent, so only the four per-thread instruments exist, each with its
    // own identity.
    config.present = false;
    std::vector<std::string> names;
    for (int i = 0; i < kThreads; ++i) {
        names.push_back("USB0::0x0957::0x1798::T" + std::to_string(i) + "::INSTR");
        config.others.push_back({names.back(), "OTHER,Model 9,T" + std::to_string(i) + ",1.0\n"});
    }
    // With the faults cleared every query should succeed; transcript recording is switched off for
    // these rounds.
    config.faults.clear();
    ASSERT_TRUE(file_.reset(&config));
    file_.meter()->transcript().setEnabled(false);

    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // good[t] is written only by thread t and read only after every join, so the counters need
        // no locking.
        threads.emplace_back([this, t, &names, &good] {
            ViSession manager = 0;
            // If the manager fails to open, the thread stops and its counter stays 0, which fails
            // the check below.
            if (call_.openDefaultRM(&manager) != VI_SUCCESS) return;
            const std::string expected = "OTHER,Model 9,T" + std::to_string(t) + ",1.0\n";
            // A session per query, so that the library's tables change under every thread.
            for (int q = 0; q < kQueries; ++q) {
                ViSession vi = 0;
                // A failed open is skipped and so counts as one missing success.
                if (call_.open(manager, names[t].c_str(), VI_NULL, 0, &vi) != VI_SUCCESS) continue;
                good[t] += query(vi, "*idn?\n") == expected ? 1 : 0;
                (void)call_.close(vi);
            }
            (void)call_.close(manager);
        });
    }
    for (auto& thread : threads) thread.join();
    // Every thread must get its own instrument's reply on every one of its 3000 rounds.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kQueries) << names[t];
}

}  // namespace
}  // namespace kelvara::testing
