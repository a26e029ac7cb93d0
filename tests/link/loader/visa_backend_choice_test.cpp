// SPDX-License-Identifier: Apache-2.0
// `--visa PATH` and `auto` reach the run-time loader: a VISA library named by path serves the
// front ends, and one that cannot be loaded ends the choice with the loader's reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "backends/visa_backend.h"
#include "sim_visa_file.h"

namespace kelvara::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(VisaBackendChoice, APathLoadsThatLibraryAndSleepsForReal) {
    SimVisaFile file;
    ASSERT_TRUE(file.reset(nullptr)) << file.loadError();
    const VisaBackend backend = openVisaBackend(kSimVisaPath);
    ASSERT_TRUE(backend) << backend.error;
    EXPECT_EQ(backend.description, std::string("VISA library ") + kSimVisaPath);
    EXPECT_FALSE(backend.virtualTime);
    EXPECT_NE(backend.sleeper, nullptr);
    ViSession manager = 0;
    EXPECT_EQ(backend.visa->viOpenDefaultRM(&manager), VI_SUCCESS);
    EXPECT_TRUE(file.visa()->isOpen(manager));
}

TEST(VisaBackendChoice, APathThatCannotBeLoadedGivesTheLoadersReason) {
    const VisaBackend missing = openVisaBackend("/nonexistent/kelvara/libvisa.so");
    EXPECT_FALSE(missing);
    EXPECT_THAT(missing.error,
                StartsWith("Cannot load the VISA library \"/nonexistent/kelvara/libvisa.so\": "));
    const VisaBackend incomplete = openVisaBackend(kIncompleteVisaPath);
    EXPECT_FALSE(incomplete);
    EXPECT_THAT(incomplete.error, HasSubstr("lacks the function viLock"));
}

}  // namespace
}  // namespace kelvara::testing
