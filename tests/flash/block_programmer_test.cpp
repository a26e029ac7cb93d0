// SPDX-License-Identifier: Apache-2.0
// Programming one processor frame by frame against the simulated bootloader: the order of the
// frames on the wire, the progress line, the stop rule, the checks made before anything is sent,
// and every way a reply can fail.
#include <gtest/gtest.h>

#include "flash_rig.h"

namespace kelvara::testing {
namespace {

using sim::Fault;
using sim::FaultKind;

// One processor's image laid into the buffer, and the erase that makes the meter accept it.
struct ImageShape {
    // Programming mode handed to programFlash and inspectImage; the cases below use 0 to 3.
    std::int8_t mode;
    TargetId format;        // frame format the simulated bootloader checks
    std::int8_t eraseCode;  // erase sent first, so that the bootloader takes these frames
    // Flash address of the entry's first frame; each later frame's address is one address step
    // higher, 256 for 264-byte frames and 32 for the 38-byte panel frames.
    std::uint32_t firstAddress;
    // Bytes a frame occupies in the image buffer. Frames start 70 bytes into the entry, so frame k
    // begins at byte 70 + k * frameLength.
    std::size_t frameLength;
};

// Mode 0 replies are accepted by bit 0x2 of the StatusWord, mode 1 by 0x20 and modes 2 and 3 by
// 0x200, as the acceptance cases below show.
const ImageShape kLpc2103{0, TargetId::Lpc2103, 0, 0x2000, 264};
const ImageShape kPanel{1, TargetId::Panel, 1, 0xEE00, 38};
const ImageShape kLpc2148{2, TargetId::Lpc2148, 2, 0x10000, 264};
// The fourth mode: LPC2148-format frames from 0x6000, accepted under the LPC2148's bit 0x200.
const ImageShape kFourth{3, TargetId::Lpc2148, 2, 0x6000, 264};

// Opens the meter, erases the shape's processor and lays `frames` frames of the shape.
std::int32_t prepare(FlashRig& rig, const ImageShape& shape, int frames, int extra = 0) {
    // The erase has to come first: it puts the bootloader in the state that takes this shape's
    // frames, and its reply is the StatusWord value that the failure cases expect to find left in
    // place.
    rig.open();
    rig.erase(shape.eraseCode);
    // layEntry's result is the entry size handed to programFlash. `extra` adds that many bytes
    // after the whole frames; for example, 2 frames with extra 1 gives 70 + 2 * 264 + 1 = 599.
    return layEntry(rig.image, shape.format, shape.firstAddress, frames, extra);
}

// Builds the bytes the meter should have received: frame k of the image for each k in `order`, so
// a held-back frame can be listed last.
std::vector<std::string> framesOf(const FlashRig& rig, const ImageShape& shape,
                                  const std::vector<int>& order) {
    std::vector<std::string> out;
    for (const int k : order) out.push_back(frameInImage(rig.image, shape.frameLength, k));
    return out;
}

// Renders an address as lowercase hex with a 0x prefix, so a mismatch shows in the same form as
// the console lines; 16 characters hold "0x", eight digits and the terminator.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

struct OrderCase {
    const char* name;
    ImageShape shape;
    int frames;
    std::vector<int> order;
    std::string console;
    std::uint32_t acceptance;
};

// Each frame is one write followed by one read, so a run of n frames leaves exactly 2n transcript
// entries that alternate Write, Read.
TEST(ProgramFlash, SendsEveryFrameOnceInItsOrderWithOneReadEach) {
    // The console gets one "\r" plus an address for each frame whose reply passed, then a final
    // "\n". The LPC2148's held-back first frame prints no address, so its single-frame case prints
    // only "\n".
    const OrderCase cases[] = {
        {"LPC2103", kLpc2103, 3, {0, 1, 2}, "\r0x2000\r0x2100\r0x2200\n", 0x2},
        {"panel", kPanel, 3, {0, 1, 2}, "\r0xee00\r0xee20\r0xee40\n", 0x20},
        {"LPC2148 holds its first frame back",
         kLpc2148,
         3,
         {1, 2, 0},
         "\r0x10100\r0x10200\n",
         0x200},
        {"LPC2148 of one frame", kLpc2148, 1, {0}, "\n", 0x200},
        {"fourth mode", kFourth, 2, {0, 1}, "\r0x6000\r0x6100\n", 0x200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashRig rig;
        const std::int32_t size = prepare(rig, c.shape, c.frames);

        EXPECT_TRUE(rig.programmer.programFlash(c.shape.mode, size));

        EXPECT_EQ(rig.writes(), framesOf(rig, c.shape, c.order));
        EXPECT_EQ(rig.log.text(), c.console);
        EXPECT_EQ(rig.statusWord.value, c.acceptance);
        const auto& entries = rig.meter.transcript().entries();
        // ASSERT stops this case here, because the loop below indexes entries by position and a
        // wrong count would make it read past the end.
        ASSERT_EQ(entries.size(), 2 * c.order.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto expected =
                i % 2 == 0 ? sim::TranscriptEntry::Kind::Write : sim::TranscriptEntry::Kind::Read;
            EXPECT_EQ(entries[i].kind, expected) << "exchange " << i;
        }
        std::vector<std::uint32_t> addresses;
        for (const int k : c.order) {
            // Recomputes each frame's flash address from its index, for example LPC2148 index 2:
            // 0x10000 + 2 * 256 = 0x10200. The simulator's write order is then compared with these
            // addresses.
            addresses.push_back(c.shape.firstAddress + static_cast<std::uint32_t>(k) *
                                                           (c.shape.frameLength == 38 ? 32 : 256));
        }
        EXPECT_EQ(rig.meter.flash(c.shape.format).writeOrder, addresses);
    }
}

// The simulated LPC2148 counts as bootable only when the frame at its first address is written
// last. writeOrder.back() checks that directly, with four frames, so that more than one frame
// comes before it.
TEST(ProgramFlash, MakesTheLpc2148BootableOnlyWithItsFirstFrameLast) {
    FlashRig rig;
    const std::int32_t size = prepare(rig, kLpc2148, 4);
    ASSERT_TRUE(rig.programmer.programFlash(2, size));
    EXPECT_TRUE(rig.meter.lpc2148Bootable());
    EXPECT_EQ(rig.meter.flash(TargetId::Lpc2148).writeOrder.back(), 0x10000U);
}

// Sizes from 1 to 71 all walk zero frames, because frame 0 only counts once the size reaches 72.
// In modes 0, 1 and 3 an empty walk still returns true and prints only the closing "\n".
TEST(ProgramFlash, AnEntryWithoutAFrameSendsNothingAndSucceedsInModesZeroOneAndThree) {
    for (const auto& shape : {kLpc2103, kPanel, kFourth}) {
        for (const std::int32_t size : {1, 2, 69, 70, 71}) {
            SCOPED_TRACE(::testing::Message() << "mode " << int{shape.mode} << " size " << size);
            FlashRig rig;
            // The three frames laid in the buffer show that the size limits what is sent, not the
            // buffer's contents.
            prepare(rig, shape, 3);  // whole frames lie beyond the entry and must stay unsent
            EXPECT_TRUE(rig.programmer.programFlash(shape.mode, size));
            EXPECT_EQ(rig.log.text(), "\n");
            EXPECT_TRUE(rig.meter.transcript().entries().empty());
        }
    }
}

// The LPC2148 boots from its first frame, which this image lacks: calling that a success would
// leave an erased processor behind a report of success.
TEST(ProgramFlash, AnLpc2148EntryWithoutAFrameFailsWithoutSending) {
    // Sizes 1, 70 and 71 are the values around where the first frame begins; each walks no frame,
    // so mode 2 is refused with one line and nothing is sent.
    for (const std::int32_t size : {1, 70, 71}) {
        SCOPED_TRACE(size);
        FlashRig rig;
        prepare(rig, kLpc2148, 3);
        EXPECT_FALSE(rig.programmer.programFlash(2, size));
        EXPECT_EQ(rig.log.text(), "--> image holds no frame!\n");
        EXPECT_TRUE(rig.meter.transcript().entries().empty());
    }
}

TEST(ProgramFlash, RefusesSizeZeroAndUnknownModesBeforeAnyExchange) {
    struct Case {
        std::int8_t mode;
        bool sizeZero;
    };
    // Size zero in each known mode, and unknown modes around the edges of the int8_t range. Each
    // of these is refused without any console line.
    const Case cases[] = {{0, true},  {1, true},   {2, true},    {3, true},
                          {4, false}, {-1, false}, {127, false}, {-128, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int{c.mode});
        FlashRig rig;
        const std::int32_t size = prepare(rig, kLpc2103, 3);
        // Setting the StatusWord beforehand shows whether the refusal touched it; the check at the
        // end requires it to stay 0x77.
        rig.statusWord.value = 0x77;
        EXPECT_FALSE(rig.programmer.programFlash(c.mode, c.sizeZero ? 0 : size));
        EXPECT_EQ(rig.log.text(), "");
        EXPECT_TRUE(rig.meter.transcript().entries().empty());
        EXPECT_EQ(rig.statusWord.value, 0x77U);
    }
}

// One byte after the last frame is fewer than the two bytes a frame needs to be walked, so it is
// dropped without complaint and both whole frames are sent.
TEST(ProgramFlash, IgnoresASingleByteAfterTheLastWholeFrame) {
    FlashRig rig;
    const std::int32_t size = prepare(rig, kLpc2103, 2, 1);
    EXPECT_TRUE(rig.programmer.programFlash(0, size));
    EXPECT_EQ(rig.writes(), framesOf(rig, kLpc2103, {0, 1}));
    EXPECT_EQ(rig.log.text(), "\r0x2000\r0x2100\n");
}

struct CutShortCase {
    const char* name;
    ImageShape shape;
    int frames;
    int extra;
    std::string console;
};

// Two leftover bytes after the frames are enough for one more frame to be walked. That frame is
// then shorter than its length, and the whole image is refused before any byte goes out, even when
// earlier frames were whole.
TEST(ProgramFlash, RefusesAnImageWhoseLastFrameIsCutShortBeforeSendingAnything) {
    // Each expected line names the address of the first frame that runs past the end, for example
    // panel frame 2 at 0xee00 + 2 * 32 = 0xee40.
    const CutShortCase cases[] = {
        {"first frame of two bytes", kLpc2103, 0, 2,
         "--> frame 0x2000 reaches past the end of the image!\n"},
        {"second frame of two bytes", kLpc2103, 1, 2,
         "--> frame 0x2100 reaches past the end of the image!\n"},
        {"panel frame short by one", kPanel, 2, 37,
         "--> frame 0xee40 reaches past the end of the image!\n"},
        {"LPC2148 frame short by one", kLpc2148, 3, 263,
         "--> frame 0x10300 reaches past the end of the image!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashRig rig;
        const std::int32_t size = prepare(rig, c.shape, c.frames, c.extra);
        EXPECT_FALSE(rig.programmer.programFlash(c.shape.mode, size));
        EXPECT_EQ(rig.log.text(), c.console);
        EXPECT_TRUE(rig.meter.transcript().entries().empty());
    }
}

TEST(ProgramFlash, NeverSendsBytesLeftInTheBufferByAnEarlierLongerEntry) {
    FlashRig rig;
    rig.open();
    rig.erase(0);
    // A longer entry of five frames is laid first, so the buffer holds whole frames beyond where
    // the shorter entry ends.
    layEntry(rig.image, TargetId::Lpc2103, 0x2000, 5, 0, 1);
    // The shorter entry ends 100 bytes into its third frame; the rest of that frame in the
    // buffer still belongs to the first entry.
    const std::int32_t size = layEntry(rig.image, TargetId::Lpc2103, 0x2000, 2, 100, 2);
    // The shorter entry's third frame is cut short within the entry's size, even though the buffer
    // holds a full frame there, so the image is refused and no flash block is written.
    EXPECT_FALSE(rig.programmer.programFlash(0, size));
    EXPECT_TRUE(rig.meter.transcript().entries().empty());
    EXPECT_TRUE(rig.meter.flash(TargetId::Lpc2103).blocks.empty());
}

TEST(ProgramFlash, RefusesSizesOutsideTheBuffer) {
    // Both negative values, including INT32_MIN, and a size just beyond the buffer are refused
    // with a console line that prints the size as given.
    const std::pair<std::int32_t, std::string> cases[] = {
        {-5, "--> entry size -5 out of range!\n"},
        {-2147483647 - 1, "--> entry size -2147483648 out of range!\n"},
        {4010001, "--> entry size 4010001 out of range!\n"},
    };
    for (const auto& [size, console] : cases) {
        SCOPED_TRACE(size);
        FlashRig rig;
        prepare(rig, kLpc2103, 3);
        EXPECT_FALSE(rig.programmer.programFlash(0, size));
        EXPECT_EQ(rig.log.text(), console);
        EXPECT_TRUE(rig.meter.transcript().entries().empty());
    }
}

struct ReplyFaultCase {
    const char* name;
    ImageShape shape;
    int frames;
    Fault fault;
    std::vector<int> sent;  // frames of the image that reached the meter, in order
    std::string console;
    std::uint32_t wordAfter;
};

// In Fault, the third field picks the read it strikes, counted from 1 over the frames in the order
// they are sent. The "sent" frames therefore include the frame whose reply failed.
TEST(ProgramFlash, EndsAtTheFirstReplyThatFailsWithItsLines) {
    // A timeout or lost connection gives "NOT VI_SUCCESS" and "program cmd fail". A reply of the
    // wrong length is echoed after the arrow and then fails the same way. A reply without the
    // mode's bit prints the word and the frame address, then "program datas err!!".
    const ReplyFaultCase cases[] = {
        {"no reply to frame 2",
         kLpc2103,
         3,
         Fault{FaultKind::Timeout, 0, 2, "", 1},
         {0, 1},
         "\r0x2000--> NOT VI_SUCCESS!\n--> program cmd fail!\n",
         0x2},
        {"meter gone at frame 2",
         kLpc2103,
         3,
         Fault{FaultKind::ConnectionLost, 0, 2, "", 1},
         {0, 1},
         "\r0x2000--> NOT VI_SUCCESS!\n--> program cmd fail!\n",
         0x2},
        // The StatusWord keeps the erase reply: neither reply below has 4 bytes.
        {"three bytes",
         kLpc2103,
         3,
         Fault{FaultKind::ShortReply, 0, 1, "", 1},
         {0},
         "--> \x02\n--> program cmd fail!\n",
         0x1},
        {"five bytes carrying the acceptance bit",
         kLpc2103,
         3,
         Fault{FaultKind::LongReply, 0, 1, "", 1},
         {0},
         "--> \x02\n--> program cmd fail!\n",
         0x1},
        {"five bytes, LPC2148",
         kLpc2148,
         3,
         Fault{FaultKind::LongReply, 0, 1, "", 1},
         {1},
         "--> \n--> program cmd fail!\n",
         0x100},
        {"acceptance bit clear on frame 2",
         kLpc2103,
         3,
         Fault{FaultKind::AcceptanceClear, 0, 2, "", 1},
         {0, 1},
         "\r0x2000--> 0x00\n0x2100\nprogram datas err!!\n",
         0x0},
        {"acceptance bit clear on the first panel frame",
         kPanel,
         3,
         Fault{FaultKind::AcceptanceClear, 0, 1, "", 1},
         {0},
         "--> 0x00\n0xee00\nprogram datas err!!\n",
         0x0},
        {"acceptance bit clear in the LPC2148 walk",
         kLpc2148,
         4,
         Fault{FaultKind::AcceptanceClear, 0, 2, "", 1},
         {1, 2},
         "\r0x10100--> 0x00\n0x10200\nprogram datas err!!\n",
         0x0},
        {"acceptance bit clear on the held-back frame",
         kLpc2148,
         3,
         Fault{FaultKind::AcceptanceClear, 0, 3, "", 1},
         {1, 2, 0},
         "\r0x10100\r0x10200--> 0x00\nprogram datas err!!\n",
         0x0},
        {"no reply to the held-back frame",
         kLpc2148,
         3,
         Fault{FaultKind::Timeout, 0, 3, "", 1},
         {1, 2, 0},
         "\r0x10100\r0x10200--> NOT VI_SUCCESS!\n--> program cmd fail!\n",
         0x200},
        {"three bytes to the held-back frame",
         kLpc2148,
         3,
         Fault{FaultKind::ShortReply, 0, 3, "", 1},
         {1, 2, 0},
         "\r0x10100\r0x10200--> \n--> program cmd fail!\n",
         0x200},
    };
    // Each case starts from a new rig, so the faults and console text of one case cannot carry
    // into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashRig rig;
        const std::int32_t size = prepare(rig, c.shape, c.frames);
        rig.meter.addFault(c.fault);

        EXPECT_FALSE(rig.programmer.programFlash(c.shape.mode, size));

        EXPECT_EQ(rig.writes(), framesOf(rig, c.shape, c.sent));
        EXPECT_EQ(rig.log.text(), c.console);
        // wordAfter is either the last StatusWord that was accepted or the erase reply; a reply of
        // the wrong length never replaces it.
        EXPECT_EQ(rig.statusWord.value, c.wordAfter);
    }
}

// A lost connection on the first read must leave its VISA status in the session, so that callers
// can see why programming failed.
TEST(ProgramFlash, RecordsTheStatusOfAFailedReadInTheSession) {
    FlashRig rig;
    const std::int32_t size = prepare(rig, kLpc2103, 2);
    rig.meter.addFault(Fault{FaultKind::ConnectionLost, 0, 1, "", 1});
    EXPECT_FALSE(rig.programmer.programFlash(0, size));
    EXPECT_EQ(rig.session.lastStatus(), VI_ERROR_CONN_LOST);
}

// The fault strikes the second frame sent, which is frame 2. Frame 0, held back, is therefore
// never written, and the LPC2148 stays unbootable.
TEST(ProgramFlash, AFailedWalkLeavesTheLpc2148Unbootable) {
    FlashRig rig;
    const std::int32_t size = prepare(rig, kLpc2148, 3);
    rig.meter.addFault(Fault{FaultKind::AcceptanceClear, 0, 2, "", 1});
    EXPECT_FALSE(rig.programmer.programFlash(2, size));
    EXPECT_FALSE(rig.meter.lpc2148Bootable());
    EXPECT_EQ(rig.meter.flash(TargetId::Lpc2148).blocks.count(0x10000), 0U);
}

// A reply printed after the arrow is data: a format directive in it is shown as it stands.
TEST(ProgramFlash, PrintsAReplyAsTextNeverAsAFormat) {
    // The reply bytes contain printf directives. If they reached a format string, the console
    // would show something other than these bytes echoed as they stand.
    FlashRig rig;
    const std::int32_t size = prepare(rig, kLpc2103, 1);
    rig.meter.replaceNextReply({'%', 's', '%', 'n', '%', 'x'});
    EXPECT_FALSE(rig.programmer.programFlash(0, size));
    EXPECT_EQ(rig.log.text(), "--> %s%n%x\n--> program cmd fail!\n");
}

struct WordCase {
    const char* name;
    ImageShape shape;
    std::uint32_t word;
    bool accepted;
    std::string console;
};

// Both replies are replaced with the same word, in little-endian byte order. Acceptance then
// depends only on whether that word has the mode's own bit, for example 0x202 holds 0x2 and 0x200
// but not 0x20.
TEST(ProgramFlash, AcceptsAFrameByTheBitOfItsModeAlone) {
    // A failing word is printed before the address of the frame it rejected. The StatusWord ends
    // holding the word whether the frame was accepted or not.
    const WordCase cases[] = {
        {"0x202 in mode 0", kLpc2103, 0x202, true, "\r0x2000\r0x2100\n"},
        {"0x202 in mode 2", kLpc2148, 0x202, true, "\r0x10100\n"},
        {"0x202 in mode 1", kPanel, 0x202, false, "--> 0x0202\n0xee00\nprogram datas err!!\n"},
        {"0x202 in mode 3", kFourth, 0x202, true, "\r0x6000\r0x6100\n"},
        {"0x200 in mode 0", kLpc2103, 0x200, false, "--> 0x0200\n0x2000\nprogram datas err!!\n"},
        {"0x2 in mode 3", kFourth, 0x2, false, "--> 0x02\n0x6000\nprogram datas err!!\n"},
        {"0x100 in mode 2", kLpc2148, 0x100, false, "--> 0x0100\n0x10100\nprogram datas err!!\n"},
        {"0xffffffff in mode 1", kPanel, 0xFFFFFFFF, true, "\r0xee00\r0xee20\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashRig rig;
        const std::int32_t size = prepare(rig, c.shape, 2);
        for (int i = 0; i < 2; ++i) {
            // Splits the word into four little-endian bytes, so 0x202 becomes 02 02 00 00.
            rig.meter.replaceNextReply(
                {static_cast<std::uint8_t>(c.word), static_cast<std::uint8_t>(c.word >> 8),
                 static_cast<std::uint8_t>(c.word >> 16), static_cast<std::uint8_t>(c.word >> 24)});
        }
        EXPECT_EQ(rig.programmer.programFlash(c.shape.mode, size), c.accepted);
        EXPECT_EQ(rig.log.text(), c.console);
        EXPECT_EQ(rig.statusWord.value, c.word);
    }
}

struct MarkerCase {
    const char* name;
    ImageShape shape;
    int frames;
    int unmarked;
    std::vector<int> sent;
    std::string console;
};

// A frame whose first byte is not the marker ends programming with false, before that frame is
// sent and without any closing line. Only the frames that were already accepted stay written.
TEST(ProgramFlash, StopsSilentlyAtAFrameWithoutItsMarker) {
    const MarkerCase cases[] = {
        {"LPC2103 frame 2 of 4", kLpc2103, 4, 2, {0, 1}, "\r0x2000\r0x2100"},
        {"panel frame 0", kPanel, 3, 0, {}, ""},
        {"LPC2148 frame 0, checked before it is held back", kLpc2148, 3, 0, {}, ""},
        {"LPC2148 frame 2 of 4", kLpc2148, 4, 2, {1}, "\r0x10100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashRig rig;
        const std::int32_t size = prepare(rig, c.shape, c.frames);
        // Overwrites the first byte of frame `unmarked`, at byte 70 + unmarked * frameLength, to
        // remove its marker.
        rig.image[70 + static_cast<std::size_t>(c.unmarked) * c.shape.frameLength] = 0xAA;

        EXPECT_FALSE(rig.programmer.programFlash(c.shape.mode, size));

        EXPECT_EQ(rig.writes(), framesOf(rig, c.shape, c.sent));
        EXPECT_EQ(rig.log.text(), c.console);
        // The simulator holds one block for each sent frame, so a frame that fails its marker
        // check leaves nothing in flash.
        EXPECT_EQ(rig.meter.flash(c.shape.format).blocks.size(), c.sent.size());
    }
}

struct ProgressCase {
    const char* name;
    ImageShape shape;
    int frames;
    std::vector<Fault> faults;
    std::vector<ProgressCall> calls;
};

// The observer gets (target, frames done, frames in all) once with 0 done and once after each
// accepted frame. A failure stops the reports, and the fourth mode or an image with no frame
// reports nothing.
TEST(ProgramFlash, ReportsFramesDoneOfFramesInAllToTheObserver) {
    const ProgressCase cases[] = {
        {"LPC2148, held-back frame counted last",
         kLpc2148,
         3,
         {},
         {{TargetId::Lpc2148, 0, 3},
          {TargetId::Lpc2148, 1, 3},
          {TargetId::Lpc2148, 2, 3},
          {TargetId::Lpc2148, 3, 3}}},
        {"panel",
         kPanel,
         2,
         {},
         {{TargetId::Panel, 0, 2}, {TargetId::Panel, 1, 2}, {TargetId::Panel, 2, 2}}},
        {"LPC2103 failing at frame 2",
         kLpc2103,
         3,
         {Fault{FaultKind::AcceptanceClear, 0, 2, "", 1}},
         {{TargetId::Lpc2103, 0, 3}, {TargetId::Lpc2103, 1, 3}}},
        {"fourth mode belongs to no processor", kFourth, 2, {}, {}},
        {"no frame", kLpc2103, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashRig rig;
        RecordingObserver observer;
        rig.programmer.setObserver(&observer);
        const std::int32_t size = prepare(rig, c.shape, c.frames);
        for (const auto& fault : c.faults) rig.meter.addFault(fault);
        (void)rig.programmer.programFlash(c.shape.mode, size);
        EXPECT_EQ(observer.calls, c.calls);
    }
}

TEST(ProgramFlash, ReportsToNoObserverOnceItIsRemoved) {
    FlashRig rig;
    RecordingObserver observer;
    rig.programmer.setObserver(&observer);
    // Passing nullptr removes the observer, and programming then still succeeds with no calls
    // recorded.
    rig.programmer.setObserver(nullptr);
    const std::int32_t size = prepare(rig, kLpc2103, 2);
    EXPECT_TRUE(rig.programmer.programFlash(0, size));
    EXPECT_TRUE(observer.calls.empty());
}

// Frame k is counted when 70 + k * 264 <= size - 2. For example, size 336 counts frame 1 because
// 334 <= 334, while 335 does not. For 3999934: (3999934 - 72) / 264 = 15150, plus one gives 15151.
TEST(WalkedFrameCount, TakesEveryFrameThatStartsTwoBytesBeforeTheEnd) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {-1, 0}, {0, 0}, {71, 0}, {72, 1}, {334, 1}, {335, 1}, {336, 2}, {598, 2}, {3999934, 15151},
    };
    for (const auto& [size, frames] : cases) {
        EXPECT_EQ(walkedFrameCount(size, 264), frames) << "size " << size;
    }
    // The same rule with 38-byte frames: 70 + 3 * 38 = 184 counts 3 frames, because frame 2's
    // start at 146 is at most 182.
    EXPECT_EQ(walkedFrameCount(70 + 3 * 38, 38), 3);
}

struct InspectCase {
    const char* name;
    std::int8_t mode;
    // Zero cannot be tested as a size here; it stands for the laid entry's size, and refusal of
    // size zero is covered elsewhere.
    std::int32_t size;  // 0: the laid entry's own size
    int unmarked;       // -1: every frame marked
    ImageFault fault;
    std::int32_t frames;
    std::uint32_t address;
    std::string line;
};

TEST(InspectImage, FindsEveryFaultOfAnImageWithoutSending) {
    // frames is the walked count, reported with the fault once the size has passed its checks and
    // 0 for earlier refusals. address names the frame a fault points at.
    const InspectCase cases[] = {
        {"sound", 0, 0, -1, ImageFault::None, 3, 0, ""},
        {"sound panel image", 1, 70 + 38 * 2, -1, ImageFault::None, 2, 0, ""},
        {"unknown mode", 4, 0, -1, ImageFault::ModeUnknown, 0, 0,
         "--> unknown programming mode!\n"},
        {"negative size", 0, -1, -1, ImageFault::SizeOutOfRange, 0, 0,
         "--> entry size -1 out of range!\n"},
        {"larger than the buffer", 0, 4010001, -1, ImageFault::SizeOutOfRange, 0, 0,
         "--> entry size 4010001 out of range!\n"},
        {"no frame", 2, 71, -1, ImageFault::NoFrame, 0, 0, "--> image holds no frame!\n"},
        {"last frame cut short", 0, 70 + 264 * 2 + 5, -1, ImageFault::FrameCutShort, 3, 0x2200,
         "--> frame 0x2200 reaches past the end of the image!\n"},
        {"marker missing", 0, 0, 1, ImageFault::MarkerMissing, 3, 0x2100,
         "--> frame 0x2100 has no frame marker!\n"},
        {"LPC2148 marker missing", 2, 0, 2, ImageFault::MarkerMissing, 3, 0x10200,
         "--> frame 0x10200 has no frame marker!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashRig rig;
        rig.open();
        // Every case lays frames starting at 0x2000 in the 264-byte format, except mode 1, which
        // lays 38-byte panel frames.
        const std::int32_t laid =
            layEntry(rig.image, c.mode == 1 ? TargetId::Panel : TargetId::Lpc2103, 0x2000, 3);
        // Clears the marker byte of frame `unmarked`; the offset uses the 264-byte length, which
        // matches every case that uses it.
        if (c.unmarked >= 0) rig.image[70 + static_cast<std::size_t>(c.unmarked) * 264] = 0x00;

        const ImageCheck check = rig.programmer.inspectImage(c.mode, c.size == 0 ? laid : c.size);
        EXPECT_EQ(check.fault, c.fault);
        EXPECT_EQ(check.frames, c.frames);
        if (c.fault == ImageFault::FrameCutShort || c.fault == ImageFault::MarkerMissing) {
            // The address is only checked for faults tied to one frame; comparing it as hex text
            // makes a mismatch readable.
            EXPECT_EQ(hex(check.address), hex(c.address));
        }
        // reportImageFault receives the size from the case rather than the laid size, and prints
        // nothing for a sound image. Neither it nor inspectImage sends anything to the meter.
        rig.programmer.reportImageFault(check, c.size);
        EXPECT_EQ(rig.log.text(), c.line);
        EXPECT_TRUE(rig.meter.transcript().entries().empty());
    }
}

}  // namespace
}  // namespace kelvara::testing
