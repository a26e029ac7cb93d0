// SPDX-License-Identifier: Apache-2.0
// Further numbers from the VISA standard that only the simulated VISA library needs: the
// attributes it answers, interface and protocol codes, and a few more statuses.
#pragma once

#include "link/visa_c_api.h"
#include "link/visa_types.h"

namespace kelvara::sim::visa_export {

using visa_c::ViBoolean;
using visa_c::ViInt16;
using visa_c::ViUInt16;
using visa_c::ViUInt8;
using visa_c::ViVersion;

inline constexpr ViBoolean VI_FALSE = 0;
inline constexpr ViBoolean VI_TRUE = 1;

inline constexpr ViAttr VI_ATTR_RSRC_CLASS = 0xBFFF0001;
inline constexpr ViAttr VI_ATTR_RSRC_IMPL_VERSION = 0x3FFF0003;
inline constexpr ViAttr VI_ATTR_RSRC_LOCK_STATE = 0x3FFF0004;
inline constexpr ViAttr VI_ATTR_SEND_END_EN = 0x3FFF0016;
inline constexpr ViAttr VI_ATTR_TERMCHAR = 0x3FFF0018;
inline constexpr ViAttr VI_ATTR_IO_PROT = 0x3FFF001C;
inline constexpr ViAttr VI_ATTR_TERMCHAR_EN = 0x3FFF0038;
inline constexpr ViAttr VI_ATTR_MANF_NAME = 0xBFFF0072;
inline constexpr ViAttr VI_ATTR_MODEL_NAME = 0xBFFF0077;
inline constexpr ViAttr VI_ATTR_MANF_ID = 0x3FFF00D9;
inline constexpr ViAttr VI_ATTR_MODEL_CODE = 0x3FFF00DF;
inline constexpr ViAttr VI_ATTR_RSRC_SPEC_VERSION = 0x3FFF0170;
inline constexpr ViAttr VI_ATTR_INTF_TYPE = 0x3FFF0171;
inline constexpr ViAttr VI_ATTR_RSRC_MANF_NAME = 0xBFFF0174;
inline constexpr ViAttr VI_ATTR_INTF_NUM = 0x3FFF0176;
inline constexpr ViAttr VI_ATTR_USB_SERIAL_NUM = 0xBFFF01A0;
inline constexpr ViAttr VI_ATTR_USB_INTFC_NUM = 0x3FFF01A1;

inline constexpr ViAttr VI_ATTR_RM_SESSION = 0x3FFF00C4;
inline constexpr ViAttr VI_ATTR_SUPPRESS_END_EN = 0x3FFF0036;
inline constexpr ViAttr VI_ATTR_4882_COMPLIANT = 0x3FFF019F;
inline constexpr ViAttr VI_ATTR_USB_PROTOCOL = 0x3FFF01A7;

inline constexpr ViUInt16 VI_INTF_USB = 7;
inline constexpr ViInt16 VI_USB488_PROTOCOL = 1;  // the interface's USBTMC subclass protocol
inline constexpr ViUInt16 VI_PROT_NORMAL = 1;
inline constexpr ViUInt16 VI_TRIG_PROT_DEFAULT = 0;
inline constexpr ViAccessMode VI_LOAD_CONFIG = 4;

// Events: the types a session may name, the mechanisms that deliver them.
using ViEventType = ViUInt32;
inline constexpr ViEventType VI_EVENT_IO_COMPLETION = 0x3FFF2009;
inline constexpr ViEventType VI_EVENT_SERVICE_REQ = 0x3FFF200B;
inline constexpr ViEventType VI_ALL_ENABLED_EVENTS = 0x3FFF7FFF;
inline constexpr ViUInt16 VI_QUEUE = 1;
inline constexpr ViUInt16 VI_HNDLR = 2;
inline constexpr ViUInt16 VI_SUSPEND_HNDLR = 4;
inline constexpr ViUInt16 VI_ALL_MECH = 0xFFFF;

// Buffers named by viSetBuf and viFlush.
inline constexpr ViUInt16 VI_READ_BUF = 1;
inline constexpr ViUInt16 VI_WRITE_BUF = 2;
inline constexpr ViUInt16 VI_READ_BUF_DISCARD = 4;
inline constexpr ViUInt16 VI_WRITE_BUF_DISCARD = 8;
inline constexpr ViUInt16 VI_IO_IN_BUF = 16;
inline constexpr ViUInt16 VI_IO_OUT_BUF = 32;
inline constexpr ViUInt16 VI_IO_IN_BUF_DISCARD = 64;
inline constexpr ViUInt16 VI_IO_OUT_BUF_DISCARD = 128;

// viGpibControlREN modes run from VI_GPIB_REN_DEASSERT (0) to VI_GPIB_REN_ADDRESS_GTL (6).
inline constexpr ViUInt16 VI_GPIB_REN_ADDRESS_GTL = 6;

inline constexpr ViStatus VI_SUCCESS_EVENT_EN = 0x3FFF0002;
inline constexpr ViStatus VI_SUCCESS_EVENT_DIS = 0x3FFF0003;
inline constexpr ViStatus VI_SUCCESS_QUEUE_EMPTY = 0x3FFF0004;
inline constexpr ViStatus VI_ERROR_INV_EVENT = viError(0xBFFF0026);
inline constexpr ViStatus VI_ERROR_INV_MECH = viError(0xBFFF0027);
inline constexpr ViStatus VI_ERROR_HNDLR_NINSTALLED = viError(0xBFFF0028);
inline constexpr ViStatus VI_ERROR_NENABLED = viError(0xBFFF002F);
inline constexpr ViStatus VI_ERROR_INV_MASK = viError(0xBFFF003D);
inline constexpr ViStatus VI_ERROR_INV_MODE = viError(0xBFFF0091);
inline constexpr ViStatus VI_ERROR_ATTR_READONLY = viError(0xBFFF001F);
inline constexpr ViStatus VI_ERROR_USER_BUF = viError(0xBFFF0071);
inline constexpr ViStatus VI_ERROR_INV_PROT = viError(0xBFFF0079);
inline constexpr ViStatus VI_WARN_UNKNOWN_STATUS = 0x3FFF0085;

// Versions: major in bits 20 and up, minor in bits 8 to 19, sub-minor in bits 0 to 7.
inline constexpr ViVersion kSpecVersion = 0x00500000;            // 5.0: the operations we offer
inline constexpr ViVersion kImplementationVersion = 0x00100000;  // 1.0

}  // namespace kelvara::sim::visa_export
