/*
 * Reads the window's command line with CLI11, taking a --version flag and a --visa option into
 * WindowOptions; a parse that ends early marks the options done with an exit code for the caller
 * to return.
 */
#include "app/qt/window_options.h"

#include <CLI/CLI.hpp>

namespace kelvara {
namespace {

constexpr int kExitUsage = 2;

}  // namespace

WindowOptions readWindowOptions(int argc, const char* const* argv, bool leaveUnknown,
                                std::ostream& out, std::ostream& err) {
    WindowOptions options;
    CLI::App app{"Kelvara installs firmware packages (.pak) into the bench multimeter over USB.",
                 "kelvara"};
    app.set_version_flag("--version", "kelvara 1.03");
    app.add_option("--visa", options.visa,
                   "VISA backend: auto, usb, sim, sim:FILE.json or a library path "
                   "(default: $KELVARA_VISA, else auto; 'help' lists them)");
    // With leaveUnknown set, unrecognised arguments are kept as extras instead of failing the
    // parse.
    app.allow_extras(leaveUnknown);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        options.done = true;
        // CLI11's exit prints help or version text to out and errors to err; a zero result stays
        // 0, and any other code becomes kExitUsage.
        options.exitCode = app.exit(error, out, err) == 0 ? 0 : kExitUsage;
    }
    return options;
}

}  // namespace kelvara
