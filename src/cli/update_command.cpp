// SPDX-License-Identifier: Apache-2.0
#include "cli/update_command.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "backends/visa_backend.h"
#include "cli/interruptible_input.h"
#include "cli/json_events.h"
#include "cli/printable_text.h"
#include "cli/terminal_ui.h"
#include "package/processor_table.h"
#include "platform/key_wait.h"
#include "platform/paced_console_log.h"
#include "platform/stop_request.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"
#include "sim/package_flash_check.h"
#include "workflow/meter_state.h"
#include "workflow/update_workflow.h"
#include "workflow/updater.h"

namespace kelvara::cli {

namespace {

// Boxes that ask for the application's default title get the program's name, as a window
// would show its executable's name.
constexpr const char* kProgramName = "kelvara-cli";

// Written by the signal handler, so a person sees at once that the signal was taken: the run
// may need one exchange (at most the link's time-out) before it can stop.
constexpr const char* kStopNotice =
    "kelvara-cli: stopping after the exchange under way (a frame is never cut in half).\n";

struct UpdateOptions {
    std::string file;
    bool yes = false;
    bool json = false;
    bool checkFlash = false;
};

// How a run of `update` ended, as the exit code and the result event tell it.
struct Outcome {
    int exitCode = kExitFailed;
    MeterState meterState = MeterState::Unchanged;
    bool finished = false;
    bool interrupted = false;
    std::string error;                         // a problem outside the workflow's own texts
    const UpdateWorkflow* workflow = nullptr;  // null when no run began
};

const char* meterStateWord(MeterState state) {
    switch (state) {
        case MeterState::Unchanged:
            return "unchanged";
        case MeterState::UpdateMode:
            return "updateMode";
        case MeterState::Updated:
            return "updated";
    }
    return "unchanged";
}

// The exit code says what became of the meter; an interruption says so above everything else.
int exitCodeOf(const Outcome& outcome) {
    if (outcome.interrupted) return kExitInterrupted;
    switch (outcome.meterState) {
        case MeterState::Updated:
            return kExitOk;
        case MeterState::UpdateMode:
            return kExitUpdateMode;
        case MeterState::Unchanged:
            break;
    }
    return kExitFailed;
}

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

    void flashCheck(const sim::ProcessorFlashCheck& check, int boardCode) {
        const char* processor = processorName(check.target);
        const std::string detail = check.verdict == sim::FlashVerdict::Matches
                                       ? "holds entry " + std::to_string(check.entry) + " (" +
                                             check.entryName + "), " +
                                             std::to_string(check.frames) + " frames"
                                       : check.detail;
        if (events_ != nullptr) {
            events_->emit("flash-check", {{"processor", processor},
                                          {"verdict", sim::verdictWord(check.verdict)},
                                          {"frames", check.frames},
                                          {"boardCode", boardCode},
                                          {"detail", detail}});
        } else {
            // The detail names the package's entry, whose bytes are the package's to choose.
            std::cerr << "Flash check: " << processor << " " << sim::verdictWord(check.verdict)
                      << ": " << printableText(detail) << "\n";
        }
    }

    void error(const std::string& text) {
        if (events_ == nullptr) std::cerr << "kelvara-cli: " << text << "\n";
    }

    // Always the last event; on a terminal the last line, which says where the meter stands.
    void result(const Outcome& outcome) {
        if (events_ != nullptr) {
            const UpdateWorkflow* run = outcome.workflow;
            nlohmann::ordered_json fields{
                {"finished", outcome.finished},
                {"exitCode", outcome.exitCode},
                {"meterState", meterStateWord(outcome.meterState)},
                {"interrupted", outcome.interrupted},
                {"status", run != nullptr ? nlohmann::ordered_json(run->statusText()) : nullptr},
                {"retryFlag", run != nullptr ? nlohmann::ordered_json(run->retryFlag()) : nullptr}};
            if (!outcome.error.empty()) fields["error"] = outcome.error;
            events_->emit("result", std::move(fields));
            return;
        }
        std::cerr << summary(outcome);
    }

  private:
    static const char* processorName(TargetId target) {
        return processorProfile(target).displayName;
    }

