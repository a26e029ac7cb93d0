// SPDX-License-Identifier: Apache-2.0
#include "backends/visa_backend.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "link/visa_loader.h"
#include "sim/scenario.h"
#include "sim/sim_visa_library.h"
#if defined(KELVARA_HAS_USB)
#include "link/usbtmc/usb_visa_library.h"
#endif

namespace kelvara {

namespace {

constexpr std::string_view kSimPrefix = "sim:";

// What `auto` falls back to, and whether `usb` is there, as --visa help says it: a build
// without libusb (the Windows build) has no built-in USBTMC backend.
#if defined(KELVARA_HAS_USB)
constexpr std::string_view kAutoHelp =
    "a vendor VISA library if one loads, else the built-in USBTMC\n"
    "backend (the default)";
constexpr std::string_view kUsbHelp = "the built-in USBTMC backend over libusb";
#else
constexpr std::string_view kAutoHelp =
    "a vendor VISA library if one loads, else none (this build has\n"
    "no built-in USBTMC backend) (the default)";
constexpr std::string_view kUsbHelp = "the built-in USBTMC backend over libusb (not in this build)";
#endif

// KELVARA_VIRTUAL_TIME=1 counts every wait instead of waiting, whatever the backend: for runs
// against a simulated meter reached through another backend (its VISA library, its USB device),
// which answers at once and must not cost a test or a demo real seconds.
bool virtualTimeRequested() {
    const char* value = std::getenv("KELVARA_VIRTUAL_TIME");
    return value != nullptr && std::string(value) == "1";
}

VisaBackend failed(std::string error) {
    VisaBackend backend;
    backend.error = std::move(error);
    return backend;
}

VisaBackend openSimulated(const std::string& choice) {
    sim::MeterConfig config;
    std::string description = "simulated meter";
    if (choice.starts_with(kSimPrefix)) {
        const std::string path = choice.substr(kSimPrefix.size());
        auto scenario = sim::loadScenarioFile(path);
        if (!scenario.ok) return failed(scenario.error);
        config = std::move(scenario.config);
        description += " (scenario " + path + ")";
    }
    VisaBackend backend;
    backend.virtualTime = config.virtualTime || virtualTimeRequested();
    if (backend.virtualTime) {
        backend.sleeper = std::make_unique<RecordingSleeper>();
    } else {
        backend.sleeper = std::make_unique<RealSleeper>();
    }
    backend.simulatedMeter =
        std::make_unique<sim::SimulatedMeter>(std::move(config), backend.sleeper.get());
    backend.visa = std::make_unique<sim::SimVisaLibrary>(*backend.simulatedMeter);
    backend.checkFlash = [meter = backend.simulatedMeter.get()](const std::string& packagePath) {
        return sim::checkFlashAgainstPackage(*meter, packagePath);
    };
    backend.description = description;
    return backend;
}

// --- the built-in USBTMC layer plugs in here ---
// KELVARA_HAS_USB comes with the usbtmc library: a build without libusb still offers every other
// backend and says why this one is missing.
VisaBackend openBuiltInUsb() {
#if defined(KELVARA_HAS_USB)
    std::string error;
    auto visa = usbtmc::openUsbVisaLibrary(error);
    if (!visa) return failed(error);
    VisaBackend backend;
    backend.visa = std::move(visa);
    backend.description = "built-in USBTMC backend";
    return backend;
#else
    return failed("The built-in USBTMC backend (usb) is not part of this build.");
#endif
}

// --- the run-time loader of vendor VISA libraries plugs in here ---
VisaBackend openLibraryAt(const std::string& path) {
    std::string error;
    auto visa = loadVisaLibrary(path, error);
    if (!visa) return failed(error);
    VisaBackend backend;
    backend.visa = std::move(visa);
    backend.description = "VISA library " + path;
    return backend;
}

// A vendor's VISA library when one is installed (it may reach instruments our own layer
// cannot), else the built-in USBTMC layer.
VisaBackend openAuto() {
    std::string vendorError;
    std::string chosen;
    if (auto visa = loadFirstVendorVisaLibrary(vendorError, &chosen)) {
        VisaBackend backend;
        backend.visa = std::move(visa);
        backend.description = "vendor VISA library " + chosen;
        return backend;
    }
#if defined(KELVARA_HAS_USB)
    VisaBackend usb = openBuiltInUsb();
    if (usb) return usb;
    return failed("No VISA backend is available. Choose one with --visa (see --visa help).\n" +
                  vendorError + "\n" + usb.error);
#else
    // Without libusb (the Windows build) a vendor's library is the only way to a real meter.
    return failed(
        "No VISA library is installed, and this build has no built-in USBTMC backend. Install "
        "your VISA vendor's library, or give its path with --visa PATH (see --visa help).\n" +
        vendorError);
#endif
}

VisaBackend withClock(VisaBackend backend) {
    if (!backend.visa || backend.sleeper) return backend;
    backend.virtualTime = virtualTimeRequested();
    if (backend.virtualTime) {
        backend.sleeper = std::make_unique<RecordingSleeper>();
    } else {
        backend.sleeper = std::make_unique<RealSleeper>();
    }
    return backend;
}

// The backends --visa offers, in the order its help lists them. A name that ends in ':' is taken
// as a prefix (the rest is the backend's argument); the row without a name takes whatever no
// other row does. A new backend is one row here and its opener above.
struct BackendRow {
    std::string_view label;  // how the help shows the choice
    std::string_view name;   // what --visa takes; empty for the catch-all
    VisaBackend (*open)(const std::string& choice);
    std::string_view help;  // its lines in the help, '\n' between them
};

VisaBackend openAutoChoice(const std::string& /*choice*/) {
    return openAuto();
}

VisaBackend openUsbChoice(const std::string& /*choice*/) {
    return openBuiltInUsb();
}

constexpr std::array kBackends = {
    BackendRow{"auto", "auto", openAutoChoice, kAutoHelp},
    BackendRow{"usb", "usb", openUsbChoice, kUsbHelp},
    BackendRow{"PATH", "", openLibraryAt, "the VISA shared library at PATH, loaded at run time"},
    BackendRow{"sim", "sim", openSimulated, "the simulated meter (no hardware)"},
    BackendRow{"sim:FILE.json", kSimPrefix, openSimulated,
               "the simulated meter described by a scenario file\n"
               "(see docs/scenario-format.md)"},
};

bool takes(const BackendRow& row, std::string_view choice) {
    if (row.name.empty()) return false;
    if (row.name.back() == ':') return choice.starts_with(row.name);
    return choice == row.name;
}

// The row without a name, found once when the program is built.
constexpr std::size_t kCatchAll = [] {
    std::size_t at = 0;
    while (at < kBackends.size() && !kBackends[at].name.empty()) ++at;
    return at;
}();
static_assert(kCatchAll < kBackends.size(), "one backend must take what no other choice names");

const BackendRow& rowFor(std::string_view choice) {
    for (const BackendRow& row : kBackends) {
        if (takes(row, choice)) return row;
    }
    return kBackends[kCatchAll];
}

// The help's rows: the label in a column of its own, the text beside it and below it.
std::string backendLines() {
    constexpr std::size_t kTextColumn = 21;
    std::string lines;
    for (const BackendRow& row : kBackends) {
        std::string line = "  " + std::string(row.label);
        line.resize(kTextColumn, ' ');
        std::string_view help = row.help;
        for (;;) {
            const std::size_t end = help.find('\n');
            lines += line + std::string(help.substr(0, end)) + "\n";
            if (end == std::string_view::npos) break;
            help.remove_prefix(end + 1);
            line.assign(kTextColumn, ' ');
        }
    }
    return lines;
}

}  // namespace

std::string resolveVisaChoice(const std::string& option) {
    if (!option.empty()) return option;
    const char* fromEnvironment = std::getenv("KELVARA_VISA");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
    return "auto";
}

VisaBackend openVisaBackend(const std::string& choice) {
    // A backend that brings no clock of its own (the simulated meter does) gets the front end's.
    return withClock(rowFor(choice.empty() ? "auto" : choice).open(choice));
}

std::string visaBackendHelp() {
    std::string tried;
    for (const auto& name : vendorVisaLibraryNames()) tried += (tried.empty() ? "" : ", ") + name;
    return "VISA backends (--visa BACKEND, or the environment variable KELVARA_VISA):\n" +
           backendLines() + "auto tries these vendor VISA libraries, in order: " + tried + "\n";
}

}  // namespace kelvara
