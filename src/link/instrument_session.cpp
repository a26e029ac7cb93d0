// SPDX-License-Identifier: Apache-2.0
#include "link/instrument_session.h"

#include <algorithm>

#include "platform/sleeper.h"
#include "platform/warning_box.h"

namespace kelvara {

namespace {

constexpr int kTries = 3;
constexpr const char* kCaption = "Kelvara";
constexpr const char* kNoUsbtmcWarning = "Can not find USBTMC device!\n";
constexpr std::string_view kLocalCommand = "L0";
constexpr ViUInt32 kLockTimeoutMs = 5000;

// Maps a 1-based IdentityField to its index in identity_: IdnReply (1) gives 0, ResourceName (12)
// gives 11.
constexpr std::size_t slot(IdentityField field) {
    return static_cast<std::size_t>(field) - 1;
}

// Both finders return -1 when the text is absent, a value cutText clamps to 0 once offsets are
// added.
long indexOf(const std::string& text, std::string_view what) {
    const auto at = text.find(what);
    return at == std::string::npos ? -1 : static_cast<long>(at);
}

long lastIndexOf(const std::string& text, const char* what) {
    const auto at = text.rfind(what);
    return at == std::string::npos ? -1 : static_cast<long>(at);
}

}  // namespace

// Example: cutText("abcdef", 4, 10) gives "ef", since substr stops at the end; cutText("abc", -3,
// 2) gives "ab"; cutText("abc", 3, 1) gives the empty text.
std::string cutText(const std::string& text, long start, long count) {
    if (start < 0) start = 0;
    if (count < 0) count = 0;
    const auto from = static_cast<std::size_t>(start);
    if (from >= text.size()) return {};
    return text.substr(from, static_cast<std::size_t>(count));
}

// Only the first occurrence of each marker is looked at, so a reply starting with "update" fails
// that marker's test even if "update" appears again later.
bool showsUpdateModeMarkerPastIndexZero(std::string_view identityReply) {
    return std::any_of(kUpdateModeMarkers.begin(), kUpdateModeMarkers.end(), [&](auto marker) {
        const auto at = identityReply.find(marker);
        return at != std::string_view::npos && at > 0;
    });
}

bool showsUpdateModeMarkerAnywhere(std::string_view identityReply) {
    return std::any_of(kUpdateModeMarkers.begin(), kUpdateModeMarkers.end(), [&](auto marker) {
        return identityReply.find(marker) != std::string_view::npos;
    });
}

InstrumentSession::InstrumentSession(VisaLibrary& visa, Sleeper& sleeper, WarningBox& warnings)
    : visa_(visa), sleeper_(sleeper), warnings_(warnings) {}

// Only OpenMeter and ProbeUsbtmc report connect or disconnect; every other code, known or not,
// returns "NONE". Unlock and clear drop their status, while LockMeter keeps it as lastStatus.
std::string InstrumentSession::deviceRequest(int code) {
    switch (code) {
        case static_cast<int>(DeviceRequest::OpenMeter):
            return openMeter() ? kLinkConnect : kLinkDisconnect;
        case static_cast<int>(DeviceRequest::CloseSessions):
            closeSessions();
            break;
        case static_cast<int>(DeviceRequest::QueryIdentity):
            queryIdentity();
            break;
        case static_cast<int>(DeviceRequest::UnlockMeter):
            (void)visa_.viUnlock(instrument_);
            break;
        case static_cast<int>(DeviceRequest::ClearMeter):
            (void)visa_.viClear(instrument_);
            break;
        case static_cast<int>(DeviceRequest::LockMeter):
            lastStatus_ =
                visa_.viLock(instrument_, VI_EXCLUSIVE_LOCK, kLockTimeoutMs, nullptr, nullptr);
            break;
        case static_cast<int>(DeviceRequest::ProbeUsbtmc):
            return probeUsbtmc() ? kLinkConnect : kLinkDisconnect;
        default:
            break;
    }
    return kLinkNone;
}

std::string InstrumentSession::identityField(int index) const {
    // Index 0 and 13 both give "NONE"; a field never written gives the empty text instead.
    if (index < 1 || index > static_cast<int>(identity_.size())) return kLinkNone;
    return identity_[static_cast<std::size_t>(index) - 1];
}

// Each call opens a fresh resource manager whose own status is not kept; lastStatus and the result
// reflect the find alone, and on success the descriptor holds the first matching name.
bool InstrumentSession::findInstrument(const char* expression) {
    (void)visa_.viOpenDefaultRM(&resourceManager_);
    lastStatus_ = visa_.viFindRsrc(resourceManager_, expression, &findList_, &returnCount_,
                                   resourceDescriptor_.data());
    // A backend that fails the find may leave the buffer as it was or half written; keep it
    // a terminated text either way.
    resourceDescriptor_.back() = '\0';
    return lastStatus_ == VI_SUCCESS;
}

void InstrumentSession::closeBoth() {
    (void)visa_.viClose(instrument_);
    (void)visa_.viClose(resourceManager_);
}

// On success the resource manager stays open and the descriptor holds the first instrument found;
// no instrument session is opened here.
bool InstrumentSession::probeUsbtmc() {
    sleeper_.sleepMs(1000);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        sleeper_.sleepMs(1000);
        if (findInstrument(kAnyInstrumentExpression)) return true;
        closeBoth();
    }
    warnings_.showOwnerlessWarning(kNoUsbtmcWarning, kCaption);
    return false;
}

