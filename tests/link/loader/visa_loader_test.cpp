// SPDX-License-Identifier: Apache-2.0
// Loading VISA libraries at run time: what is refused and how it is said, which library `auto`
// settles on, and that handles and statuses cross the C boundary unchanged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "link/visa_loader.h"
#include "sim_visa_file.h"
#include "support/private_dir.h"

namespace kelvara::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A path that cannot exist on any test machine. The candidate tests reuse it, so the first reason
// in a combined message is known word for word.
constexpr const char* kMissingPath = "/nonexistent/kelvara/libvisa-missing.so";

// --- refusals --------------------------------------------------------------------------------

TEST(VisaLoader, APathThatDoesNotExistIsRefusedNamingThePath) {
    // A refusal gives a null library and a message in two parts: a fixed prefix that names the
    // path in quotes, then the system loader's own reason.
    std::string error;
    EXPECT_EQ(loadVisaLibrary(kMissingPath, error), nullptr);
    EXPECT_THAT(error, StartsWith("Cannot load the VISA library "
                                  "\"/nonexistent/kelvara/libvisa-missing.so\": "));
#if defined(_WIN32)
    // The loader's own reason: Windows's, or Wine's shorter one.
    EXPECT_THAT(error, ::testing::AnyOf(HasSubstr("could not be found"), HasSubstr("not found")));
#else
    EXPECT_THAT(error, HasSubstr("No such file or directory"));  // the loader's own reason
#endif
}

TEST(VisaLoader, AFileThatIsNoLibraryIsRefusedNamingThePath) {
    // In the test's private directory, and written whole before anything loads it: the loader
    // must never be pointed at a file another user could have put there.
    const PrivateDir directory;
    const std::string path = directory.file("kelvara-not-a-library.so");
    ASSERT_TRUE(writeFileChecked(path, "this is text, not a shared library\n"));
    std::string error;
    // The file exists and is readable, so this refusal comes from loading it, not from a missing
    // file.
    EXPECT_EQ(loadVisaLibrary(path, error), nullptr);
    EXPECT_THAT(error, StartsWith("Cannot load the VISA library \"" + path + "\": "));
    // The check is strictly greater than the prefix alone, so some reason from the loader must
    // follow it.
    EXPECT_GT(error.size(), std::string("Cannot load the VISA library \"" + path + "\": ").size());
}

// The incomplete library loads but lacks exactly one needed function. The message then uses the
// singular "the function" and names only viLock.
TEST(VisaLoader, ALibraryWithoutViLockIsRefusedNamingTheFunction) {
    std::string error;
    EXPECT_EQ(loadVisaLibrary(kIncompleteVisaPath, error), nullptr);
    EXPECT_EQ(error, std::string("The VISA library \"") + kIncompleteVisaPath +
                         "\" lacks the function viLock, which Kelvara needs.");
}

#if defined(__GLIBC__)
// glibc's math library is present on glibc systems and exports none of the VISA functions. So all
// eleven needed names are reported, in this fixed order, joined by commas under the plural
// "functions".
TEST(VisaLoader, ALibraryWithoutAnyVisaFunctionIsRefusedNamingThemAll) {
    std::string error;
    EXPECT_EQ(loadVisaLibrary("libm.so.6", error), nullptr);
    EXPECT_EQ(error,
              "The VISA library \"libm.so.6\" lacks the functions viOpenDefaultRM, viFindRsrc, "
              "viFindNext, viOpen, viSetAttribute, viWrite, viRead, viClear, viLock, viUnlock, "
              "viClose, which Kelvara needs.");
}
#endif

TEST(VisaLoader, ACompleteLibraryLoadsAndClearsTheError) {
    // The error is seeded with text so the test can see that a successful load empties it rather
    // than leaving it as it was.
    std::string error = "left over";
    EXPECT_NE(loadVisaLibrary(kSimVisaPath, error), nullptr);
    EXPECT_THAT(error, IsEmpty());
}

