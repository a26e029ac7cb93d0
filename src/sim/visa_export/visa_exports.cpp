// SPDX-License-Identifier: Apache-2.0
// The VISA C functions of the simulated meter's shared library. Each one takes the library's
// lock, so clients may call from any thread, and forwards to the in-process VISA library; the
// functions a client calls around the core operations (parsing names, reading attributes,
// describing statuses) are answered here.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "link/usb_resource_name.h"
#include "link/visa_c_api.h"
#include "link/visa_text.h"
#include "link/visa_types.h"
#include "sim/visa_export/export_macro.h"
#include "sim/visa_export/sim_visa_host.h"
#include "sim/visa_export/status_descriptions.h"
#include "sim/visa_export/test_hooks.h"
#include "sim/visa_export/visa_attributes.h"
#include "sim/visa_export/visa_c_more.h"
#include "sim/visa_export/visa_values.h"

using namespace kelvara;  // NOLINT(google-build-using-namespace): the C entry points live outside
                          // it
using kelvara::sim::visa_export::SimHost;
namespace ve = kelvara::sim::visa_export;

namespace {

using Guard = std::lock_guard<std::mutex>;

// A client's USB name, read with the link's parser. Every instrument on the simulated bus has a
// serial number and VISA clients always write one: a name with an empty serial field is
// malformed here, although the built-in USB backend uses it for devices that have none.
std::optional<UsbResourceName> parseClientName(const char* name) {
    auto parsed = parseUsbResourceName(name);
    // A name that parses but has an empty serial field is refused here, so callers answer
    // VI_ERROR_INV_RSRC_NAME instead of looking it up.
    if (!parsed || parsed->serial.empty()) return std::nullopt;
    return parsed;
}

// The name under which the simulated bus knows the instrument a client named, so that any
// spelling of a USB name opens it; nothing when the name is malformed. Names of other
// interfaces pass unchanged (and are not found).
std::optional<std::string> resolveName(SimHost& host, const char* name) {
    if (!looksLikeUsbResource(name)) return std::string(name);
    const auto wanted = parseClientName(name);
    if (!wanted) return std::nullopt;
    auto& meter = host.meter();
    // Names are compared with sameInstrument on their parsed fields, not as strings, so two
    // spellings that it treats as one instrument meet. A known name that fails to parse never
    // matches.
    const auto matches = [&wanted](const std::string& known) {
        const auto parsed = parseUsbResourceName(known);
        return parsed && sameInstrument(*parsed, *wanted);
    };
    // The meter itself is tried first, then each other configured instrument in order. The first
    // match wins, and its own spelling is what gets opened.
    if (matches(meter.meterResourceName())) return meter.meterResourceName();
    for (const auto& other : meter.config().others) {
        if (matches(other.resourceName)) return other.resourceName;
    }
    // With no instrument matching, the canonical form of the client's name is passed on, so only
    // malformed names give nothing.
    return canonicalUsbResourceName(*wanted);
}

// An instrument session is one for which the library knows a resource name. An empty name makes
// viReadSTB, viAssertTrigger, viFlush, viSetBuf and viGpibControlREN answer VI_ERROR_INV_OBJECT.
bool isInstrument(SimHost& host, ViSession vi) {
    return !host.visa().resourceNameOf(vi).empty();
}

// This is shared by viParseRsrc and viParseRsrcEx. Checks run in order: the resource manager
// session must be open, the name present, USB-shaped (other interfaces answer
// VI_ERROR_RSRC_NFOUND) and well formed with a serial. Each output pointer may be null and is then
// skipped.
ViStatus parseResource(SimHost& host, ViSession rmSesn, ViConstRsrc rsrcName,
                       ve::ViUInt16* intfType, ve::ViUInt16* intfNum, std::string* expanded) {
    if (!host.visa().isOpen(rmSesn)) return VI_ERROR_INV_OBJECT;
    if (rsrcName == nullptr) return VI_ERROR_INV_RSRC_NAME;
    if (!looksLikeUsbResource(rsrcName)) return VI_ERROR_RSRC_NFOUND;
    const auto parsed = parseClientName(rsrcName);
    if (!parsed) return VI_ERROR_INV_RSRC_NAME;
    if (intfType != nullptr) *intfType = ve::VI_INTF_USB;
    // The interface number is the board number parsed from the client's name.
    if (intfNum != nullptr) *intfNum = parsed->board;
    if (expanded != nullptr)
        *expanded = resolveName(host, rsrcName).value_or(canonicalUsbResourceName(*parsed));
    return VI_SUCCESS;
}

}  // namespace

