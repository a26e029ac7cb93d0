// SPDX-License-Identifier: Apache-2.0
// VISA functions a client may bind and call that the simulated meter has no use for: handlers,
// asynchronous and formatted I/O, raw USB control transfers and the GPIB interface operations.
// Each one checks its session like any other and then answers VI_ERROR_NSUP_OPER, the
// standard's status for an operation the session does not support, so that a client reports a
// clear error instead of failing to find the function.
#include <mutex>
#include <type_traits>

#include "sim/visa_export/export_macro.h"
#include "sim/visa_export/sim_visa_host.h"
#include "sim/visa_export/visa_c_more.h"

using namespace kelvara;  // NOLINT(google-build-using-namespace): the C entry points live outside
                          // it
using kelvara::sim::visa_export::SimHost;
namespace ve = kelvara::sim::visa_export;

namespace {

ViStatus notSupported(ViSession vi) {
    auto& host = SimHost::instance();
    const std::lock_guard<std::mutex> guard(host.mutex());
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    return host.visa().isOpen(vi) ? VI_ERROR_NSUP_OPER : VI_ERROR_INV_OBJECT;
}

template <typename Count>
void zero(Count* count) {
    if (count != nullptr) *count = 0;
}

}  // namespace

extern "C" {

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viInstallHandler(ViSession vi, ve::ViEventType /*type*/,
                                                           ve::ViHndlr /*handler*/,
                                                           ve::ViAddr /*userHandle*/) {
    return notSupported(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viUninstallHandler(ViSession vi, ve::ViEventType /*type*/,
                                                             ve::ViHndlr /*handler*/,
                                                             ve::ViAddr /*userHandle*/) {
    return notSupported(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viReadAsync(ViSession vi, ViBuf /*buf*/,
                                                      ViUInt32 /*count*/, ve::ViJobId* jobId) {
    zero(jobId);
    return notSupported(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viWriteAsync(ViSession vi, ViBuf /*buf*/,
                                                       ViUInt32 /*count*/, ve::ViJobId* jobId) {
    zero(jobId);
    return notSupported(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viTerminate(ViSession vi, ve::ViUInt16 /*degree*/,
                                                      ve::ViJobId /*jobId*/) {
    return notSupported(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viBufRead(ViSession vi, ViBuf /*buf*/, ViUInt32 /*count*/,
                                                    ViUInt32* retCount) {
    zero(retCount);
    return notSupported(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viBufWrite(ViSession vi, ViConstBuf /*buf*/,
                                                     ViUInt32 /*count*/, ViUInt32* retCount) {
    zero(retCount);
    return notSupported(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viUsbControlOut(ViSession vi, ve::ViInt16 /*type*/,
                                                          ve::ViInt16 /*request*/,
                                                          ve::ViUInt16 /*value*/,
                                                          ve::ViUInt16 /*index*/,
                                                          ve::ViUInt16 /*length*/, ViBuf /*buf*/) {
    return notSupported(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viUsbControlIn(
    ViSession vi, ve::ViInt16 /*type*/, ve::ViInt16 /*request*/, ve::ViUInt16 /*value*/,
    ve::ViUInt16 /*index*/, ve::ViUInt16 /*length*/, ViBuf /*buf*/, ve::ViUInt16* retCount) {
    zero(retCount);
    return notSupported(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viGpibCommand(ViSession vi, ViConstBuf /*buf*/,
                                                        ViUInt32 /*count*/, ViUInt32* retCount) {
    zero(retCount);
    return notSupported(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viGpibControlATN(ViSession vi, ve::ViUInt16 /*mode*/) {
    return notSupported(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viGpibPassControl(ViSession vi, ve::ViUInt16 /*primary*/,
                                                            ve::ViUInt16 /*secondary*/) {
    return notSupported(vi);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viGpibSendIFC(ViSession vi) {
    return notSupported(vi);
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&viInstallHandler), ve::ViInstallHandlerFn*>);
static_assert(std::is_same_v<decltype(&viUninstallHandler), ve::ViInstallHandlerFn*>);
static_assert(std::is_same_v<decltype(&viReadAsync), ve::ViAsyncIoFn*>);
static_assert(std::is_same_v<decltype(&viWriteAsync), ve::ViAsyncIoFn*>);
static_assert(std::is_same_v<decltype(&viTerminate), ve::ViTerminateFn*>);
static_assert(std::is_same_v<decltype(&viBufRead), visa_c::ViReadFn*>);
static_assert(std::is_same_v<decltype(&viBufWrite), visa_c::ViWriteFn*>);
static_assert(std::is_same_v<decltype(&viUsbControlOut), ve::ViUsbControlOutFn*>);
static_assert(std::is_same_v<decltype(&viUsbControlIn), ve::ViUsbControlInFn*>);
static_assert(std::is_same_v<decltype(&viGpibCommand), ve::ViGpibCommandFn*>);
static_assert(std::is_same_v<decltype(&viGpibControlATN), ve::ViGpibControlATNFn*>);
static_assert(std::is_same_v<decltype(&viGpibPassControl), ve::ViGpibPassControlFn*>);
static_assert(std::is_same_v<decltype(&viGpibSendIFC), ve::ViGpibSendIFCFn*>);