// --- choosing among candidates ---------------------------------------------------------------

TEST(VisaLoader, TheUsualVendorNamesComeFirst) {
#if defined(__linux__)
    // On Linux the first four entries are bare library names left to the system search. Any
    // further entries are paths to versioned files, each containing "/libvisa.so.".
    const auto names = vendorVisaLibraryNames();
    ASSERT_GE(names.size(), 4U);
    EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 4),
                ElementsAre("libvisa.so", "libvisa.so.0", "librsvisa.so", "libiovisa.so"));
    for (std::size_t i = 4; i < names.size(); ++i) EXPECT_THAT(names[i], HasSubstr("/libvisa.so."));
#else
    // Elsewhere the names differ, so only a non-empty list is required.
    EXPECT_FALSE(vendorVisaLibraryNames().empty());
#endif
}

TEST(VisaLoader, TheFirstCompleteCandidateIsChosen) {
    std::string error;
    std::string chosen;
    // Candidates are tried in order. The missing path and the incomplete library are refused, so
    // the simulated library, third in the list, is taken and its path is written to chosen.
    auto visa =
        loadFirstVisaLibrary({kMissingPath, kIncompleteVisaPath, kSimVisaPath}, error, &chosen);
    ASSERT_NE(visa, nullptr) << error;
    EXPECT_EQ(chosen, kSimVisaPath);
    // The reasons from the candidates refused before the winner are not kept: success leaves the
    // error empty.
    EXPECT_THAT(error, IsEmpty());
    ViSession manager = 0;
    EXPECT_EQ(visa->viOpenDefaultRM(&manager), VI_SUCCESS);
}

TEST(VisaLoader, WhenNoCandidateLoadsEveryReasonIsListed) {
    std::string error;
    // On failure chosen must stay exactly as it was.
    std::string chosen = "untouched";
    EXPECT_EQ(loadFirstVisaLibrary({kMissingPath, kIncompleteVisaPath}, error, &chosen), nullptr);
    EXPECT_EQ(chosen, "untouched");
    const std::string lines = error;
    // The heading comes first. Then each candidate's own reason follows on a new line, indented by
    // two spaces, in the order the candidates were given.
    EXPECT_THAT(lines, StartsWith("No VISA library could be loaded:\n"
                                  "  Cannot load the VISA library "
                                  "\"/nonexistent/kelvara/libvisa-missing.so\": "));
    EXPECT_THAT(lines, HasSubstr(std::string("\n  The VISA library \"") + kIncompleteVisaPath +
                                 "\" lacks the function viLock, which Kelvara needs."));
}

TEST(VisaLoader, AnEmptyCandidateListIsSaidSo) {
    std::string error;
    // An empty list gets its own message, not the heading with no reasons under it.
    EXPECT_EQ(loadFirstVisaLibrary({}, error), nullptr);
    EXPECT_EQ(error, "No VISA library names to try.");
}

// --- across the boundary ---------------------------------------------------------------------

class LoadedSimVisa : public ::testing::Test {
  protected:
    // The library is reached twice: through the loader under test, and through SimVisaFile's own
    // handle to the same file, whose hooks reset the meter and read the library's state. A failed
    // ASSERT here ends the test before its body runs.
    void SetUp() override {
        std::string error;
        visa_ = loadVisaLibrary(kSimVisaPath, error);
        ASSERT_NE(visa_, nullptr) << error;
        ASSERT_TRUE(file_.isOpen()) << file_.error();
        ASSERT_TRUE(file_.reset(&config_));
    }

    // Default meter settings, used for the reset in SetUp.
    sim::MeterConfig config_;
    std::unique_ptr<VisaLibrary> visa_;
    SimVisaFile file_;
};

