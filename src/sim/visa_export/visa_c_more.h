// SPDX-License-Identifier: Apache-2.0
// C signatures of the further VISA functions that only the simulated VISA library exports (the
// loader binds none of them): events, buffers, the GPIB-style remote control, and the
// operations it answers as not supported. Written out from the standard's published
// signatures; the exports are checked against these types when they compile.
#pragma once

#include "link/visa_c_api.h"
#include "sim/visa_export/visa_values.h"

namespace kelvara::sim::visa_export {

using ViEvent = ViObject;
using ViJobId = ViUInt32;
using ViAddr = void*;
using ViHndlr = ViStatus(KELVARA_VISA_CALL*)(ViSession vi, ViEventType eventType, ViEvent event,
                                             ViAddr userHandle);

extern "C" {
// These are function types, not pointer types. Each export is checked at compile time with
// decltype(&fn) against the matching Fn* type, so the parameters and KELVARA_VISA_CALL must match
// exactly.
typedef ViStatus KELVARA_VISA_CALL ViEnableEventFn(ViSession vi, ViEventType eventType,
                                                   ViUInt16 mechanism, ViUInt32 context);
typedef ViStatus KELVARA_VISA_CALL ViDisableEventFn(ViSession vi, ViEventType eventType,
                                                    ViUInt16 mechanism);
typedef ViStatus KELVARA_VISA_CALL ViDiscardEventsFn(ViSession vi, ViEventType eventType,
                                                     ViUInt16 mechanism);
// outEventType and outContext are out-parameters that report which event ended the wait and its
// event object.
typedef ViStatus KELVARA_VISA_CALL ViWaitOnEventFn(ViSession vi, ViEventType inEventType,
                                                   ViUInt32 timeout, ViEventType* outEventType,
                                                   ViEvent* outContext);
// viUninstallHandler has the same signature and is checked against this type too.
typedef ViStatus KELVARA_VISA_CALL ViInstallHandlerFn(ViSession vi, ViEventType eventType,
                                                      ViHndlr handler, ViAddr userHandle);
// The mask selects which buffers the size applies to.
typedef ViStatus KELVARA_VISA_CALL ViSetBufFn(ViSession vi, ViUInt16 mask, ViUInt32 size);
typedef ViStatus KELVARA_VISA_CALL ViGpibControlRENFn(ViSession vi, ViUInt16 mode);
// Shared by the asynchronous read and write, so both take a non-const ViBuf. jobId is an
// out-parameter for the started job.
typedef ViStatus KELVARA_VISA_CALL ViAsyncIoFn(ViSession vi, ViBuf buf, ViUInt32 count,
                                               ViJobId* jobId);
// Ends the job that jobId names, which was handed out by an asynchronous call.
typedef ViStatus KELVARA_VISA_CALL ViTerminateFn(ViSession vi, ViUInt16 degree, ViJobId jobId);
typedef ViStatus KELVARA_VISA_CALL ViUsbControlOutFn(ViSession vi, ViInt16 requestType,
                                                     ViInt16 request, ViUInt16 value,
                                                     ViUInt16 index, ViUInt16 length, ViBuf buf);
// The same as the control-out type except for retCount, a ViUInt16 out-parameter for the bytes
// received.
typedef ViStatus KELVARA_VISA_CALL ViUsbControlInFn(ViSession vi, ViInt16 requestType,
                                                    ViInt16 request, ViUInt16 value, ViUInt16 index,
                                                    ViUInt16 length, ViBuf buf, ViUInt16* retCount);
// Shaped like a write: count bytes go out from buf, and retCount receives the number sent.
typedef ViStatus KELVARA_VISA_CALL ViGpibCommandFn(ViSession vi, ViConstBuf buf, ViUInt32 count,
                                                   ViUInt32* retCount);
typedef ViStatus KELVARA_VISA_CALL ViGpibControlATNFn(ViSession vi, ViUInt16 mode);
typedef ViStatus KELVARA_VISA_CALL ViGpibPassControlFn(ViSession vi, ViUInt16 primaryAddress,
                                                       ViUInt16 secondaryAddress);
// Takes only the session.
typedef ViStatus KELVARA_VISA_CALL ViGpibSendIFCFn(ViSession vi);
}

}  // namespace kelvara::sim::visa_export
