// SPDX-License-Identifier: Apache-2.0
#include "flash/board_query.h"

#include <string_view>

namespace kelvara {

BoardQuery::BoardQuery(InstrumentSession& session, ConsoleLog& log)
    : session_(session), log_(log) {}

std::optional<char> BoardQuery::queryBoardCode() {
    const std::string_view command(kBoardQueryCommand);
    (void)session_.visa().viWrite(session_.instrument, reinterpret_cast<ViConstBuf>(command.data()),
                                  static_cast<ViUInt32>(command.size()), &session_.returnCount);
    session_.returnCount = 0;
    session_.lastStatus = session_.visa().viRead(session_.instrument, session_.replyBuffer.data(),
                                                 kReadCount, &session_.returnCount);
    if (session_.lastStatus != VI_SUCCESS) {
        log_.write(kBoardQueryFailed);
        session_.closeSessions();
        return std::nullopt;
    }
    // A backend that claims more than we asked for must not move the terminator out of bounds.
    const ViUInt32 received = session_.returnCount < kReadCount ? session_.returnCount : kReadCount;
    session_.replyBuffer[received] = 0;
    return static_cast<char>(session_.replyBuffer[0]);
}

}  // namespace kelvara
