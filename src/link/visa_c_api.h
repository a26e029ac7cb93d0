// SPDX-License-Identifier: Apache-2.0
// The VISA functions as a shared library exports them: plain C names, the standard's argument
// order and C types. Written out from the published signatures, so that Kelvara can bind any
// VISA library at run time (visa_loader) and offer its simulated meter as one (sim/visa_export)
// without a vendor header. Both sides use these types, so a mismatch fails to compile.
//
// Sizes that matter across the boundary: sessions, find lists and attribute names are 32-bit
// unsigned, statuses 32-bit signed, and an attribute value is as wide as a pointer (64 bits on
// 64-bit hosts), which is why the C-side ViAttrState below is not kelvara::ViAttrState.
#pragma once

#include <cstdint>

#include "link/visa_types.h"

// 32-bit Windows VISA libraries use the stdcall convention; everywhere else it is the C one.
#if defined(_WIN32) && !defined(_WIN64)
#define KELVARA_VISA_CALL __stdcall
#else
#define KELVARA_VISA_CALL
#endif

namespace kelvara::visa_c {

using ViUInt16 = std::uint16_t;
using ViInt16 = std::int16_t;
using ViUInt8 = std::uint8_t;
using ViBoolean = ViUInt16;
using ViVersion = ViUInt32;
using ViAttrState = std::uintptr_t;  // pointer-sized, as the standard defines it per platform

static_assert(sizeof(ViSession) == 4 && sizeof(ViStatus) == 4 && sizeof(ViAttr) == 4);
static_assert(sizeof(ViAttrState) == sizeof(void*));

// typedefs rather than aliases: the C linkage of the block reaches declarators only.
// NOLINTBEGIN(modernize-use-using)
extern "C" {
typedef ViStatus KELVARA_VISA_CALL ViOpenDefaultRMFn(ViSession* vi);
typedef ViStatus KELVARA_VISA_CALL ViFindRsrcFn(ViSession sesn, ViConstString expr, ViFindList* vi,
                                                ViUInt32* retCnt, ViChar desc[]);
typedef ViStatus KELVARA_VISA_CALL ViFindNextFn(ViFindList vi, ViChar desc[]);
typedef ViStatus KELVARA_VISA_CALL ViParseRsrcFn(ViSession rmSesn, ViConstRsrc rsrcName,
                                                 ViUInt16* intfType, ViUInt16* intfNum);
typedef ViStatus KELVARA_VISA_CALL ViParseRsrcExFn(ViSession rmSesn, ViConstRsrc rsrcName,
                                                   ViUInt16* intfType, ViUInt16* intfNum,
                                                   ViChar rsrcClass[],
                                                   ViChar expandedUnaliasedName[],
                                                   ViChar aliasIfExists[]);
typedef ViStatus KELVARA_VISA_CALL ViOpenFn(ViSession sesn, ViConstRsrc name, ViAccessMode mode,
                                            ViUInt32 timeout, ViSession* vi);
typedef ViStatus KELVARA_VISA_CALL ViCloseFn(ViObject vi);
typedef ViStatus KELVARA_VISA_CALL ViSetAttributeFn(ViObject vi, ViAttr attrName,
                                                    ViAttrState attrValue);
typedef ViStatus KELVARA_VISA_CALL ViGetAttributeFn(ViObject vi, ViAttr attrName, void* attrValue);
typedef ViStatus KELVARA_VISA_CALL ViStatusDescFn(ViObject vi, ViStatus status, ViChar desc[]);
typedef ViStatus KELVARA_VISA_CALL ViLockFn(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
                                            ViConstKeyId requestedKey, ViChar accessKey[]);
typedef ViStatus KELVARA_VISA_CALL ViUnlockFn(ViSession vi);
typedef ViStatus KELVARA_VISA_CALL ViReadFn(ViSession vi, ViBuf buf, ViUInt32 cnt,
                                            ViUInt32* retCnt);
typedef ViStatus KELVARA_VISA_CALL ViWriteFn(ViSession vi, ViConstBuf buf, ViUInt32 cnt,
                                             ViUInt32* retCnt);
typedef ViStatus KELVARA_VISA_CALL ViReadSTBFn(ViSession vi, ViUInt16* status);
typedef ViStatus KELVARA_VISA_CALL ViClearFn(ViSession vi);
typedef ViStatus KELVARA_VISA_CALL ViAssertTriggerFn(ViSession vi, ViUInt16 protocol);
typedef ViStatus KELVARA_VISA_CALL ViFlushFn(ViSession vi, ViUInt16 mask);
}
// NOLINTEND(modernize-use-using)

}  // namespace kelvara::visa_c