extern "C" {

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viOpenDefaultRM(ViSession* vi) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    // Every VISA entry point holds the host's mutex for its whole body and answers
    // VI_ERROR_SYSTEM_ERROR while the host is not ready. viStatusDesc then turns that status into
    // the host's load error.
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    return host.visa().viOpenDefaultRM(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viFindRsrc(ViSession sesn, ViConstString expr,
                                                     ViFindList* vi, ViUInt32* retCnt,
                                                     ViChar desc[]) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    return host.visa().viFindRsrc(sesn, expr, vi, retCnt, desc);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viFindNext(ViFindList vi, ViChar desc[]) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    return host.visa().viFindNext(vi, desc);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName,
                                                      ve::ViUInt16* intfType,
                                                      ve::ViUInt16* intfNum) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    // A null expanded-name pointer makes parseResource skip resolving the name against the bus.
    return parseResource(host, rmSesn, rsrcName, intfType, intfNum, nullptr);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName,
                                                        ve::ViUInt16* intfType,
                                                        ve::ViUInt16* intfNum, ViChar rsrcClass[],
                                                        ViChar expandedUnaliasedName[],
                                                        ViChar aliasIfExists[]) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    std::string expanded;
    const ViStatus status = parseResource(host, rmSesn, rsrcName, intfType, intfNum, &expanded);
    // On any failure the three string buffers are left untouched.
    if (status != VI_SUCCESS) return status;
    // The class is always the USB instrument class, since parseResource accepts only USB names.
    copyToVisaBuffer(std::string(kUsbInstrumentClass), rsrcClass);
    copyToVisaBuffer(expanded, expandedUnaliasedName);
    copyToVisaBuffer("", aliasIfExists);  // this library knows no aliases
    return VI_SUCCESS;
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viOpen(ViSession sesn, ViConstRsrc name,
                                                 ViAccessMode mode, ViUInt32 timeout,
                                                 ViSession* vi) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    // The handle is cleared before any check, so a failing call never leaves a stale handle in the
    // client's variable.
    if (vi != nullptr) *vi = VI_NULL;
    // Only the exclusive-lock and load-config bits are accepted, and any other bit fails before
    // the name is looked at. VI_LOAD_CONFIG passes but changes nothing, because the mode handed on
    // below is VI_NULL.
    if ((mode & ~(VI_EXCLUSIVE_LOCK | ve::VI_LOAD_CONFIG)) != 0) return VI_ERROR_INV_ACC_MODE;
    if (name == nullptr) return VI_ERROR_INV_RSRC_NAME;
    const auto resolved = resolveName(host, name);
    if (!resolved) return VI_ERROR_INV_RSRC_NAME;
    // The library is opened without an access mode; an exclusive lock, when asked for, is taken as
    // a separate step.
    const ViStatus opened = host.visa().viOpen(sesn, resolved->c_str(), VI_NULL, timeout, vi);
    // A failed open, or a successful one without a lock request, returns the open's status
    // unchanged.
    if (opened != VI_SUCCESS || (mode & VI_EXCLUSIVE_LOCK) == 0) return opened;
    // Opening with an exclusive lock: the session is of no use to the client without it.
    const ViStatus locked = host.visa().viLock(*vi, VI_EXCLUSIVE_LOCK, timeout, nullptr, nullptr);
    // When the lock is refused, the new session is closed and the handle cleared, so the client
    // ends up with either a locked session or none. The lock's status is returned, not the
    // close's.
    if (locked != VI_SUCCESS) {
        (void)host.visa().viClose(*vi);
        *vi = VI_NULL;
    }
    return locked;
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viClose(ViObject vi) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    const ViStatus status = host.visa().viClose(vi);
    // This runs after every close, including one that failed.
    host.forgetClosedSessions();
    return status;
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viSetAttribute(ViObject vi, ViAttr attrName,
                                                         visa_c::ViAttrState attrValue) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    return ve::setAttribute(host, vi, attrName, attrValue);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viGetAttribute(ViObject vi, ViAttr attrName,
                                                         void* attrValue) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    return ve::getAttribute(host, vi, attrName, attrValue);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viStatusDesc(ViObject /*vi*/, ViStatus status,
                                                       ViChar desc[]) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    // No readiness check is made here, so a client can still learn why the other calls fail. A
    // null buffer is the only input refused outright.
    if (desc == nullptr) return ve::VI_ERROR_USER_BUF;
    // Why the library could not start is the most useful thing to say about its failures.
    if (status == VI_ERROR_SYSTEM_ERROR && !host.ready()) {
        copyToVisaBuffer(host.loadError(), desc);
        return VI_SUCCESS;
    }
    const std::string known = ve::statusDescription(status);
    // An empty text marks a status the table does not know. The client then gets a generic text
    // and the warning VI_WARN_UNKNOWN_STATUS instead of VI_SUCCESS.
    if (known.empty()) {
        copyToVisaBuffer(ve::unknownStatusDescription(status), desc);
        return ve::VI_WARN_UNKNOWN_STATUS;
    }
    copyToVisaBuffer(known, desc);
    return VI_SUCCESS;
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viLock(ViSession vi, ViAccessMode lockType,
                                                 ViUInt32 timeout, ViConstKeyId requestedKey,
                                                 ViChar accessKey[]) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    return host.visa().viLock(vi, lockType, timeout, requestedKey, accessKey);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viUnlock(ViSession vi) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    return host.visa().viUnlock(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viRead(ViSession vi, ViBuf buf, ViUInt32 cnt,
                                                 ViUInt32* retCnt) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    return host.visa().viRead(vi, buf, cnt, retCnt);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt,
                                                  ViUInt32* retCnt) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    return host.visa().viWrite(vi, buf, cnt, retCnt);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viReadSTB(ViSession vi, ve::ViUInt16* status) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    if (!isInstrument(host, vi)) return VI_ERROR_INV_OBJECT;
    if (status == nullptr) return ve::VI_ERROR_USER_BUF;
    *status = host.meter().statusByte(host.visa().resourceNameOf(vi));
    return VI_SUCCESS;
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viClear(ViSession vi) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    return host.visa().viClear(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viAssertTrigger(ViSession vi, ve::ViUInt16 protocol) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    if (!isInstrument(host, vi)) return VI_ERROR_INV_OBJECT;
    // Only the default protocol is accepted. Because the session check runs first, an invalid
    // session is reported before a bad protocol.
    if (protocol != ve::VI_TRIG_PROT_DEFAULT) return ve::VI_ERROR_INV_PROT;
    return VI_SUCCESS;  // the simulated meter has nothing to trigger
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viFlush(ViSession vi, ve::ViUInt16 mask) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    if (!isInstrument(host, vi)) return VI_ERROR_INV_OBJECT;
    // Nothing is buffered: every write reaches the meter at once, so a valid flush has nothing
    // to do. A buffer cannot be both flushed and discarded.
    const bool both = ((mask & ve::VI_READ_BUF) != 0 && (mask & ve::VI_READ_BUF_DISCARD) != 0) ||
                      ((mask & ve::VI_WRITE_BUF) != 0 && (mask & ve::VI_WRITE_BUF_DISCARD) != 0);
    // The mask must be nonzero and use only the low eight bits. For example, 0x03 (flush read and
    // write) succeeds, 0x05 fails because the read buffer is both flushed and discarded, and 0x100
    // fails as out of range.
    if (mask == 0 || (mask & ~0xFFU) != 0 || both) return ve::VI_ERROR_INV_MASK;
    return VI_SUCCESS;
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viSetBuf(ViSession vi, ve::ViUInt16 mask,
                                                   ViUInt32 /*size*/) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    if (!isInstrument(host, vi)) return VI_ERROR_INV_OBJECT;
    constexpr ViUInt32 kBuffers =
        ve::VI_READ_BUF | ve::VI_WRITE_BUF | ve::VI_IO_IN_BUF | ve::VI_IO_OUT_BUF;
    // viSetBuf takes only the four buffer bits, not the discard bits. For example, 0x11 (read and
    // I/O-in) passes, while 0x04 fails with VI_ERROR_INV_MASK.
    if (mask == 0 || (mask & ~kBuffers) != 0) return ve::VI_ERROR_INV_MASK;
    return VI_SUCCESS;  // any size will do: nothing is held back in a buffer
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viGpibControlREN(ViSession vi, ve::ViUInt16 mode) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    if (!isInstrument(host, vi)) return VI_ERROR_INV_OBJECT;
    // Modes 0 through 6 are valid; since mode is unsigned, only values above 6 are refused.
    if (mode > ve::VI_GPIB_REN_ADDRESS_GTL) return ve::VI_ERROR_INV_MODE;
    return VI_SUCCESS;  // the simulated meter has no front panel to lock or release
}

