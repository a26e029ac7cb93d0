// SPDX-License-Identifier: Apache-2.0
#include "gui/window_options.h"

#include <CLI/CLI.hpp>

#include "kelvara_version.h"

namespace kelvara {
namespace {

constexpr int kExitUsage = 2;

}  // namespace

WindowOptions readWindowOptions(int argc, const char* const* argv, bool leaveUnknown,
                                std::ostream& out, std::ostream& err) {
    WindowOptions options;
    CLI::App app{"Kelvara installs firmware packages (.pak) into the bench multimeter over USB.",
                 "kelvara"};
    app.set_version_flag("--version", "kelvara " KELVARA_VERSION "\n" KELVARA_LICENCE_NOTICE);
    app.add_option("--visa", options.visa,
                   "VISA backend: auto, usb, sim, sim:FILE.json or a library path "
                   "(default: $KELVARA_VISA, else auto; 'help' lists them)");
    CLI::Option* resource = app.add_option(
        "--resource", options.resource,
        "Work on the meter of this resource name when several are attached (else the window "
        "asks which one)");
    CLI::Option* serial =
        app.add_option("--serial", options.serial, "Work on the meter with this serial number");
    resource->excludes(serial);
    // The file manager opens a package with `kelvara FILE.pak` (the desktop entry's %f).
    app.add_option("FILE", options.packagePath,
                   "A firmware package (.pak) to update the meter with");
    app.allow_extras(leaveUnknown);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        options.done = true;
        options.exitCode = app.exit(error, out, err) == 0 ? 0 : kExitUsage;
    }
    // Before the toolkit has taken its own options, a value of one of them (-platform offscreen)
    // reads as the file: only the strict reading knows which word is the package.
    if (leaveUnknown) options.packagePath.clear();
    return options;
}

}  // namespace kelvara
