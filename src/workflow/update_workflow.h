// SPDX-License-Identifier: Apache-2.0
// The two buttons of the main window and the probe before it is shown, toolkit-free: every
// word to the user goes through the UserInterface port, every word to the meter through the
// Updater. The window and the terminal front end run the same code.
//
// Not synchronised: call everything, the getters included, from the thread that runs the
// workflow, or from another thread only while no call is under way. A front end that shows the
// status while a run goes on takes it from UserInterface::setStatusText.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "flash/progress_observer.h"
#include "link/instrument_session.h"
#include "package/processor_table.h"
#include "workflow/meter_run_lock.h"
#include "workflow/meter_state.h"
#include "workflow/user_interface.h"

namespace kelvara {

class Sleeper;
class StopRequest;
class Updater;

class UpdateWorkflow {
  public:
    // Registers itself as the block programmer's progress observer for its lifetime and forwards
    // the frames to ui.showProgress under the processor's display name ("LPC2148", "PANEL", ...).
    UpdateWorkflow(Updater& updater, UserInterface& ui, Sleeper& sleeper);
    ~UpdateWorkflow();
    UpdateWorkflow(const UpdateWorkflow&) = delete;
    UpdateWorkflow& operator=(const UpdateWorkflow&) = delete;

    // Before the window is first shown: sleep 500 ms, look for any USBTMC instrument, then show
    // the connected state (prompt, "Select" enabled) or the not-connected one (empty, disabled).
    void startUp();

    // The "Select" button: one whole update run, from the file choice to the final report.
    // Never ends the program; every run ends with a message.
    void select();

    // The "Exit" button: closes the link (the front end then closes its window).
    void exit();

    // Where a front end asks a run to end early (a signal, a window being closed); nullptr, the
    // default, for never. The run looks at it between two exchanges with the meter, never in the
    // middle of one, and ends after the exchange under way with a message that says what state
    // the meter is in. The request stays set: the front end resets it before the next run.
    void setStopRequest(const StopRequest* stop);

    [[nodiscard]] int retryFlag() const { return retryFlag_; }
    [[nodiscard]] const std::string& lastLinkResult() const { return lastLinkResult_; }
    // The last request to the link did not find the instrument missing: after startUp(), an
    // instrument answered and "Select" is offered. For front ends that press it themselves.
    [[nodiscard]] bool linkFound() const { return lastLinkResult_ != kLinkDisconnect; }
    // The last select() ended with "meter update finish".
    [[nodiscard]] bool lastRunFinished() const { return lastRunFinished_; }
    // The last text set (for front ends and tests).
    [[nodiscard]] const std::string& statusText() const { return statusText_; }
    // The last select() ended early because the stop request was set.
    [[nodiscard]] bool lastRunInterrupted() const { return lastRunInterrupted_; }
    // What the last select() left the meter in: Unchanged when it never left its firmware (and
    // was not found in its bootloader), UpdateMode when it waits in its bootloader (the switch was
    // sent, or the run found it there), Updated when the run finished.
    [[nodiscard]] MeterState lastMeterState() const { return lastMeterState_; }

  private:
    struct Identity {
        std::string idnReply, vendorId, productId, serialNumber, resourceName, modelText;
        std::string firmwareVersion, firmwareVersionHead, firmwareGroup1, firmwareGroup2;
        std::string firmwareGroup3, firmwareGroup4;
        [[nodiscard]] const std::string& version(MeterVersionField field) const;
    };
    struct TargetPlan {
        int selectedEntry = 0;
        std::string selectedName;
    };
    // What one run of select() keeps; nothing of it survives into the next run.
    struct Run {
        std::string path;
        // The package snapshot: each processor's version text (by TargetId), and the IDs.
        std::array<std::string, kTargetCount> versionText;
        std::string vendorId, productId;
        Identity identity;
        std::array<TargetPlan, kTargetCount> plan;
        std::string progressText;
        bool programming = false;  // processors are being erased and programmed
    };
    class ProgressForwarder final : public ProgressObserver {
      public:
        explicit ProgressForwarder(UserInterface& ui) : ui_(ui) {}
        void onFrames(TargetId target, long framesDone, long framesTotal) override;

      private:
        UserInterface& ui_;
    };

    const std::string& link(DeviceRequest request);
    void setStatus(std::string text);
    [[nodiscard]] bool takeRunLock(const std::string& resourceName);
    [[nodiscard]] bool quietRecheck();
    [[nodiscard]] bool reopenMeter();
    void reportMeterMissing(const std::string& productId, const std::string& vendorId);
    [[nodiscard]] bool openMeterForRun();
    [[nodiscard]] bool stoppedOnRequest(Run& run);
    [[nodiscard]] bool buildCatalogue(Run& run);
    void explainPackage(const std::string& path, int entry);
    void refuseFailedExchange(const char* query);
    void takePackageSnapshot(Run& run);
    [[nodiscard]] bool readIdentity(Run& run);
    [[nodiscard]] bool settleUpdateMode(Run& run);
    [[nodiscard]] bool pairingMatches(const Run& run);
    [[nodiscard]] bool imagesFitBoard();
    [[nodiscard]] bool versionsAllowUpdate(const Run& run);
    [[nodiscard]] static bool leftAloneAsCurrent(const Run& run, const ProcessorProfile& processor);
    [[nodiscard]] bool chosenImagesAreSound(const Run& run);
    [[nodiscard]] Answer confirm(const Run& run);
    [[nodiscard]] bool enterUpdateMode(Run& run);
    [[nodiscard]] bool lockForProgramming(Run& run);
    void readTargetPlan(Run& run);
    [[nodiscard]] bool programTargets(Run& run);
    [[nodiscard]] bool programTarget(Run& run, const ProcessorProfile& processor);
    void refuse(const std::string& text);
    void program(Run& run);

    Updater& updater_;
    UserInterface& ui_;
    Sleeper& sleeper_;
    ProgressForwarder progress_;
    int retryFlag_ = 0;
    std::string lastLinkResult_;
    bool lastRunFinished_ = false;
    bool lastRunInterrupted_ = false;
    MeterState lastMeterState_ = MeterState::Unchanged;
    const StopRequest* stop_ = nullptr;
    MeterRunLock runLock_;
    std::string statusText_;
};

}  // namespace kelvara
