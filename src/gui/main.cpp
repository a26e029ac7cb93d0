// SPDX-License-Identifier: Apache-2.0
// kelvara: the window that installs a firmware package into the bench multimeter.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <iostream>
#include <optional>

#include "backends/visa_backend.h"
#include "gui/meter_choice_dialog.h"
#include "gui/program_icon.h"
#include "gui/window_options.h"
#include "gui/window_session.h"
#include "platform/console_log.h"

int main(int argc, char** argv) {
    using namespace kelvara;
    // Help and usage errors before the toolkit starts, so that they work without a display.
    const WindowOptions early = readWindowOptions(argc, argv, true, std::cout, std::cerr);
    if (early.done) return early.exitCode;
    if (early.visa == "help") {
        std::cout << visaBackendHelp();
        return 0;
    }

    QApplication application(argc, argv);  // takes the toolkit's own arguments out of argv
    const WindowOptions options = readWindowOptions(argc, argv, false, std::cout, std::cerr);
    if (options.done) return options.exitCode;
    QApplication::setWindowIcon(programIcon());

    VisaBackend backend = openVisaBackend(resolveVisaChoice(options.visa));
    if (!backend) {
        std::cerr << "kelvara: " << backend.error << '\n';
        QMessageBox::warning(nullptr, QCoreApplication::applicationName(),
                             QString::fromLocal8Bit(backend.error));
        return 1;
    }

    // Several meters and none chosen on the command line: the person picks one before the
    // window's first run, and every run works on that meter alone.
    std::optional<MeterChoice> meter = MeterChoice{options.resource, options.serial};
    if (!meter->made()) meter = askWhichMeter(attachedMeters(*backend.visa), nullptr);
    if (!meter) return 0;  // cancelled: nothing was touched
    ChosenMeterVisa visa(*backend.visa, *meter);

    // The diagnostic log goes to standard output, as from the terminal program, and to the
    // window's Details pane.
    StdoutConsoleLog log;
    WindowSession session(visa, *backend.sleeper, log);
    // A package named on the command line (the file manager's "Open with") is chosen already in
    // the file dialog of the first "Select"; the person still confirms it there.
    if (!options.packagePath.empty()) {
        session.dialog().setPreselectedPackage(QFile::decodeName(options.packagePath.c_str()));
    }
    static_cast<void>(session.exec());
    return 0;
}