    static std::string summary(const Outcome& outcome) {
        if (outcome.exitCode == kExitOk) return "Update finished.\n";
        if (outcome.exitCode == kExitFlashDiffers) {
            return "The update finished, but the flash check found a difference.\n";
        }
        std::string text =
            outcome.interrupted ? "The update was interrupted.\n" : "The update did not finish.\n";
        switch (outcome.meterState) {
            case MeterState::Unchanged:
                return text + "The meter was not changed.\n";
            case MeterState::UpdateMode:
                return text +
                       "The meter waits in update mode: run the same update again to finish it.\n";
            case MeterState::Updated:
                return text + "The meter holds the new firmware.\n";
        }
        return text;
    }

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

bool flashMatches(const std::string& path, const sim::SimulatedMeter& meter, RunReport& report) {
    const sim::PackageFlashCheck check = sim::checkFlashAgainstPackage(meter, path);
    if (!check.readable) report.error("--check-flash: " + check.error);
    for (const auto& processor : check.processors) report.flashCheck(processor, check.boardCode);
    return check.noneDiffers();
}

// The signals that end a run; one process-wide request, set up once.
StopRequest& stopOnSignals() {
    static StopRequest stop;
    static const bool installed = (requestStopOnSignals(stop, kStopNotice), true);
    (void)installed;
    return stop;
}

// The window's life on a terminal: the probe, one press of "Select", "Exit". A failure that
// escapes the workflow still ends in a result, with the meter's state as far as the run got.
void runWorkflow(UpdateWorkflow& workflow, const StopRequest& stop, RunReport& report,
                 Outcome& outcome) {
    workflow.setStopRequest(&stop);
    try {
        workflow.startUp();
        if (!stop.requested() && workflow.lastLinkResult() != kLinkDisconnect) workflow.select();
        workflow.exit();
    } catch (const std::exception& failure) {
        outcome.error = std::string("the update stopped: ") + failure.what();
        report.error(outcome.error);
    }
}

// Runs the update and writes its result; false when it ended before a run could begin, with
// the result still to be written.
bool runUpdate(const CliContext& context, const UpdateOptions& options, RunReport& report,
               JsonEvents& events, Outcome& outcome) {
    StopRequest& stop = stopOnSignals();
    VisaBackend backend = openVisaBackend(resolveVisaChoice(context.visaOption));
    if (!backend) {
        outcome.error = backend.error;
        report.error(outcome.error);
        return false;
    }
    if (options.checkFlash && !backend.simulatedMeter) {
        outcome.exitCode = kExitUsage;
        outcome.error =
            "--check-flash needs the simulated meter (--visa sim or --visa sim:FILE.json).";
        report.error(outcome.error);
        return false;
    }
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
    uiOptions.events = options.json ? &events : nullptr;
    // The diagnostic log redraws its own address line on a terminal; a bar on the same terminal
    // would fight it for the line, so the bar is drawn when the log goes elsewhere.
    uiOptions.progressBar =
        isTerminal(StandardStream::Error) && !isTerminal(StandardStream::Output);
    uiOptions.defaultTitle = kProgramName;
    uiOptions.stop = &stop;
    InterruptibleInput answers;
    TerminalUi ui(uiOptions, answers, std::cerr);
    const std::string path = fullPath(options.file);
    ui.setPackagePath(path);

    report.backend(backend.description);
    Updater updater(*backend.visa, *backend.sleeper, log, keyWait, ui);
    UpdateWorkflow workflow(updater, ui, *backend.sleeper);
    outcome.workflow = &workflow;
    runWorkflow(workflow, stop, report, outcome);
    ui.endProgressLine();
    jsonLog.flush();

    outcome.finished = workflow.lastRunFinished();
    outcome.meterState = workflow.lastMeterState();
    outcome.interrupted = !outcome.finished && (workflow.lastRunInterrupted() || stop.requested());
    outcome.exitCode = exitCodeOf(outcome);
    if (outcome.exitCode == kExitOk && options.checkFlash &&
        !flashMatches(path, *backend.simulatedMeter, report)) {
        outcome.exitCode = kExitFlashDiffers;
    }
    // The run is over: the result is written while the workflow's texts can still be read.
    report.result(outcome);
    outcome.workflow = nullptr;
    return true;
}

int runUpdateCommand(const CliContext& context, const UpdateOptions& options) {
    JsonEvents events(std::cout);
    RunReport report(options.json ? &events : nullptr);
    Outcome outcome;
    try {
        if (runUpdate(context, options, report, events, outcome)) return outcome.exitCode;
    } catch (const std::exception& failure) {
        // Before any run began (the backend or its scenario): the meter was not touched.
        outcome = Outcome{};
        outcome.error = std::string("the update stopped: ") + failure.what();
        report.error(outcome.error);
    }
    outcome.interrupted = stopOnSignals().requested();
    if (outcome.exitCode != kExitUsage) outcome.exitCode = exitCodeOf(outcome);
    report.result(outcome);
    return outcome.exitCode;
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
        "Ctrl-C, SIGTERM or SIGHUP stop the run after the exchange under way, never in the\n"
        "middle of a frame; more signals do not hurry it.\n"
        "Exit codes say what became of the meter:\n"
        "  0    the update finished\n"
        "  1    stopped, the meter was not changed (refused, declined, meter or file not found)\n"
        "  2    usage error\n"
        "  3    stopped with the meter in update mode: run the same update again to finish it\n"
        "  4    finished, but --check-flash found a processor whose flash differs\n"
        "  130  interrupted by a signal (the last line, or --json's result, says where the\n"
        "       meter stands)");
    update->add_option("FILE", options->file, "The firmware package (.pak)")->required();
    update->add_flag("--yes,-y", options->yes, "Answer Yes to every question");
    update->add_flag("--json", options->json,
                     "Standard output carries only JSON: one event object per line (backend, "
                     "status, select, file, warning, box, reason, question, answer, progress, "
                     "log, flash-check, result); result is always last and carries meterState "
                     "(unchanged, updateMode, updated)");
    update->add_flag("--check-flash", options->checkFlash,
                     "Simulated meter only: afterwards compare each processor's flash with the "
                     "package's image for the meter's own board");
    update->callback(
        [&context, options] { context.exitCode = runUpdateCommand(context, *options); });
}

}  // namespace kelvara::cli
