// SPDX-License-Identifier: Apache-2.0
#include "backends/visa_backend.h"

#include <cstdlib>

#include "link/visa_loader.h"
#include "sim/scenario.h"
#include "sim/sim_visa_library.h"
#if defined(KELVARA_HAS_USB)
#include "link/usbtmc/usb_visa_library.h"
#endif

namespace kelvara {

namespace {

constexpr const char* kSimPrefix = "sim:";

// What `auto` falls back to, and whether `usb` is there, as --visa help says it.
#if defined(KELVARA_HAS_USB)
constexpr const char* kAutoFallback = "else the built-in USBTMC\n                     backend";
constexpr const char* kUsbAvailability = "";
#else
constexpr const char* kAutoFallback =
    "else none (this build has\n                     no built-in USBTMC backend)";
constexpr const char* kUsbAvailability = " (not in this build)";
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
    if (choice.rfind(kSimPrefix, 0) == 0) {
        const std::string path = choice.substr(std::string(kSimPrefix).size());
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

}  // namespace

std::string resolveVisaChoice(const std::string& option) {
    if (!option.empty()) return option;
    const char* fromEnvironment = std::getenv("KELVARA_VISA");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
    return "auto";
}

VisaBackend openVisaBackend(const std::string& choice) {
    if (choice == "sim" || choice.rfind(kSimPrefix, 0) == 0) return openSimulated(choice);
    if (choice == "usb") return withClock(openBuiltInUsb());
    if (choice == "auto" || choice.empty()) return withClock(openAuto());
    return withClock(openLibraryAt(choice));
}

std::string visaBackendHelp() {
    std::string tried;
    for (const auto& name : vendorVisaLibraryNames()) tried += (tried.empty() ? "" : ", ") + name;
    return std::string(
               "VISA backends (--visa BACKEND, or the environment variable KELVARA_VISA):\n"
               "  auto               a vendor VISA library if one loads, ") +
           kAutoFallback + " (the default)\n" +
           "  usb                the built-in USBTMC backend over libusb" + kUsbAvailability +
           "\n"
           "  PATH               the VISA shared library at PATH, loaded at run time\n"
           "  sim                the simulated meter (no hardware)\n"
           "  sim:FILE.json      the simulated meter described by a scenario file\n"
           "                     (see docs/scenario-format.md)\n"
           "auto tries these vendor VISA libraries, in order: " +
           tried + "\n";
}

}  // namespace kelvara
