// SPDX-License-Identifier: Apache-2.0
#include "sim/visa_export/visa_events.h"

namespace kelvara::sim::visa_export {

namespace {

constexpr ViUInt16 kEveryMechanism = VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR;

// The events a USB instrument session knows: service requests, and the completion of
// asynchronous I/O.
bool isKnownEvent(ViEventType event) {
    return event == VI_EVENT_SERVICE_REQ || event == VI_EVENT_IO_COMPLETION;
}

bool isKnownOrAll(ViEventType event) {
    return isKnownEvent(event) || event == VI_ALL_ENABLED_EVENTS;
}

// viDisableEvent and viDiscardEvents take any set of mechanisms, or all of them.
bool isMechanismSet(ViUInt16 mechanism) {
    return mechanism == VI_ALL_MECH || (mechanism != 0 && (mechanism & ~kEveryMechanism) == 0);
}

}  // namespace

ViStatus enableEvent(SessionSettings& session, ViEventType event, ViUInt16 mechanism) {
    if (!isKnownEvent(event)) return VI_ERROR_INV_EVENT;
    // One mechanism, or the queue together with one of the handler mechanisms.
    const ViUInt16 handlers = mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR);
    if (mechanism == 0 || (mechanism & ~kEveryMechanism) != 0 ||
        handlers == (VI_HNDLR | VI_SUSPEND_HNDLR)) {
        return VI_ERROR_INV_MECH;
    }
    // viInstallHandler is not offered, so no handler can be there to call.
    if (handlers != 0) return VI_ERROR_HNDLR_NINSTALLED;
    return session.queuedEvents.insert(event).second ? VI_SUCCESS : VI_SUCCESS_EVENT_EN;
}

ViStatus disableEvent(SessionSettings& session, ViEventType event, ViUInt16 mechanism) {
    if (!isKnownOrAll(event)) return VI_ERROR_INV_EVENT;
    if (!isMechanismSet(mechanism)) return VI_ERROR_INV_MECH;
    if ((mechanism & VI_QUEUE) == 0) return VI_SUCCESS_EVENT_DIS;  // no handler was ever enabled
    std::size_t removed = 0;
    if (event == VI_ALL_ENABLED_EVENTS) {
        removed = session.queuedEvents.size();
        session.queuedEvents.clear();
    } else {
        removed = session.queuedEvents.erase(event);
    }
    return removed > 0 ? VI_SUCCESS : VI_SUCCESS_EVENT_DIS;
}

ViStatus discardEvents(const SessionSettings& /*session*/, ViEventType event, ViUInt16 mechanism) {
    if (!isKnownOrAll(event)) return VI_ERROR_INV_EVENT;
    if (!isMechanismSet(mechanism)) return VI_ERROR_INV_MECH;
    return VI_SUCCESS_QUEUE_EMPTY;  // nothing ever occurs, so nothing ever waits in a queue
}

ViStatus waitOnEvent(const SessionSettings& session, ViEventType event) {
    if (!isKnownOrAll(event)) return VI_ERROR_INV_EVENT;
    const bool enabled = event == VI_ALL_ENABLED_EVENTS ? !session.queuedEvents.empty()
                                                        : session.queuedEvents.contains(event);
    return enabled ? VI_ERROR_TMO : VI_ERROR_NENABLED;
}

}  // namespace kelvara::sim::visa_export
