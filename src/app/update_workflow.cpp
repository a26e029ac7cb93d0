#include "app/update_workflow.h"

#include <climits>

#include "app/messages.h"
#include "app/updater.h"
#include "app/version_number.h"
#include "package/package_file.h"
#include "package/package_validation.h"
#include "platform/sleeper.h"
#include "platform/stop_request.h"

namespace kelvara {

namespace {

namespace msg = messages;

// packageRequest's indices: 0 enters update mode, 100 resets the catalogue, 100 + k catalogues k.
constexpr int kEnterUpdateMode = 0;
constexpr int kResetCatalogue = 100;
constexpr int kEntryCountField = 3;
constexpr int kPackageFieldCount = 5;
constexpr std::uint32_t kAfterPowerCycleMs = 1000;
constexpr std::uint32_t kBeforeProbeMs = 500;

std::size_t slot(TargetId target) {
    return static_cast<std::size_t>(target);
}

bool inUpdateMode(const std::string& idnReply) {
    return showsUpdateModeMarker(idnReply);
}

// A version text with an upper-case "T" is not compared: the confirmation alone decides.
bool isTestVersion(const std::string& text) {
    return text.find('T') != std::string::npos;
}

const char* processorName(TargetId target) {
    for (const auto& row : msg::kTargetTexts) {
        if (row.target == target) return row.processor;
    }
    return "";
}

}  // namespace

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
    Run run;
    if (!quietRecheck() || !openMeterForRun() || stoppedOnRequest(run)) return;
    auto path = ui_.chooseFile(msg::kPackageFilter);
    if (!path) {
        ui_.setSelectEnabled(true);
        return;
    }
    run.path = std::move(*path);
    if (stoppedOnRequest(run) || !buildCatalogue(run) || !packageIsSound(run.path)) return;
    takePackageSnapshot(run);
    if (stoppedOnRequest(run)) return;
    readIdentity(run);
    const Identity& identity = run.identity;
    setStatus(identity.idnReply + "\n" + msg::kVidLabel + identity.vendorId + msg::kPidLabel +
              identity.productId);
    if (!settleUpdateMode(run) || stoppedOnRequest(run) || !pairingMatches(run)) return;
    const auto answer = versionGate(run);
    if (!answer) return;
    if (*answer != Answer::Yes) {
        setStatus(msg::kNotFinish);
        retryFlag_ = 1;
        return;
    }
    if (stoppedOnRequest(run)) return;
    program(run);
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
    bool opened = updater_.packageRequest(path, kResetCatalogue) == 0;
    const int count = updater_.catalogue().packageNumber(kEntryCountField);
    for (int k = 1; opened && k <= count && k <= INT_MAX - kResetCatalogue; ++k) {
        // Each entry costs a board query: a long package is a place to stop too.
        if (stoppedOnRequest(run)) return false;
        opened = updater_.packageRequest(path, kResetCatalogue + k) == 0;
    }
    if (opened) return true;
    setStatus(msg::kFileOpenFail);
    retryFlag_ = 1;
    return false;
}

// Checked before anything is asked or sent: a package whose chosen images would be cut short,
// carry frames without their marker, or could not be loaded by their own number, must never
// take the meter out of its firmware.
bool UpdateWorkflow::packageIsSound(const std::string& path) {
    const auto findings = validateSelectedEntries(path, updater_.catalogue());
    if (findings.empty()) return true;
    refuse(msg::kDamagedHead + findings.front().message + msg::kDamagedTail);
    return false;
}

void UpdateWorkflow::refuse(const std::string& text) {
    setStatus(text);
    ui_.showOkBox(text, msg::kCaption);
    retryFlag_ = 1;
}

void UpdateWorkflow::takePackageSnapshot(Run& run) {
    const Catalogue& catalogue = updater_.catalogue();
    std::array<std::string*, kPackageFieldCount> fields{
        &run.version2148, &run.version2103, &run.versionPanel, &run.vendorId, &run.productId};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        *fields[i] = catalogue.packageField(static_cast<int>(i) + 1);
    }
}

void UpdateWorkflow::readIdentity(Run& run) {
    link(DeviceRequest::ClearMeter);
    link(DeviceRequest::QueryIdentity);
    const auto& session = updater_.session();
    const auto field = [&session](IdentityField f) { return session.identityField(f); };
    run.identity = {
        field(IdentityField::IdnReply),        field(IdentityField::VendorId),
        field(IdentityField::ProductId),       field(IdentityField::SerialNumber),
        field(IdentityField::ResourceName),    field(IdentityField::ModelText),
        field(IdentityField::FirmwareVersion), field(IdentityField::FirmwareVersionHead),
        field(IdentityField::FirmwareGroup3),  field(IdentityField::FirmwareGroup4)};
    // A meter that answers as its bootloader waits in update mode, whoever put it there.
    lastMeterState_ =
        inUpdateMode(run.identity.idnReply) ? MeterState::UpdateMode : MeterState::Unchanged;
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
        readIdentity(run);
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
    setStatus(msg::kNotFinish);
    return false;
}

