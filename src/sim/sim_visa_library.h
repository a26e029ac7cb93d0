// SPDX-License-Identifier: Apache-2.0
// The simulated meter as an in-process VISA library: the link's handle table (sessions, find
// lists, locks, the close cascade) over the simulated bus, with the I/O timeout attribute and the
// meter's faults on find, open and lock.
#pragma once

#include <cstdint>
#include <string>

#include "link/visa_handle_table.h"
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
    [[nodiscard]] std::size_t openObjectCount() const { return handles_.openCount(); }

    [[nodiscard]] SimulatedMeter& meter() { return meter_; }

  private:
    // What an instrument session keeps beyond the table's bookkeeping.
    struct Instrument {
        std::uint32_t generation = 0;  // the bus generation it was opened in
        ViUInt32 timeoutMs = 2000;     // VI_ATTR_TMO_VALUE
    };

    ViStatus instrumentState(ViSession vi, Instrument** out);

    SimulatedMeter& meter_;
    VisaHandleTable<Instrument> handles_{0x1000};
};

}  // namespace kelvara::sim
