// SPDX-License-Identifier: Apache-2.0
// A scripted stand-in for the window: records every status text, box and question in order,
// answers questions from a script, and can act as the person at the bench when a question is
// asked (power-cycle the meter, unplug it).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workflow/user_interface.h"

namespace kelvara::doubles {

struct ProgressStep {
    std::string processor;
    long done;
    long total;
};

class ScriptedUi final : public UserInterface {
  public:
    // What the person does when a question is shown, before answering it.
    std::function<void(std::string_view text)> onQuestion;
    // What happens when a status text is set, or progress is shown (a stop, a file replaced).
    std::function<void(std::string_view text)> onStatus;
    std::function<void(const ProgressStep& step)> onProgress;
    std::deque<Answer> answers;
    std::optional<std::string> file;  // what the file dialog returns; empty = cancelled

    std::vector<std::string> events;  // "status: ...", "box[caption]: ...", ...
    std::vector<ProgressStep> progress;
    std::vector<std::string> filters;

    void setStatusText(std::string_view text) override {
        events.push_back("status: " + std::string(text));
        if (onStatus) onStatus(text);
    }
    void setSelectEnabled(bool enabled) override {
        events.push_back(enabled ? "select: enabled" : "select: disabled");
    }
    void showOkBox(std::string_view text, std::string_view caption) override {
        events.push_back("box[" + std::string(caption) + "]: " + std::string(text));
    }
    Answer askYesNo(std::string_view text, std::string_view caption,
                    Answer defaultAnswer) override {
        if (onQuestion) onQuestion(text);
        Answer answer = Answer::No;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
        } else {
            answer = answers.front();
            answers.pop_front();
        }
        events.push_back("ask[" + std::string(caption) + "|" + word(defaultAnswer) +
                         "]: " + std::string(text) + " -> " + word(answer));
        return answer;
    }
    std::optional<std::string> chooseFile(std::string_view filter) override {
        filters.emplace_back(filter);
        events.push_back(file ? "file: chosen" : "file: cancelled");
        return file;
    }
    void showProgress(std::string_view processor, long done, long total) override {
        progress.push_back({std::string(processor), done, total});
        if (onProgress) onProgress(progress.back());
    }
    void showOwnerlessWarning(std::string_view text, std::string_view caption) override {
        events.push_back("warning[" + std::string(caption) + "]: " + std::string(text));
    }

    [[nodiscard]] std::string lastStatus() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->rfind("status: ", 0) == 0) return it->substr(8);
        }
        return "<none>";
    }

  private:
    static std::string word(Answer answer) { return answer == Answer::Yes ? "Yes" : "No"; }
};

}  // namespace kelvara::doubles
