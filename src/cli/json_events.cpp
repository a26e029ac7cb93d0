// SPDX-License-Identifier: Apache-2.0
#include "cli/json_events.h"

namespace kelvara::cli {

namespace {
constexpr std::size_t kLineCapacity = 512;
}  // namespace

void JsonEvents::emit(std::string_view name, nlohmann::ordered_json fields) {
    nlohmann::ordered_json event = nlohmann::ordered_json::object();
    event["event"] = std::string(name);
    // The fields come after "event", so it stays the first key. A field named "event" would
    // overwrite the name in that place.
    for (auto& item : fields.items()) event[item.key()] = std::move(item.value());
    // An indent of -1 keeps the event on one line; replace substitutes invalid UTF-8 instead of
    // throwing.
    out_ << event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    out_.flush();
}

JsonConsoleLog::JsonConsoleLog(JsonEvents& events) : events_(events) {
    line_.reserve(kLineCapacity);
}

void JsonConsoleLog::write(std::string_view text) {
    for (const char c : text) {
        if (c == '\n') {
            events_.emit("log", {{"line", line_}});
            line_.clear();
        } else if (c == '\r') {
            // Dropping the pending text keeps only the text after the last carriage return, as a
            // console shows it.
            line_.clear();
        } else {
            line_.push_back(c);
        }
    }
}

void JsonConsoleLog::flush() {
    // Nothing pending means no empty log event is written.
    if (line_.empty()) return;
    events_.emit("log", {{"line", line_}});
    line_.clear();
}

}  // namespace kelvara::cli