// --- test-only hooks (see test_hooks.h) ------------------------------------------------------

KELVARA_EXPORT sim::SimulatedMeter* kelvaraSimMeter() {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    // A null result means the host is not ready; kelvaraSimLoadError then tells why.
    return host.ready() ? &host.meter() : nullptr;
}

KELVARA_EXPORT sim::SimVisaLibrary* kelvaraSimVisaLibrary() {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    return host.ready() ? &host.visa() : nullptr;
}

KELVARA_EXPORT int kelvaraSimReset(const sim::MeterConfig* config) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    // The config pointer is handed to the host as given. The result, 1 for ready and 0 otherwise,
    // lets a test see a reset that left the host unable to serve.
    host.reset(config);
    return host.ready() ? 1 : 0;
}

KELVARA_EXPORT const char* kelvaraSimLoadError() {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    // The text is the host's own string, not a copy.
    return host.loadError().c_str();
}

}  // extern "C"

// The exported functions must have exactly the types a client binds them as.
static_assert(std::is_same_v<decltype(&viOpenDefaultRM), visa_c::ViOpenDefaultRMFn*>);
static_assert(std::is_same_v<decltype(&viFindRsrc), visa_c::ViFindRsrcFn*>);
static_assert(std::is_same_v<decltype(&viFindNext), visa_c::ViFindNextFn*>);
static_assert(std::is_same_v<decltype(&viParseRsrc), visa_c::ViParseRsrcFn*>);
static_assert(std::is_same_v<decltype(&viParseRsrcEx), visa_c::ViParseRsrcExFn*>);
static_assert(std::is_same_v<decltype(&viOpen), visa_c::ViOpenFn*>);
static_assert(std::is_same_v<decltype(&viClose), visa_c::ViCloseFn*>);
static_assert(std::is_same_v<decltype(&viSetAttribute), visa_c::ViSetAttributeFn*>);
static_assert(std::is_same_v<decltype(&viGetAttribute), visa_c::ViGetAttributeFn*>);
static_assert(std::is_same_v<decltype(&viStatusDesc), visa_c::ViStatusDescFn*>);
static_assert(std::is_same_v<decltype(&viLock), visa_c::ViLockFn*>);
static_assert(std::is_same_v<decltype(&viUnlock), visa_c::ViUnlockFn*>);
static_assert(std::is_same_v<decltype(&viRead), visa_c::ViReadFn*>);
static_assert(std::is_same_v<decltype(&viWrite), visa_c::ViWriteFn*>);
static_assert(std::is_same_v<decltype(&viReadSTB), visa_c::ViReadSTBFn*>);
static_assert(std::is_same_v<decltype(&viClear), visa_c::ViClearFn*>);
static_assert(std::is_same_v<decltype(&viAssertTrigger), visa_c::ViAssertTriggerFn*>);
static_assert(std::is_same_v<decltype(&viFlush), visa_c::ViFlushFn*>);
// viSetBuf and viGpibControlREN are checked against this library's own function types, not the
// link's.
static_assert(std::is_same_v<decltype(&viSetBuf), ve::ViSetBufFn*>);
static_assert(std::is_same_v<decltype(&viGpibControlREN), ve::ViGpibControlRENFn*>);
static_assert(std::is_same_v<decltype(&kelvaraSimMeter), KelvaraSimMeterHook*>);
static_assert(std::is_same_v<decltype(&kelvaraSimVisaLibrary), KelvaraSimVisaLibraryHook*>);
static_assert(std::is_same_v<decltype(&kelvaraSimReset), KelvaraSimResetHook*>);
static_assert(std::is_same_v<decltype(&kelvaraSimLoadError), KelvaraSimLoadErrorHook*>);
