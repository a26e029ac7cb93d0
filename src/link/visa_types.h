// SPDX-License-Identifier: Apache-2.0
// VISA vocabulary: the types, status codes and attribute numbers that the instrument link and
// every backend share, written out from the values the VISA standard publishes.
#pragma once

#include <cstdint>

namespace kelvara {

using ViUInt32 = std::uint32_t;
using ViInt32 = std::int32_t;
using ViUInt64 = std::uint64_t;
using ViStatus = std::int32_t;  // signed: errors are negative, warnings positive
using ViObject = ViUInt32;
using ViSession = ViObject;
using ViFindList = ViObject;
using ViAttr = ViUInt32;
using ViAttrState = ViUInt64;  // pointer-sized in the standard; 64 bits on the hosts we build for
using ViAccessMode = ViUInt32;
using ViChar = char;
using ViByte = unsigned char;
using ViBuf = ViByte*;
using ViConstBuf = const ViByte*;
using ViRsrc = ViChar*;
using ViConstRsrc = const ViChar*;
using ViConstString = const ViChar*;
using ViKeyId = ViChar*;
using ViConstKeyId = const ViChar*;

inline constexpr ViUInt32 VI_NULL = 0;

// Completion codes.
inline constexpr ViStatus VI_SUCCESS = 0;
inline constexpr ViStatus VI_SUCCESS_TERM_CHAR = 0x3FFF0005;
inline constexpr ViStatus VI_SUCCESS_MAX_CNT = 0x3FFF0006;

// Error codes (stored as their 32-bit patterns, negative as signed values).
inline constexpr ViStatus viError(std::uint32_t pattern) {
    return static_cast<ViStatus>(pattern);
}
inline constexpr ViStatus VI_ERROR_SYSTEM_ERROR = viError(0xBFFF0000);
inline constexpr ViStatus VI_ERROR_INV_OBJECT = viError(0xBFFF000E);
inline constexpr ViStatus VI_ERROR_RSRC_LOCKED = viError(0xBFFF000F);
inline constexpr ViStatus VI_ERROR_INV_EXPR = viError(0xBFFF0010);
inline constexpr ViStatus VI_ERROR_RSRC_NFOUND = viError(0xBFFF0011);
inline constexpr ViStatus VI_ERROR_INV_RSRC_NAME = viError(0xBFFF0012);
inline constexpr ViStatus VI_ERROR_TMO = viError(0xBFFF0015);
inline constexpr ViStatus VI_ERROR_NSUP_ATTR = viError(0xBFFF001D);
inline constexpr ViStatus VI_ERROR_NSUP_ATTR_STATE = viError(0xBFFF001E);
inline constexpr ViStatus VI_ERROR_INV_LOCK_TYPE = viError(0xBFFF0020);
inline constexpr ViStatus VI_ERROR_SESN_NLOCKED = viError(0xBFFF009C);
inline constexpr ViStatus VI_ERROR_IO = viError(0xBFFF003E);
inline constexpr ViStatus VI_ERROR_NSUP_OPER = viError(0xBFFF0067);
inline constexpr ViStatus VI_ERROR_CONN_LOST = viError(0xBFFF00A6);
inline constexpr ViStatus VI_ERROR_INV_ACC_MODE = viError(0xBFFF0013);
inline constexpr ViStatus VI_ERROR_LIBRARY_NFOUND = viError(0xBFFF009E);

// Attributes and their special values.
inline constexpr ViAttr VI_ATTR_RSRC_NAME = 0xBFFF0002;
inline constexpr ViAttr VI_ATTR_TMO_VALUE = 0x3FFF001A;
inline constexpr ViUInt32 VI_TMO_IMMEDIATE = 0;
inline constexpr ViUInt32 VI_TMO_INFINITE = 0xFFFFFFFF;

// Lock types.
inline constexpr ViAccessMode VI_NO_LOCK = 0;
inline constexpr ViAccessMode VI_EXCLUSIVE_LOCK = 1;
inline constexpr ViAccessMode VI_SHARED_LOCK = 2;

// The longest resource descriptor a find may write, terminator included.
inline constexpr ViUInt32 VI_FIND_BUFLEN = 256;

}  // namespace kelvara