TEST_F(LoadedSimVisa, HandlesAndStatusesPassThroughUnchanged) {
    ViSession manager = 0;
    ASSERT_EQ(visa_->viOpenDefaultRM(&manager), VI_SUCCESS);
    EXPECT_TRUE(file_.visa()->isOpen(manager));  // the library's own handle, not a copy of ours

    ViFindList list = 0;
    ViUInt32 count = 0;
    std::vector<ViChar> desc(VI_FIND_BUFLEN, 'x');
    // An unclosed bracket makes the expression malformed. That gives a different status from a
    // well-formed expression that merely finds nothing, as the GPIB search below shows.
    EXPECT_EQ(visa_->viFindRsrc(manager, "USB[", &list, &count, desc.data()),
              static_cast<ViStatus>(0xBFFF0010));  // VI_ERROR_INV_EXPR
    EXPECT_EQ(visa_->viFindRsrc(manager, "GPIB?*INSTR", &list, &count, desc.data()),
              static_cast<ViStatus>(0xBFFF0011));  // VI_ERROR_RSRC_NFOUND
    ASSERT_EQ(visa_->viFindRsrc(manager, "USB?*INSTR", &list, &count, desc.data()), VI_SUCCESS);
    // The simulated bus holds a single USB meter. So the first description is the only one, and
    // viFindNext on the list finds no more.
    EXPECT_STREQ(desc.data(), "USB0::0x3A5C::0x7730::KV23A17::INSTR");
    EXPECT_EQ(count, 1U);
    EXPECT_EQ(visa_->viFindNext(list, desc.data()), static_cast<ViStatus>(0xBFFF0011));

    ViSession meter = 0;
    ASSERT_EQ(visa_->viOpen(manager, desc.data(), VI_NULL, 0, &meter), VI_SUCCESS);
    // The hooks read the library's side directly. They show that the session handle and the
    // timeout value went through the loader unaltered.
    EXPECT_EQ(file_.visa()->resourceNameOf(meter), "USB0::0x3A5C::0x7730::KV23A17::INSTR");
    EXPECT_EQ(visa_->viSetAttribute(meter, VI_ATTR_TMO_VALUE, 10000), VI_SUCCESS);
    EXPECT_EQ(file_.visa()->timeoutOf(meter), 10000U);

    std::vector<ViByte> reply(100);
    // got is seeded nonzero so the check below proves the library writes zero on a timeout.
    ViUInt32 got = 7;
    // No query was written, so the meter has nothing to send and the read times out.
    EXPECT_EQ(visa_->viRead(meter, reply.data(), 100, &got), static_cast<ViStatus>(0xBFFF0015));
    EXPECT_EQ(got, 0U);  // VI_ERROR_TMO, nothing received

    // Closing the resource manager also closes the sessions opened through it, so the meter handle
    // is invalid afterwards.
    EXPECT_EQ(visa_->viClose(manager), VI_SUCCESS);
    EXPECT_EQ(visa_->viClose(meter), static_cast<ViStatus>(0xBFFF000E));  // closed with its manager
    EXPECT_EQ(visa_->viClose(0xDEADU), static_cast<ViStatus>(0xBFFF000E));  // VI_ERROR_INV_OBJECT
}

