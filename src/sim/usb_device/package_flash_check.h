// After a run over USB: does each processor's simulated flash hold exactly the frames of one of
// the package's entries for it? The check reads the package itself (its frames carry the
// simulator's address and checksum), so it needs nothing from the program that did the update.
#pragma once

#include <string>
#include <vector>

namespace kelvara::sim {

class SimulatedMeter;

struct ProcessorFlashCheck {
    std::string processor;  // "LPC2148", "LPC2103", "panel"
    bool matches = false;
    std::string detail;  // a sentence for the user
};

struct PackageFlashCheck {
    bool readable = false;
    std::string error;                            // when the package cannot be read
    std::vector<ProcessorFlashCheck> processors;  // those the package has entries for
    [[nodiscard]] bool allMatch() const;
};

[[nodiscard]] PackageFlashCheck checkFlashAgainstPackage(const SimulatedMeter& meter,
                                                         const std::string& packagePath);

}  // namespace kelvara::sim
