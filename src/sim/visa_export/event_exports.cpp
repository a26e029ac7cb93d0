// SPDX-License-Identifier: Apache-2.0
// The exported event functions of the simulated VISA library. Clients switch events off and
// discard them whenever they close a session, so these must answer on every open session.
#include <mutex>
#include <type_traits>

#include "sim/visa_export/export_macro.h"
#include "sim/visa_export/sim_visa_host.h"
#include "sim/visa_export/visa_c_more.h"
#include "sim/visa_export/visa_events.h"

using namespace kelvara;  // NOLINT(google-build-using-namespace): the C entry points live outside
                          // it
using kelvara::sim::visa_export::SimHost;
namespace ve = kelvara::sim::visa_export;

namespace {

using Guard = std::lock_guard<std::mutex>;

// VI_SUCCESS when the session is open, else the status that says why the call cannot run.
ViStatus sessionState(SimHost& host, ViSession vi) {
    if (!host.ready()) return VI_ERROR_SYSTEM_ERROR;
    return host.visa().isOpen(vi) ? VI_SUCCESS : VI_ERROR_INV_OBJECT;
}

}  // namespace

extern "C" {

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viEnableEvent(ViSession vi, ve::ViEventType eventType,
                                                        ve::ViUInt16 mechanism,
                                                        ViUInt32 /*context*/) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    const ViStatus state = sessionState(host, vi);
    if (state != VI_SUCCESS) return state;
    return ve::enableEvent(host.settings(vi), eventType, mechanism);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viDisableEvent(ViSession vi, ve::ViEventType eventType,
                                                         ve::ViUInt16 mechanism) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    const ViStatus state = sessionState(host, vi);
    if (state != VI_SUCCESS) return state;
    return ve::disableEvent(host.settings(vi), eventType, mechanism);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viDiscardEvents(ViSession vi, ve::ViEventType eventType,
                                                          ve::ViUInt16 mechanism) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    const ViStatus state = sessionState(host, vi);
    if (state != VI_SUCCESS) return state;
    return ve::discardEvents(host.settings(vi), eventType, mechanism);
}

KELVARA_EXPORT ViStatus KELVARA_VISA_CALL viWaitOnEvent(ViSession vi, ve::ViEventType inEventType,
                                                        ViUInt32 /*timeout*/,
                                                        ve::ViEventType* outEventType,
                                                        ve::ViEvent* outContext) {
    auto& host = SimHost::instance();
    const Guard guard(host.mutex());
    // No event is handed out, whatever the outcome.
    if (outEventType != nullptr) *outEventType = 0;
    if (outContext != nullptr) *outContext = VI_NULL;
    const ViStatus state = sessionState(host, vi);
    if (state != VI_SUCCESS) return state;
    return ve::waitOnEvent(host.settings(vi), inEventType);
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&viEnableEvent), ve::ViEnableEventFn*>);
static_assert(std::is_same_v<decltype(&viDisableEvent), ve::ViDisableEventFn*>);
static_assert(std::is_same_v<decltype(&viDiscardEvents), ve::ViDiscardEventsFn*>);
static_assert(std::is_same_v<decltype(&viWaitOnEvent), ve::ViWaitOnEventFn*>);
