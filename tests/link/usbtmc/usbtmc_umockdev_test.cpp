// SPDX-License-Identifier: Apache-2.0
// The built-in USB backend against the simulated meter on an emulated USB bus (umockdev): real
// libusb, real usbdevfs requests, no USB in the kernel needed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flash/block_programmer.h"
#include "flash/bootloader.h"
#include "flash/status_word.h"
#include "link/instrument_session.h"
#include "link/usbtmc/usb_visa_library.h"
#include "package/image_buffer.h"
#include "platform/console_log.h"
#include "platform/file_lock.h"
#include "platform/key_wait.h"
#include "platform/sleeper.h"
#include "platform/warning_box.h"
#include "sim/frame_format.h"
#include "sim/package_builder.h"
#include "sim/sim_visa_library.h"
#include "sim/simulated_meter.h"
#include "sim/usb_device/simulated_usb_bus.h"
#include "support/private_dir.h"
#include "workflow/update_workflow.h"
#include "workflow/updater.h"
#include "workflow/user_interface.h"

namespace kelvara {
namespace {

constexpr const char* kChildVariable = "KELVARA_USB_TEST_CHILD";
constexpr const char* kLockDirectoryVariable = "KELVARA_USB_TEST_LOCKS";

// Collects each warning text the session shows, so a test can check which warnings, if any,
// appeared; the caption is ignored.
class RecordingWarnings final : public WarningBox {
  public:
    void showOwnerlessWarning(std::string_view text, std::string_view /*caption*/) override {
        shown.emplace_back(text);
    }
    std::vector<std::string> shown;
};

// A directory named in the environment wins over the program's own, so a child process started by
// runChildTest uses the same lock files as its parent and the two really contend for the meter.
std::string lockDirectory() {
    if (const char* given = std::getenv(kLockDirectoryVariable)) return given;
    // The program's private directory: test programs running side by side must not share
    // locks, and no other user may hold one or put a file in its place.
    return testing::programDir().path();
}

// Builds the real USB backend with the given sleeper, so its waits are recorded instead of slept,
// and with the shared lock directory. Notices the backend prints are appended to notices when a
// string is given. A failed open is reported with the backend's error text, and nullptr is
// returned to the caller.
std::unique_ptr<VisaLibrary> openBackend(Sleeper& sleeper, std::string* notices) {
    usbtmc::UsbBackendOptions options;
    options.sleeper = &sleeper;
    if (notices != nullptr)
        options.notice = [notices](std::string_view text) { notices->append(text); };
    options.lockDirectory = lockDirectory();
    std::string error;
    auto library = usbtmc::openUsbVisaLibrary(error, std::move(options));
    EXPECT_NE(library, nullptr) << error;
    return library;
}

// The simulated meter plus a second instrument with other vendor and product ids, so finds must
// return two resources and tell them apart.
sim::MeterConfig meterWithNeighbour() {
    sim::MeterConfig config;
    config.others.push_back(
        {"USB0::0x0957::0x1798::MY54321::INSTR", "AGILENT TECHNOLOGIES,34461A,MY54321,A.02.14\n"});
    return config;
}

// A meter that already sits in its bootloader and whose LPC2148 flash does not yet hold a bootable
// image, the starting point for the programming tests.
sim::MeterConfig meterInBootloader() {
    sim::MeterConfig config;
    config.startsInBootloader = true;
    config.lpc2148Bootable = false;
    return config;
}

class UsbBackend : public ::testing::Test {
  protected:
    // Order matters: the bus is built on the meter, the backend opens over the bus once it is
    // ready, and the session is built on the backend. A failed assertion returns from start early
    // and leaves later members empty.
    void start(sim::MeterConfig config = {}) {
        meter.emplace(std::move(config));
        bus = std::make_unique<sim::SimulatedUsbBus>(*meter);
        ASSERT_TRUE(bus->ready()) << bus->error();
        visa = openBackend(sleeper, &notices);
        ASSERT_NE(visa, nullptr);
        session.emplace(*visa, sleeper, warnings);
    }

    // Every test also checks that the emulated bus saw no protocol faults. The resets run in the
    // reverse of the build order, because the session refers to the backend and the backend holds
    // devices on the bus.
    void TearDown() override {
        if (bus) {
            EXPECT_EQ(bus->protocolFaults(), std::vector<std::string>{});
        }
        session.reset();
        visa.reset();
        bus.reset();
    }

    // An instrument session straight through VISA, without the session module's waits.
    ViSession openInstrument(const char* name, ViSession& rm) {
        EXPECT_EQ(visa->viOpenDefaultRM(&rm), VI_SUCCESS);
        ViSession vi = 0;
        EXPECT_EQ(visa->viOpen(rm, name, VI_NULL, 0, &vi), VI_SUCCESS);
        return vi;
    }

    struct Reply {
        ViStatus status;
        std::string text;
    };