std::optional<Answer> UpdateWorkflow::versionGate(const Run& run) {
    const Identity& id = run.identity;
    if (inUpdateMode(id.idnReply)) {
        // The Yes to the still-in-update-mode question was the answer; nothing to compare with.
        ui_.showOkBox(msg::kWillUpdateTo + run.version2148, msg::kDefaultTitle);
        return Answer::Yes;
    }
    const bool compare = !isTestVersion(run.version2148) &&
                         !isTestVersion(id.firmwareVersionHead) && !isTestVersion(run.version2103);
    if (compare && (versionNumber(id.firmwareVersionHead) > versionNumber(run.version2148) ||
                    versionNumber(id.firmwareGroup3) > versionNumber(run.version2103))) {
        ui_.showOkBox(msg::kMeterNewer, msg::kDefaultTitle);
        return std::nullopt;
    }
    const std::string question = msg::kConfirmModel + id.modelText + "\n" + msg::kConfirmSerial +
                                 id.serialNumber + "\n" + msg::kConfirmFirmware +
                                 id.firmwareVersion + "\n" + msg::kConfirmQuestion +
                                 run.version2148 + msg::kVersionJoin + run.version2103 +
                                 msg::kVersionJoin + run.versionPanel;
    return ui_.askYesNo(question, msg::kConfirmCaption, Answer::No);
}

void UpdateWorkflow::readTargetPlan(Run& run) {
    const Catalogue& catalogue = updater_.catalogue();
    for (int t = 0; t < kTargetCount; ++t) {
        run.plan[static_cast<std::size_t>(t)] = {catalogue.packageNumber(t),
                                                 catalogue.targetEntryName(t)};
    }
}

bool UpdateWorkflow::enterUpdateMode(Run& run) {
    const Identity& id = run.identity;
    const bool entered = updater_.packageRequest(run.path, kEnterUpdateMode) == 0;
    // Once the switch went out the meter may have left its firmware, even if it was not seen
    // in its bootloader afterwards.
    if (entered || updater_.programming().switchSent()) lastMeterState_ = MeterState::UpdateMode;
    if (!entered) {
        run.progressText = id.resourceName + msg::kUpdateModeFail;
        setStatus(run.progressText);
        return false;
    }
    run.progressText = id.idnReply + "\n" + id.resourceName + "\n\n";
    setStatus(run.progressText);
    return true;
}

bool UpdateWorkflow::programTarget(Run& run, std::size_t row) {
    const auto& texts = msg::kTargetTexts[row];
    const TargetPlan& plan = run.plan[slot(texts.target)];
    if (plan.selectedName.empty()) {
        run.progressText += texts.noImage;  // shown with the next status write
        return true;
    }
    if (stoppedOnRequest(run)) return false;
    // The panel has a version test of its own: it is left alone unless the package is newer.
    const bool panelCurrent =
        texts.target == TargetId::Panel &&
        !(versionNumber(run.versionPanel) > versionNumber(run.identity.firmwareGroup4));
    // The validation refused packages whose chosen entries packageRequest cannot load by number;
    // the range test keeps a reset or cataloguing index from ever reaching it here.
    const bool failed =
        !panelCurrent && (plan.selectedEntry < 1 || plan.selectedEntry > kMaxProgrammableEntry ||
                          updater_.packageRequest(run.path, plan.selectedEntry) != 0);
    // A stop inside the processor's programming is no failure of the image or the meter.
    if (failed && updater_.programming().stopped()) return !stoppedOnRequest(run);
    run.progressText += failed ? texts.failed : texts.programmed;
    setStatus(run.progressText);
    return !failed;
}

bool UpdateWorkflow::programTargets(Run& run) {
    for (std::size_t row = 0; row < msg::kTargetTexts.size(); ++row) {
        if (!programTarget(run, row)) return false;
    }
    return true;
}

void UpdateWorkflow::program(Run& run) {
    if (!reopenMeter()) {
        reportMeterMissing(run.identity.productId, run.identity.vendorId);
        return;
    }
    run.progressText = msg::kStartUpdate;
    setStatus(run.progressText);
    readTargetPlan(run);
    if (!enterUpdateMode(run) || stoppedOnRequest(run)) return;
    link(DeviceRequest::LockMeter);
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
