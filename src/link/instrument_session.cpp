// SPDX-License-Identifier: Apache-2.0
#include "link/instrument_session.h"

#include <algorithm>
#include <cstring>

#include "link/usb_resource_name.h"
#include "platform/sleeper.h"
#include "platform/warning_box.h"

namespace kelvara {

namespace {

constexpr int kTries = 3;
constexpr const char* kCaption = "Kelvara";
constexpr const char* kNoUsbtmcWarning = "Can not find USBTMC device!\n";
constexpr const char* kLocalCommand = "L0";
constexpr ViUInt32 kLockTimeoutMs = 5000;

constexpr std::size_t slot(IdentityField field) {
    return static_cast<std::size_t>(field) - 1;
}

long indexOf(const std::string& text, std::string_view what) {
    const auto at = text.find(what);
    return at == std::string::npos ? -1 : static_cast<long>(at);
}

long lastIndexOf(const std::string& text, const char* what) {
    const auto at = text.rfind(what);
    return at == std::string::npos ? -1 : static_cast<long>(at);
}

}  // namespace

std::string cutText(const std::string& text, long start, long count) {
    if (start < 0) start = 0;
    if (count < 0) count = 0;
    const auto from = static_cast<std::size_t>(start);
    if (from >= text.size()) return {};
    return text.substr(from, static_cast<std::size_t>(count));
}

bool showsUpdateModeMarker(const std::string& identityReply) {
    return std::any_of(kUpdateModeMarkers.begin(), kUpdateModeMarkers.end(),
                       [&](auto marker) { return indexOf(identityReply, marker) > 0; });
}

InstrumentSession::InstrumentSession(VisaLibrary& visa, Sleeper& sleeper, WarningBox& warnings)
    : visa_(visa), sleeper_(sleeper), warnings_(warnings) {}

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
            (void)visa_.viUnlock(instrument);
            break;
        case static_cast<int>(DeviceRequest::ClearMeter):
            (void)visa_.viClear(instrument);
            break;
        case static_cast<int>(DeviceRequest::LockMeter):
            lastStatus =
                visa_.viLock(instrument, VI_EXCLUSIVE_LOCK, kLockTimeoutMs, nullptr, nullptr);
            break;
        case static_cast<int>(DeviceRequest::ProbeUsbtmc):
            return probeUsbtmc() ? kLinkConnect : kLinkDisconnect;
        default:
            break;
    }
    return kLinkNone;
}

std::string InstrumentSession::identityField(int index) const {
    if (index < 1 || index > static_cast<int>(identity_.size())) return kLinkNone;
    return identity_[static_cast<std::size_t>(index) - 1];
}

bool InstrumentSession::findInstrument(const char* expression) {
    (void)visa_.viOpenDefaultRM(&resourceManager);
    lastStatus = visa_.viFindRsrc(resourceManager, expression, &findList, &returnCount,
                                  resourceDescriptor.data());
    // A backend that fails the find may leave the buffer as it was or half written; keep it
    // a terminated text either way.
    resourceDescriptor.back() = '\0';
    return lastStatus == VI_SUCCESS;
}

void InstrumentSession::closeBoth() {
    (void)visa_.viClose(instrument);
    (void)visa_.viClose(resourceManager);
}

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

bool InstrumentSession::openMeter() {
    sleeper_.sleepMs(500);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        sleeper_.sleepMs(1000);
        if (findInstrument(kMeterExpression)) {
            lastStatus =
                visa_.viOpen(resourceManager, resourceDescriptor.data(), VI_NULL, 0, &instrument);
            if (lastStatus == VI_SUCCESS) {
                (void)visa_.viSetAttribute(instrument, VI_ATTR_TMO_VALUE, kIoTimeoutMs);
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

void InstrumentSession::closeSessions() {
    closeBoth();
}

void InstrumentSession::queryIdentity() {
    const std::string resourceName(resourceDescriptor.data());
    identity_[slot(IdentityField::ResourceName)] = resourceName;
    // The IDs as the name writes them, so that they compare with a package's texts exactly as
    // written; the serial whole, whatever its length. A name the parser refuses names no meter:
    // empty fields, which no package's IDs match.
    const auto name = parseUsbResourceName(resourceName);
    identity_[slot(IdentityField::VendorId)] = name ? name->vendorIdText : std::string();
    identity_[slot(IdentityField::ProductId)] = name ? name->productIdText : std::string();
    identity_[slot(IdentityField::SerialNumber)] = name ? name->serial : std::string();

    ViUInt32 sent = 0;
    (void)visa_.viWrite(instrument, reinterpret_cast<ViConstBuf>(kLocalCommand), 2, &sent);
    (void)visa_.viWrite(instrument, reinterpret_cast<ViConstBuf>(kIdentityQuery.data()),
                        static_cast<ViUInt32>(kIdentityQuery.size()), &sent);
    returnCount = 0;
    lastStatus = visa_.viRead(instrument, replyBuffer.data(), kReadCount, &returnCount);

    // A misbehaving backend must not make us read past what we asked for.
    const std::size_t received = returnCount < kReadCount ? returnCount : kReadCount;
    const auto* bytes = reinterpret_cast<const char*>(replyBuffer.data());
    const std::string reply(bytes, strnlen(bytes, received));
    identity_[slot(IdentityField::IdnReply)] = reply;
    identity_[slot(IdentityField::ModelText)] = cutText(reply, indexOf(reply, ",") - 25, 36);

    const auto head = slot(IdentityField::FirmwareVersionHead);
    if (showsUpdateModeMarker(reply)) {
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
