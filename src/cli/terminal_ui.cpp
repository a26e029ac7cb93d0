// SPDX-License-Identifier: Apache-2.0
#include "cli/terminal_ui.h"

#include <cctype>
#include <istream>
#include <ostream>
#include <utility>

#include "cli/printable_text.h"

namespace kelvara::cli {

namespace {

// Keeps the line structure of a text but escapes every other control character, so that a
// meter's reply cannot move the cursor or reprogram the terminal.
std::string terminalText(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        out += printableText(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

std::string trimmedLower(const std::string& line) {
    std::string out;
    for (const char c : line) {
        if (c != ' ' && c != '\t' && c != '\r')
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

const char* answerWord(Answer answer) {
    return answer == Answer::Yes ? "yes" : "no";
}

}  // namespace

TerminalUi::TerminalUi(TerminalUiOptions options, std::istream& in, std::ostream& err)
    : options_(std::move(options)), in_(in), err_(err) {}

std::string TerminalUi::captionOf(std::string_view caption) const {
    return caption.empty() ? options_.defaultTitle : std::string(caption);
}

void TerminalUi::endProgressLine() {
    if (options_.progress != nullptr) options_.progress->endLine();
}

void TerminalUi::writeBlock(std::string_view caption, std::string_view text) {
    endProgressLine();
    err_ << "--- " << printableText(caption) << " ---\n" << terminalText(text);
    if (text.empty() || text.back() != '\n') err_ << '\n';
}

// The status text is replaced as a whole; on a terminal only what a new text adds to the
// previous one is printed, so the growing progress text reads as a log.
void TerminalUi::setStatusText(std::string_view text) {
    const std::string previous = std::exchange(shownStatus_, std::string(text));
    if (options_.events != nullptr) {
        options_.events->emit("status", {{"text", std::string(text)}});
        return;
    }
    if (text.empty()) return;
    endProgressLine();
    const bool extends = !previous.empty() && text.substr(0, previous.size()) == previous;
    const std::string_view added = extends ? text.substr(previous.size()) : text;
    if (added.empty()) return;
    err_ << terminalText(added);
    if (added.back() != '\n') err_ << '\n';
    err_.flush();
}

void TerminalUi::setSelectEnabled(bool enabled) {
    if (options_.events != nullptr) options_.events->emit("select", {{"enabled", enabled}});
}

void TerminalUi::showOkBox(std::string_view text, std::string_view caption) {
    if (options_.events != nullptr) {
        options_.events->emit(
            "box",
            {{"caption", captionOf(caption)}, {"text", std::string(text)}, {"buttons", "OK"}});
        return;
    }
    writeBlock(captionOf(caption), text);
    err_ << "[OK]\n";
    err_.flush();
}

void TerminalUi::showOwnerlessWarning(std::string_view text, std::string_view caption) {
    if (options_.events != nullptr) {
        options_.events->emit(
            "warning",
            {{"caption", captionOf(caption)}, {"text", std::string(text)}, {"buttons", "OK"}});
        return;
    }
    writeBlock(captionOf(caption) + " (warning)", text);
    err_ << "[OK]\n";
    err_.flush();
}

// The line after a message that says why it came about; on the terminal under the message.
void TerminalUi::showReason(std::string_view text) {
    if (options_.events != nullptr) {
        options_.events->emit("reason", {{"text", std::string(text)}});
        return;
    }
    endProgressLine();
    err_ << printableText(text) << '\n' << std::flush;
}

bool TerminalUi::stopRequested() const {
    return options_.stop != nullptr && options_.stop->requested();
}

std::optional<Answer> TerminalUi::parseAnswer(const std::string& line, Answer defaultAnswer) const {
    const std::string word = trimmedLower(line);
    if (word.empty()) return defaultAnswer;
    if (word == "y" || word == "yes") return Answer::Yes;
    if (word == "n" || word == "no") return Answer::No;
    return std::nullopt;
}

TerminalUi::Reply TerminalUi::obtainAnswer(Answer defaultAnswer) {
    const bool echo = options_.events == nullptr || options_.answers == AnswerSource::Terminal;
    const char* prompt = defaultAnswer == Answer::Yes ? "[Y/n] " : "[y/N] ";
    if (echo) err_ << prompt << std::flush;
    if (options_.answers == AnswerSource::AllYes) return {Answer::Yes, "--yes"};
    std::string line;
    // A stop asked for while waiting ends the wait: the run is to end, so nothing is consented to.
    while (!stopRequested() && std::getline(in_, line)) {
        if (const auto answer = parseAnswer(line, defaultAnswer)) {
            return {*answer,
                    options_.answers == AnswerSource::Terminal ? "terminal" : "standard input"};
        }
        // Nobody can be asked again on a pipe: an unclear line never counts as consent.
        if (options_.answers == AnswerSource::InputLines)
            return {Answer::No, "unclear answer on standard input"};
        err_ << "Please answer y or n. " << prompt << std::flush;
    }
    if (stopRequested()) return {Answer::No, "interrupted"};
    return {Answer::No, "end of input"};
}

Answer TerminalUi::askYesNo(std::string_view text, std::string_view caption, Answer defaultAnswer) {
    const bool echo = options_.events == nullptr || options_.answers == AnswerSource::Terminal;
    if (echo) writeBlock(captionOf(caption), text);
    // The question is out (and flushed) before its answer is awaited, so a program that reads
    // the events can answer it.
    if (options_.events != nullptr) {
        options_.events->emit("question", {{"caption", captionOf(caption)},
                                           {"text", std::string(text)},
                                           {"buttons", "Yes No"},
                                           {"default", answerWord(defaultAnswer)}});
    }
    const Reply reply = obtainAnswer(defaultAnswer);
    if (echo && (options_.answers != AnswerSource::Terminal || stopRequested())) {
        err_ << answerWord(reply.answer) << " (" << reply.from << ")\n" << std::flush;
    }
    if (options_.events != nullptr) {
        options_.events->emit("answer",
                              {{"answer", answerWord(reply.answer)}, {"from", reply.from}});
    }
    return reply.answer;
}

std::optional<std::string> TerminalUi::chooseFile(std::string_view filter) {
    auto chosen = std::exchange(packagePath_, std::nullopt);
    if (options_.events != nullptr) {
        options_.events->emit("file", {{"filter", std::string(filter)},
                                       {"path", chosen ? nlohmann::ordered_json(*chosen)
                                                       : nlohmann::ordered_json()}});
    }
    return chosen;
}

// Called before the first frame and after every frame: only a change of the whole percentage is
// drawn or reported, so a long image costs a hundred updates, not one per frame; the progress
// line paces its own redraws.
void TerminalUi::showProgress(std::string_view processor, long framesDone, long framesTotal) {
    if (framesDone == 0) lastPercent_ = -1;
    const long percent = framesTotal > 0 ? framesDone * 100 / framesTotal : 100;
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    if (options_.events != nullptr) {
        options_.events->emit(
            "progress",
            {{"processor", std::string(processor)}, {"done", framesDone}, {"total", framesTotal}});
        return;
    }
    if (options_.progress != nullptr) options_.progress->show(processor, framesDone, framesTotal);
}

void TerminalUi::showProcessorCount(int count) {
    if (options_.progress != nullptr) options_.progress->setProcessorCount(count);
}

}  // namespace kelvara::cli
