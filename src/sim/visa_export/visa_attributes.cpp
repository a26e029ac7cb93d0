// SPDX-License-Identifier: Apache-2.0
#include "sim/visa_export/visa_attributes.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "link/usb_resource_name.h"
#include "link/visa_text.h"
#include "sim/visa_export/visa_values.h"

namespace kelvara::sim::visa_export {

namespace {

// The text returned for the library's own manufacturer attribute.
constexpr const char* kLibraryMaker = "Kelvara";

// Copies exactly sizeof(Value) bytes, so the argument's type sets how many bytes land in the
// caller's buffer. This is why callers cast, for example to ViUInt8 for the termination character.
// memcpy avoids any alignment demand on `out`.
template <typename Value>
ViStatus put(void* out, Value value) {
    std::memcpy(out, &value, sizeof value);
    return VI_SUCCESS;
}

// `out` is taken to be the ViChar[256] text buffer that the header requires for text attributes.
ViStatus putText(void* out, const std::string& text) {
    copyToVisaBuffer(text, static_cast<ViChar*>(out));
    return VI_SUCCESS;
}

// The n-th comma-separated field of an identity reply, without the line end.
std::string identityField(const std::string& identity, std::size_t n) {
    // Skips n commas, then stops at the next comma or line end. For "Maker,Model,SN1,1.0\n" with n
    // = 1, start lands at 6 and end at 11, giving "Model". A missing field gives empty text.
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        start = identity.find(',', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    const std::size_t end = identity.find_first_of(",\r\n", start);
    return identity.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The meter's own name selects the identity for its current mode, so the bootloader reports its
// own identity. Other instruments come from the configuration. Names are compared exactly, and an
// unknown resource yields empty text.
std::string identityOf(SimulatedMeter& meter, const std::string& resource) {
    if (resource == meter.meterResourceName()) {
        return meter.mode() == MeterMode::Bootloader ? meter.config().bootloaderIdentity
                                                     : meter.config().identity;
    }
    for (const auto& other : meter.config().others) {
        if (other.resourceName == resource) return other.identity;
    }
    return {};
}

// Attributes of the library itself, readable on every session.
std::optional<ViStatus> libraryAttribute(ViAttr attribute, void* value) {
    // No value means this is not a library attribute, and the caller goes on to the instrument
    // attributes.
    switch (attribute) {
        case VI_ATTR_RSRC_MANF_NAME:
            return putText(value, kLibraryMaker);
        case VI_ATTR_RSRC_SPEC_VERSION:
            return put(value, kSpecVersion);
        case VI_ATTR_RSRC_IMPL_VERSION:
            return put(value, kImplementationVersion);
        default:
            return std::nullopt;
    }
}

// The first switch answers from the session and the bus alone. The second needs the fields of a
// parsed USB name, so a name that does not parse answers VI_ERROR_NSUP_ATTR only for those fields.
ViStatus instrumentAttribute(SimHost& host, ViSession vi, const std::string& resource,
                             ViAttr attribute, void* value) {
    const auto name = parseUsbResourceName(resource);
    const SessionSettings& settings = host.settings(vi);
    switch (attribute) {
        case VI_ATTR_RSRC_NAME:
            return putText(value, resource);
        case VI_ATTR_RSRC_CLASS:
            return putText(value, std::string(kUsbInstrumentClass));
        case VI_ATTR_TMO_VALUE:
            return put(value, host.visa().timeoutOf(vi));
        case VI_ATTR_INTF_TYPE:
            return put(value, VI_INTF_USB);
        case VI_ATTR_IO_PROT:
            return put(value, VI_PROT_NORMAL);
        case VI_ATTR_TERMCHAR:
            // The cast makes put write a single byte.
            return put(value, static_cast<ViUInt8>(settings.termChar));
        case VI_ATTR_TERMCHAR_EN:
            return put(value, settings.termCharEnabled ? VI_TRUE : VI_FALSE);
        case VI_ATTR_SEND_END_EN:
            return put(value, settings.sendEndEnabled ? VI_TRUE : VI_FALSE);
        case VI_ATTR_SUPPRESS_END_EN:
            return put(value, settings.suppressEndEnabled ? VI_TRUE : VI_FALSE);
        case VI_ATTR_4882_COMPLIANT:
            return put(value, VI_TRUE);  // a USB488 interface
        case VI_ATTR_USB_PROTOCOL:
            return put(value, VI_USB488_PROTOCOL);
        case VI_ATTR_RM_SESSION:
            return put(value, host.visa().managerOf(vi));
        case VI_ATTR_RSRC_LOCK_STATE:
            return put(value, host.visa().isLocked(vi) ? VI_EXCLUSIVE_LOCK : VI_NO_LOCK);
        case VI_ATTR_MANF_NAME:
            return putText(value, identityField(identityOf(host.meter(), resource), 0));
        case VI_ATTR_MODEL_NAME:
            return putText(value, identityField(identityOf(host.meter(), resource), 1));
        default:
            break;
    }
    if (!name) return VI_ERROR_NSUP_ATTR;
    switch (attribute) {
        case VI_ATTR_INTF_NUM:
            return put(value, name->board);
        case VI_ATTR_MANF_ID:
            return put(value, name->vendorId);
        case VI_ATTR_MODEL_CODE:
            return put(value, name->productId);
        case VI_ATTR_USB_SERIAL_NUM:
            return putText(value, name->serial);
        case VI_ATTR_USB_INTFC_NUM:
            return put(value, static_cast<ViInt16>(name->interfaceNumber.value_or(0)));
        default:
            return VI_ERROR_NSUP_ATTR;
    }
}

bool isReadOnly(ViAttr attribute) {
    switch (attribute) {
        case VI_ATTR_RSRC_NAME:
        case VI_ATTR_RSRC_CLASS:
        case VI_ATTR_RSRC_MANF_NAME:
        case VI_ATTR_RSRC_SPEC_VERSION:
        case VI_ATTR_RSRC_IMPL_VERSION:
        case VI_ATTR_RSRC_LOCK_STATE:
        case VI_ATTR_INTF_TYPE:
        case VI_ATTR_INTF_NUM:
        case VI_ATTR_MANF_ID:
        case VI_ATTR_MODEL_CODE:
        case VI_ATTR_MANF_NAME:
        case VI_ATTR_MODEL_NAME:
        case VI_ATTR_USB_SERIAL_NUM:
        case VI_ATTR_USB_INTFC_NUM:
        case VI_ATTR_4882_COMPLIANT:
        case VI_ATTR_USB_PROTOCOL:
        case VI_ATTR_RM_SESSION:
            return true;
        default:
            return false;
    }
}

// Called only for the three flag attributes; any other attribute would land on suppressEndEnabled.
bool& flagOf(SessionSettings& settings, ViAttr attribute) {
    if (attribute == VI_ATTR_TERMCHAR_EN) return settings.termCharEnabled;
    if (attribute == VI_ATTR_SEND_END_EN) return settings.sendEndEnabled;
    return settings.suppressEndEnabled;
}

// Only the exact values VI_TRUE and VI_FALSE are accepted. For example, 2 gives no value, and
// setAttribute answers VI_ERROR_NSUP_ATTR_STATE.
std::optional<bool> asBoolean(visa_c::ViAttrState value) {
    if (value == VI_TRUE) return true;
    if (value == VI_FALSE) return false;
    return std::nullopt;
}

}  // namespace

// The checks run in order: open session, then buffer, then library attributes, then instrument
// attributes. Library attributes come before the resource lookup, so manager and find-list
// sessions still answer them.
ViStatus getAttribute(SimHost& host, ViObject vi, ViAttr attribute, void* value) {
    if (!host.visa().isOpen(vi)) return VI_ERROR_INV_OBJECT;
    if (value == nullptr) return VI_ERROR_USER_BUF;
    if (const auto answered = libraryAttribute(attribute, value)) return *answered;
    const std::string resource = host.visa().resourceNameOf(vi);
    if (resource.empty()) return VI_ERROR_NSUP_ATTR;  // a resource manager or a find list
    return instrumentAttribute(host, vi, resource, attribute, value);
}

// This function does not check that the session is open. Sessions without a resource name, and
// every timeout change, go to the in-process library's viSetAttribute, whose status is returned
// unchanged.
ViStatus setAttribute(SimHost& host, ViObject vi, ViAttr attribute, visa_c::ViAttrState value) {
    const bool instrument = !host.visa().resourceNameOf(vi).empty();
    if (!instrument || attribute == VI_ATTR_TMO_VALUE) {
        return host.visa().viSetAttribute(vi, attribute, static_cast<ViAttrState>(value));
    }
    // Read-only attributes are refused before the session's settings are touched.
    if (isReadOnly(attribute)) return VI_ERROR_ATTR_READONLY;
    SessionSettings& settings = host.settings(vi);
    switch (attribute) {
        case VI_ATTR_TERMCHAR:
            // The termination character is one byte: 0x0A is stored, while 0x10A is refused.
            if (value > 0xFF) return VI_ERROR_NSUP_ATTR_STATE;
            settings.termChar = static_cast<std::uint8_t>(value);
            return VI_SUCCESS;
        case VI_ATTR_TERMCHAR_EN:
        case VI_ATTR_SEND_END_EN:
        case VI_ATTR_SUPPRESS_END_EN: {
            const auto enabled = asBoolean(value);
            if (!enabled) return VI_ERROR_NSUP_ATTR_STATE;
            flagOf(settings, attribute) = *enabled;
            return VI_SUCCESS;
        }
        default:
            // Attributes this file does not handle are passed on, and the in-process library
            // decides their status.
            return host.visa().viSetAttribute(vi, attribute, static_cast<ViAttrState>(value));
    }
}

}  // namespace kelvara::sim::visa_export
