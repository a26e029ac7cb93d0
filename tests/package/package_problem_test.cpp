// SPDX-License-Identifier: Apache-2.0
// Why a file is no package: the edges of the shape test, where a file turns from too short into
// a package without entries, and from a directory that cannot fit into one that does.
#include <gtest/gtest.h>

#include "package/package_problem.h"

namespace kelvara {
namespace {

struct ShapeCase {
    const char* name;
    std::int64_t fileSize;
    std::int32_t entryCount;
    std::string problem;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class PackageShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PackageShape, NamesWhatMakesTheFileNoPackage) {
    EXPECT_EQ(packageShapeProblem(GetParam().fileSize, GetParam().entryCount), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, PackageShape,
    ::testing::Values(
        ShapeCase{"Empty", 0, 0, "not a package: 0 bytes, a package starts with a 516-byte header"},
        ShapeCase{"OneByteShortOfTheHeader", 515, 7,
                  "not a package: 515 bytes, a package starts with a 516-byte header"},
        ShapeCase{"HeaderWithoutEntries", 516, 0,
                  "not a package: its header counts 0 entries, a package holds at least one"},
        ShapeCase{"NegativeCount", 4000, -3,
                  "not a package: its header counts -3 entries, a package holds at least one"},
        ShapeCase{"RecordOneByteShort", 1035, 1,
                  "not a package: its header counts 1 entries, but a file of 1035 bytes has room "
                  "for 0 directory records of 520 bytes"},
        ShapeCase{"OneRecordFits", 1036, 1, ""},
        ShapeCase{"SecondRecordDoesNotFit", 1036, 2,
                  "not a package: its header counts 2 entries, but a file of 1036 bytes has room "
                  "for 1 directory records of 520 bytes"},
        ShapeCase{"LargestCount", 5000, 2147483647,
                  "not a package: its header counts 2147483647 entries, but a file of 5000 bytes "
                  "has room for 8 directory records of 520 bytes"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kelvara
