// SPDX-License-Identifier: Apache-2.0
#include "flash/bootloader.h"

#include <algorithm>
#include <cstring>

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

bool identityShowsBootloader(std::string_view identityReply) {
    return std::any_of(kUpdateModeMarkers.begin(), kUpdateModeMarkers.end(), [&](auto marker) {
        return identityReply.find(marker) != std::string_view::npos;
    });
}

Bootloader::Bootloader(InstrumentSession& session, StatusWord& statusWord, Sleeper& sleeper)
    : session_(session), statusWord_(statusWord), sleeper_(sleeper) {}

void Bootloader::send(std::string_view message) {
    // Write statuses are not examined: a lost write shows up as a failed read right after.
    (void)session_.visa().viWrite(session_.instrument, reinterpret_cast<ViConstBuf>(message.data()),
                                  static_cast<ViUInt32>(message.size()), &session_.returnCount);
}

std::uint32_t Bootloader::receive() {
    session_.returnCount = 0;
    session_.lastStatus = session_.visa().viRead(session_.instrument, session_.replyBuffer.data(),
                                                 kReadCount, &session_.returnCount);
    // A misbehaving backend must not make us look past what we asked for.
    return session_.returnCount < kReadCount ? session_.returnCount : kReadCount;
}

UpdateModeResult Bootloader::requestUpdateMode() {
    send(kIdentityQuery);
    const std::uint32_t received = receive();
    if (session_.lastStatus != VI_SUCCESS) return UpdateModeResult::IdentityFailed;

    // Judge this reply by its own bytes only: the buffer may still hold a longer, older one.
    const auto* text = reinterpret_cast<const char*>(session_.replyBuffer.data());
    if (identityShowsBootloader(std::string_view(text, strnlen(text, received)))) {
        return UpdateModeResult::InUpdateMode;
    }
    if (stop_ != nullptr && stop_->requested()) return UpdateModeResult::Stopped;

    send(kSwitchToUpdateMode);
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
    send(command);
    const std::uint32_t received = receive();
    if (session_.lastStatus != VI_SUCCESS) return false;
    return takeStatusWord(statusWord_, session_.replyBuffer.data(), received);
}

}  // namespace kelvara