TEST_F(LoadedSimVisa, AReplyLongerThanTheCountArrivesInPieces) {
    ViSession manager = 0;
    ViSession meter = 0;
    ASSERT_EQ(visa_->viOpenDefaultRM(&manager), VI_SUCCESS);
    ASSERT_EQ(visa_->viOpen(manager, "USB0::0x3A5C::0x7730::KV23A17::INSTR", VI_NULL, 0, &meter),
              VI_SUCCESS);
    ViUInt32 count = 0;
    // The six bytes include the newline, and count reports all six as written.
    ASSERT_EQ(visa_->viWrite(meter, reinterpret_cast<ViConstBuf>("*idn?\n"), 6, &count),
              VI_SUCCESS);
    EXPECT_EQ(count, 6U);
    std::vector<ViByte> part(30);
    // The reply is 37 bytes. A 30-byte read fills the count and reports VI_SUCCESS_MAX_CNT; the
    // remaining 7 bytes come with VI_SUCCESS on the next read.
    EXPECT_EQ(visa_->viRead(meter, part.data(), 30, &count), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(std::string(part.begin(), part.begin() + count), "KELVARA,KDM-6500,KV23A17,01.10");
    EXPECT_EQ(visa_->viRead(meter, part.data(), 30, &count), VI_SUCCESS);
    EXPECT_EQ(std::string(part.begin(), part.begin() + count), ".02.05\n");
}

TEST_F(LoadedSimVisa, TheBootloaderProtocolPassesThrough) {
    sim::MeterConfig config;
    // This test's own config replaces the one SetUp used, so the meter restarts in its bootloader.
    config.startsInBootloader = true;
    ASSERT_TRUE(file_.reset(&config));
    ViSession manager = 0;
    ViSession meter = 0;
    ASSERT_EQ(visa_->viOpenDefaultRM(&manager), VI_SUCCESS);
    ASSERT_EQ(visa_->viOpen(manager, "USB0::0x3A5C::0x7730::KV23A17::INSTR", VI_NULL, 0, &meter),
              VI_SUCCESS);
    // An exclusive lock, with a 5000 ms wait, is taken before any bootloader command.
    ASSERT_EQ(visa_->viLock(meter, VI_EXCLUSIVE_LOCK, 5000, nullptr, nullptr), VI_SUCCESS);

    ViUInt32 count = 0;
    std::vector<ViByte> reply(100);
    // Twelve bytes: the eleven characters of the command plus the newline.
    ASSERT_EQ(visa_->viWrite(meter, reinterpret_cast<ViConstBuf>("erase_m0917\n"), 12, &count),
              VI_SUCCESS);
    ASSERT_EQ(visa_->viRead(meter, reply.data(), 100, &count), VI_SUCCESS);
    EXPECT_THAT(std::vector<ViByte>(reply.begin(), reply.begin() + count),
                ElementsAre(0x00, 0x01, 0x00, 0x00));  // LPC2148 erased

    // One 264-byte frame for 0x10000: marker, address, checksum of 256 bytes of 0x01 (0x0100).
    std::vector<ViByte> frame(264, 0x01);
    // The fields are little-endian: bytes 00 00 01 00 give the address 0x10000, and bytes 00 01
    // give the checksum 0x0100, that is, 256 data bytes each worth 1.
    const ViByte header[8] = {0xAB, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00};
    // This overwrites the first 8 of the 264 bytes and leaves the 256 bytes of 0x01 as data: 8 +
    // 256 = 264.
    std::memcpy(frame.data(), header, sizeof header);
    ASSERT_EQ(visa_->viWrite(meter, frame.data(), 264, &count), VI_SUCCESS);
    ASSERT_EQ(visa_->viRead(meter, reply.data(), 100, &count), VI_SUCCESS);
    EXPECT_THAT(std::vector<ViByte>(reply.begin(), reply.begin() + count),
                ElementsAre(0x00, 0x02, 0x00, 0x00));  // frame accepted
    // The meter's flash for that target is kept as blocks keyed by address. Exactly one block must
    // sit at 0x10000, and it must hold the frame's data.
    const auto& flash = file_.meter()->flash(TargetId::Lpc2148);
    ASSERT_EQ(flash.blocks.count(0x10000), 1U);
    EXPECT_EQ(flash.blocks.at(0x10000), std::vector<std::uint8_t>(256, 0x01));

    EXPECT_EQ(visa_->viUnlock(meter), VI_SUCCESS);
    EXPECT_EQ(visa_->viClose(meter), VI_SUCCESS);
    EXPECT_EQ(visa_->viClose(manager), VI_SUCCESS);
}

}  // namespace
}  // namespace kelvara::testing
