// SPDX-License-Identifier: Apache-2.0
#include "cli/update_command.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "backends/visa_backend.h"
#include "cli/address_line_filter.h"
#include "cli/interruptible_input.h"
#include "cli/json_events.h"
#include "cli/meter_choice.h"
#include "cli/printable_text.h"
#include "cli/run_record.h"
#include "cli/terminal_progress.h"
#include "cli/terminal_ui.h"
#include "kelvara_version.h"
#include "link/instrument_session.h"
#include "package/processor_table.h"
#include "platform/key_wait.h"
#include "platform/native_path.h"
#include "platform/paced_console_log.h"
#include "platform/sleeper.h"
#include "platform/stop_request.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"
#include "workflow/messages.h"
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
    bool verbose = false;
    std::string logPath;
    MeterChoice meter;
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
    RunReport(JsonEvents* events, RunRecord* record) : events_(events), record_(record) {}

    void backend(const std::string& description) {
        if (record_ != nullptr) record_->note("backend", description);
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
        if (record_ != nullptr) {
            record_->note("flash check", std::string(processor) + " " +
                                             sim::verdictWord(check.verdict) + ": " + detail);
        }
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
        if (record_ != nullptr) record_->note("error", text);
        if (events_ == nullptr) std::cerr << "kelvara-cli: " << text << "\n";
    }

    // Always the last event; on a terminal the last line, which says where the meter stands.
    void result(const Outcome& outcome) {
        if (record_ != nullptr) {
            record_->note("outcome", summary(outcome));
            record_->note("meter state", meterStateWord(outcome.meterState));
            record_->note("exit code", std::to_string(outcome.exitCode));
        }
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
    RunRecord* record_;
};

AnswerSource answerSource(const UpdateOptions& options) {
    if (options.yes) return AnswerSource::AllYes;
    return isTerminal(StandardStream::Input) ? AnswerSource::Terminal : AnswerSource::InputLines;
}

// The path as a file dialog would return it: full, whether or not the file exists.
std::string fullPath(const std::string& file) {
    std::error_code error;
    const auto full = std::filesystem::absolute(nativePath(file), error);
    return error ? file : utf8Path(full);
}

bool flashMatches(const std::string& path, const FlashCheck& checkFlash, RunReport& report) {
    const sim::PackageFlashCheck check = checkFlash(path);
    if (!check.readable) report.error("--check-flash: " + check.error);
    for (const auto& processor : check.processors) report.flashCheck(processor, check.boardCode);
    return check.noneDiffers();
}

// The time the progress line estimates with: the meter's own when the backend counts its time
// instead of sleeping (a simulated meter that takes time to erase and program tells the time
// left it would take), else the steady clock.
TerminalProgress::Clock progressClock(const VisaBackend& backend) {
    if (const auto* counted = dynamic_cast<const RecordingSleeper*>(backend.sleeper.get())) {
        return [counted] { return static_cast<std::int64_t>(counted->totalMs()); };
    }
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
}

// The meter as the run identified it, before its question (nothing when the run ended sooner).
void recordMeterIdentity(const InstrumentSession& session, RunRecord& record) {
    const std::string identity = session.identityField(IdentityField::IdnReply);
    if (identity.empty()) return;
    record.note("meter", session.identityField(IdentityField::ResourceName));
    record.note("meter identity", identity);
    record.note("meter serial number", session.identityField(IdentityField::SerialNumber));
    record.note("meter firmware", session.identityField(IdentityField::FirmwareVersion));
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
        if (!stop.requested() && workflow.linkFound()) workflow.select();
        workflow.exit();
    } catch (const std::exception& failure) {
        outcome.error = std::string("the update stopped: ") + failure.what();
        report.error(outcome.error);
    }
}

