// SPDX-License-Identifier: Apache-2.0
#include "cli/meter_choice.h"

#include <CLI/CLI.hpp>
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

namespace kelvara::cli {

// Both options write into `choice`, which the caller must keep alive until parsing is done.
void addMeterChoiceOptions(CLI::App& command, MeterChoice& choice) {
    CLI::Option* resource = command
                                .add_option("--resource", choice.resource,
                                            "Work on the meter of this resource name (as `list` "
                                            "shows it) when several are attached")
                                ->type_name("NAME");
    CLI::Option* serial =
        command.add_option("--serial", choice.serial, "Work on the meter with this serial number")
            ->type_name("SERIAL");
    // CLI11 rejects a command line that gives both, so at most one of the two is set.
    resource->excludes(serial);
}

namespace {

// One line per meter, indented two spaces and, when asking, numbered from 1, e.g. "  2  NAME".
std::string meterLines(const std::vector<std::string>& meters, bool numbered) {
    std::string text;
    for (std::size_t k = 0; k < meters.size(); ++k) {
        text += "  ";
        if (numbered) text += std::to_string(k + 1) + "  ";
        text += meters[k] + "\n";
    }
    return text;
}

// The number of a meter in the list, from a line the person typed; none for anything else.
std::optional<std::size_t> pickedNumber(const std::string& line, std::size_t count) {
    // Blanks, tabs and carriage returns anywhere are skipped, so " 2\r" with three meters gives
    // index 1 and "1 2" reads as 12. Any other character rejects the line.
    std::size_t number = 0;
    bool digits = false;
    for (const char c : line) {
        if (c == ' ' || c == '\t' || c == '\r') continue;
        // Stops at the first digit after the number has passed `count`, so no run of digits can
        // overflow. With count 3, "12" reaches 12 and is rejected below, while "123" is rejected
        // at its third digit.
        if (c < '0' || c > '9' || number > count) return std::nullopt;
        number = number * 10 + static_cast<std::size_t>(c - '0');
        digits = true;
    }
    // An empty or blank line, 0, or a number past `count` all give none.
    if (!digits || number < 1 || number > count) return std::nullopt;
    return number - 1;
}

}  // namespace

MeterSelection selectMeter(VisaLibrary& visa, bool mayAsk, std::istream& in, std::ostream& err) {
    const std::vector<std::string> meters = attachedMeters(visa);
    // With no meter or one meter, nothing is chosen and nothing is refused.
    if (meters.size() < 2) return {};
    const std::string count = std::to_string(meters.size());
    // With nobody to ask, the meters are listed unnumbered in the refusal and none is taken.
    if (!mayAsk) {
        return {{},
                count + " meters are attached:\n" + meterLines(meters, false) +
                    "Choose one with --serial SERIAL or --resource NAME; nothing was changed."};
    }
    err << count << " meters are attached:\n" << meterLines(meters, true);
    const std::string prompt = "Which meter do you want to update? [1-" + count + "] ";
    err << prompt << std::flush;
    std::string line;
    // Asks again after each unclear line until a number is read or the input ends.
    while (std::getline(in, line)) {
        if (const auto picked = pickedNumber(line, meters.size())) {
            MeterSelection selection;
            // The pick becomes a --resource choice, made by the meter's resource name.
            selection.choice.resource = meters[*picked];
            return selection;
        }
        err << "Please answer a number from 1 to " << count << ". " << prompt << std::flush;
    }
    // At end of input the prompt's line is ended before the refusal.
    err << "\n";
    return {{}, "no meter was chosen; nothing was changed."};
}

}  // namespace kelvara::cli
