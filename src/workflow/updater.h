// SPDX-License-Identifier: Apache-2.0
// The composition root of the core: one instance of every module's state, wired to one VISA
// library, one sleeper, one console log, one key wait and the front end's warning boxes. The
// fixed buffers (the 4,010,000-byte image buffer, the session's reply buffer) are allocated
// here, once, so that nothing is allocated while a processor is programmed.
#pragma once

#include <string>

#include "flash/block_programmer.h"
#include "flash/board_query.h"
#include "flash/bootloader.h"
#include "flash/programming.h"
#include "flash/progress_observer.h"
#include "flash/status_word.h"
#include "link/instrument_session.h"
#include "package/catalogue.h"
#include "package/image_buffer.h"

namespace kelvara {

class ConsoleLog;
class KeyWait;
class Sleeper;
class StopRequest;
class VisaLibrary;
class WarningBox;

class Updater {
  public:
    Updater(VisaLibrary& visa, Sleeper& sleeper, ConsoleLog& log, KeyWait& keyWait,
            WarningBox& warnings);
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;
    ~Updater() = default;

    [[nodiscard]] InstrumentSession& session() { return session_; }
    [[nodiscard]] const InstrumentSession& session() const { return session_; }
    [[nodiscard]] Catalogue& catalogue() { return catalogue_; }
    [[nodiscard]] const Catalogue& catalogue() const { return catalogue_; }
    [[nodiscard]] ProgrammingSequence& programming() { return sequence_; }
    [[nodiscard]] ConsoleLog& log() { return log_; }

    // The one entry into the package and programming subsystems: 100 resets the catalogue,
    // 100 + k catalogues entry k, 0 enters update mode, 1..99 programs that entry. 0 done, 1
    // failed.
    [[nodiscard]] int packageRequest(const std::string& path, int index);

    // Frames done per processor while programming; nullptr for none.
    void setProgressObserver(ProgressObserver* observer);

    // Looked at between the exchanges of programming; nullptr for never.
    void setStopRequest(const StopRequest* stop) { sequence_.setStopRequest(stop); }

  private:
    ConsoleLog& log_;
    InstrumentSession session_;
    ImageBuffer image_;
    BoardQuery boardQuery_;
    Catalogue catalogue_;
    StatusWord statusWord_;
    Bootloader bootloader_;
    BlockProgrammer programmer_;
    ProgrammingSequence sequence_;
};

}  // namespace kelvara
