// SPDX-License-Identifier: Apache-2.0
// Why an exchange with the meter failed, in words for the user, from the status of its read.
#pragma once

#include <string>

#include "link/visa_types.h"

namespace kelvara {

// "no reply came in time", "the connection to the meter was lost", ... ; never empty.
[[nodiscard]] std::string readFailureReason(ViStatus status);

}  // namespace kelvara
