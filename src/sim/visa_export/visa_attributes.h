// SPDX-License-Identifier: Apache-2.0
// viGetAttribute and viSetAttribute of the simulated VISA library: the attributes a VISA client
// commonly reads when it lists or opens an instrument, answered from the session and the
// simulated bus; the I/O timeout is the in-process library's own.
#pragma once

#include "link/visa_c_api.h"
#include "link/visa_types.h"
#include "sim/visa_export/sim_visa_host.h"

namespace kelvara::sim::visa_export {

// Writes the attribute's value to `value` (a ViChar[256] for texts). The caller holds the host's
// mutex.
[[nodiscard]] ViStatus getAttribute(SimHost& host, ViObject vi, ViAttr attribute, void* value);

[[nodiscard]] ViStatus setAttribute(SimHost& host, ViObject vi, ViAttr attribute,
                                    visa_c::ViAttrState value);

}  // namespace kelvara::sim::visa_export
