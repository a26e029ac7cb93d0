// SPDX-License-Identifier: Apache-2.0
// viStatusDesc of the simulated VISA library: a sentence for every status it returns.
#pragma once

#include <string>

#include "link/visa_types.h"

namespace kelvara::sim::visa_export {

// The sentence for a status; empty for a status this library does not know.
[[nodiscard]] std::string statusDescription(ViStatus status);

// The sentence for a status this library does not know.
[[nodiscard]] std::string unknownStatusDescription(ViStatus status);

}  // namespace kelvara::sim::visa_export
