// SPDX-License-Identifier: Apache-2.0
// The handle table every built-in VISA library keeps its sessions in: the close cascade, the
// locks that go with a closed session, and finds that look at the bus only when asked properly.
#include "link/visa_handle_table.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace kelvara {
namespace {

constexpr const char* kMeter = "USB0::0x3A5C::0x7730::KV23A17::INSTR";
constexpr const char* kOther = "USB0::0x0957::0x1798::MY54321::INSTR";

// A transport's part that tells when the table lets it go.
struct Claimed {
    // Counts its own destruction in the given counter, which is how a test sees the table let a
    // claim go.
    explicit Claimed(int& released) : released_(released) {}
    // Not copyable, so each count stands for exactly one claim the table owned.
    Claimed(const Claimed&) = delete;
    Claimed& operator=(const Claimed&) = delete;
    ~Claimed() { ++released_; }
    int& released_;
};

class HandleTable : public ::testing::Test {
  protected:
    ViSession manager() {
        ViSession sesn = 0;
        EXPECT_EQ(table_.openResourceManager(&sesn), VI_SUCCESS);
        return sesn;
    }
    ViSession open(ViSession manager, const char* resource) {
        // The table takes ownership of the new claim; released_ goes up when it destroys it.
        return table_.addInstrument(manager, resource, std::make_unique<Claimed>(released_));
    }
    // The lister passed to the table counts each time it is called, so a test can tell whether a
    // find looked at the bus.
    ViStatus find(ViSession manager, const char* expr, ViFindList* list, ViUInt32* count,
                  ViChar desc[]) {
        return table_.findResources(
            manager, expr,
            [this] {
                ++looks_;
                return std::vector<std::string>{kMeter, kOther};
            },
            list, count, desc);
    }

    VisaHandleTable<Claimed> table_{0x4000};
    int released_ = 0;
    int looks_ = 0;
};

TEST_F(HandleTable, ClosingAManagerClosesWhatWasOpenedThroughItAndNothingElse) {
    const ViSession first = manager();
    const ViSession second = manager();
    const ViSession meter = open(first, kMeter);
    ViFindList list = 0;
    // The find list is opened under the first manager, so it is closed with that manager too.
    ASSERT_EQ(find(first, "USB?*INSTR", &list, nullptr, nullptr), VI_SUCCESS);
    const ViSession kept = open(second, kOther);
    table_.recordLock(meter);

    EXPECT_EQ(table_.close(first), VI_SUCCESS);
    EXPECT_FALSE(table_.isOpen(first));
    EXPECT_FALSE(table_.isOpen(meter));
    EXPECT_FALSE(table_.isOpen(list));
    // Only the meter's claim was destroyed; the second manager's instrument is untouched.
    EXPECT_EQ(released_, 1);
    EXPECT_TRUE(table_.isOpen(kept));
    EXPECT_EQ(table_.managerOf(kept), second);
    // Left open are the second manager and its instrument.
    EXPECT_EQ(table_.openCount(), 2U);
    // The lock went with its session: the next session on the meter finds it free.
    EXPECT_EQ(table_.lockHolder(open(second, kMeter)), 0U);
    // Closed handles stay closed and are never issued again.
    EXPECT_EQ(table_.close(meter), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(table_.findNext(list, nullptr), VI_ERROR_INV_OBJECT);
    // A new manager's handle is larger than every earlier one, so the closed handles are not
    // handed out again.
    EXPECT_GT(manager(), kept);
}

TEST_F(HandleTable, ALockBelongsToOneSessionOfItsResourceUntilReleasedOrClosed) {
    const ViSession rm = manager();
    const ViSession holder = open(rm, kMeter);
    const ViSession other = open(rm, kMeter);
    const ViSession elsewhere = open(rm, kOther);
    table_.recordLock(holder);
    // Another session of the same resource sees the holder, while a session of another resource
    // sees no lock.
    EXPECT_EQ(table_.lockHolder(other), holder);
    EXPECT_EQ(table_.lockHolder(elsewhere), 0U);
    // Only the holder can release the lock, and only once.
    EXPECT_FALSE(table_.releaseLock(other));
    EXPECT_TRUE(table_.releaseLock(holder));
    EXPECT_FALSE(table_.releaseLock(holder));
    table_.recordLock(other);
    // Closing a session that holds a lock destroys its claim and frees the lock.
    EXPECT_EQ(table_.close(other), VI_SUCCESS);
    EXPECT_EQ(released_, 1);
    EXPECT_EQ(table_.lockHolder(holder), 0U);
    table_.recordLock(rm);  // a manager has no resource to lock
    EXPECT_EQ(table_.lockHolder(holder), 0U);
}

TEST_F(HandleTable, AFindHandsOutEveryMatchInOrderAndLooksOnlyWhenAskedProperly) {
    const ViSession rm = manager();
    std::array<ViChar, VI_FIND_BUFLEN> desc{};
    ViFindList list = 0;
    ViUInt32 count = 99;
    // A handle that is not a manager is refused, and count is set to zero even on failure.
    EXPECT_EQ(find(rm + 100, "USB?*INSTR", &list, &count, desc.data()), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(count, 0U);
    EXPECT_EQ(find(rm, "USB[", &list, &count, desc.data()), VI_ERROR_INV_EXPR);
    EXPECT_EQ(find(rm, nullptr, &list, &count, desc.data()), VI_ERROR_INV_EXPR);
    // Invalid and null expressions are refused before the lister is ever called.
    EXPECT_EQ(looks_, 0);

    // A well-formed expression calls the lister even when nothing matches; matching then ignores
    // case, so both finds count as looks.
    EXPECT_EQ(find(rm, "GPIB?*INSTR", &list, &count, desc.data()), VI_ERROR_RSRC_NFOUND);
    ASSERT_EQ(find(rm, "usb?*instr", &list, &count, desc.data()), VI_SUCCESS);
    EXPECT_EQ(looks_, 2);
    EXPECT_EQ(count, 2U);
    EXPECT_STREQ(desc.data(), kMeter);
    // The find list belongs to the manager it was opened through.
    EXPECT_EQ(table_.managerOf(list), rm);
    EXPECT_EQ(table_.findNext(list, desc.data()), VI_SUCCESS);
    EXPECT_STREQ(desc.data(), kOther);
    EXPECT_EQ(table_.findNext(list, desc.data()), VI_ERROR_RSRC_NFOUND);
}

TEST(VisaBuffer, ATextIsCutToTheBufferAndAlwaysTerminated) {
    std::array<ViChar, VI_FIND_BUFLEN> out{};
    out.fill('x');
    copyToVisaBuffer(std::string(300, 'a'), out.data());
    // 300 characters are cut to VI_FIND_BUFLEN-1 and followed by a terminator, so nothing of the
    // 'x' fill is left.
    EXPECT_EQ(std::string(out.data()), std::string(VI_FIND_BUFLEN - 1, 'a'));
    copyToVisaBuffer("", out.data());
    EXPECT_STREQ(out.data(), "");
    // A null buffer is accepted, and nothing is written.
    copyToVisaBuffer("ignored", nullptr);
}

}  // namespace
}  // namespace kelvara
