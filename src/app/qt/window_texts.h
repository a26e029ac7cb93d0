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

}  // namespace kelvara
