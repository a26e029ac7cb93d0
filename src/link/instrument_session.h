// SPDX-License-Identifier: Apache-2.0
// The one module through which Kelvara finds, opens, identifies and closes the meter. It keeps
// the VISA handles, the status and count of the last instrument call, the reply buffer shared
// with the flash code, and the meter's identity as twelve texts.
#pragma once

#include <array>
#include <cstdint>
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

// Text cut used for every identity field: up to count characters from start; a negative start
// counts as 0, a negative count as 0, and a start past the end gives the empty text.
[[nodiscard]] std::string cutText(const std::string& text, long start, long count);

// Update mode: "update" or "ZOD" first found at an index greater than 0.
[[nodiscard]] bool showsUpdateModeMarker(const std::string& identityReply);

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

    [[nodiscard]] VisaLibrary& visa() { return visa_; }
    [[nodiscard]] Sleeper& sleeper() { return sleeper_; }

    // Module state shared with the flash code, which writes and reads through `instrument`,
    // into `replyBuffer`, with `returnCount`, and records read statuses in `lastStatus`.
    ViSession resourceManager = 0;
    ViSession instrument = 0;
    ViFindList findList = 0;
    ViStatus lastStatus = VI_SUCCESS;
    ViUInt32 returnCount = 0;
    std::array<ViChar, VI_FIND_BUFLEN> resourceDescriptor{};
    std::array<ViByte, 1000> replyBuffer{};

  private:
    bool findInstrument(const char* expression);
    void closeBoth();

    VisaLibrary& visa_;
    Sleeper& sleeper_;
    WarningBox& warnings_;
    std::array<std::string, 12> identity_{};
};

}  // namespace kelvara