// A meter that is found but fails to open counts as a failed try. After the last failure the
// vendor and product fields take the meter's constant IDs, so identityField still reports them.
bool InstrumentSession::openMeter() {
    sleeper_.sleepMs(500);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        sleeper_.sleepMs(1000);
        if (findInstrument(kMeterExpression)) {
            lastStatus_ = visa_.viOpen(resourceManager_, resourceDescriptor_.data(), VI_NULL, 0,
                                       &instrument_);
            if (lastStatus_ == VI_SUCCESS) {
                (void)visa_.viSetAttribute(instrument_, VI_ATTR_TMO_VALUE, kIoTimeoutMs);
                return true;
            }
        }
        closeBoth();
    }
    identity_[slot(IdentityField::VendorId)] = kMeterVendorId;
    identity_[slot(IdentityField::ProductId)] = kMeterProductId;
    const std::string warning = std::string("Unable to locate the instrument (") + kMeterVendorId +
                                "::" + kMeterProductId + ")!\n";
    warnings_.showOwnerlessWarning(warning, kCaption);
    return false;
}

// The buffer is terminated before the close so the returned text never runs past it; a failed find
// gives the empty text even if the buffer was written.
std::string InstrumentSession::findMeterResource() {
    ViSession manager = 0;
    if (visa_.viOpenDefaultRM(&manager) != VI_SUCCESS) return {};
    ViFindList list = 0;
    ViUInt32 count = 0;
    std::array<ViChar, VI_FIND_BUFLEN> found{};
    const ViStatus status =
        visa_.viFindRsrc(manager, kMeterExpression, &list, &count, found.data());
    found.back() = '\0';
    (void)visa_.viClose(manager);  // closes the find list with it
    return status == VI_SUCCESS ? std::string(found.data()) : std::string();
}

void InstrumentSession::send(std::string_view message) {
    (void)visa_.viWrite(instrument_, reinterpret_cast<ViConstBuf>(message.data()),
                        static_cast<ViUInt32>(message.size()), &returnCount_);
}

MeterReply InstrumentSession::exchange(std::span<const std::uint8_t> message) {
    (void)visa_.viWrite(instrument_, message.data(), static_cast<ViUInt32>(message.size()),
                        &returnCount_);
    // Reset so that a read which leaves the count untouched yields 0, not the byte count of the
    // write just made.
    returnCount_ = 0;
    lastStatus_ = visa_.viRead(instrument_, replyBuffer_.data(), kReadCount, &returnCount_);
    // A misbehaving backend must not make anyone look past what we asked for.
    const std::size_t received = returnCount_ < kReadCount ? returnCount_ : kReadCount;
    // The reply's end is marked, so that no reader mistakes an older, longer reply's bytes for
    // part of this one.
    replyBuffer_[received] = 0;
    return {lastStatus_, std::span<const ViByte>(replyBuffer_.data(), received)};
}

MeterReply InstrumentSession::exchange(std::string_view message) {
    return exchange({reinterpret_cast<const std::uint8_t*>(message.data()), message.size()});
}

void InstrumentSession::closeSessions() {
    closeBoth();
}

// Four fields are cut from the resource name at fixed offsets before any message is sent. For
// "USB0::0x3A5C::0x7730::KV23A17::INSTR", offsets 6, 14 and 22 give "0x3A5C", "0x7730" and
// "KV23A17"; a longer serial is cut to 7 characters.
void InstrumentSession::queryIdentity() {
    const std::string resourceName(resourceDescriptor_.data());
    identity_[slot(IdentityField::ResourceName)] = resourceName;
    identity_[slot(IdentityField::VendorId)] = cutText(resourceName, 6, 6);
    identity_[slot(IdentityField::ProductId)] = cutText(resourceName, 14, 6);
    identity_[slot(IdentityField::SerialNumber)] = cutText(resourceName, 22, 7);

    send(kLocalCommand);
    // A failed read does not stop the query: the fields are cut from whatever came.
    const std::string reply(exchange(kIdentityQuery).text());
    identity_[slot(IdentityField::IdnReply)] = reply;
    // The model text is the 36 characters starting 25 before the first comma: with the comma at
    // index 30 it spans indexes 5 to 40; with a comma before index 25, or none, it starts at 0.
    identity_[slot(IdentityField::ModelText)] = cutText(reply, indexOf(reply, ",") - 25, 36);

    const auto head = slot(IdentityField::FirmwareVersionHead);
    // In update mode the version head and the four groups become "0", while FirmwareVersion is not
    // written and keeps its earlier text.
    if (showsUpdateModeMarkerPastIndexZero(reply)) {
        for (std::size_t i = head; i <= slot(IdentityField::FirmwareGroup4); ++i)
            identity_[i] = "0";
        return;
    }
    const long lastComma = lastIndexOf(reply, ",");
    identity_[slot(IdentityField::FirmwareVersion)] = cutText(reply, lastComma + 1, 11);
    identity_[head] = cutText(reply, lastComma + 1, 5);
    identity_[slot(IdentityField::FirmwareGroup1)] = cutText(reply, lastComma + 1, 2);
    identity_[slot(IdentityField::FirmwareGroup2)] = cutText(reply, lastComma + 4, 2);
    identity_[slot(IdentityField::FirmwareGroup3)] = cutText(reply, lastComma + 7, 2);
    identity_[slot(IdentityField::FirmwareGroup4)] = cutText(reply, lastComma + 10, 2);
}

}  // namespace kelvara
