// SPDX-License-Identifier: Apache-2.0
// Which meter a program works on when several are attached: one chosen by its resource name or
// its serial number, else the first one a search finds. The choice is put in front of the backend
// as a filter on its searches, so the whole run (the first open, the re-open after the switch
// into the bootloader, the run lock) sees the chosen meter alone, and the workflow itself knows
// nothing of it. Both front ends use it: the terminal with --resource/--serial or a question,
// the window with a choice before its first run.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "link/visa_library.h"

namespace kelvara {

struct MeterChoice {
    std::string resource;  // the whole resource name, compared without regard to case
    std::string serial;    // the serial-number field of the meter's resource name

    [[nodiscard]] bool made() const { return !resource.empty() || !serial.empty(); }
    // Whether the resource name of a meter is the one chosen (any meter when nothing is chosen).
    [[nodiscard]] bool accepts(std::string_view resourceName) const;
    // "--serial KV23A17" or "--resource USB0::...::INSTR", for messages.
    [[nodiscard]] std::string describe() const;
};

// Whether a resource name carries the meter's vendor and product IDs.
[[nodiscard]] bool isMeterResource(std::string_view resourceName);

// The resource names of every meter attached, in the order the backend finds them. One search;
// nothing is opened and nothing is sent to any instrument.
[[nodiscard]] std::vector<std::string> attachedMeters(VisaLibrary& visa);

// The backend as the run sees it: every search leaves out the meters that were not chosen
// (other instruments stay); everything else passes through unchanged.
class ChosenMeterVisa final : public VisaLibrary {
  public:
    ChosenMeterVisa(VisaLibrary& visa, MeterChoice choice);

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

  private:
    struct Remaining {
        std::vector<std::string> names;
        std::size_t next = 0;
    };

    VisaLibrary& visa_;
    MeterChoice choice_;
    std::map<ViFindList, Remaining> lists_;  // the filtered find lists, by the backend's handle
};

}  // namespace kelvara