    // Writes the whole message and then reads at most count bytes of the reply. The status of the
    // read is returned so a test can see VI_SUCCESS_MAX_CNT or an error.
    Reply query(ViSession vi, std::string_view message, ViUInt32 count = 100) {
        ViUInt32 written = 0;
        EXPECT_EQ(visa->viWrite(vi, reinterpret_cast<ViConstBuf>(message.data()),
                                static_cast<ViUInt32>(message.size()), &written),
                  VI_SUCCESS);
        return read(vi, count);
    }

    Reply read(ViSession vi, ViUInt32 count = 100) {
        // count must not exceed the 256 bytes of this buffer; only the got bytes that viRead
        // reports go into the text.
        std::array<ViByte, 256> buffer{};
        ViUInt32 got = 0;
        const ViStatus status = visa->viRead(vi, buffer.data(), count, &got);
        return {status, std::string(buffer.begin(), buffer.begin() + got)};
    }

    std::vector<sim::TranscriptEntry> transcript() {
        std::vector<sim::TranscriptEntry> entries;
        // The entries are copied inside the callback, so the returned vector stays valid after
        // withMeter returns.
        bus->withMeter([&](sim::SimulatedMeter& m) { entries = m.transcript().entries(); });
        return entries;
    }

    // The meter is declared before the bus, so it is destroyed after it; the bus refers to the
    // meter for its whole life.
    std::optional<sim::SimulatedMeter> meter;
    std::unique_ptr<sim::SimulatedUsbBus> bus;
    RecordingSleeper sleeper;
    RecordingWarnings warnings;
    std::string notices;
    std::unique_ptr<VisaLibrary> visa;
    std::optional<InstrumentSession> session;
};

// --- finding and identifying ---------------------------------------------------------------------

TEST_F(UsbBackend, ListFindsTheMeterAndTheInstrumentBesideIt) {
    start(meterWithNeighbour());
    ViSession rm = 0;
    ASSERT_EQ(visa->viOpenDefaultRM(&rm), VI_SUCCESS);
    ViFindList list = 0;
    ViUInt32 count = 0;
    std::array<ViChar, VI_FIND_BUFLEN> name{};
    // The pattern matches both instruments; count reports the total, and the first name comes back
    // at once, the rest through viFindNext.
    ASSERT_EQ(visa->viFindRsrc(rm, "USB?*INSTR", &list, &count, name.data()), VI_SUCCESS);
    EXPECT_EQ(count, 2U);
    EXPECT_STREQ(name.data(), "USB0::0x3A5C::0x7730::KV23A17::INSTR");
    ASSERT_EQ(visa->viFindNext(list, name.data()), VI_SUCCESS);
    EXPECT_STREQ(name.data(), "USB0::0x0957::0x1798::MY54321::INSTR");
    // After the two matches the list is used up, and a further call reports no resource.
    EXPECT_EQ(visa->viFindNext(list, name.data()), VI_ERROR_RSRC_NFOUND);

    ASSERT_EQ(visa->viFindRsrc(rm, "USB0::0x3A5C::0x7730::?*INSTR", &list, &count, name.data()),
              VI_SUCCESS);
    EXPECT_EQ(count, 1U);
    // A vendor id that no device on the bus has gives no match, which is reported as an error, not
    // as an empty list.
    EXPECT_EQ(visa->viFindRsrc(rm, "USB0::0x1234::?*INSTR", &list, &count, name.data()),
              VI_ERROR_RSRC_NFOUND);
    // An unclosed bracket makes the expression invalid, and nothing about it is printed as a
    // notice.
    EXPECT_EQ(visa->viFindRsrc(rm, "USB[0", &list, &count, name.data()), VI_ERROR_INV_EXPR);
    EXPECT_EQ(notices, "");
}

TEST_F(UsbBackend, SessionProbesOpensAndReadsTheIdentity) {
    start(meterWithNeighbour());
    // Probing only checks that a USBTMC meter answers; the sessions it leaves open are closed
    // before the meter is opened for real.
    EXPECT_EQ(session->deviceRequest(DeviceRequest::ProbeUsbtmc), "connect");
    session->closeSessions();
    ASSERT_EQ(session->deviceRequest(DeviceRequest::OpenMeter), "connect");
    EXPECT_EQ(session->deviceRequest(DeviceRequest::QueryIdentity), "NONE");
    EXPECT_EQ(session->lastStatus(), VI_SUCCESS);
    EXPECT_EQ(session->identityField(IdentityField::IdnReply),
              "KELVARA,KDM-6500,KV23A17,01.10.02.05\n");
    EXPECT_EQ(session->identityField(IdentityField::SerialNumber), "KV23A17");
    EXPECT_EQ(session->identityField(IdentityField::FirmwareVersion), "01.10.02.05");
    EXPECT_TRUE(warnings.shown.empty());
    // Only these two messages reach the meter, and only the meter, never the neighbour instrument.
    EXPECT_EQ(meter->transcript().writes("USB0::0x3A5C::0x7730::KV23A17::INSTR"),
              (std::vector<std::string>{"L0", "*idn?\n"}));
}

TEST_F(UsbBackend, ReplyLongerThanTheCountIsReadInTwoParts) {
    start();
    ViSession rm = 0;
    const ViSession vi = openInstrument("USB0::0x3A5C::0x7730::KV23A17::INSTR", rm);
    // With a count of 10 the reply is cut after "KELVARA,KD", and VI_SUCCESS_MAX_CNT says that
    // more of it is still waiting.
    const Reply first = query(vi, "*idn?\n", 10);
    EXPECT_EQ(first.status, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(first.text, "KELVARA,KD");
    // The second read continues where the first stopped and ends at the newline, with plain
    // VI_SUCCESS.
    const Reply rest = read(vi);
    EXPECT_EQ(rest.status, VI_SUCCESS);
    EXPECT_EQ(rest.text, "M-6500,KV23A17,01.10.02.05\n");
}

TEST_F(UsbBackend, ResourceNameIsMatchedWhateverItsSpelling) {
    start();
    ViSession rm = 0;
    ASSERT_EQ(visa->viOpenDefaultRM(&rm), VI_SUCCESS);
    ViSession vi = 0;
    // Lower case, no board number, decimal ids (14940 and 30512 are 0x3A5C and 0x7730) and no
    // ::INSTR suffix still name the same meter.
    ASSERT_EQ(visa->viOpen(rm, "usb::14940::30512::kv23a17", VI_NULL, 0, &vi), VI_SUCCESS);
    EXPECT_EQ(query(vi, "*idn?\n").status, VI_SUCCESS);
    // The right ids with an unknown serial number find nothing; a GPIB name is refused as a name
    // this backend cannot use at all.
    EXPECT_EQ(visa->viOpen(rm, "USB0::0x3A5C::0x7730::XX00000::INSTR", VI_NULL, 0, &vi),
              VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(visa->viOpen(rm, "GPIB0::3::INSTR", VI_NULL, 0, &vi), VI_ERROR_INV_RSRC_NAME);
}

// --- faults while programming ------------------------------------------------------------------

// The session, bootloader and block programmer over the USB backend, with an LPC2148 image of
// `frames` frames in the image buffer.
struct Programming {
    // Lays out the image as 70 bytes of 0x5A followed by frames encoded back to back. Each frame's
    // data bytes are k+i truncated to 8 bits, so no two frames carry the same data. Frame k is
    // addressed at startAddress + k*dataLength, which makes the frames cover one contiguous range.
    Programming(InstrumentSession& s, Sleeper& sleeper, int frames)
        : session(s), bootloader(s, word, sleeper) {
        const sim::FrameLayout layout = sim::frameLayout(TargetId::Lpc2148);
        std::memset(image.data(), 0x5A, 70);
        std::uint8_t* at = image.data() + 70;
        std::vector<std::uint8_t> data(layout.dataLength);
        for (int k = 0; k < frames; ++k) {
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<std::uint8_t>(k + i);
            sim::encodeFrame(
                TargetId::Lpc2148,
                layout.startAddress + static_cast<std::uint32_t>(k * layout.dataLength), data,
                {at, layout.frameLength()});
            at += layout.frameLength();
        }
        // The entry size counts the 70 leading bytes plus every frame: with 6 frames it is 70 +
        // 6*frameLength.
        entrySize = static_cast<std::int32_t>(70 + frames * static_cast<int>(layout.frameLength()));
    }

    InstrumentSession& session;
    ImageBuffer image;
    StatusWord word;
    StringConsoleLog log;
    Bootloader bootloader;
    // Initialised after image, word and log because of declaration order; it refers to all three.
    BlockProgrammer programmer{session, image, word, log};
    std::int32_t entrySize = 0;
};

// Long enough for a good exchange on the emulated bus, short enough that a timeout that really has
// to elapse keeps the test quick.
constexpr ViUInt32 kShortTimeoutMs = 300;

TEST_F(UsbBackend, TimeoutInTheMiddleOfProgrammingEndsInTmoAndTheNextExchangeIsClean) {
    sim::MeterConfig config = meterInBootloader();
    // A timeout fault injected into the meter's exchanges while it is programming.
    config.faults.push_back({sim::FaultKind::Timeout, 0, 3, {}, 1});
    start(config);
    ASSERT_TRUE(session->openMeter());
    // A real wait follows: keep it short.
    ASSERT_EQ(visa->viSetAttribute(session->instrument(), VI_ATTR_TMO_VALUE, kShortTimeoutMs),
              VI_SUCCESS);
    Programming programming(*session, sleeper, 6);
    ASSERT_TRUE(programming.bootloader.eraseTarget(2));
    EXPECT_EQ(programming.word.value, 0x100U);

    // Programming stops at the first failed exchange and leaves the VISA status of that failure in
    // the session.
    EXPECT_FALSE(programming.programmer.programFlash(2, programming.entrySize));
    EXPECT_EQ(session->lastStatus(), VI_ERROR_TMO);
    // Back to the session's own 10 s: the exchanges after the timeout are the session's own.
    ASSERT_EQ(visa->viSetAttribute(session->instrument(), VI_ATTR_TMO_VALUE, 10000), VI_SUCCESS);

    session->queryIdentity();
    EXPECT_EQ(session->lastStatus(), VI_SUCCESS);
    // After the timeout the meter still answers, and it still answers as its bootloader, so the
    // fault did not leave a stale reply in the pipe.
    EXPECT_EQ(session->identityField(IdentityField::IdnReply), "KELVARA,KDM-6500 update,ZOD\n");
    ASSERT_TRUE(programming.bootloader.eraseTarget(0));
    EXPECT_EQ(programming.word.value, 0x1U);
}

TEST_F(UsbBackend, UnplugInTheMiddleOfProgrammingEndsInConnectionLost) {
    sim::MeterConfig config = meterInBootloader();
    // The same kind of fault as the timeout test, but the meter drops off the bus in the middle of
    // programming.
    config.faults.push_back({sim::FaultKind::ConnectionLost, 0, 3, {}, 1});
    start(config);
    ASSERT_TRUE(session->openMeter());
    Programming programming(*session, sleeper, 6);
    ASSERT_TRUE(programming.bootloader.eraseTarget(2));

    EXPECT_FALSE(programming.programmer.programFlash(2, programming.entrySize));
    EXPECT_EQ(session->lastStatus(), VI_ERROR_CONN_LOST);

    // The meter has left the bus: it is found no more, and the old session stays dead.
    ViFindList list = 0;
    ViUInt32 count = 0;
    std::array<ViChar, VI_FIND_BUFLEN> name{};
    EXPECT_EQ(
        visa->viFindRsrc(session->resourceManager(), "USB?*INSTR", &list, &count, name.data()),
        VI_ERROR_RSRC_NFOUND);
    // The old handle stays open but every exchange on it now fails with VI_ERROR_CONN_LOST.
    EXPECT_EQ(read(session->instrument()).status, VI_ERROR_CONN_LOST);
}

TEST_F(UsbBackend, UnplugBetweenExchangesEndsTheNextInConnectionLost) {
    start();
    ViSession rm = 0;
    const ViSession vi = openInstrument("USB0::0x3A5C::0x7730::KV23A17::INSTR", rm);
    ASSERT_EQ(query(vi, "*idn?\n").status, VI_SUCCESS);
    // The meter is unplugged while the session on it is still open.
    bus->withMeter([](sim::SimulatedMeter& m) { m.unplug(); });
    ViUInt32 written = 0;
    // Write, read and clear all report the lost connection, while closing the dead session still
    // succeeds so its handle can be given back.
    EXPECT_EQ(visa->viWrite(vi, reinterpret_cast<ViConstBuf>("*idn?\n"), 6, &written),
              VI_ERROR_CONN_LOST);
    EXPECT_EQ(read(vi).status, VI_ERROR_CONN_LOST);
    EXPECT_EQ(visa->viClear(vi), VI_ERROR_CONN_LOST);
    EXPECT_EQ(visa->viClose(vi), VI_SUCCESS);
}

TEST_F(UsbBackend, EveryProgrammedFrameTakesThreeTransfers) {
    start(meterInBootloader());
    ASSERT_TRUE(session->openMeter());
    Programming programming(*session, sleeper, 8);
    ASSERT_TRUE(programming.bootloader.eraseTarget(2));
    // The counts start afresh here, so opening and erasing don't show up in the traffic checked
    // below.
    bus->resetTraffic();

    ASSERT_TRUE(programming.programmer.programFlash(2, programming.entrySize));
    const sim::UsbTraffic traffic = bus->traffic("USB0::0x3A5C::0x7730::KV23A17::INSTR");
    // Eight frames give 16 bulk-out transfers and 8 bulk-in, and no control transfers at all.
    EXPECT_EQ(traffic.bulkOut, 16);  // frame, then the request for its reply
    EXPECT_EQ(traffic.bulkIn, 8);    // the reply
    EXPECT_EQ(traffic.control, 0);
    bus->withMeter([](sim::SimulatedMeter& m) {
        EXPECT_EQ(m.flash(TargetId::Lpc2148).blocks.size(), 8U);
        // All 8 frames landed as flash blocks, and the image they make up now counts as bootable.
        EXPECT_TRUE(m.lpc2148Bootable());
    });
}

TEST_F(UsbBackend, SwitchToUpdateModeBringsTheMeterBackAsItsBootloader) {
    start();
    ASSERT_TRUE(session->openMeter());
    StatusWord word;
    Bootloader bootloader(*session, word, sleeper);
    // The first call sends the switch and waits for the meter to come back; the second finds it
    // already in update mode.
    EXPECT_EQ(bootloader.requestUpdateMode(), UpdateModeResult::SwitchSent);
    EXPECT_EQ(bootloader.requestUpdateMode(), UpdateModeResult::InUpdateMode);
    session->queryIdentity();
    EXPECT_EQ(session->identityField(IdentityField::IdnReply), "KELVARA,KDM-6500 update,ZOD\n");
}

// While the meter re-enumerates, the host's searches miss it as often as the meter model says,
// over USB as in process: two misses cost the re-open two more tries, three use up all three.
struct MissesCase {
    int misses;
    UpdateModeResult second;
    std::vector<std::uint32_t> sleepsAfterSwitch;
    std::vector<std::string> warnings;
};

// Gives the parameter a short readable name in test failure messages.
void PrintTo(const MissesCase& c, std::ostream* os) {
    *os << c.misses << " misses";
}

// Reuses the fixture's setup and teardown for each MissesCase.
class UsbReEnumeration : public UsbBackend, public ::testing::WithParamInterface<MissesCase> {};

TEST_P(UsbReEnumeration, HostSearchesMissTheMeterAsOftenAsTheScenarioSays) {
    sim::MeterConfig config;
    config.reenumerationMisses = GetParam().misses;
    start(config);
    ASSERT_TRUE(session->openMeter());
    StatusWord word;
    Bootloader bootloader(*session, word, sleeper);
    // Sleeps from opening the meter are dropped, so only those of the switch and its re-open are
    // compared.
    sleeper.clear();
    EXPECT_EQ(bootloader.requestUpdateMode(), UpdateModeResult::SwitchSent);
    EXPECT_EQ(sleeper.sleeps(), GetParam().sleepsAfterSwitch);
    EXPECT_EQ(warnings.shown, GetParam().warnings);
    // With three misses the re-open gives up, and the next request cannot confirm the identity.
    EXPECT_EQ(bootloader.requestUpdateMode(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Misses, UsbReEnumeration,
    ::testing::Values(MissesCase{0, UpdateModeResult::InUpdateMode, {1000, 500, 1000}, {}},
                      MissesCase{
                          2, UpdateModeResult::InUpdateMode, {1000, 500, 1000, 1000, 1000}, {}},
                      MissesCase{3,
                                 UpdateModeResult::IdentityFailed,
                                 {1000, 500, 1000, 1000, 1000},
                                 {"Unable to locate the instrument (0x3A5C::0x7730)!\n"}}),
    [](const ::testing::TestParamInfo<MissesCase>& param) {
        // Names the cases "0Misses", "2Misses" and "3Misses".
        return std::to_string(param.param.misses) + "Misses";
    });

// --- clear, locks and handles ------------------------------------------------------------------

TEST_F(UsbBackend, ClearDropsTheReplyTheMeterStillHeld) {
    start();
    ViSession rm = 0;
    const ViSession vi = openInstrument("USB0::0x3A5C::0x7730::KV23A17::INSTR", rm);
    ASSERT_EQ(visa->viSetAttribute(vi, VI_ATTR_TMO_VALUE, kShortTimeoutMs), VI_SUCCESS);
    ViUInt32 written = 0;
    ASSERT_EQ(visa->viWrite(vi, reinterpret_cast<ViConstBuf>("*idn?\n"), 6, &written), VI_SUCCESS);
    // The clear throws away the reply the meter still held for the query above, so the read after
    // it has nothing to return and times out.
    EXPECT_EQ(visa->viClear(vi), VI_SUCCESS);
    EXPECT_EQ(read(vi).status, VI_ERROR_TMO);
    // Back to a new session's 2 s: only the read above was meant to time out.
    ASSERT_EQ(visa->viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
    EXPECT_EQ(query(vi, "*idn?\n").text, "KELVARA,KDM-6500,KV23A17,01.10.02.05\n");
    const auto entries = transcript();
    ASSERT_GE(entries.size(), 2U);
    // The clear is the second entry, right after the query's write and before any read.
    EXPECT_EQ(entries[1].kind, sim::TranscriptEntry::Kind::Clear);
}

TEST_F(UsbBackend, LockHeldByAnotherProgramEndsInRsrcLockedAfterTheTimeout) {
    start();
    ViSession rm = 0;
    const ViSession vi = openInstrument("USB0::0x3A5C::0x7730::KV23A17::INSTR", rm);
    FileLock other;
    // The lock file is named after the resource with every "::" written as "__", so it is found by
    // the name alone.
    ASSERT_EQ(other.tryLock(lockDirectory() + "/kelvara-USB0__0x3A5C__0x7730__KV23A17__INSTR.lock"),
              FileLock::Outcome::Locked);
    sleeper.clear();
    // The lock is tried until the 5000 ms timeout has passed: 100 recorded sleeps that add up to
    // 5000 ms, 50 ms each.
    EXPECT_EQ(visa->viLock(vi, VI_EXCLUSIVE_LOCK, 5000, nullptr, nullptr), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(sleeper.totalMs(), 5000U);
    EXPECT_EQ(sleeper.sleeps().size(), 100U);

    other.unlock();
    EXPECT_EQ(visa->viLock(vi, VI_EXCLUSIVE_LOCK, 5000, nullptr, nullptr), VI_SUCCESS);
    // Once the backend holds the lock, the file is busy for anyone else.
    EXPECT_EQ(other.tryLock(lockDirectory() + "/kelvara-USB0__0x3A5C__0x7730__KV23A17__INSTR.lock"),
              FileLock::Outcome::Busy);
    EXPECT_EQ(visa->viUnlock(vi), VI_SUCCESS);
    // A second unlock finds no lock left, and a shared lock is refused, since only exclusive locks
    // are offered.
    EXPECT_EQ(visa->viUnlock(vi), VI_ERROR_SESN_NLOCKED);
    EXPECT_EQ(visa->viLock(vi, VI_SHARED_LOCK, 0, nullptr, nullptr), VI_ERROR_INV_LOCK_TYPE);
}

TEST_F(UsbBackend, ClosingTheSessionReleasesItsLock) {
    start();
    ViSession rm = 0;
    const ViSession vi = openInstrument("USB0::0x3A5C::0x7730::KV23A17::INSTR", rm);
    ASSERT_EQ(visa->viLock(vi, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
    // Closing the resource manager closes the instrument under it, and with it the lock file that
    // went with that session.
    ASSERT_EQ(visa->viClose(rm), VI_SUCCESS);
    FileLock other;
    EXPECT_EQ(other.tryLock(lockDirectory() + "/kelvara-USB0__0x3A5C__0x7730__KV23A17__INSTR.lock"),
              FileLock::Outcome::Locked);
}

TEST_F(UsbBackend, SecondProgramCannotOpenTheMeterWhileTheFirstHoldsIt) {
    start();
    ViSession rm = 0;
    const ViSession vi = openInstrument("USB0::0x3A5C::0x7730::KV23A17::INSTR", rm);
    ASSERT_EQ(visa->viLock(vi, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);

    RecordingSleeper otherSleeper;
    std::string otherNotices;
    // A second backend in the same process stands in for a second program, with its own sleeper
    // and its own notices.
    auto other = openBackend(otherSleeper, &otherNotices);
    ViSession otherRm = 0;
    ASSERT_EQ(other->viOpenDefaultRM(&otherRm), VI_SUCCESS);
    ViSession otherVi = 0;
    EXPECT_EQ(other->viOpen(otherRm, "USB0::0x3A5C::0x7730::KV23A17::INSTR", VI_NULL, 0, &otherVi),
              VI_ERROR_RSRC_LOCKED);
    // The refusal is also announced as a notice that names the resource.
    EXPECT_EQ(
        otherNotices,
        "kelvara: the USB instrument USB0::0x3A5C::0x7730::KV23A17::INSTR is in use by another "
        "program.\n");

    // Once the first program closes its session, the second can both open the meter and lock it.
    ASSERT_EQ(visa->viClose(vi), VI_SUCCESS);
    ASSERT_EQ(other->viOpen(otherRm, "USB0::0x3A5C::0x7730::KV23A17::INSTR", VI_NULL, 0, &otherVi),
              VI_SUCCESS);
    EXPECT_EQ(other->viLock(otherVi, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
}

// Runs this test program again as a second process that runs the disabled test `name`, and
// returns the line it printed after "child: ".
std::string runChildTest(const std::string& name) {
    std::array<char, 4096> self{};
    // readlink does not terminate what it writes; reading at most size()-1 bytes into the zeroed
    // array keeps a terminator at the end.
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) return "no executable";
    // The child inherits these variables: the first lets the disabled test run instead of
    // skipping, the second gives it the parent's lock directory.
    setenv(kChildVariable, "1", 1);
    setenv(kLockDirectoryVariable, lockDirectory().c_str(), 1);
    // The path is quoted for the shell, and stderr is folded into stdout so the one pipe carries
    // everything.
    const std::string command = std::string("'") + self.data() +
                                "' --gtest_also_run_disabled_tests --gtest_filter=" + name +
                                " 2>&1";
    FILE* child = popen(command.c_str(), "r");
    // Unset right after popen, so only that child sees the variable.
    unsetenv(kChildVariable);
    if (child == nullptr) return "no child";
    std::string output;
    std::array<char, 1024> line{};
    while (std::fgets(line.data(), line.size(), child) != nullptr) {
        // Only the lines that begin with "child: " are kept, with the prefix removed; gtest's own
        // output is dropped.
        if (std::strncmp(line.data(), "child: ", 7) == 0) output += line.data() + 7;
    }
    pclose(child);
    return output;
}

TEST_F(UsbBackend, SecondProcessCannotLockTheMeter) {
    start();
    // A process that ends while it holds the meter leaves neither its claim nor its lock behind.
    EXPECT_EQ(runChildTest("DISABLED_UsbSecondProcess.OpensAndLocksTheMeter"), "open=0 lock=0\n");

    ViSession rm = 0;
    const ViSession vi = openInstrument("USB0::0x3A5C::0x7730::KV23A17::INSTR", rm);
    ASSERT_EQ(visa->viLock(vi, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
    // With the meter held here, the child's open fails and prints its status in hex, and no lock
    // is tried, which prints "-".
    EXPECT_EQ(runChildTest("DISABLED_UsbSecondProcess.OpensAndLocksTheMeter"),
              "open=bfff000f lock=-\n");

    ASSERT_EQ(visa->viClose(rm), VI_SUCCESS);
    EXPECT_EQ(runChildTest("DISABLED_UsbSecondProcess.OpensAndLocksTheMeter"), "open=0 lock=0\n");
}

TEST(DISABLED_UsbSecondProcess, OpensAndLocksTheMeter) {
    // A normal run with disabled tests switched on must not touch the meter, so the test runs only
    // when the child variable is set.
    if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP();
    RecordingSleeper sleeper;
    auto visa = openBackend(sleeper, nullptr);
    ViSession rm = 0;
    ViSession vi = 0;
    (void)visa->viOpenDefaultRM(&rm);
    const ViStatus opened =
        visa->viOpen(rm, "USB0::0x3A5C::0x7730::KV23A17::INSTR", VI_NULL, 0, &vi);
    std::string lock = "-";
    if (opened == VI_SUCCESS) {
        char text[16];
        std::snprintf(
            text, sizeof text, "%x",
            static_cast<unsigned>(visa->viLock(vi, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr)));
        lock = text;
    }
    // The parent parses this line; the statuses are printed in hex.
    std::printf("child: open=%x lock=%s\n", static_cast<unsigned>(opened), lock.c_str());
    std::fflush(stdout);
    // Ends the process at once without closing the session or the backend, which is how the first
    // child run shows that an ending process leaves neither claim nor lock behind.
    std::_Exit(0);
}

TEST_F(UsbBackend, KernelDriverIsDetachedOnOpenAndGivenBackOnClose) {
    meter.emplace();
    // Built by hand instead of with start, because the bus is given the option that binds a kernel
    // driver to the meter first, as checked just below.
    bus = std::make_unique<sim::SimulatedUsbBus>(*meter, sim::UsbBusOptions{true});
    ASSERT_TRUE(bus->ready()) << bus->error();
    visa = openBackend(sleeper, &notices);
    const std::string name = "USB0::0x3A5C::0x7730::KV23A17::INSTR";
    ASSERT_TRUE(bus->kernelDriverBound(name));

    ViSession rm = 0;
    const ViSession vi = openInstrument(name.c_str(), rm);
    // Opening detaches the kernel driver, and closing the session hands the interface back to it.
    EXPECT_FALSE(bus->kernelDriverBound(name));
    EXPECT_EQ(query(vi, "*idn?\n").text, "KELVARA,KDM-6500,KV23A17,01.10.02.05\n");
    ASSERT_EQ(visa->viClose(vi), VI_SUCCESS);
    EXPECT_TRUE(bus->kernelDriverBound(name));
}

TEST_F(UsbBackend, HandlesAreNeverReusedAndUnknownOnesAreRefused) {
    start();
    ViSession rm = 0;
    const ViSession first = openInstrument("USB0::0x3A5C::0x7730::KV23A17::INSTR", rm);
    ASSERT_EQ(visa->viClose(first), VI_SUCCESS);
    const ViSession second = openInstrument("USB0::0x3A5C::0x7730::KV23A17::INSTR", rm);
    // A new session never gets a handle that was closed before, so a stale handle can't reach the
    // new session.
    EXPECT_NE(second, first);
    EXPECT_EQ(visa->viClose(first), VI_ERROR_INV_OBJECT);
    // A number that was never handed out is refused just like a closed one.
    EXPECT_EQ(visa->viClose(0xDEAD), VI_ERROR_INV_OBJECT);
    ViUInt32 written = 0;
    EXPECT_EQ(visa->viWrite(first, reinterpret_cast<ViConstBuf>("L0"), 2, &written),
              VI_ERROR_INV_OBJECT);
    // Closing the resource manager closes the instrument opened through it.
    ASSERT_EQ(visa->viClose(rm), VI_SUCCESS);
    EXPECT_EQ(visa->viClose(second), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(visa->viClose(rm), VI_ERROR_INV_OBJECT);
}

// --- a whole update ------------------------------------------------------------------------------

// The person at the window: picks the package and answers Yes to everything.
class AgreeingUser final : public UserInterface {
  public:
    explicit AgreeingUser(std::string package) : package_(std::move(package)) {}
    void setStatusText(std::string_view text) override { statusText = text; }
    void setSelectEnabled(bool /*enabled*/) override {}
    void showOkBox(std::string_view text, std::string_view /*caption*/) override {
        boxes.emplace_back(text);
    }
    Answer askYesNo(std::string_view /*text*/, std::string_view /*caption*/,
                    Answer /*default*/) override {
        return Answer::Yes;
    }
    // Every file choice returns the package given at construction.
    std::optional<std::string> chooseFile(std::string_view /*filter*/) override { return package_; }
    void showProgress(std::string_view /*processor*/, long /*done*/, long /*total*/) override {}
    void showOwnerlessWarning(std::string_view text, std::string_view /*caption*/) override {
        boxes.emplace_back(text);
    }

    std::string statusText;
    std::vector<std::string> boxes;

  private:
    std::string package_;
};

sim::PackageDescription smallPackage() {
    // Each image comes from a size and seed alone; smallPackage is called again below to compute
    // the expected flash, so equal arguments must yield equal images.
    const auto image = [](std::size_t size, std::uint64_t seed) {
        return sim::pseudoRandomImage(size, seed);
    };
    return {
        {{"kdm-main2_fw_v0111_2.bin", TargetId::Lpc2148, "0x3A5C", "0x7730", "01.11",
          image(8192, 2148)},
         {"kdm-aux0_fw_v03_0.bin", TargetId::Lpc2103, "0x3A5C", "0x7730", "03", image(4096, 2103)},
         {"kdm-panel1_fw_v06_2.bin", TargetId::Panel, "0x3A5C", "0x7730", "06", image(1024, 1)}}};
}

struct UpdateRun {
    bool finished = false;
    std::string log;
    std::vector<std::string> boxes;
};

// Runs the workflow in order from start-up through one selection to exit, with a user who agrees
// to everything. It returns whether the run finished, the console log and every box the user saw.
UpdateRun runWholeUpdate(VisaLibrary& visa, const std::string& package) {
    RecordingSleeper sleeper;
    StringConsoleLog log;
    CountingKeyWait keys;
    AgreeingUser user(package);
    Updater updater(visa, sleeper, log, keys, user);
    UpdateWorkflow workflow(updater, user, sleeper);
    workflow.startUp();
    workflow.select();
    workflow.exit();
    return {workflow.lastRunFinished(), log.text(), user.boxes};
}

// What both transports must agree on: every exchange but the locks, which the USB backend keeps
// on the host where they belong.
std::vector<std::string> exchanges(const std::vector<sim::TranscriptEntry>& entries) {
    std::vector<std::string> out;
    for (const sim::TranscriptEntry& entry : entries) {
        if (entry.kind == sim::TranscriptEntry::Kind::Lock ||
            entry.kind == sim::TranscriptEntry::Kind::Unlock)
            continue;
        // Kind, resource, status and text all go into the string, so order, target and outcome of
        // each exchange are compared.
        out.push_back(std::to_string(static_cast<int>(entry.kind)) + " " + entry.resource + " " +
                      std::to_string(entry.status) + " " + entry.text());
    }
    return out;
}

TEST_F(UsbBackend, WholeUpdateSendsTheSameMessagesAsTheInProcessBackend) {
    const testing::PrivateDir directory;
    const std::string package = directory.file("update.pak");
    std::string error;
    ASSERT_TRUE(sim::writePackage(smallPackage(), package, error)) << error;

    sim::SimulatedMeter inProcess;
    sim::SimVisaLibrary inProcessVisa(inProcess);
    // The in-process backend runs the same update first and gives the reference to compare the USB
    // run against.
    const UpdateRun expected = runWholeUpdate(inProcessVisa, package);
    ASSERT_TRUE(expected.finished);

    start();
    const UpdateRun overUsb = runWholeUpdate(*visa, package);
    EXPECT_TRUE(overUsb.finished);
    EXPECT_EQ(overUsb.log, expected.log);
    EXPECT_EQ(overUsb.boxes, expected.boxes);
    const std::vector<sim::TranscriptEntry> entries = transcript();
    std::vector<std::string> usbWrites;
    for (const auto& entry : entries) {
        if (entry.kind == sim::TranscriptEntry::Kind::Write) usbWrites.push_back(entry.text());
    }
    EXPECT_EQ(usbWrites, inProcess.transcript().writes());
    // The meter was asked to switch to update mode once only over the whole run.
    EXPECT_EQ(std::count(usbWrites.begin(), usbWrites.end(), "syst:update\n"), 1);
    EXPECT_EQ(exchanges(entries), exchanges(inProcess.transcript().entries()));

    bus->withMeter([&](sim::SimulatedMeter& m) {
        for (const sim::EntryDescription& entry : smallPackage().entries) {
            // Each target's flash must hold exactly the blocks its package entry yields.
            EXPECT_EQ(m.flash(entry.target).blocks, sim::expectedFlash(entry)) << entry.name;
        }
    });
}

}  // namespace
}  // namespace kelvara
