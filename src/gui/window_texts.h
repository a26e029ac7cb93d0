// SPDX-License-Identifier: Apache-2.0
// The window's own texts. The workflow's messages live with the workflow; these are the ones
// the window itself shows: its caption, its controls, the About box and the progress line.
#pragma once

#include "kelvara_version.h"

namespace kelvara {

inline constexpr const char* kWindowCaption = "Kelvara_" KELVARA_VERSION;
inline constexpr const char* kInitialStatusText =
    "Click \"Select\" button and find the file you want to update";
inline constexpr const char* kSelectLabel = "Select";
// Both the main window's button and the About box's button carry this label.
inline constexpr const char* kExitLabel = "Exit";

inline constexpr const char* kAboutCaption = "About Kelvara";
inline constexpr const char* kAboutVersionLine = "Kelvara Version " KELVARA_VERSION;
// Under the version line, so that the box says on what terms the program is given.
inline constexpr const char* kAboutLicenceLine = "Licensed under the Apache License 2.0";
inline constexpr const char* kAboutMenuItem = "About Kelvara(&A)...";

// The progress line under the buttons while a processor is being programmed; %1, %2 and %3
// stand for the processor, the frames done and the frames in all, %1 of the time left for the
// time left.
inline constexpr const char* kProgressRunning = "Programming %1: frame %2 of %3";
inline constexpr const char* kProgressDone = "Programmed %1: %2 of %3 frames";
inline constexpr const char* kProgressTimeLeft = ", about %1 left";
// The progress line once a run has stopped before its processor was done.
inline constexpr const char* kProgressStopped = "Stopped in %1 at frame %2 of %3";

// The question before the first run when several meters are attached.
inline constexpr const char* kChooseMeterCaption = "Choose the meter";
inline constexpr const char* kChooseMeterQuestion =
    "Several meters are attached. Which one do you want to update?";

// The line under the buttons that says which meter is attached, and the ways to look again.
inline constexpr const char* kLookingForMeter = "Looking for the meter\u2026";
inline constexpr const char* kInstrumentFound = "Instrument found: %1";
inline constexpr const char* kMeterIdentity = "Meter: %1, serial %2, firmware %3";
// After a finished update the firmware read at its start is no longer the meter's.
inline constexpr const char* kMeterIdentityBefore =
    "Meter: %1, serial %2, firmware %3 before the update";
inline constexpr const char* kNoMeterFound =
    "No meter found. Connect it, switch it on and press F5 to look again.";
inline constexpr const char* kLookAgainMenuItem = "Look for the meter again(&L)";

// The Details pane with the diagnostic log, and saving it.
inline constexpr const char* kDetailsLabel = "Details";
inline constexpr const char* kSaveLogLabel = "Save log\u2026";
inline constexpr const char* kSaveLogCaption = "Save log";
inline constexpr const char* kSaveLogFilter = "Log files (*.log *.txt)";
inline constexpr const char* kSaveLogFailed = "The log could not be written to %1: %2";

}  // namespace kelvara
