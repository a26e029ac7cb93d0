// SPDX-License-Identifier: Apache-2.0
// The choice of meter on the command line (`--resource NAME`, `--serial SERIAL`) and, when
// several meters are attached and none was chosen, the question on the terminal.
#pragma once

#include <iosfwd>
#include <string>

#include "link/chosen_meter.h"
#include "link/visa_library.h"

namespace CLI {
class App;
}

namespace kelvara::cli {

// --resource NAME and --serial SERIAL on a command (one or the other).
void addMeterChoiceOptions(CLI::App& command, MeterChoice& choice);

// The meter a run is to update when none was chosen on the command line: the only one attached
// (or none: the run then says the meter was not found), else the one a person picks on the
// terminal. `refusal` says why no meter was taken: several attached and nobody to ask, or none
// picked.
struct MeterSelection {
    MeterChoice choice;
    std::string refusal;
};
[[nodiscard]] MeterSelection selectMeter(VisaLibrary& visa, bool mayAsk, std::istream& in,
                                         std::ostream& err);

}  // namespace kelvara::cli
