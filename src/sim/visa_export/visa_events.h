// SPDX-License-Identifier: Apache-2.0
// Events of the simulated VISA library. The simulated meter never requests service and the
// library has no asynchronous I/O, so no event ever occurs; a client may still enable, disable,
// discard and wait for the events a USB instrument session knows, and gets the standard's
// statuses for doing so: a wait on an enabled queue times out at once (the library runs on
// virtual time, as its reads do), handlers cannot be installed.
#pragma once

#include "sim/visa_export/sim_visa_host.h"
#include "sim/visa_export/visa_values.h"

namespace kelvara::sim::visa_export {

// The caller holds the host's mutex; the settings are those of an open session.
[[nodiscard]] ViStatus enableEvent(SessionSettings& session, ViEventType event, ViUInt16 mechanism);
[[nodiscard]] ViStatus disableEvent(SessionSettings& session, ViEventType event,
                                    ViUInt16 mechanism);
[[nodiscard]] ViStatus discardEvents(const SessionSettings& session, ViEventType event,
                                     ViUInt16 mechanism);
[[nodiscard]] ViStatus waitOnEvent(const SessionSettings& session, ViEventType event);

}  // namespace kelvara::sim::visa_export
