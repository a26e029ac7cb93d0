// SPDX-License-Identifier: Apache-2.0
// Texts handed back to a VISA caller: every buffer a caller passes for a descriptor, a name or a
// description is VI_FIND_BUFLEN bytes long by the standard's convention.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "link/visa_types.h"

namespace kelvara {

// Writes text into a caller's buffer of VI_FIND_BUFLEN bytes, cut to fit and always terminated;
// nothing when the buffer is null.
inline void copyToVisaBuffer(const std::string& text, ViChar out[]) {
    if (out == nullptr) return;
    const std::size_t length = std::min<std::size_t>(text.size(), VI_FIND_BUFLEN - 1);
    std::copy_n(text.begin(), length, out);
    out[length] = '\0';
}

}  // namespace kelvara
