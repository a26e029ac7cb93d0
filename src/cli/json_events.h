// SPDX-License-Identifier: Apache-2.0
// `--json` output of kelvara-cli: one JSON object per line on standard output, each with an
// "event" key first. Texts from the meter or the package may hold any byte; bytes that are not
// UTF-8 are replaced, never a reason to stop. The events of `update`:
//   backend     {description}
//   status      {text}                          the whole status text, each time it is set
//   select      {enabled}                       the window's "Select" button
//   file        {filter, path}                  the file dialog and what it "chose" (null: none)
//   warning     {caption, text, buttons}        the link's own warning boxes
//   box         {caption, text, buttons}        OK boxes
//   reason      {text}                          why the message before came about: a path and
//                                               the system's reason, or why a file is no package
//   question    {caption, text, buttons, default}   written before the answer is awaited
//   answer      {answer, from}                  "yes"/"no"; from "--yes", "standard input",
//                                               "terminal", "end of input", "interrupted", ...
//   progress    {processor, done, total}        frames, at each whole percent of a processor
//   log         {line}                          a diagnostic log line, as a console shows it
//   flash-check {processor, verdict, frames, boardCode, detail}
//   result      {finished, exitCode, meterState, interrupted, status, retryFlag[, error]}
//               always last, also when no run began (status and retryFlag then null);
//               meterState "unchanged", "updateMode" or "updated"
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/console_log.h"

namespace kelvara::cli {

class JsonEvents {
  public:
    explicit JsonEvents(std::ostream& out) : out_(out) {}

    // Writes {"event": name, ...fields} as one line, keys in the order given, and flushes it, so
    // a reader sees each event as it happens.
    void emit(std::string_view name,
              nlohmann::ordered_json fields = nlohmann::ordered_json::object());

  private:
    std::ostream& out_;
};

// The diagnostic log as "log" events, one per console line. A carriage return starts the line
// over, as it does on a console: the frame-address line of a programming run becomes one event
// with the last address, not one event per frame. The pending line keeps its capacity, so
// programming allocates nothing per frame here either.
class JsonConsoleLog final : public ConsoleLog {
  public:
    explicit JsonConsoleLog(JsonEvents& events);
    void write(std::string_view text) override;
    // Emits a last line that has no line end yet.
    void flush();

  private:
    JsonEvents& events_;
    std::string line_;
};

}  // namespace kelvara::cli
