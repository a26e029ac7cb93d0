// SPDX-License-Identifier: Apache-2.0
// The simulated meter as an in-process VISA library: resource-manager and instrument sessions,
// find lists, the I/O timeout attribute, exclusive locks, and handles that are never reused.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/visa_library.h"
#include "sim/simulated_meter.h"

namespace kelvara::sim {

class SimVisaLibrary final : public VisaLibrary {
  public:
    // The library drives the given meter, which must outlive it.
    explicit SimVisaLibrary(SimulatedMeter& meter);

    ViStatus viOpenDefaultRM(ViSession* sesn) override;
    ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViFindList* findList, ViUInt32* retCnt,
                        ViChar desc[]) override;
    ViStatus viFindNext(ViFindList findList, ViChar desc[]) override;
    ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                    ViSession* vi) override;
    ViStatus viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value) override;
    ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCnt) override;
    ViStatus viRead(ViSession vi, ViBuf buf, ViUInt32 count, ViUInt32* retCnt) override;
    ViStatus viClear(ViSession vi) override;
    ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
                    ViConstKeyId requestedKey, ViChar accessKey[]) override;
    ViStatus viUnlock(ViSession vi) override;
    ViStatus viClose(ViObject vi) override;

    // Read-only views for the VISA shared library's extra functions and for tests.
    [[nodiscard]] bool isOpen(ViObject vi) const;
    [[nodiscard]] std::string resourceNameOf(ViSession vi) const;  // empty if not an instrument
    [[nodiscard]] ViUInt32 timeoutOf(ViSession vi) const;
    // The resource manager an instrument session or find list was opened through; 0 if none.
    [[nodiscard]] ViSession managerOf(ViObject vi) const;
    [[nodiscard]] bool isLocked(ViSession vi) const;
    [[nodiscard]] std::size_t openObjectCount() const { return objects_.size(); }

    [[nodiscard]] SimulatedMeter& meter() { return meter_; }

  private:
    enum class ObjectKind { ResourceManager, FindList, Instrument };
    struct Object {
        ObjectKind kind = ObjectKind::ResourceManager;
        ViSession owner = 0;               // the resource manager it was opened through
        std::string resource;              // instrument: its resource name
        std::uint32_t generation = 0;      // instrument: the bus generation it was opened in
        ViUInt32 timeoutMs = 2000;         // instrument: VI_ATTR_TMO_VALUE
        std::vector<std::string> matches;  // find list: what is left to hand out
        std::size_t next = 0;
    };

    Object* find(ViObject vi, ObjectKind kind);
    [[nodiscard]] const Object* find(ViObject vi) const;
    ViStatus instrumentState(ViSession vi, Object** out);
    static Object objectOf(ObjectKind kind);
    ViObject issue(Object object);

    SimulatedMeter& meter_;
    std::map<ViObject, Object> objects_;
    std::map<std::string, ViSession> locks_;  // resource -> session holding the exclusive lock
    ViObject nextHandle_ = 0x1000;
};

}  // namespace kelvara::sim
