// SPDX-License-Identifier: Apache-2.0
// The VISA numbers travel unchanged between Kelvara and a vendor library loaded at run time, so
// each one is pinned to the standard's published value here.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/visa_types.h"

namespace kelvara {
namespace {

// Pins each VISA status, attribute and constant that Kelvara passes across the library boundary to
// its published 32-bit pattern. Each Number row holds the header's value widened to 64 bits next
// to the expected unsigned pattern. The loop casts the value back to 32 bits before comparing, so
// a negative error status and its 0xBFFF... pattern compare equal. Two closing checks then fix the
// sign convention itself.
struct Number {
    const char* name;
    std::int64_t value;
    std::uint32_t published;
};

TEST(VisaTypes, StatusAndAttributeValuesAreTheStandardOnes) {
    const std::vector<Number> numbers = {
        {"VI_SUCCESS", VI_SUCCESS, 0x00000000},
        {"VI_SUCCESS_TERM_CHAR", VI_SUCCESS_TERM_CHAR, 0x3FFF0005},
        {"VI_SUCCESS_MAX_CNT", VI_SUCCESS_MAX_CNT, 0x3FFF0006},
        {"VI_ERROR_SYSTEM_ERROR", VI_ERROR_SYSTEM_ERROR, 0xBFFF0000},
        {"VI_ERROR_INV_OBJECT", VI_ERROR_INV_OBJECT, 0xBFFF000E},
        {"VI_ERROR_RSRC_LOCKED", VI_ERROR_RSRC_LOCKED, 0xBFFF000F},
        {"VI_ERROR_INV_EXPR", VI_ERROR_INV_EXPR, 0xBFFF0010},
        {"VI_ERROR_RSRC_NFOUND", VI_ERROR_RSRC_NFOUND, 0xBFFF0011},
        {"VI_ERROR_INV_RSRC_NAME", VI_ERROR_INV_RSRC_NAME, 0xBFFF0012},
        {"VI_ERROR_INV_ACC_MODE", VI_ERROR_INV_ACC_MODE, 0xBFFF0013},
        {"VI_ERROR_TMO", VI_ERROR_TMO, 0xBFFF0015},
        {"VI_ERROR_NSUP_ATTR", VI_ERROR_NSUP_ATTR, 0xBFFF001D},
        {"VI_ERROR_NSUP_ATTR_STATE", VI_ERROR_NSUP_ATTR_STATE, 0xBFFF001E},
        {"VI_ERROR_INV_LOCK_TYPE", VI_ERROR_INV_LOCK_TYPE, 0xBFFF0020},
        {"VI_ERROR_IO", VI_ERROR_IO, 0xBFFF003E},
        {"VI_ERROR_NSUP_OPER", VI_ERROR_NSUP_OPER, 0xBFFF0067},
        {"VI_ERROR_SESN_NLOCKED", VI_ERROR_SESN_NLOCKED, 0xBFFF009C},
        {"VI_ERROR_LIBRARY_NFOUND", VI_ERROR_LIBRARY_NFOUND, 0xBFFF009E},
        {"VI_ERROR_CONN_LOST", VI_ERROR_CONN_LOST, 0xBFFF00A6},
        {"VI_ATTR_RSRC_NAME", VI_ATTR_RSRC_NAME, 0xBFFF0002},
        {"VI_ATTR_TMO_VALUE", VI_ATTR_TMO_VALUE, 0x3FFF001A},
        {"VI_TMO_INFINITE", VI_TMO_INFINITE, 0xFFFFFFFF},
        {"VI_EXCLUSIVE_LOCK", VI_EXCLUSIVE_LOCK, 1},
        {"VI_SHARED_LOCK", VI_SHARED_LOCK, 2},
        {"VI_FIND_BUFLEN", VI_FIND_BUFLEN, 256},
    };
    for (const auto& n : numbers) {
        // Casting to uint32_t keeps only the low 32 bits, so an error status held as a negative
        // int64 becomes its 0xBFFF0015-style pattern; the streamed name tells which constant
        // drifted.
        EXPECT_EQ(static_cast<std::uint32_t>(n.value), n.published) << n.name;
    }
    // 0xBFFF0015 has its top bit set, so read as a signed 32-bit status it is below zero.
    EXPECT_LT(VI_ERROR_TMO, 0) << "errors are negative as signed 32-bit statuses";
    // 0x3FFF0006 has its top bit clear and stays above zero.
    EXPECT_GT(VI_SUCCESS_MAX_CNT, 0) << "warnings are positive";
}

}  // namespace
}  // namespace kelvara
