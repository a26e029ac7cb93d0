// SPDX-License-Identifier: Apache-2.0
// The meter's update commands other than the board query: the switch into the bootloader
// ("update mode") and one erase command per processor, each answered by a StatusWord.
#pragma once

#include <cstdint>
#include <string_view>

#include "flash/status_word.h"

namespace kelvara {

class InstrumentSession;
class Sleeper;
class StopRequest;

enum class UpdateModeResult : int {
    IdentityFailed = 0,  // the identity query got no valid reply; nothing else was done
    SwitchSent = 1,      // normal firmware answered; the switch went out and the link was re-opened
    InUpdateMode = 2,    // the identity shows the bootloader
    Stopped = 3,         // normal firmware answered, but a stop was asked for: no switch was sent
};

// The erase command of a processor's code, or of the fourth mode 3, exactly as it goes on the
// wire (its size is the count sent); an empty view for any other code.
[[nodiscard]] std::string_view eraseCommand(std::int8_t code);

class Bootloader {
  public:
    Bootloader(InstrumentSession& session, StatusWord& statusWord, Sleeper& sleeper);

    // Asks the meter who it is; when it answers as its normal firmware, sends the switch, closes
    // both sessions, waits 1000 ms and opens the meter again (SwitchSent does not prove that the
    // bootloader runs now: the caller asks again).
    [[nodiscard]] UpdateModeResult requestUpdateMode();

    // Looked at between the identity query and the switch, the last moment at which a stop
    // still leaves the meter in its normal firmware. nullptr: never stop.
    void setStopRequest(const StopRequest* stop) { stop_ = stop; }

    // Sends the erase command of code (see eraseCommand) and takes the 4-byte reply into the
    // StatusWord.
    // False, without any I/O, for another code; false when the reply is not exactly 4 bytes or
    // the read fails. Whether the erase worked is the caller's to judge from the target's bit.
    [[nodiscard]] bool eraseTarget(std::int8_t code);

  private:
    InstrumentSession& session_;
    StatusWord& statusWord_;
    Sleeper& sleeper_;
    const StopRequest* stop_ = nullptr;
};

}  // namespace kelvara