// Runs the update and writes its result; false when it ended before a run could begin, with
// the result still to be written.
bool runUpdate(const CliContext& context, const UpdateOptions& options, RunReport& report,
               JsonEvents& events, RunRecord* record, Outcome& outcome) {
    StopRequest& stop = stopOnSignals();
    VisaBackend backend = openVisaBackend(resolveVisaChoice(context.visaOption));
    if (!backend) {
        outcome.error = backend.error;
        report.error(outcome.error);
        return false;
    }
    if (options.checkFlash && !backend.checkFlash) {
        outcome.exitCode = kExitUsage;
        outcome.error =
            "--check-flash needs the simulated meter (--visa sim or --visa sim:FILE.json).";
        report.error(outcome.error);
        return false;
    }
    report.backend(backend.description);
    InterruptibleInput answers;
    // Several meters and none chosen: a person at the terminal picks one; anyone else is told
    // how to choose, before any meter is opened.
    MeterChoice meter = options.meter;
    if (!meter.made()) {
        const bool mayAsk = !options.json && !options.yes && isTerminal(StandardStream::Input);
        MeterSelection selection = selectMeter(*backend.visa, mayAsk, answers, std::cerr);
        if (!selection.refusal.empty()) {
            outcome.error = selection.refusal;
            report.error(outcome.error);
            return false;
        }
        meter = std::move(selection.choice);
    }
    if (record != nullptr && meter.made()) record->note("meter chosen", meter.describe());
    ChosenMeterVisa visa(*backend.visa, meter);

    JsonConsoleLog jsonLog(events);
    // A terminal's address line is redrawn ten times a second; a file or pipe gets every byte.
    PacedConsoleLog textLog;
    // The progress line is drawn where a person watches standard error. On the log's own
    // terminal it takes the place of the log's frame address (every other log line stays);
    // --verbose keeps the address there instead, and the progress line gives way to it.
    const bool logOnTerminal = isTerminal(StandardStream::Output);
    const bool drawProgress =
        !options.json && isTerminal(StandardStream::Error) && !(options.verbose && logOnTerminal);
    TerminalProgress progress(std::cerr, progressClock(backend));
    AddressLineFilter terminalLog(textLog, progress);
    ConsoleLog& shownLog = options.json                    ? static_cast<ConsoleLog&>(jsonLog)
                           : drawProgress && logOnTerminal ? static_cast<ConsoleLog&>(terminalLog)
                                                           : textLog;
    std::optional<RecordedConsoleLog> recordedLog;
    if (record != nullptr) recordedLog.emplace(shownLog, *record);
    ConsoleLog& log = recordedLog ? static_cast<ConsoleLog&>(*recordedLog) : shownLog;
    // A key wait would hold up a run that nobody watches or that answers everything itself.
    CountingKeyWait noWait;
    ConsoleKeyWait consoleWait;
    KeyWait& keyWait = options.json || options.yes ? static_cast<KeyWait&>(noWait) : consoleWait;

    TerminalUiOptions uiOptions;
    uiOptions.answers = answerSource(options);
    uiOptions.events = options.json ? &events : nullptr;
    uiOptions.progress = drawProgress ? &progress : nullptr;
    uiOptions.defaultTitle = kProgramName;
    uiOptions.stop = &stop;
    TerminalUi terminalUi(uiOptions, answers, std::cerr);
    std::optional<RecordedUserInterface> recordedUi;
    if (record != nullptr) recordedUi.emplace(terminalUi, *record);
    UserInterface& ui = recordedUi ? static_cast<UserInterface&>(*recordedUi) : terminalUi;
    const std::string path = fullPath(options.file);
    terminalUi.setPackagePath(path);

    Updater updater(visa, *backend.sleeper, log, keyWait, ui);
    UpdateWorkflow workflow(updater, ui, *backend.sleeper);
    outcome.workflow = &workflow;
    runWorkflow(workflow, stop, report, outcome);
    terminalUi.endProgressLine();
    jsonLog.flush();
    if (record != nullptr) recordMeterIdentity(updater.session(), *record);

    outcome.finished = workflow.lastRunFinished();
    outcome.meterState = workflow.lastMeterState();
    outcome.interrupted = !outcome.finished && (workflow.lastRunInterrupted() || stop.requested());
    outcome.exitCode = exitCodeOf(outcome);
    if (outcome.exitCode == kExitOk && options.checkFlash &&
        !flashMatches(path, backend.checkFlash, report)) {
        outcome.exitCode = kExitFlashDiffers;
    }
    // The run is over: the result is written while the workflow's texts can still be read.
    report.result(outcome);
    outcome.workflow = nullptr;
    return true;
}

// --log FILE: the record is opened before anything else, so that a path that cannot be written
// is refused before the meter is touched.
std::unique_ptr<RunRecord> openRunRecord(const UpdateOptions& options, std::string& error) {
    if (options.logPath.empty()) return nullptr;
    // Opening the record empties its file: it must never be the package about to be installed.
    std::error_code ignored;
    if (std::filesystem::equivalent(nativePath(options.logPath), nativePath(options.file),
                                    ignored)) {
        error = "--log: " + options.logPath +
                " is the package itself; choose another file for the record.";
        return nullptr;
    }
    auto record = RunRecord::open(options.logPath, error);
    if (!record) {
        error = "--log: " + error + "; choose a file in a folder you can write to.";
        return nullptr;
    }
    record->note("kelvara-cli", KELVARA_VERSION);
    record->notePackage(fullPath(options.file));
    return record;
}

int runUpdateCommand(const CliContext& context, const UpdateOptions& options) {
    JsonEvents events(std::cout);
    Outcome outcome;
    std::string recordError;
    const std::unique_ptr<RunRecord> record = openRunRecord(options, recordError);
    RunReport report(options.json ? &events : nullptr, record.get());
    if (!recordError.empty()) {
        outcome.exitCode = kExitUsage;
        outcome.error = recordError;
        report.error(outcome.error);
        report.result(outcome);
        return outcome.exitCode;
    }
    try {
        if (runUpdate(context, options, report, events, record.get(), outcome))
            return outcome.exitCode;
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
        "On a terminal a progress line shows the processor, a bar, the frames and the time left.\n"
        "With several meters attached, choose one with --serial or --resource; without a choice\n"
        "a terminal is asked which one, anything else is refused (exit 1).\n"
        "Ctrl-C, SIGTERM or SIGHUP stop the run after the exchange under way, never in the\n"
        "middle of a frame; more signals do not hurry it.\n"
        "Exit codes say what became of the meter:\n"
        "  0    the update finished\n"
        "  1    stopped, the meter was not changed (refused, declined, several meters and none\n"
        "       chosen, meter or file not found)\n"
        "  2    usage error, or a --log FILE that cannot be written; nothing was done\n"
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
    update->add_flag("--verbose,-v", options->verbose,
                     "On a terminal, keep the log's frame address line (the progress line then "
                     "gives way to it)");
    update
        ->add_option("--log", options->logPath,
                     "Also write a record of the run to FILE: each line timed, with the "
                     "package's size and SHA-256, every status text, question, answer and log "
                     "line, the outcome and the exit code. A FILE that cannot be written is "
                     "refused before the meter is touched")
        ->type_name("FILE");
    addMeterChoiceOptions(*update, options->meter);
    update->callback(
        [&context, options] { context.exitCode = runUpdateCommand(context, *options); });
}

}  // namespace kelvara::cli
