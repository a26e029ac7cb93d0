// SPDX-License-Identifier: Apache-2.0
// Ending a run by signal without cutting an exchange in half: the interrupt, terminate and
// hang-up signals only request a stop, which the run honours between two exchanges with the
// meter. Waits for the user's input end when the stop comes, so a question cannot hold it up.
#pragma once

#include "platform/stop_request.h"

namespace kelvara {

// From now on SIGINT, SIGTERM and SIGHUP request `stop` and write `notice` (a literal, or
// nullptr for none) to standard error; none of them ends the process, however often it comes.
// SIGPIPE is ignored: a reader of the log that goes away must not end a run mid-frame either.
// Call once, from the main thread, before the run; `stop` must outlive the process's run.
void requestStopOnSignals(StopRequest& stop, const char* notice);

enum class InputWait { Ready, Stopped };

// Waits until standard input has a byte or its end to give, or until one of the signals above
// came (at any time since they were set up, so one that came just before the wait counts).
[[nodiscard]] InputWait waitForStandardInput();

// Reads one byte of standard input, past every buffer, so that nothing is read ahead of the
// answer asked for: 1 a byte, 0 the end of input, -1 an error.
[[nodiscard]] long readStandardInputByte(char& byte);

}  // namespace kelvara
