// SPDX-License-Identifier: Apache-2.0
#include "sim/sim_visa_library.h"

#include <cctype>
#include <memory>
#include <vector>

namespace kelvara::sim {

namespace {

// Only names of equal length can match, and they are then compared byte by byte after
// std::tolower, so a name that is a prefix of another never matches it.
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

SimVisaLibrary::SimVisaLibrary(SimulatedMeter& meter) : meter_(meter) {}

// This is the shared gate for write, read, clear and lock. *out is set before the generation and
// lock checks, so the caller still gets the session's record on VI_ERROR_CONN_LOST or
// VI_ERROR_RSRC_LOCKED; only an unknown handle leaves it untouched.
ViStatus SimVisaLibrary::instrumentState(ViSession vi, Instrument** out) {
    Instrument* instrument = handles_.instrument(vi);
    if (instrument == nullptr) return VI_ERROR_INV_OBJECT;
    *out = instrument;
    // Only the meter's sessions can go stale, because the other instruments never leave the bus
    // and their generation is never compared.
    if (handles_.resourceOf(vi) == meter_.meterResourceName() &&
        instrument->generation != meter_.generation()) {
        return VI_ERROR_CONN_LOST;
    }
    // A holder of 0 means nobody holds the lock, and a lock held by this same session lets its own
    // I/O through.
    const ViSession holder = handles_.lockHolder(vi);
    if (holder != 0 && holder != vi) return VI_ERROR_RSRC_LOCKED;
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viOpenDefaultRM(ViSession* sesn) {
    return handles_.openResourceManager(sesn);
}

ViStatus SimVisaLibrary::viFindRsrc(ViSession sesn, ViConstString expr, ViFindList* findList,
                                    ViUInt32* retCnt, ViChar desc[]) {
    const auto present = [this] {
        // A find that the meter misses (a fault) still counts as one look at the bus.
        const bool missed = meter_.operationFault("find") == FaultKind::Timeout;
        // A ConnectionLost find fault has already unplugged the meter inside operationFault, so
        // the meter is absent from this very enumeration.
        std::vector<std::string> names = meter_.enumerate();
        if (missed) std::erase(names, meter_.meterResourceName());
        return names;
    };
    return handles_.findResources(sesn, expr, present, findList, retCnt, desc);
}

ViStatus SimVisaLibrary::viFindNext(ViFindList findList, ViChar desc[]) {
    return handles_.findNext(findList, desc);
}

ViStatus SimVisaLibrary::viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode /*mode*/,
                                ViUInt32 /*timeout*/, ViSession* vi) {
    if (!handles_.isResourceManager(sesn)) return VI_ERROR_INV_OBJECT;
    // A null name or out pointer is rejected before the open fault is counted.
    if (name == nullptr || vi == nullptr) return VI_ERROR_INV_RSRC_NAME;
    // The name is rewritten to its configured spelling because every later check (the fault,
    // isVisible, the meter's own writes) compares exactly, so a lower-case "usb0::0x3a5c::..."
    // opens the configured upper-case resource.
    std::string resource = name;
    // Resource names compare without regard to case, as in every VISA library.
    if (sameNameIgnoringCase(resource, meter_.meterResourceName()))
        resource = meter_.meterResourceName();
    for (const auto& other : meter_.config().others) {
        if (sameNameIgnoringCase(resource, other.resourceName)) resource = other.resourceName;
    }
    // The open fault is counted before visibility is checked, so an open of an absent or
    // re-enumerating meter still uses up an occurrence.
    if (resource == meter_.meterResourceName() &&
        meter_.operationFault("open") == FaultKind::Timeout) {
        return VI_ERROR_TMO;
    }
    // isVisible consumes no re-enumeration miss, so while finds still miss the meter, opens fail
    // with VI_ERROR_RSRC_NFOUND too.
    if (!meter_.isVisible(resource)) return VI_ERROR_RSRC_NFOUND;
    auto instrument = std::make_unique<Instrument>();
    // When the meter later switches to its bootloader, power cycles or is unplugged, the
    // generation stored here no longer matches and instrumentState answers VI_ERROR_CONN_LOST.
    instrument->generation = meter_.generation();
    *vi = handles_.addInstrument(sesn, resource, std::move(instrument));
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value) {
    Instrument* instrument = handles_.instrument(vi);
    // An open handle that is not an instrument (the resource manager or a find list) supports no
    // attribute; an unknown handle is an invalid object.
    if (instrument == nullptr)
        return handles_.isOpen(vi) ? VI_ERROR_NSUP_ATTR : VI_ERROR_INV_OBJECT;
    if (attribute != VI_ATTR_TMO_VALUE) return VI_ERROR_NSUP_ATTR;
    // The value is only stored for timeoutOf. Reads never wait on it, because the meter ends a
    // read at once when no reply is pending.
    instrument->timeoutMs = static_cast<ViUInt32>(value);
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCnt) {
    // It is zeroed first so that every early return reports no bytes sent.
    if (retCnt != nullptr) *retCnt = 0;
    Instrument* instrument = nullptr;
    const ViStatus state = instrumentState(vi, &instrument);
    if (state != VI_SUCCESS) return state;
    // A null buffer with a count of zero passes as an empty message.
    if (buf == nullptr && count > 0) return VI_ERROR_IO;
    const ViStatus status = meter_.write(handles_.resourceOf(vi), {buf, count});
    // The meter takes a message whole, so on success the full count is reported.
    if (status == VI_SUCCESS && retCnt != nullptr) *retCnt = count;
    return status;
}

ViStatus SimVisaLibrary::viRead(ViSession vi, ViBuf buf, ViUInt32 count, ViUInt32* retCnt) {
    if (retCnt != nullptr) *retCnt = 0;
    Instrument* instrument = nullptr;
    const ViStatus state = instrumentState(vi, &instrument);
    if (state != VI_SUCCESS) return state;
    if (buf == nullptr && count > 0) return VI_ERROR_IO;
    const ReadResult result = meter_.read(handles_.resourceOf(vi), {buf, count});
    // This is set even on a timeout or a lost connection, where the count is 0. On
    // VI_SUCCESS_MAX_CNT it equals count, and the rest of the reply waits for the next read.
    if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(result.count);
    return result.status;
}

ViStatus SimVisaLibrary::viClear(ViSession vi) {
    Instrument* instrument = nullptr;
    const ViStatus state = instrumentState(vi, &instrument);
    if (state != VI_SUCCESS) return state;
    meter_.clear(handles_.resourceOf(vi));
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viLock(ViSession vi, ViAccessMode lockType, ViUInt32 /*timeout*/,
                                ViConstKeyId /*requestedKey*/, ViChar /*accessKey*/[]) {
    const std::string resource = handles_.resourceOf(vi);
    // The lock fault is checked before the session state, so it counts for a stale or locked-out
    // meter session too, and it is logged as a lock attempt.
    if (!resource.empty() && resource == meter_.meterResourceName() &&
        meter_.operationFault("lock") == FaultKind::Timeout) {
        meter_.recordLock(resource, true, VI_ERROR_TMO);
        return VI_ERROR_TMO;
    }
    Instrument* instrument = nullptr;
    const ViStatus state = instrumentState(vi, &instrument);
    if (state != VI_SUCCESS) {
        // instrumentState leaves instrument null only for an unknown handle, so only attempts on a
        // real session reach the transcript.
        if (instrument != nullptr) meter_.recordLock(resource, true, state);
        return state;
    }
    // Because the lock type is checked after the state, a shared lock on a stale session reports
    // VI_ERROR_CONN_LOST, and a rejected lock type is not logged.
    if (lockType != VI_EXCLUSIVE_LOCK) return VI_ERROR_INV_LOCK_TYPE;
    handles_.recordLock(vi);
    meter_.recordLock(resource, true, VI_SUCCESS);
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viUnlock(ViSession vi) {
    // Unlock skips instrumentState, so a stale session can still release its lock.
    if (handles_.instrument(vi) == nullptr) return VI_ERROR_INV_OBJECT;
    const std::string resource = handles_.resourceOf(vi);
    if (!handles_.releaseLock(vi)) {
        meter_.recordLock(resource, false, VI_ERROR_SESN_NLOCKED);
        return VI_ERROR_SESN_NLOCKED;
    }
    meter_.recordLock(resource, false, VI_SUCCESS);
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viClose(ViObject vi) {
    return handles_.close(vi);
}

bool SimVisaLibrary::isOpen(ViObject vi) const {
    return handles_.isOpen(vi);
}

std::string SimVisaLibrary::resourceNameOf(ViSession vi) const {
    return handles_.resourceOf(vi);
}

ViUInt32 SimVisaLibrary::timeoutOf(ViSession vi) const {
    const Instrument* instrument = handles_.instrument(vi);
    if (instrument != nullptr) return instrument->timeoutMs;
    // An open object that is not an instrument reports the default of a fresh Instrument (2000
    // ms); a closed or unknown handle reports 0.
    return handles_.isOpen(vi) ? Instrument{}.timeoutMs : 0;
}

ViSession SimVisaLibrary::managerOf(ViObject vi) const {
    return handles_.managerOf(vi);
}

bool SimVisaLibrary::isLocked(ViSession vi) const {
    // This is true only when this session holds the lock itself, not when another session on the
    // same resource holds it.
    return handles_.instrument(vi) != nullptr && handles_.lockHolder(vi) == vi;
}

}  // namespace kelvara::sim
