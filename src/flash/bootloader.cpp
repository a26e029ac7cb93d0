// SPDX-License-Identifier: Apache-2.0
#include "flash/bootloader.h"

#include "link/instrument_session.h"
#include "package/processor_table.h"
#include "platform/sleeper.h"
#include "platform/stop_request.h"

namespace kelvara {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kSwitchToUpdateMode = "syst:update\n"sv;

// The erase command of the fourth mode, which no processor uses; a processor's own command is
// its row of the processor table.
constexpr std::int8_t kSpareEraseCode = 3;
constexpr std::string_view kSpareEraseCommand = "erase_m0606\n"sv;

// The meter re-enumerates after the switch; give it this long before looking for it again.
constexpr std::uint32_t kSwitchSettleMs = 1000;

}  // namespace

std::string_view eraseCommand(std::int8_t code) {
    if (const ProcessorProfile* processor = processorWithCode(code)) return processor->eraseCommand;
    return code == kSpareEraseCode ? kSpareEraseCommand : std::string_view();
}

Bootloader::Bootloader(InstrumentSession& session, StatusWord& statusWord, Sleeper& sleeper)
    : session_(session), statusWord_(statusWord), sleeper_(sleeper) {}

UpdateModeResult Bootloader::requestUpdateMode() {
    const MeterReply identity = session_.exchange(kIdentityQuery);
    if (!identity.succeeded()) return UpdateModeResult::IdentityFailed;
    if (showsUpdateModeMarkerAnywhere(identity.text())) return UpdateModeResult::InUpdateMode;
    if (stop_ != nullptr && stop_->requested()) return UpdateModeResult::Stopped;

    session_.send(kSwitchToUpdateMode);
    session_.closeSessions();
    sleeper_.sleepMs(kSwitchSettleMs);
    // openMeter warns the user itself when the meter does not come back; the caller's second
    // identity query then fails and ends the step.
    (void)session_.openMeter();
    return UpdateModeResult::SwitchSent;
}

bool Bootloader::eraseTarget(std::int8_t code) {
    const std::string_view command = eraseCommand(code);
    if (command.empty()) return false;
    const MeterReply reply = session_.exchange(command);
    if (!reply.succeeded()) return false;
    return takeStatusWord(statusWord_, reply.bytes.data(),
                          static_cast<std::uint32_t>(reply.bytes.size()));
}

}  // namespace kelvara
