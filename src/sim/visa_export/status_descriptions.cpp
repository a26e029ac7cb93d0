// SPDX-License-Identifier: Apache-2.0
#include "sim/visa_export/status_descriptions.h"

#include <array>
#include <cstdio>
#include <utility>

#include "sim/visa_export/visa_values.h"

namespace kelvara::sim::visa_export {

namespace {

// Each status the library can return, paired with its sentence. The element count in the type must
// equal the number of entries: more entries fail to compile, and fewer leave default entries at
// the end whose text is null.
constexpr std::array<std::pair<ViStatus, const char*>, 31> kDescriptions{{
    {VI_SUCCESS, "The operation completed successfully."},
    {VI_SUCCESS_EVENT_EN, "The event was enabled already."},
    {VI_SUCCESS_EVENT_DIS, "The event was disabled already."},
    {VI_SUCCESS_QUEUE_EMPTY, "The event queue was empty already."},
    {VI_SUCCESS_TERM_CHAR, "The read ended on the termination character."},
    {VI_SUCCESS_MAX_CNT, "The read filled the buffer; more of the message is waiting."},
    {VI_WARN_UNKNOWN_STATUS, "The status code is not known to this library."},
    {VI_ERROR_SYSTEM_ERROR, "The simulated VISA library could not start."},
    {VI_ERROR_INV_OBJECT,
     "The session or object reference is not valid (closed, or never opened)."},
    {VI_ERROR_RSRC_LOCKED, "The instrument is locked by another session."},
    {VI_ERROR_INV_EXPR, "The search expression is not valid."},
    {VI_ERROR_RSRC_NFOUND, "No such instrument is present."},
    {VI_ERROR_INV_RSRC_NAME, "The resource name is not valid."},
    {VI_ERROR_INV_ACC_MODE, "The access mode is not valid."},
    {VI_ERROR_TMO, "The timeout ran out before the operation completed."},
    {VI_ERROR_NSUP_ATTR, "The attribute is not supported by this session."},
    {VI_ERROR_NSUP_ATTR_STATE, "The attribute cannot take this value."},
    {VI_ERROR_ATTR_READONLY, "The attribute can only be read."},
    {VI_ERROR_INV_LOCK_TYPE, "The lock type is not supported."},
    {VI_ERROR_INV_EVENT, "The event type is not supported by this session."},
    {VI_ERROR_INV_MECH, "The event mechanism is not valid."},
    {VI_ERROR_HNDLR_NINSTALLED, "No handler is installed for this event."},
    {VI_ERROR_NENABLED, "The session is not enabled to queue this event."},
    {VI_ERROR_INV_MASK, "The buffer mask is not valid."},
    {VI_ERROR_INV_MODE, "The mode is not valid."},
    {VI_ERROR_IO, "An input/output error occurred."},
    {VI_ERROR_NSUP_OPER, "The operation is not supported by this session."},
    {VI_ERROR_USER_BUF, "A buffer given to the operation is not valid."},
    {VI_ERROR_INV_PROT, "The protocol is not valid."},
    {VI_ERROR_SESN_NLOCKED, "The session does not hold a lock on the instrument."},
    {VI_ERROR_CONN_LOST, "The connection to the instrument was lost."},
}};

}  // namespace

// Searches the table from the start and returns the first matching sentence. An empty result means
// the table has no entry for the status, which lets a caller fall back to
// unknownStatusDescription.
std::string statusDescription(ViStatus status) {
    for (const auto& [code, text] : kDescriptions) {
        if (code == status) return text;
    }
    return {};
}

// Formats the code as eight uppercase hex digits. A negative status shows as its two's-complement
// bit pattern, so -1 reads "Unknown status code 0xFFFFFFFF."
std::string unknownStatusDescription(ViStatus status) {
    // At most 31 characters plus the terminator are ever written, so 64 leaves room.
    char text[64];
    std::snprintf(text, sizeof text, "Unknown status code 0x%08X.", static_cast<unsigned>(status));
    return text;
}

}  // namespace kelvara::sim::visa_export
