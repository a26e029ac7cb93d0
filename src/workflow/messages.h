// SPDX-License-Identifier: Apache-2.0
// Every text the update workflow shows to the user: status texts, message boxes and their
// captions, and the file dialog's filter. Front ends show them as given; tests spell them out.
#pragma once

namespace kelvara::messages {

// Captions. An empty caption asks the front end for the application's default title.
inline constexpr const char* kCaption = "Kelvara";
inline constexpr const char* kDefaultTitle = "";
inline constexpr const char* kConfirmCaption = "Confirm Upgrade Details";

inline constexpr const char* kPackageFilter = "DMM Update Files (*.pak)|*.pak||";

inline constexpr const char* kChooseFile =
    "Please click \"select\" button and choose a DMM update file.\n";

// "Can not find the meter ( PID and VID = " + product ID + " and " + vendor ID + kMeterMissingTail
inline constexpr const char* kMeterMissingHead = "Can not find the meter ( PID and VID = ";
inline constexpr const char* kMeterMissingJoin = " and ";
inline constexpr const char* kMeterMissingTail =
    " ).\nPlease power on the DMM and then select the update file.";

inline constexpr const char* kFileOpenFail = "The file open fail\nPlease update again.";

// Identity line: reply + "\n" + kVidLabel + vendor ID + kPidLabel + product ID.
inline constexpr const char* kVidLabel = "vid=";
inline constexpr const char* kPidLabel = "  pid=";

inline constexpr const char* kCyclePower = "Please cycle the power of DMM and then click \"Yes\".";
inline constexpr const char* kProcedureFinish =
    "The procedure is finish.\nPlease click \"Exit\" button.";
inline constexpr const char* kStillInUpdateMode =
    "DMM is still in \"Update Mode\" . You may click \"Yes\" to proceed the Firmware update or "
    "click \"No\" to leave the program.\n";

inline constexpr const char* kVidPidDifferent = "The VID and PID is different.";
inline constexpr const char* kNotFinish =
    "The procedure is not finish.\nPlease click \"Exit\" to leave or \"select\" button to "
    "continue.";

inline constexpr const char* kWillUpdateTo = "The system version will update to ";
inline constexpr const char* kMeterNewer =
    "The system version of meter is more advance then the file you select.";

// Confirmation: kConfirmModel + model + "\n" + kConfirmSerial + serial + "\n" + kConfirmFirmware
// + firmware + "\n" + kConfirmQuestion + the processors' versions in programming order, joined by
// kVersionJoin.
inline constexpr const char* kConfirmModel = "DMM: ";
inline constexpr const char* kConfirmSerial = "Serial Number: ";
inline constexpr const char* kConfirmFirmware = "Firmware Version: ";
inline constexpr const char* kConfirmQuestion =
    "\n\nWould you like to update this DMM to Firmware Version:  ";
inline constexpr const char* kVersionJoin = "-";

inline constexpr const char* kStartUpdate = "start update...";
inline constexpr const char* kUpdateModeFail = "\nupdate fail.\nPlease restart the procedure.";
inline constexpr const char* kUpdateFinish = "\nmeter update finish.\nPlease restart the meter.";

// A package that would put the meter at risk is refused before the meter leaves its firmware:
// kDamagedHead + the first finding + kDamagedTail.
inline constexpr const char* kDamagedHead = "The update file is damaged and was not used:\n";
inline constexpr const char* kDamagedTail =
    "\nThe meter was not changed. Please choose a sound update file.";

// Every refusal before the switch to the bootloader ends with this.
inline constexpr const char* kMeterNotChanged = "\nThe meter was not changed. ";

// A failed exchange is never read as an answer: kNoAnswerHead + the query + ": " + the reason
// (failure_reason.h) + "." + kMeterNotChanged + kCheckConnection.
inline constexpr const char* kNoAnswerHead = "The meter did not answer the ";
inline constexpr const char* kBoardQueryName = "board query (syst:board?)";
inline constexpr const char* kIdentityQueryName = "identity query (*idn?)";
inline constexpr const char* kCheckConnection =
    "Check that the meter is switched on and its USB cable is plugged in, then start the "
    "update again.";
// kNoVersionHead + the reply as shown by displayText + "\"." + kMeterNotChanged + kCheckConnection.
inline constexpr const char* kNoVersionHead =
    "The meter's reply to the identity query (*idn?) shows no firmware version: \"";

// One update per meter: kMeterBusyHead + resource name + kMeterBusyTail.
inline constexpr const char* kMeterBusyHead = "Another Kelvara program is updating the meter ";
inline constexpr const char* kMeterBusyTail =
    " right now.\nThe meter was not changed by this program. Wait until the other update has "
    "ended, then start again.";
// kLockFileHead + path + kLockFileTail.
inline constexpr const char* kLockFileHead = "Kelvara could not create its lock file ";
inline constexpr const char* kLockFileTail =
    ", which keeps two programs from updating one meter at once.\nThe meter was not changed. "
    "Set KELVARA_LOCK_DIR to a folder you may write to, then start again.";

// A package with images for a processor, none of them for this meter's board: kNoImageForBoardHead
// + processor + kNoImageForBoardJoin + board code + kNoImageForBoardTail.
inline constexpr const char* kNoImageForBoardHead = "The update file holds images for the ";
inline constexpr const char* kNoImageForBoardJoin = ", but none for this meter's board (board ";
inline constexpr const char* kNoImageForBoardTail =
    ").\nThe meter was not changed. Please choose the update file made for this meter.";

// After the switch, appended to the progress. The exclusive VISA lock refused: kLockRefusedHead +
// the reason + kLockRefusedTail.
inline constexpr const char* kLockRefusedHead =
    "\nThe meter could not be locked for this program alone: ";
inline constexpr const char* kLockRefusedTail =
    ".\nNothing was erased; the meter waits in update mode. Close any other program that uses "
    "the meter, then run the update again to finish it.";
// An image that differs from the one checked: after the processor's failure text,
// kImageChangedHead + processor + kImageChangedTail.
inline constexpr const char* kImageChangedHead =
    "The update file changed on disk after it was checked, so the ";
inline constexpr const char* kImageChangedTail =
    " was not erased; the meter waits in update mode.\nPut the original file back, or choose a "
    "sound one, and run the update again to finish it.";

// A run ended early on request (a signal, the window closed). Before the switch to the bootloader:
inline constexpr const char* kStoppedUnchanged =
    "The update was stopped on request before the meter was switched into update mode.\n"
    "The meter was not changed. Start the update again when you are ready.";
// After it, appended to the progress: kStoppedInUpdateMode + (kStoppedPartly + processor +
// kStoppedPartlyTail, when one is erased or partly programmed) + kStoppedRunAgain.
inline constexpr const char* kStoppedInUpdateMode =
    "\nThe update was stopped on request.\nThe meter waits in update mode";
inline constexpr const char* kStoppedPartly = " with its ";
inline constexpr const char* kStoppedPartlyTail = " partly programmed";
inline constexpr const char* kStoppedRunAgain =
    ".\nRun the update again with the same file to finish it.";

// What the progress says about each processor (programmed, failed, no image) is its row of the
// processor table (package/processor_table.h).

}  // namespace kelvara::messages
