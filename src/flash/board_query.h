// SPDX-License-Identifier: Apache-2.0
// The board query: asks the meter which main-board variant it has, so that the catalogue can
// choose the image built for it. One exchange per catalogued entry.
#pragma once

#include "link/instrument_session.h"
#include "package/catalogue.h"
#include "platform/console_log.h"

namespace kelvara {

// Sent without a line feed: 11 bytes.
inline constexpr const char* kBoardQueryCommand = "syst:board?";
inline constexpr const char* kBoardQueryFailed = "ask syst:board? fail!\n";

class BoardQuery final : public BoardCodeSource {
  public:
    BoardQuery(InstrumentSession& session, ConsoleLog& log);

    // The first byte of the meter's reply, or NUL when the reply is empty. A failed read logs
    // the failure, closes both sessions (every later exchange then fails until the meter is
    // opened again) and answers nothing: the status of the read is in the session's lastStatus.
    std::optional<char> queryBoardCode() override;

  private:
    InstrumentSession& session_;
    ConsoleLog& log_;
};

}  // namespace kelvara
