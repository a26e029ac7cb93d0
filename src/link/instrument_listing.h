// SPDX-License-Identifier: Apache-2.0
// A look at every USBTMC instrument on the bus, for `kelvara-cli list`. Only the standard
// identity query goes to each instrument; nothing else is sent to one that is not the meter.
#pragma once

#include <string>
#include <vector>

#include "link/visa_library.h"

namespace kelvara {

struct ListedInstrument {
    std::string resourceName;
    bool isMeter = false;          // matches the meter's vendor and product IDs
    bool inUpdateMode = false;     // the meter's identity carries the bootloader's marker
    std::string identity;          // the reply to "*idn?\n" as received
    ViStatus status = VI_SUCCESS;  // of the open or of the identity read
};

struct InstrumentListing {
    ViStatus findStatus = VI_SUCCESS;  // VI_ERROR_RSRC_NFOUND when the bus holds no instrument
    std::vector<ListedInstrument> instruments;
    [[nodiscard]] bool meterFound() const;
};

// I/O timeout for each identity query while listing: short, since a listing waits on every
// instrument in turn.
inline constexpr ViUInt32 kListingTimeoutMs = 2000;

[[nodiscard]] InstrumentListing listInstruments(VisaLibrary& visa);

}  // namespace kelvara
