// SPDX-License-Identifier: Apache-2.0
// Every fuzzer's seed corpus, and every input that once made a fuzzer fail, replayed through the
// very same exercise the fuzzer runs. A failure here is a regression; under the asan preset a
// memory error is one too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

#include "../../fuzz/fuzz_target.h"
#include "../../fuzz/meter_reply_exercise.h"
#include "../../fuzz/package_exercise.h"
#include "../../fuzz/resource_expression_exercise.h"
#include "../../fuzz/scenario_exercise.h"
#include "../../fuzz/usb_resource_name_exercise.h"
#include "../../fuzz/usbtmc_in_exercise.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;

const fs::path kFuzzFolder = fs::path(KELVARA_SOURCE_DIR) / "fuzz";

// The inputs in a folder: every regular file but its README.
std::vector<fs::path> inputsIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.is_regular_file() && item.path().filename() != "README.md") {
            files.push_back(item.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FuzzTarget {
    const char* name;   // the fuzzer without _fuzz, and its folder in fuzz/
    const char* seeds;  // the folder in fuzz/ whose corpus seeds it
    fuzzing::Exercise exercise;
};

void PrintTo(const FuzzTarget& target, std::ostream* out) {
    *out << target.name;
}

const FuzzTarget kTargets[] = {
    {"package", "package", fuzzing::exercisePackageBytes},
    {"inspection_report", "package", fuzzing::exerciseInspectionReport},
    {"usbtmc_in", "usbtmc_in", fuzzing::exerciseUsbtmcIn},
    {"resource_expression", "resource_expression", fuzzing::exerciseResourceExpression},
    {"usb_resource_name", "usb_resource_name", fuzzing::exerciseUsbResourceName},
    {"scenario", "scenario", fuzzing::exerciseScenario},
    {"meter_reply", "meter_reply", fuzzing::exerciseMeterReply},
};

class FuzzReplay : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, SeedCorpusKeepsEveryPromise) {
    const fs::path folder = kFuzzFolder / GetParam().seeds / "corpus";
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    const auto files = inputsIn(folder);
    ASSERT_FALSE(files.empty()) << folder;
    for (const auto& file : files) {
        EXPECT_EQ(GetParam().exercise(bytesOf(file)), "") << file;
    }
}

TEST_P(FuzzReplay, SavedCrashInputsKeepEveryPromise) {
    const fs::path folder = kFuzzFolder / GetParam().name / "crashes";
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    const auto files = inputsIn(folder);
    if (files.empty()) GTEST_SKIP() << "no saved crash input in " << folder;
    for (const auto& file : files) {
        EXPECT_EQ(GetParam().exercise(bytesOf(file)), "") << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzzers, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<FuzzTarget>& tested) {
                             return std::string(tested.param.name);
                         });

// The seeds once more as files on disk, each for one board code and for every board code: the
// readers open real files in an update, not memory packages.
TEST(FuzzReplayFromFiles, PackageSeedsKeepEveryPromise) {
    const auto files = inputsIn(kFuzzFolder / "package" / "corpus");
    ASSERT_FALSE(files.empty());
    ImageBuffer buffer;
    for (const auto& file : files) {
        for (const std::optional<int> board : {std::optional<int>{}, std::optional<int>{2}}) {
            EXPECT_EQ(fuzzing::exercisePackage(file.string(), board, buffer), "") << file;
        }
    }
}

}  // namespace
}  // namespace kelvara
