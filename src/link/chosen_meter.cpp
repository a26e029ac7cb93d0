// SPDX-License-Identifier: Apache-2.0
#include "link/chosen_meter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "link/instrument_session.h"
#include "link/resource_expression.h"

namespace kelvara {

namespace {

// Names of different lengths are never equal; otherwise characters are compared one by one after
// std::tolower.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// USB0::<vendor>::<product>::<serial>::INSTR: the fourth field.
std::string_view serialField(std::string_view resourceName) {
    // Skips the first three "::"-separated fields: "USB0::A::B::SN42::INSTR" gives "SN42". A name
    // with fewer than three separators gives an empty field.
    for (int field = 0; field < 3; ++field) {
        const auto separator = resourceName.find("::");
        if (separator == std::string_view::npos) return {};
        resourceName.remove_prefix(separator + 2);
    }
    return resourceName.substr(0, resourceName.find("::"));
}

// Truncates to VI_FIND_BUFLEN - 1 characters and always terminates; a null buffer is left alone.
void copyName(const std::string& name, ViChar desc[]) {
    if (desc == nullptr) return;
    const std::size_t length = std::min<std::size_t>(name.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(desc, name.data(), length);
    desc[length] = '\0';
}

}  // namespace

bool MeterChoice::accepts(std::string_view resourceName) const {
    // With neither field set every name is accepted; with both set, both must match. The resource
    // is compared ignoring case, the serial exactly.
    if (!resource.empty() && !sameIgnoringCase(resourceName, resource)) return false;
    if (!serial.empty() && serialField(resourceName) != serial) return false;
    return true;
}

std::string MeterChoice::describe() const {
    // When both fields are set, only the resource is named.
    if (!resource.empty()) return "--resource " + resource;
    return "--serial " + serial;
}

bool isMeterResource(std::string_view resourceName) {
    return matchesResourceExpression(kMeterExpression, resourceName);
}

std::vector<std::string> attachedMeters(VisaLibrary& visa) {
    std::vector<std::string> meters;
    ViSession manager = 0;
    // Returns an empty list when the resource manager cannot be opened or nothing matches.
    if (visa.viOpenDefaultRM(&manager) != VI_SUCCESS) return meters;
    ViFindList list = 0;
    ViUInt32 count = 0;
    ViChar name[VI_FIND_BUFLEN] = {};
    if (visa.viFindRsrc(manager, kMeterExpression, &list, &count, name) == VI_SUCCESS) {
        meters.emplace_back(name);
        // Stops at count names or at the first viFindNext failure; the find list is closed only
        // when viFindRsrc succeeded, and the manager always is.
        for (ViUInt32 k = 1; k < count && visa.viFindNext(list, name) == VI_SUCCESS; ++k) {
            meters.emplace_back(name);
        }
        static_cast<void>(visa.viClose(list));
    }
    static_cast<void>(visa.viClose(manager));
    return meters;
}

ChosenMeterVisa::ChosenMeterVisa(VisaLibrary& visa, MeterChoice choice)
    : visa_(visa), choice_(std::move(choice)) {}

ViStatus ChosenMeterVisa::viFindRsrc(ViSession sesn, ViConstString expr, ViFindList* findList,
                                     ViUInt32* retCnt, ViChar desc[]) {
    ViFindList list = 0;
    ViUInt32 count = 0;
    ViChar name[VI_FIND_BUFLEN] = {};
    if (retCnt != nullptr) *retCnt = 0;
    // Reads every match up front so that it can filter them. Resources that are not meters pass
    // unchanged; meters pass only when the choice accepts them.
    const ViStatus status = visa_.viFindRsrc(sesn, expr, &list, &count, name);
    if (status != VI_SUCCESS) return status;
    Remaining kept;
    for (ViUInt32 k = 0; k < count; ++k) {
        if (k > 0 && visa_.viFindNext(list, name) != VI_SUCCESS) break;
        if (!isMeterResource(name) || choice_.accepts(name)) kept.names.emplace_back(name);
    }
    if (kept.names.empty()) {
        static_cast<void>(visa_.viClose(list));
        // The underlying list is closed here, so a caller that receives not-found holds no handle
        // to close.
        return VI_ERROR_RSRC_NFOUND;
    }
    copyName(kept.names.front(), desc);
    // The caller sees the count after filtering, not the count the wrapped library found.
    if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(kept.names.size());
    // Starts at 1 because the first kept name has already been returned in desc.
    kept.next = 1;
    lists_[list] = std::move(kept);
    if (findList != nullptr) *findList = list;
    return VI_SUCCESS;
}

ViStatus ChosenMeterVisa::viFindNext(ViFindList findList, ViChar desc[]) {
    const auto found = lists_.find(findList);
    // Lists this wrapper did not create are forwarded to the wrapped library.
    if (found == lists_.end()) return visa_.viFindNext(findList, desc);
    Remaining& remaining = found->second;
    if (remaining.next >= remaining.names.size()) return VI_ERROR_RSRC_NFOUND;
    copyName(remaining.names[remaining.next++], desc);
    return VI_SUCCESS;
}

ViStatus ChosenMeterVisa::viClose(ViObject vi) {
    // Erasing a handle that was never stored does nothing, so sessions and the resource manager go
    // through the same path.
    lists_.erase(vi);
    return visa_.viClose(vi);
}

ViStatus ChosenMeterVisa::viOpenDefaultRM(ViSession* sesn) {
    // This call and the calls below pass straight through to the wrapped library.
    return visa_.viOpenDefaultRM(sesn);
}

ViStatus ChosenMeterVisa::viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode,
                                 ViUInt32 timeout, ViSession* vi) {
    return visa_.viOpen(sesn, name, mode, timeout, vi);
}

ViStatus ChosenMeterVisa::viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value) {
    return visa_.viSetAttribute(vi, attribute, value);
}

ViStatus ChosenMeterVisa::viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCnt) {
    return visa_.viWrite(vi, buf, count, retCnt);
}

ViStatus ChosenMeterVisa::viRead(ViSession vi, ViBuf buf, ViUInt32 count, ViUInt32* retCnt) {
    return visa_.viRead(vi, buf, count, retCnt);
}

ViStatus ChosenMeterVisa::viClear(ViSession vi) {
    return visa_.viClear(vi);
}

ViStatus ChosenMeterVisa::viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
                                 ViConstKeyId requestedKey, ViChar accessKey[]) {
    return visa_.viLock(vi, lockType, timeout, requestedKey, accessKey);
}

ViStatus ChosenMeterVisa::viUnlock(ViSession vi) {
    return visa_.viUnlock(vi);
}

}  // namespace kelvara
