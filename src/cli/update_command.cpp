#include "cli/update_command.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/backends/visa_backend.h"
#include "app/update_workflow.h"
#include "app/updater.h"
#include "cli/flash_check.h"
#include "cli/json_events.h"
#include "cli/printable_text.h"
#include "cli/terminal_ui.h"
#include "platform/paced_console_log.h"
#include "platform/key_wait.h"
#include "platform/terminal.h"

namespace kelvara::cli {

namespace {

// Boxes that ask for the application's default title get the program's name, as a window
// would show its executable's name.
constexpr const char* kProgramName = "kelvara-cli";

struct UpdateOptions {
    std::string file;
    bool yes = false;
    bool json = false;
    bool checkFlash = false;
};

// What one run writes to the user beyond the workflow's own texts.
class RunReport {
public:
    explicit RunReport(JsonEvents* events) : events_(events) {}

    void backend(const std::string& description) {
        if (events_ != nullptr) {
            events_->emit("backend", {{"description", description}});
        } else {
            std::cerr << "Backend: " << description << "\n";
        }
    }

    void flashCheck(const FlashCheck& check) {
        if (events_ != nullptr) {
            events_->emit("flash-check", {{"processor", check.processor},
                                          {"verdict", verdictWord(check.verdict)},
                                          {"frames", check.frames},
                                          {"detail", check.detail}});
        } else {
            // The detail names the package's entry, whose bytes are the package's to choose.
            std::cerr << "Flash check: " << check.processor << " " << verdictWord(check.verdict)
                      << ": " << printableText(check.detail) << "\n";
        }
    }

    void result(const UpdateWorkflow& workflow, int exitCode) {
        if (events_ != nullptr) {
            events_->emit("result", {{"finished", workflow.lastRunFinished()},
                                     {"exitCode", exitCode},
                                     {"status", workflow.statusText()},
                                     {"retryFlag", workflow.retryFlag()}});
        } else {
            std::cerr << (exitCode == kExitOk ? "Update finished.\n" : "The update did not finish.\n");
        }
    }

private:
    JsonEvents* events_;
};

AnswerSource answerSource(const UpdateOptions& options) {
    if (options.yes) return AnswerSource::AllYes;
    return isTerminal(StandardStream::Input) ? AnswerSource::Terminal : AnswerSource::InputLines;
}

// The path as a file dialog would return it: full, whether or not the file exists.
std::string fullPath(const std::string& file) {
    std::error_code error;
    const auto full = std::filesystem::absolute(file, error);
    return error ? file : full.string();
}

bool flashMatches(const std::string& path, Updater& updater, const sim::SimulatedMeter& meter,
                  RunReport& report) {
    bool matches = true;
    for (const auto& check : checkSimulatedFlash(path, updater.catalogue(), updater.imageBuffer(), meter)) {
        report.flashCheck(check);
        matches = matches && check.verdict != FlashVerdict::Differs;
    }
    return matches;
}

int runUpdate(const CliContext& context, const UpdateOptions& options) {
    VisaBackend backend = openVisaBackend(resolveVisaChoice(context.visaOption));
    if (!backend) {
        std::cerr << "kelvara-cli: " << backend.error << "\n";
        return kExitFailed;
    }
    if (options.checkFlash && !backend.simulatedMeter) {
        std::cerr << "kelvara-cli: --check-flash needs the simulated meter (--visa sim or "
                     "--visa sim:FILE.json).\n";
        return kExitUsage;
    }
    JsonEvents events(std::cout);
    JsonEvents* eventSink = options.json ? &events : nullptr;
    JsonConsoleLog jsonLog(events);
    // A terminal's address line is redrawn ten times a second; a file or pipe gets every byte.
    PacedConsoleLog textLog;
    ConsoleLog& log = options.json ? static_cast<ConsoleLog&>(jsonLog) : textLog;
    // A key wait would hold up a run that nobody watches or that answers everything itself.
    CountingKeyWait noWait;
    ConsoleKeyWait consoleWait;
    KeyWait& keyWait = options.json || options.yes ? static_cast<KeyWait&>(noWait) : consoleWait;

    TerminalUiOptions uiOptions;
    uiOptions.answers = answerSource(options);
    uiOptions.events = eventSink;
    // The diagnostic log redraws its own address line on a terminal; a bar on the same terminal
    // would fight it for the line, so the bar is drawn when the log goes elsewhere.
    uiOptions.progressBar = isTerminal(StandardStream::Error) && !isTerminal(StandardStream::Output);
    uiOptions.defaultTitle = kProgramName;
    TerminalUi ui(uiOptions, std::cin, std::cerr);
    const std::string path = fullPath(options.file);
    ui.setPackagePath(path);

    RunReport report(eventSink);
    report.backend(backend.description);
    Updater updater(*backend.visa, *backend.sleeper, log, keyWait, ui);
    UpdateWorkflow workflow(updater, ui, *backend.sleeper);
    workflow.startUp();
    if (workflow.lastLinkResult() != kLinkDisconnect) workflow.select();
    workflow.exit();
    ui.endProgressLine();
    jsonLog.flush();

    int exitCode = workflow.lastRunFinished() ? kExitOk : kExitFailed;
    if (exitCode == kExitOk && options.checkFlash &&
        !flashMatches(path, updater, *backend.simulatedMeter, report)) {
        exitCode = kExitFailed;
    }
    report.result(workflow, exitCode);
    return exitCode;
}

}  // namespace

void addUpdateCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<UpdateOptions>();
    CLI::App* update = app.add_subcommand(
        "update",
        "Update the meter with a firmware package, as the window's \"Select\" button does.\n"
        "Status texts, boxes and questions go to standard error, the diagnostic log to standard\n"
        "output. Questions are asked on the terminal (an empty answer takes the default), read\n"
        "line by line from standard input when it is not a terminal (end of input answers No),\n"
        "or all answered Yes with --yes.\n"
        "Exit 0 when the update finished, 1 when it stopped, 2 for a usage error.");
    update->add_option("FILE", options->file, "The firmware package (.pak)")->required();
    update->add_flag("--yes,-y", options->yes, "Answer Yes to every question");
    update->add_flag("--json", options->json,
                     "Standard output carries only JSON: one event object per line (status, box, "
                     "warning, question, progress, log, result)");
    update->add_flag("--check-flash", options->checkFlash,
                     "Simulated meter only: afterwards compare each processor's flash with the "
                     "package");
    update->callback([&context, options] {
        try {
            context.exitCode = runUpdate(context, *options);
        } catch (const std::exception& failure) {
            std::cerr << "kelvara-cli: the update stopped: " << failure.what() << "\n";
            context.exitCode = kExitFailed;
        }
    });
}

}  // namespace kelvara::cli
