// SPDX-License-Identifier: Apache-2.0
// The one module through which Kelvara finds, opens, identifies and closes the meter, and the
// one place where a message goes to it and its reply comes back (`exchange`). It alone writes
// the VISA handles, the status and count of the last instrument call, the reply buffer and the
// meter's identity as twelve texts; the flash code and the workflow read them through getters.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "link/visa_library.h"
#include "link/visa_types.h"

namespace kelvara {

class Sleeper;
class WarningBox;

enum class DeviceRequest : int {
    OpenMeter = 1,
    CloseSessions = 2,
    QueryIdentity = 3,
    UnlockMeter = 4,
    ClearMeter = 5,
    LockMeter = 6,
    ProbeUsbtmc = 7,
};

enum class IdentityField : int {
    IdnReply = 1,
    VendorId = 2,
    ProductId = 3,
    SerialNumber = 4,
    FirmwareVersion = 5,
    FirmwareVersionHead = 6,
    FirmwareGroup1 = 7,
    FirmwareGroup2 = 8,
    FirmwareGroup3 = 9,
    FirmwareGroup4 = 10,
    ModelText = 11,
    ResourceName = 12,
};

// The results of deviceRequest.
inline constexpr const char* kLinkConnect = "connect";
inline constexpr const char* kLinkDisconnect = "disconnect";
inline constexpr const char* kLinkNone = "NONE";

// The meter's USB identity and the expressions the link searches with.
inline constexpr const char* kMeterVendorId = "0x3A5C";
inline constexpr const char* kMeterProductId = "0x7730";
inline constexpr const char* kAnyInstrumentExpression = "USB?*INSTR";
inline constexpr const char* kMeterExpression = "USB0::0x3A5C::0x7730::?*INSTR";

// The standard identity query, and the two markers by which the bootloader's identity shows
// that the meter is in update mode.
inline constexpr std::string_view kIdentityQuery = "*idn?\n";
inline constexpr std::array<std::string_view, 2> kUpdateModeMarkers = {"update", "ZOD"};

// The session's I/O timeout and the most any read asks for.
inline constexpr ViUInt32 kIoTimeoutMs = 10000;
inline constexpr ViUInt32 kReadCount = 100;
inline constexpr std::size_t kReplyBufferSize = 1000;
static_assert(kReadCount < kReplyBufferSize, "the zero byte after a whole read must fit");

// What one exchange brought back: the read's status and the bytes received, never more than the
// read asked for. The bytes stay in the session's reply buffer, followed by a zero byte, until
// the next exchange.
struct MeterReply {
    ViStatus status = VI_SUCCESS;
    std::span<const ViByte> bytes;

    [[nodiscard]] bool succeeded() const { return status == VI_SUCCESS; }
    // The reply as a C string: its bytes up to the first zero byte.
    [[nodiscard]] const char* text() const { return reinterpret_cast<const char*>(bytes.data()); }
};

// Text cut used for every identity field: up to count characters from start; a negative start
// counts as 0, a negative count as 0, and a start past the end gives the empty text.
[[nodiscard]] std::string cutText(const std::string& text, long start, long count);

// Two rules tell the bootloader's identity by its markers. They differ on a marker at the very
// start of a reply because the identity texts (what the window and the listing show) have always
// ignored one there, while the update-mode entry must not send the switch to a reply with any.
//
// The identity texts' rule: "update" or "ZOD" first found at an index greater than 0.
[[nodiscard]] bool showsUpdateModeMarkerPastIndexZero(std::string_view identityReply);
// The update-mode entry's rule: "update" or "ZOD" anywhere, the first character included.
[[nodiscard]] bool showsUpdateModeMarkerAnywhere(std::string_view identityReply);

class InstrumentSession {
  public:
    InstrumentSession(VisaLibrary& visa, Sleeper& sleeper, WarningBox& warnings);

    // Runs the request of the given DeviceRequest code and returns "connect", "disconnect" or
    // "NONE". Any code outside 1..7 does nothing and returns "NONE".
    std::string deviceRequest(int code);
    std::string deviceRequest(DeviceRequest request) {
        return deviceRequest(static_cast<int>(request));
    }

    // A copy of identity field 1..12; "NONE" for any other index.
    [[nodiscard]] std::string identityField(int index) const;
    [[nodiscard]] std::string identityField(IdentityField field) const {
        return identityField(static_cast<int>(field));
    }

    bool probeUsbtmc();
    bool openMeter();
    // The meter's resource name as one find sees it now, or empty: through a resource manager of
    // its own, opening nothing and leaving every field of the session as it was, so that a run
    // can take the meter's lock before it opens the meter.
    [[nodiscard]] std::string findMeterResource();
    void closeSessions();
    void queryIdentity();

    // One exchange with the meter: message goes out on the meter's session, then one read of at
    // most kReadCount bytes into the reply buffer, its status kept as lastStatus. The write's
    // status is not examined: a lost message shows up as a failed read right after. Allocates
    // nothing, so the frame loop can call it once per frame.
    [[nodiscard]] MeterReply exchange(std::span<const std::uint8_t> message);
    [[nodiscard]] MeterReply exchange(std::string_view message);
    // A message that gets no reply (the switch into the bootloader, "L0" before the identity).
    void send(std::string_view message);

    // The session's state, written only here.
    [[nodiscard]] ViSession resourceManager() const { return resourceManager_; }
    [[nodiscard]] ViSession instrument() const { return instrument_; }
    // The status of the last find, open, lock or exchange.
    [[nodiscard]] ViStatus lastStatus() const { return lastStatus_; }
    // The resource name the last find gave, always a terminated text.
    [[nodiscard]] const char* resourceDescriptor() const { return resourceDescriptor_.data(); }

  private:
    bool findInstrument(const char* expression);
    void closeBoth();

    VisaLibrary& visa_;
    Sleeper& sleeper_;
    WarningBox& warnings_;
    ViSession resourceManager_ = 0;
    ViSession instrument_ = 0;
    ViFindList findList_ = 0;  // released with the resource manager, never read
    ViStatus lastStatus_ = VI_SUCCESS;
    // The count of the last find (matches), write (bytes sent) or read (bytes received).
    ViUInt32 returnCount_ = 0;
    std::array<ViChar, VI_FIND_BUFLEN> resourceDescriptor_{};
    // Larger than any read by far; the zero byte after a reply always fits.
    std::array<ViByte, kReplyBufferSize> replyBuffer_{};
    std::array<std::string, 12> identity_{};
};

}  // namespace kelvara
