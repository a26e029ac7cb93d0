// SPDX-License-Identifier: Apache-2.0
#include "workflow/update_workflow.h"

#include <algorithm>

#include <climits>

#include "flash/programming.h"
#include "package/package_file.h"
#include "package/package_problem.h"
#include "package/package_validation.h"
#include "platform/sleeper.h"
#include "platform/stop_request.h"
#include "workflow/failure_reason.h"
#include "workflow/messages.h"
#include "workflow/updater.h"
#include "workflow/version_number.h"

namespace kelvara {

namespace {

namespace msg = messages;

constexpr int kEntryCountField = kTargetCount;
// The catalogue's package fields: the versions in programming order, then the two IDs.
constexpr int kVendorIdField = kTargetCount + 1;
constexpr int kProductIdField = kTargetCount + 2;
constexpr std::uint32_t kAfterPowerCycleMs = 1000;
constexpr std::uint32_t kBeforeProbeMs = 500;

bool inUpdateMode(const std::string& idnReply) {
    return showsUpdateModeMarkerPastIndexZero(idnReply);
}

// A version text with an upper-case "T" is not compared: the confirmation alone decides.
bool isTestVersion(const std::string& text) {
    return text.find('T') != std::string::npos;
}

// A version field the gate or the panel test reads must hold a number (or be a test version,
// which is not compared): an identity cut short would otherwise compare as 0 and let any package
// pass, an older one included.
bool comparable(const std::string& field) {
    return readsAsNumber(field) || isTestVersion(field);
}

const char* processorName(TargetId target) {
    return processorProfile(target).displayName;
}

bool gated(const ProcessorProfile& processor) {
    return processor.version.check == VersionCheck::Gate;
}

}  // namespace

const std::string& UpdateWorkflow::Identity::version(MeterVersionField field) const {
    switch (field) {
        case MeterVersionField::Head:
            return firmwareVersionHead;
        case MeterVersionField::Group1:
            return firmwareGroup1;
        case MeterVersionField::Group2:
            return firmwareGroup2;
        case MeterVersionField::Group3:
            return firmwareGroup3;
        case MeterVersionField::Group4:
            break;
    }
    return firmwareGroup4;
}

void UpdateWorkflow::ProgressForwarder::onFrames(TargetId target, long framesDone,
                                                 long framesTotal) {
    ui_.showProgress(processorName(target), framesDone, framesTotal);
}

UpdateWorkflow::UpdateWorkflow(Updater& updater, UserInterface& ui, Sleeper& sleeper)
    : updater_(updater), ui_(ui), sleeper_(sleeper), progress_(ui) {
    updater_.setProgressObserver(&progress_);
}

UpdateWorkflow::~UpdateWorkflow() {
    updater_.setProgressObserver(nullptr);
}

const std::string& UpdateWorkflow::link(DeviceRequest request) {
    lastLinkResult_ = updater_.session().deviceRequest(request);
    return lastLinkResult_;
}

void UpdateWorkflow::setStatus(std::string text) {
    statusText_ = std::move(text);
    ui_.setStatusText(statusText_);
}

void UpdateWorkflow::startUp() {
    sleeper_.sleepMs(kBeforeProbeMs);
    if (link(DeviceRequest::ProbeUsbtmc) == kLinkDisconnect) {
        setStatus("");
        ui_.setSelectEnabled(false);
        return;
    }
    setStatus(msg::kChooseFile);
    ui_.setSelectEnabled(true);
    retryFlag_ = 0;
}

void UpdateWorkflow::exit() {
    link(DeviceRequest::CloseSessions);
}

void UpdateWorkflow::setStopRequest(const StopRequest* stop) {
    stop_ = stop;
    updater_.setStopRequest(stop);
}

// Looked at between exchanges only; an exchange under way always ends first.
bool UpdateWorkflow::stoppedOnRequest(Run& run) {
    if (stop_ == nullptr || !stop_->requested()) return false;
    lastRunInterrupted_ = true;
    if (lastMeterState_ == MeterState::Unchanged) {
        refuse(msg::kStoppedUnchanged);
        return true;
    }
    std::string text = msg::kStoppedInUpdateMode;
    if (const auto partly = updater_.programming().partlyProgrammed(); partly && run.programming) {
        text += std::string(msg::kStoppedPartly) + processorName(*partly) + msg::kStoppedPartlyTail;
    }
    text += msg::kStoppedRunAgain;
    run.progressText += text;
    setStatus(run.progressText);
    ui_.showOkBox(text.substr(1), msg::kCaption);
    retryFlag_ = 1;
    return true;
}

void UpdateWorkflow::select() {
    lastRunFinished_ = false;
    lastRunInterrupted_ = false;
    lastMeterState_ = MeterState::Unchanged;
    // Held from before the first open to the end of the run, whichever way the run ends.
    class ReleaseAtEnd {
      public:
        explicit ReleaseAtEnd(MeterRunLock& lock) : lock_(lock) {}
        ~ReleaseAtEnd() { lock_.release(); }
        ReleaseAtEnd(const ReleaseAtEnd&) = delete;
        ReleaseAtEnd& operator=(const ReleaseAtEnd&) = delete;
        ReleaseAtEnd(ReleaseAtEnd&&) = delete;
        ReleaseAtEnd& operator=(ReleaseAtEnd&&) = delete;

      private:
        MeterRunLock& lock_;
    } releaseAtEnd{runLock_};
    Run run;
    // Taken before the meter is opened, so that a second program is refused for the right
    // reason instead of failing to open a meter the first one holds. A meter not found yet is
    // locked once the open below has found it.
    if (!takeRunLock(updater_.session().findMeterResource())) return;
    if (!quietRecheck() || !openMeterForRun()) return;
    if (!takeRunLock(updater_.session().resourceDescriptor()) || stoppedOnRequest(run)) return;
    auto path = ui_.chooseFile(msg::kPackageFilter);
    if (!path) {
        ui_.setSelectEnabled(true);
        return;
    }
    run.path = std::move(*path);
    if (stoppedOnRequest(run) || !buildCatalogue(run)) return;
    takePackageSnapshot(run);
    if (stoppedOnRequest(run) || !readIdentity(run)) return;
    const Identity& identity = run.identity;
    setStatus(identity.idnReply + "\n" + msg::kVidLabel + identity.vendorId + msg::kPidLabel +
              identity.productId);
    if (!settleUpdateMode(run) || stoppedOnRequest(run) || !pairingMatches(run) ||
        !imagesFitBoard() || !versionsAllowUpdate(run) || !chosenImagesAreSound(run)) {
        return;
    }
    const Answer answer = confirm(run);
    // A question cut short by a stop got no answer: the stop is reported, not a No.
    if (stoppedOnRequest(run)) return;
    if (answer != Answer::Yes) {
        setStatus(msg::kNotFinish);
        retryFlag_ = 1;
        return;
    }
    program(run);
}

bool UpdateWorkflow::takeRunLock(const std::string& resourceName) {
    switch (runLock_.acquire(resourceName)) {
        case MeterRunLock::Outcome::Held:
            return true;
        case MeterRunLock::Outcome::Busy:
            refuse(msg::kMeterBusyHead + resourceName + msg::kMeterBusyTail);
            return false;
        case MeterRunLock::Outcome::Failed:
            break;
    }
    refuse(msg::kLockFileHead + runLock_.path() + msg::kLockFileTail);
    return false;
}

bool UpdateWorkflow::reopenMeter() {
    link(DeviceRequest::CloseSessions);
    return link(DeviceRequest::OpenMeter) != kLinkDisconnect;
}

// With the flag set, a meter that still cannot be opened leaves the last run's status text.
bool UpdateWorkflow::quietRecheck() {
    if (retryFlag_ != 1 || reopenMeter()) return true;
    link(DeviceRequest::CloseSessions);
    return false;
}

void UpdateWorkflow::reportMeterMissing(const std::string& productId, const std::string& vendorId) {
    setStatus(msg::kMeterMissingHead + productId + msg::kMeterMissingJoin + vendorId +
              msg::kMeterMissingTail);
    link(DeviceRequest::CloseSessions);
    retryFlag_ = 1;
}

bool UpdateWorkflow::openMeterForRun() {
    if (reopenMeter()) return true;
    // The failed open has just set the identity's IDs to the meter's own.
    const auto& session = updater_.session();
    reportMeterMissing(session.identityField(IdentityField::ProductId),
                       session.identityField(IdentityField::VendorId));
    return false;
}

bool UpdateWorkflow::buildCatalogue(Run& run) {
    const std::string& path = run.path;
    bool opened = updater_.packageRequest(path, kResetCatalogueRequest) == 0;
    const int count = updater_.catalogue().packageNumber(kEntryCountField);
    int k = 1;
    for (; opened && k <= count && k <= INT_MAX - kResetCatalogueRequest; ++k) {
        // Each entry costs a board query: a long package is a place to stop too.
        if (stoppedOnRequest(run)) return false;
        opened = updater_.packageRequest(path, kResetCatalogueRequest + k) == 0;
    }
    if (opened) return true;
    if (updater_.catalogue().boardQueryFailed) {
        // A board code guessed from a failed exchange could choose another board's image.
        refuseFailedExchange(msg::kBoardQueryName);
        return false;
    }
    setStatus(msg::kFileOpenFail);
    explainPackage(path, k - 1);
    retryFlag_ = 1;
    return false;
}

// The line after a refusal that says why: the system's reason, or what makes the file no
// package, or the first entry that cannot be read (0: none known). Nothing when all looks sound.
void UpdateWorkflow::explainPackage(const std::string& path, int entry) {
    std::string problem = packageProblem(path);
    if (problem.empty() && entry > 0) {
        const auto findings = validateEntryLocation(path, entry);
        if (!findings.empty()) problem = findings.front().message;
    }
    if (problem.empty()) return;
    const std::string reason = path + ": " + problem;
    updater_.log().write(reason + "\n");
    ui_.showReason(reason);
}

void UpdateWorkflow::refuseFailedExchange(const char* query) {
    refuse(msg::kNoAnswerHead + std::string(query) + ": " +
           readFailureReason(updater_.session().lastStatus()) + "." + msg::kMeterNotChanged +
           msg::kCheckConnection);
}

void UpdateWorkflow::refuse(const std::string& text) {
    setStatus(text);
    ui_.showOkBox(text, msg::kCaption);
    retryFlag_ = 1;
}

void UpdateWorkflow::takePackageSnapshot(Run& run) {
    const Catalogue& catalogue = updater_.catalogue();
    for (std::size_t i = 0; i < kProgrammingOrder.size(); ++i) {
        run.versionText[slotOf(kProgrammingOrder[i]->target)] =
            catalogue.packageField(static_cast<int>(i) + 1);
    }
    run.vendorId = catalogue.packageField(kVendorIdField);
    run.productId = catalogue.packageField(kProductIdField);
}

bool UpdateWorkflow::readIdentity(Run& run) {
    link(DeviceRequest::ClearMeter);
    link(DeviceRequest::QueryIdentity);
    const auto& session = updater_.session();
    const auto field = [&session](IdentityField f) { return session.identityField(f); };
    run.identity = {
        field(IdentityField::IdnReply),        field(IdentityField::VendorId),
        field(IdentityField::ProductId),       field(IdentityField::SerialNumber),
        field(IdentityField::ResourceName),    field(IdentityField::ModelText),
        field(IdentityField::FirmwareVersion), field(IdentityField::FirmwareVersionHead),
        field(IdentityField::FirmwareGroup1),  field(IdentityField::FirmwareGroup2),
        field(IdentityField::FirmwareGroup3),  field(IdentityField::FirmwareGroup4)};
    if (session.lastStatus() != VI_SUCCESS) {
        refuseFailedExchange(msg::kIdentityQueryName);
        return false;
    }
    // A meter that answers as its bootloader waits in update mode, whoever put it there.
    const Identity& id = run.identity;
    lastMeterState_ = inUpdateMode(id.idnReply) ? MeterState::UpdateMode : MeterState::Unchanged;
    const bool versionsComparable = comparable(id.firmwareVersionHead) &&
                                    std::ranges::all_of(kProcessors, [&id](const auto& p) {
                                        return comparable(id.version(p.version.meterField));
                                    });
    if (lastMeterState_ == MeterState::Unchanged && !versionsComparable) {
        refuse(msg::kNoVersionHead + displayText(id.idnReply) + "\"." + msg::kMeterNotChanged +
               msg::kCheckConnection);
        return false;
    }
    return true;
}

// A meter found in its bootloader: the user cycles its power; it may come back in its firmware,
// or stay in the bootloader (its LPC2148 image is not bootable), where the user decides.
bool UpdateWorkflow::settleUpdateMode(Run& run) {
    if (inUpdateMode(run.identity.idnReply)) {
        link(DeviceRequest::CloseSessions);
        (void)ui_.askYesNo(msg::kCyclePower, msg::kCaption, Answer::Yes);  // either button leads on
        sleeper_.sleepMs(kAfterPowerCycleMs);
        if (link(DeviceRequest::OpenMeter) == kLinkDisconnect) {
            setStatus(msg::kProcedureFinish);
            ui_.setSelectEnabled(false);
            retryFlag_ = 1;
            return false;
        }
        if (!readIdentity(run)) return false;
        if (inUpdateMode(run.identity.idnReply) &&
            ui_.askYesNo(msg::kStillInUpdateMode, msg::kCaption, Answer::Yes) != Answer::Yes) {
            setStatus("");
            ui_.setSelectEnabled(false);
            return false;
        }
    }
    setStatus(msg::kChooseFile);
    retryFlag_ = 1;
    return true;
}

bool UpdateWorkflow::pairingMatches(const Run& run) {
    if (run.identity.vendorId == run.vendorId && run.identity.productId == run.productId)
        return true;
    ui_.showOkBox(msg::kVidPidDifferent, msg::kCaption);
    explainPackage(run.path, 0);
    setStatus(msg::kNotFinish);
    return false;
}

// Every processor with entries in the package must find one for this meter's board: a package
// that promises an LPC2148 version and then skips the LPC2148 is no update of this meter.
bool UpdateWorkflow::imagesFitBoard() {
    const Catalogue& catalogue = updater_.catalogue();
    const auto* const lacking = std::ranges::find_if(kProgrammingOrder, [&](const auto* p) {
        const auto t = slotOf(p->target);
        return catalogue.entriesFor[t] != 0 && catalogue.selectedName[t].empty();
    });
    if (lacking == std::ranges::end(kProgrammingOrder)) return true;
    refuse(msg::kNoImageForBoardHead + std::string((*lacking)->displayName) +
           msg::kNoImageForBoardJoin + std::to_string(catalogue.boardCode) +
           msg::kNoImageForBoardTail);
    return false;
}

// The comparisons of the version gate; a meter in update mode has nothing to compare with (the
// Yes to the still-in-update-mode question was the answer).
bool UpdateWorkflow::versionsAllowUpdate(const Run& run) {
    const Identity& id = run.identity;
    if (inUpdateMode(id.idnReply)) return true;
    // A test version in the meter's version head or in a gated processor's package text skips
    // the comparisons.
    bool compare = !isTestVersion(id.firmwareVersionHead);
    // Each gated processor is compared on its own: one older than the meter refuses the package.
    // A processor the package holds no entry for is not compared: its empty text is no version.
    const auto& entries = updater_.catalogue().entriesFor;
    bool older = false;
    for (const ProcessorProfile& processor : kProcessors) {
        if (!gated(processor)) continue;
        const auto t = slotOf(processor.target);
        compare = compare && !isTestVersion(run.versionText[t]);
        older =
            older || (entries[t] > 0 && versionNumber(id.version(processor.version.meterField)) >
                                            versionNumber(run.versionText[t]));
    }
    if (!compare || !older) return true;
    ui_.showOkBox(msg::kMeterNewer, msg::kDefaultTitle);
    return false;
}

// A processor with a version test of its own (the panel) is left alone unless the package is
// newer.
bool UpdateWorkflow::leftAloneAsCurrent(const Run& run, const ProcessorProfile& processor) {
    if (processor.version.check != VersionCheck::SkipWhenCurrent) return false;
    const std::string& meterVersion = run.identity.version(processor.version.meterField);
    return !(versionNumber(run.versionText[slotOf(processor.target)]) >
             versionNumber(meterVersion));
}

// Checked after every other test and before the question, on exactly the images that will be
// programmed: a torn image, a frame without its marker or an entry that cannot be loaded by its
// own number must never take the meter out of its firmware, while a panel image the panel test
// skips is no reason to refuse. Each image is read once and its fingerprint kept: the bytes
// loaded for programming must be these.
bool UpdateWorkflow::chosenImagesAreSound(const Run& run) {
    const Catalogue& catalogue = updater_.catalogue();
    std::optional<ValidationFinding> finding = validateEntryCount(catalogue.entryCount);
    for (const ProcessorProfile* processor : kProgrammingOrder) {
        const auto t = slotOf(processor->target);
        if (finding || catalogue.selectedName[t].empty()) continue;
        if (leftAloneAsCurrent(run, *processor)) continue;
        const int entry = catalogue.selectedEntry[t];
        CheckedImage checked = checkImageToProgram(run.path, entry, processor->target);
        if (!checked.findings.empty()) {
            finding = std::move(checked.findings.front());
        } else {
            updater_.programming().expectImage(entry, checked.fingerprint);
        }
    }
    if (!finding) return true;
    refuse(msg::kDamagedHead + finding->message + msg::kDamagedTail);
    return false;
}

Answer UpdateWorkflow::confirm(const Run& run) {
    const Identity& id = run.identity;
    if (inUpdateMode(id.idnReply)) {
        ui_.showOkBox(msg::kWillUpdateTo + run.versionText[slotOf(systemProcessor().target)],
                      msg::kDefaultTitle);
        return Answer::Yes;
    }
    std::string question = msg::kConfirmModel + id.modelText + "\n" + msg::kConfirmSerial +
                           id.serialNumber + "\n" + msg::kConfirmFirmware + id.firmwareVersion +
                           "\n" + msg::kConfirmQuestion;
    for (const ProcessorProfile* processor : kProgrammingOrder) {
        if (processor != kProgrammingOrder.front()) question += msg::kVersionJoin;
        question += run.versionText[slotOf(processor->target)];
    }
    return ui_.askYesNo(question, msg::kConfirmCaption, Answer::No);
}

void UpdateWorkflow::readTargetPlan(Run& run) {
    const Catalogue& catalogue = updater_.catalogue();
    for (int t = 0; t < kTargetCount; ++t) {
        run.plan[static_cast<std::size_t>(t)] = {catalogue.packageNumber(t),
                                                 catalogue.targetEntryName(t)};
    }
    // The processors that will get frames: those with an image, but not one left alone as current.
    const auto programmed = std::ranges::count_if(kProcessors, [&](const auto& processor) {
        return !run.plan[slotOf(processor.target)].selectedName.empty() &&
               !leftAloneAsCurrent(run, processor);
    });
    ui_.showProcessorCount(static_cast<int>(programmed));
}

bool UpdateWorkflow::enterUpdateMode(Run& run) {
    const Identity& id = run.identity;
    const bool entered = updater_.packageRequest(run.path, kUpdateModeRequest) == 0;
    // Once the switch went out the meter may have left its firmware, even if it was not seen
    // in its bootloader afterwards.
    if (entered || updater_.programming().switchSent()) lastMeterState_ = MeterState::UpdateMode;
    if (!entered && updater_.programming().stopped()) {
        (void)stoppedOnRequest(run);
        return false;
    }
    if (!entered) {
        run.progressText = id.resourceName + msg::kUpdateModeFail;
        setStatus(run.progressText);
        return false;
    }
    run.progressText = id.idnReply + "\n" + id.resourceName + "\n\n";
    setStatus(run.progressText);
    return true;
}

bool UpdateWorkflow::programTarget(Run& run, const ProcessorProfile& processor) {
    const ProcessorTexts& texts = processor.texts;
    const TargetPlan& plan = run.plan[slotOf(processor.target)];
    if (plan.selectedName.empty()) {
        run.progressText += texts.noImage;  // shown with the next status write
        return true;
    }
    if (stoppedOnRequest(run)) return false;
    const bool current = leftAloneAsCurrent(run, processor);
    // The validation refused packages whose chosen entries packageRequest cannot load by number;
    // the range test keeps a reset or cataloguing index from ever reaching it here.
    const bool failed =
        !current && (plan.selectedEntry < 1 || plan.selectedEntry > kMaxProgrammableEntry ||
                     updater_.packageRequest(run.path, plan.selectedEntry) != 0);
    const ProgrammingSequence& sequence = updater_.programming();
    // A stop inside the processor's programming is no failure of the image or the meter.
    if (failed && sequence.stopped()) return !stoppedOnRequest(run);
    run.progressText += failed ? texts.failed : texts.programmed;
    if (failed && sequence.imageChanged()) {
        const std::string reason =
            msg::kImageChangedHead + std::string(processor.displayName) + msg::kImageChangedTail;
        run.progressText += reason;
        setStatus(run.progressText);
        ui_.showOkBox(reason, msg::kCaption);
        return false;
    }
    setStatus(run.progressText);
    return !failed;
}

bool UpdateWorkflow::programTargets(Run& run) {
    for (const ProcessorProfile* processor : kProgrammingOrder) {
        if (!programTarget(run, *processor)) return false;
    }
    return true;
}

// Two writers would corrupt the flash: a lock that is refused ends the run before any erase.
bool UpdateWorkflow::lockForProgramming(Run& run) {
    link(DeviceRequest::LockMeter);
    const ViStatus status = updater_.session().lastStatus();
    if (status == VI_SUCCESS) return true;
    const std::string reason =
        msg::kLockRefusedHead + readFailureReason(status) + msg::kLockRefusedTail;
    run.progressText += reason;
    setStatus(run.progressText);
    ui_.showOkBox(reason.substr(1), msg::kCaption);
    return false;
}

void UpdateWorkflow::program(Run& run) {
    if (!reopenMeter()) {
        reportMeterMissing(run.identity.productId, run.identity.vendorId);
        return;
    }
    run.progressText = msg::kStartUpdate;
    setStatus(run.progressText);
    readTargetPlan(run);
    if (!enterUpdateMode(run) || stoppedOnRequest(run) || !lockForProgramming(run)) return;
    run.programming = true;
    if (!programTargets(run)) return;  // the meter stays in update mode and locked
    run.progressText += msg::kUpdateFinish;
    setStatus(run.progressText);
    lastRunFinished_ = true;
    lastMeterState_ = MeterState::Updated;
    link(DeviceRequest::UnlockMeter);
    link(DeviceRequest::CloseSessions);
    retryFlag_ = 1;
}

}  // namespace kelvara
