// SPDX-License-Identifier: Apache-2.0
#include "flash/board_query.h"

namespace kelvara {

BoardQuery::BoardQuery(InstrumentSession& session, ConsoleLog& log)
    : session_(session), log_(log) {}

std::optional<char> BoardQuery::queryBoardCode() {
    const MeterReply reply = session_.exchange(kBoardQueryCommand);
    if (!reply.succeeded()) {
        log_.write(kBoardQueryFailed);
        session_.closeSessions();
        return std::nullopt;
    }
    // An empty reply answers NUL: the zero byte the session puts after every reply.
    return reply.text()[0];
}

}  // namespace kelvara
