// SPDX-License-Identifier: Apache-2.0
#include "sim/sim_visa_library.h"

#include <cstring>

#include "link/resource_expression.h"

namespace kelvara::sim {

namespace {

void copyDescriptor(const std::string& name, ViChar desc[]) {
    if (desc == nullptr) return;
    const std::size_t length = std::min<std::size_t>(name.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(desc, name.data(), length);
    desc[length] = '\0';
}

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

SimVisaLibrary::Object SimVisaLibrary::objectOf(ObjectKind kind) {
    Object object;
    object.kind = kind;
    return object;
}

ViObject SimVisaLibrary::issue(Object object) {
    const ViObject handle = nextHandle_++;
    objects_.emplace(handle, std::move(object));
    return handle;
}

SimVisaLibrary::Object* SimVisaLibrary::find(ViObject vi, ObjectKind kind) {
    const auto found = objects_.find(vi);
    if (found == objects_.end() || found->second.kind != kind) return nullptr;
    return &found->second;
}

const SimVisaLibrary::Object* SimVisaLibrary::find(ViObject vi) const {
    const auto found = objects_.find(vi);
    return found == objects_.end() ? nullptr : &found->second;
}

ViStatus SimVisaLibrary::instrumentState(ViSession vi, Object** out) {
    Object* object = find(vi, ObjectKind::Instrument);
    if (object == nullptr) return VI_ERROR_INV_OBJECT;
    *out = object;
    if (object->resource == meter_.meterResourceName() &&
        object->generation != meter_.generation()) {
        return VI_ERROR_CONN_LOST;
    }
    const auto lock = locks_.find(object->resource);
    if (lock != locks_.end() && lock->second != vi) return VI_ERROR_RSRC_LOCKED;
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viOpenDefaultRM(ViSession* sesn) {
    if (sesn == nullptr) return VI_ERROR_INV_OBJECT;
    *sesn = issue(objectOf(ObjectKind::ResourceManager));
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viFindRsrc(ViSession sesn, ViConstString expr, ViFindList* findList,
                                    ViUInt32* retCnt, ViChar desc[]) {
    if (retCnt != nullptr) *retCnt = 0;
    if (find(sesn, ObjectKind::ResourceManager) == nullptr) return VI_ERROR_INV_OBJECT;
    if (expr == nullptr || !isValidResourceExpression(expr)) return VI_ERROR_INV_EXPR;
    // A find that the meter misses (a fault) still counts as one look at the bus.
    const bool missed = meter_.operationFault("find") == FaultKind::Timeout;
    std::vector<std::string> matches;
    for (auto& name : meter_.enumerate()) {
        if (missed && name == meter_.meterResourceName()) continue;
        if (matchesResourceExpression(expr, name)) matches.push_back(std::move(name));
    }
    if (matches.empty()) return VI_ERROR_RSRC_NFOUND;
    copyDescriptor(matches.front(), desc);
    if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(matches.size());
    Object list = objectOf(ObjectKind::FindList);
    list.owner = sesn;
    list.matches = std::move(matches);
    list.next = 1;
    const ViObject handle = issue(std::move(list));
    if (findList != nullptr) *findList = handle;
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viFindNext(ViFindList findList, ViChar desc[]) {
    Object* list = find(findList, ObjectKind::FindList);
    if (list == nullptr) return VI_ERROR_INV_OBJECT;
    if (list->next >= list->matches.size()) return VI_ERROR_RSRC_NFOUND;
    copyDescriptor(list->matches[list->next++], desc);
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode /*mode*/,
                                ViUInt32 /*timeout*/, ViSession* vi) {
    if (find(sesn, ObjectKind::ResourceManager) == nullptr) return VI_ERROR_INV_OBJECT;
    if (name == nullptr || vi == nullptr) return VI_ERROR_INV_RSRC_NAME;
    std::string resource = name;
    // Resource names compare without regard to case, as in every VISA library.
    if (sameNameIgnoringCase(resource, meter_.meterResourceName()))
        resource = meter_.meterResourceName();
    for (const auto& other : meter_.config().others) {
        if (sameNameIgnoringCase(resource, other.resourceName)) resource = other.resourceName;
    }
    if (resource == meter_.meterResourceName() &&
        meter_.operationFault("open") == FaultKind::Timeout) {
        return VI_ERROR_TMO;
    }
    if (!meter_.isVisible(resource)) return VI_ERROR_RSRC_NFOUND;
    Object instrument = objectOf(ObjectKind::Instrument);
    instrument.owner = sesn;
    instrument.resource = resource;
    instrument.generation = meter_.generation();
    *vi = issue(std::move(instrument));
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value) {
    Object* object = find(vi, ObjectKind::Instrument);
    if (object == nullptr) return find(vi) == nullptr ? VI_ERROR_INV_OBJECT : VI_ERROR_NSUP_ATTR;
    if (attribute != VI_ATTR_TMO_VALUE) return VI_ERROR_NSUP_ATTR;
    object->timeoutMs = static_cast<ViUInt32>(value);
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCnt) {
    if (retCnt != nullptr) *retCnt = 0;
    Object* object = nullptr;
    const ViStatus state = instrumentState(vi, &object);
    if (state != VI_SUCCESS) return state;
    if (buf == nullptr && count > 0) return VI_ERROR_IO;
    const ViStatus status = meter_.write(object->resource, {buf, count});
    if (status == VI_SUCCESS && retCnt != nullptr) *retCnt = count;
    return status;
}

ViStatus SimVisaLibrary::viRead(ViSession vi, ViBuf buf, ViUInt32 count, ViUInt32* retCnt) {
    if (retCnt != nullptr) *retCnt = 0;
    Object* object = nullptr;
    const ViStatus state = instrumentState(vi, &object);
    if (state != VI_SUCCESS) return state;
    if (buf == nullptr && count > 0) return VI_ERROR_IO;
    const ReadResult result = meter_.read(object->resource, {buf, count});
    if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(result.count);
    return result.status;
}

ViStatus SimVisaLibrary::viClear(ViSession vi) {
    Object* object = nullptr;
    const ViStatus state = instrumentState(vi, &object);
    if (state != VI_SUCCESS) return state;
    meter_.clear(object->resource);
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viLock(ViSession vi, ViAccessMode lockType, ViUInt32 /*timeout*/,
                                ViConstKeyId /*requestedKey*/, ViChar /*accessKey*/[]) {
    const Object* target = find(vi, ObjectKind::Instrument);
    if (target != nullptr && target->resource == meter_.meterResourceName() &&
        meter_.operationFault("lock") == FaultKind::Timeout) {
        meter_.recordLock(target->resource, true, VI_ERROR_TMO);
        return VI_ERROR_TMO;
    }
    Object* object = nullptr;
    const ViStatus state = instrumentState(vi, &object);
    if (state != VI_SUCCESS) {
        if (object != nullptr) meter_.recordLock(object->resource, true, state);
        return state;
    }
    if (lockType != VI_EXCLUSIVE_LOCK) return VI_ERROR_INV_LOCK_TYPE;
    locks_[object->resource] = vi;
    meter_.recordLock(object->resource, true, VI_SUCCESS);
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viUnlock(ViSession vi) {
    Object* object = find(vi, ObjectKind::Instrument);
    if (object == nullptr) return VI_ERROR_INV_OBJECT;
    const auto lock = locks_.find(object->resource);
    if (lock == locks_.end() || lock->second != vi) {
        meter_.recordLock(object->resource, false, VI_ERROR_SESN_NLOCKED);
        return VI_ERROR_SESN_NLOCKED;
    }
    locks_.erase(lock);
    meter_.recordLock(object->resource, false, VI_SUCCESS);
    return VI_SUCCESS;
}

ViStatus SimVisaLibrary::viClose(ViObject vi) {
    const auto found = objects_.find(vi);
    if (found == objects_.end()) return VI_ERROR_INV_OBJECT;
    if (found->second.kind == ObjectKind::ResourceManager) {
        for (auto it = objects_.begin(); it != objects_.end();) {
            if (it->second.owner == vi && it->first != vi) {
                const auto lock = locks_.find(it->second.resource);
                if (lock != locks_.end() && lock->second == it->first) locks_.erase(lock);
                it = objects_.erase(it);
            } else {
                ++it;
            }
        }
    } else if (found->second.kind == ObjectKind::Instrument) {
        const auto lock = locks_.find(found->second.resource);
        if (lock != locks_.end() && lock->second == vi) locks_.erase(lock);
    }
    objects_.erase(vi);
    return VI_SUCCESS;
}

bool SimVisaLibrary::isOpen(ViObject vi) const {
    return find(vi) != nullptr;
}

std::string SimVisaLibrary::resourceNameOf(ViSession vi) const {
    const Object* object = find(vi);
    return object != nullptr && object->kind == ObjectKind::Instrument ? object->resource
                                                                       : std::string();
}

ViUInt32 SimVisaLibrary::timeoutOf(ViSession vi) const {
    const Object* object = find(vi);
    return object != nullptr ? object->timeoutMs : 0;
}

ViSession SimVisaLibrary::managerOf(ViObject vi) const {
    const Object* object = find(vi);
    return object != nullptr ? object->owner : 0;
}

bool SimVisaLibrary::isLocked(ViSession vi) const {
    const Object* object = find(vi);
    if (object == nullptr) return false;
    const auto lock = locks_.find(object->resource);
    return lock != locks_.end() && lock->second == vi;
}

}  // namespace kelvara::sim
