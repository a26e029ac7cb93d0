// Every input of the package fuzzer's seed corpus, and every input that once made it fail,
// replayed through the very same code the fuzzer runs. A crash here is a regression.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../../fuzz/package_exercise.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
        if (item.is_regular_file() && item.path().filename() != "README.md") files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// From the build, not __FILE__: a compiler cache may make __FILE__ relative to the build folder.
const fs::path kHere = fs::path(KELVARA_SOURCE_DIR) / "tests" / "package";

TEST(FuzzReplay, SeedCorpusKeepsEveryPromise) {
    const auto files = filesIn(kHere / ".." / ".." / "fuzz" / "corpus" / "package");
    ASSERT_FALSE(files.empty());
    ImageBuffer buffer;
    for (const auto& file : files) {
        for (const std::optional<int> board : {std::optional<int>{}, std::optional<int>{2}}) {
            EXPECT_EQ(fuzzing::exercisePackage(file.string(), board, buffer), "") << file;
        }
    }
}

TEST(FuzzReplay, SavedCrashInputsKeepEveryPromise) {
    ImageBuffer buffer;
    for (const auto& file : filesIn(kHere / "fixtures" / "crashes")) {
        EXPECT_EQ(fuzzing::exercisePackage(file.string(), std::nullopt, buffer), "") << file;
    }
}

}  // namespace
}  // namespace kelvara
