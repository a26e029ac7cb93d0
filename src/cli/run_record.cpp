// SPDX-License-Identifier: Apache-2.0
#include "cli/run_record.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "cli/printable_text.h"
#include "package/sha256.h"

namespace kelvara::cli {

namespace {

// Pads only to two digits: 7 gives "07", while 123 stays "123".
std::string twoDigits(unsigned value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// 2026-12-12T23:05:01.123Z
std::string utcText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Flooring to days also works for times before the epoch, which keeps the time of day
    // non-negative.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<milliseconds>(time - day)};
    const auto millis = static_cast<unsigned>(clock.subseconds().count());
    // The year is unpadded. Milliseconds get three digits: 5 becomes "0" + "05" = "005", and 45
    // becomes "045".
    return std::to_string(static_cast<int>(date.year())) + "-" +
           twoDigits(static_cast<unsigned>(date.month())) + "-" +
           twoDigits(static_cast<unsigned>(date.day())) + "T" +
           twoDigits(static_cast<unsigned>(clock.hours().count())) + ":" +
           twoDigits(static_cast<unsigned>(clock.minutes().count())) + ":" +
           twoDigits(static_cast<unsigned>(clock.seconds().count())) + "." +
           (millis < 100 ? "0" : "") + twoDigits(millis) + "Z";
}

const char* answerWord(Answer answer) {
    return answer == Answer::Yes ? "yes" : "no";
}

}  // namespace

std::unique_ptr<RunRecord> RunRecord::open(const std::string& path, std::string& error,
                                           Clock clock) {
    // Mode "w" creates the file or truncates one that is already there.
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        error = "cannot write the log file " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // An empty clock falls back to the system clock; tests pass their own clock to get fixed
    // times.
    if (!clock) clock = [] { return std::chrono::system_clock::now(); };
    // Uses plain new because the constructor is private, which std::make_unique cannot reach.
    return std::unique_ptr<RunRecord>(new RunRecord(file, std::move(clock)));
}

RunRecord::RunRecord(std::FILE* file, Clock clock) : file_(file), clock_(std::move(clock)) {}

// The record owns the FILE and closes it once; copying is deleted, so no second owner can close it
// again.
RunRecord::~RunRecord() {
    static_cast<void>(std::fclose(file_));
}

std::string RunRecord::timestamp() const {
    return utcText(clock_());
}

void RunRecord::note(std::string_view kind, std::string_view text) {
    // The time is read once, so every line of one text carries the same timestamp.
    const std::string head = timestamp() + " " + std::string(kind) + ":";
    std::size_t start = 0;
    // A do-while, so an empty text still writes one line, "<time> kind:", with no space after the
    // colon.
    do {
        const auto end = text.find('\n', start);
        // With no newline left, the rest of the text is the line.
        const std::string_view line =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        // The texts come from the meter and the package too: no byte of theirs reaches the file
        // as a control character.
        const std::string out = head + (line.empty() ? "" : " ") + printableText(line) + "\n";
        static_cast<void>(std::fwrite(out.data(), 1, out.size(), file_));
        if (end == std::string_view::npos) break;
        // A final '\n' ends the loop instead of adding an empty line: "a\n" gives one line, and
        // "a\n\nb" gives "a", an empty line and "b".
        start = end + 1;
    } while (start < text.size());
    // Flushed once per note, after all of its lines are written.
    static_cast<void>(std::fflush(file_));
}

void RunRecord::notePackage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        note("package", path + " (cannot be read)");
        return;
    }
    Sha256 hash;
    std::array<char, 65536> chunk{};
    std::uint64_t size = 0;
    // The last read fails on a partial chunk but leaves its byte count in gcount, so those bytes
    // are hashed too. A 70000-byte file takes a full 65536-byte chunk, then 4464 bytes, then stops
    // at gcount 0.
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        const auto got = static_cast<std::size_t>(in.gcount());
        hash.update({reinterpret_cast<const std::uint8_t*>(chunk.data()), got});
        size += got;
    }
    // The path is noted only after the whole file was read; an unreadable file gets a single note
    // with no size or hash.
    note("package", path);
    note("package size", std::to_string(size) + " bytes");
    note("package SHA-256", toHex(hash.finish()));
}

// A last line that has no newline is recorded when the log is destroyed, so it is not lost.
RecordedConsoleLog::~RecordedConsoleLog() {
    if (!line_.empty()) record_.note("log", line_);
}

// The text reaches the wrapped log before any of it is recorded.
void RecordedConsoleLog::write(std::string_view text) {
    log_.write(text);
    for (const char c : text) {
        if (c == '\n') {
            record_.note("log", line_);
            line_.clear();
        } else if (c == '\r') {
            line_.clear();
        } else {
            line_.push_back(c);
        }
    }
}

// The status text grows while a run goes on; a text that only adds to the one before is recorded
// as what it adds, so the record reads as the run went instead of repeating itself.
void RecordedUserInterface::setStatusText(std::string_view text) {
    // Stores the new text for the next comparison and takes back the old one.
    const std::string previous = std::exchange(status_, std::string(text));
    const bool extends = !previous.empty() && text.starts_with(previous);
    if (!extends) {
        record_.note("status", text);
    } else if (text.size() > previous.size()) {
        record_.note("status continues", text.substr(previous.size()));
    }
    // The wrapped interface always gets the whole text.
    ui_.setStatusText(text);
}

void RecordedUserInterface::setSelectEnabled(bool enabled) {
    ui_.setSelectEnabled(enabled);
}

// Caption and text are recorded as separate lines before the box is shown.
void RecordedUserInterface::showOkBox(std::string_view text, std::string_view caption) {
    record_.note("box", caption);
    record_.note("box text", text);
    ui_.showOkBox(text, caption);
}

Answer RecordedUserInterface::askYesNo(std::string_view text, std::string_view caption,
                                       Answer defaultAnswer) {
    record_.note("question", caption);
    record_.note("question text", text);
    // The question is recorded and flushed before the wait, so the record of a run killed while
    // waiting ends with the unanswered question.
    const Answer answer = ui_.askYesNo(text, caption, defaultAnswer);
    record_.note("answer", answerWord(answer));
    return answer;
}

std::optional<std::string> RecordedUserInterface::chooseFile(std::string_view filter) {
    auto chosen = ui_.chooseFile(filter);
    // A cancelled choice is recorded as "(none)".
    record_.note("file chosen", chosen ? *chosen : "(none)");
    return chosen;
}

// A processor's first and last figures; the record is no place for every percent.
void RecordedUserInterface::showProgress(std::string_view processor, long framesDone,
                                         long framesTotal) {
    // Records only the first and last figures, e.g. 0/120 and 120/120. A processor of 0 frames
    // meets both tests and gets a single line.
    if (framesDone == 0 || framesDone >= framesTotal) {
        record_.note("progress", std::string(processor) + " " + std::to_string(framesDone) + "/" +
                                     std::to_string(framesTotal) + " frames");
    }
    ui_.showProgress(processor, framesDone, framesTotal);
}

void RecordedUserInterface::showProcessorCount(int count) {
    record_.note("processors to program", std::to_string(count));
    ui_.showProcessorCount(count);
}

void RecordedUserInterface::showOwnerlessWarning(std::string_view text, std::string_view caption) {
    record_.note("warning", caption);
    record_.note("warning text", text);
    ui_.showOwnerlessWarning(text, caption);
}

// Recorded before it is passed on, like every other call here.
void RecordedUserInterface::showReason(std::string_view text) {
    record_.note("reason", text);
    ui_.showReason(text);
}

}  // namespace kelvara::cli
