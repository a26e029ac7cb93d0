// SPDX-License-Identifier: Apache-2.0
// The one port through which the instrument link reaches instruments: the VISA operations the
// system uses, with the standard's names, argument order and status values. Backends (a vendor
// library loaded at run time, the built-in USBTMC layer, the simulated meter) implement it.
#pragma once

#include "link/visa_types.h"

namespace kelvara {

class VisaLibrary {
  public:
    virtual ~VisaLibrary() = default;
    VisaLibrary() = default;
    VisaLibrary(const VisaLibrary&) = delete;
    VisaLibrary& operator=(const VisaLibrary&) = delete;

    // Opens a new default resource-manager session.
    [[nodiscard]] virtual ViStatus viOpenDefaultRM(ViSession* sesn) = 0;

    // Finds the resources whose names match expr (whole name, case-insensitive; see
    // resource_expression.h). Writes the first match into desc (VI_FIND_BUFLEN bytes at most,
    // zero-terminated), the number of matches into *retCnt and a find list for viFindNext into
    // *findList. VI_ERROR_RSRC_NFOUND when nothing matches.
    [[nodiscard]] virtual ViStatus viFindRsrc(ViSession sesn, ViConstString expr,
                                              ViFindList* findList, ViUInt32* retCnt,
                                              ViChar desc[]) = 0;

    // Writes the next match of a find list into desc; VI_ERROR_RSRC_NFOUND after the last one.
    [[nodiscard]] virtual ViStatus viFindNext(ViFindList findList, ViChar desc[]) = 0;

    [[nodiscard]] virtual ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode,
                                          ViUInt32 timeout, ViSession* vi) = 0;

    [[nodiscard]] virtual ViStatus viSetAttribute(ViObject vi, ViAttr attribute,
                                                  ViAttrState value) = 0;

    // One message out. *retCnt receives the bytes sent.
    [[nodiscard]] virtual ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count,
                                           ViUInt32* retCnt) = 0;

    // Up to count bytes in. VI_SUCCESS when the message ended, VI_SUCCESS_MAX_CNT when count
    // filled first (the rest waits for the next read), VI_ERROR_TMO when the timeout ran out.
    [[nodiscard]] virtual ViStatus viRead(ViSession vi, ViBuf buf, ViUInt32 count,
                                          ViUInt32* retCnt) = 0;

    [[nodiscard]] virtual ViStatus viClear(ViSession vi) = 0;

    [[nodiscard]] virtual ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
                                          ViConstKeyId requestedKey, ViChar accessKey[]) = 0;

    [[nodiscard]] virtual ViStatus viUnlock(ViSession vi) = 0;

    // Closes a session or find list. Closing a resource-manager session closes everything
    // opened through it. A handle that is closed already, or was never issued, gives
    // VI_ERROR_INV_OBJECT and harms nothing: handles are never reused.
    [[nodiscard]] virtual ViStatus viClose(ViObject vi) = 0;
};

}  // namespace kelvara
