// SPDX-License-Identifier: Apache-2.0
// What the meter says about itself: the resource name a VISA search lists, the reply to the
// identity query and the reply to the board query, decoded by the instrument session and the
// board query exactly as an update does. The input is a status choice, the count the backend
// claims for each read (which may exceed what it delivered, or what was asked), the resource
// name up to a line feed, then the reply bytes.
//
// Besides not reading out of bounds, every identity field stays within the width it is cut to,
// a meter in update mode reads as firmware "0", and the board code is the reply's first byte
// (NUL for an empty reply; nothing for a failed read, which is logged).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "flash/board_query.h"
#include "fuzz_input.h"
#include "link/instrument_session.h"
#include "link/visa_library.h"
#include "platform/console_log.h"
#include "platform/sleeper.h"
#include "platform/warning_box.h"

namespace kelvara::fuzzing {

// One instrument that lists itself under the given name and answers every read with the reply.
class ReplyingVisa final : public VisaLibrary {
  public:
    std::string resourceName;
    std::span<const std::uint8_t> reply;
    ViUInt32 claimedCount = 0;
    ViStatus readStatus = VI_SUCCESS;

    ViStatus viOpenDefaultRM(ViSession* sesn) override {
        *sesn = 1;
        return VI_SUCCESS;
    }
    ViStatus viFindRsrc(ViSession /*sesn*/, ViConstString /*expr*/, ViFindList* findList,
                        ViUInt32* retCnt, ViChar desc[]) override {
        // A backend may fill the whole buffer without a terminator: the session must cope.
        const std::size_t length = std::min<std::size_t>(resourceName.size(), VI_FIND_BUFLEN);
        std::memcpy(desc, resourceName.data(), length);
        if (length < VI_FIND_BUFLEN) desc[length] = '\0';
        *findList = 3;
        *retCnt = 1;
        return VI_SUCCESS;
    }
    ViStatus viFindNext(ViFindList /*findList*/, ViChar /*desc*/[]) override {
        return VI_ERROR_RSRC_NFOUND;
    }
    ViStatus viOpen(ViSession /*sesn*/, ViConstRsrc /*name*/, ViAccessMode /*mode*/,
                    ViUInt32 /*timeout*/, ViSession* vi) override {
        *vi = 2;
        return VI_SUCCESS;
    }
    ViStatus viSetAttribute(ViObject /*vi*/, ViAttr /*attribute*/, ViAttrState /*value*/) override {
        return VI_SUCCESS;
    }
    ViStatus viWrite(ViSession /*vi*/, ViConstBuf /*buf*/, ViUInt32 count,
                     ViUInt32* retCnt) override {
        *retCnt = count;
        return VI_SUCCESS;
    }
    ViStatus viRead(ViSession /*vi*/, ViBuf buf, ViUInt32 count, ViUInt32* retCnt) override {
        std::memcpy(buf, reply.data(), std::min<std::size_t>(reply.size(), count));
        *retCnt = claimedCount;
        return readStatus;
    }
    ViStatus viClear(ViSession /*vi*/) override { return VI_SUCCESS; }
    ViStatus viLock(ViSession /*vi*/, ViAccessMode /*lockType*/, ViUInt32 /*timeout*/,
                    ViConstKeyId /*requestedKey*/, ViChar /*accessKey*/[]) override {
        return VI_SUCCESS;
    }
    ViStatus viUnlock(ViSession /*vi*/) override { return VI_SUCCESS; }
    ViStatus viClose(ViObject /*vi*/) override { return VI_SUCCESS; }
};

class SilentWarnings final : public WarningBox {
  public:
    void showOwnerlessWarning(std::string_view /*text*/, std::string_view /*caption*/) override {}
};

// The widths the identity fields are cut to. The vendor ID, product ID and serial number are
// read from the resource name as written there, so only the name's own width bounds them.
struct FieldWidth {
    IdentityField field;
    std::size_t width;
};
inline constexpr std::array kFieldWidths{
    FieldWidth{IdentityField::IdnReply, kReadCount},
    FieldWidth{IdentityField::VendorId, VI_FIND_BUFLEN - 1},
    FieldWidth{IdentityField::ProductId, VI_FIND_BUFLEN - 1},
    FieldWidth{IdentityField::SerialNumber, VI_FIND_BUFLEN - 1},
    FieldWidth{IdentityField::FirmwareVersion, 11},
    FieldWidth{IdentityField::FirmwareVersionHead, 5},
    FieldWidth{IdentityField::FirmwareGroup1, 2},
    FieldWidth{IdentityField::FirmwareGroup2, 2},
    FieldWidth{IdentityField::FirmwareGroup3, 2},
    FieldWidth{IdentityField::FirmwareGroup4, 2},
    FieldWidth{IdentityField::ModelText, 36},
    FieldWidth{IdentityField::ResourceName, VI_FIND_BUFLEN - 1},
};

inline std::string checkIdentity(const InstrumentSession& session) {
    for (const auto& [field, width] : kFieldWidths) {
        if (session.identityField(field).size() > width) {
            return "identity field " + std::to_string(static_cast<int>(field)) +
                   " is longer than its width";
        }
    }
    if (showsUpdateModeMarkerPastIndexZero(session.identityField(IdentityField::IdnReply))) {
        for (int field = 6; field <= 10; ++field) {
            if (session.identityField(field) != "0") return "update mode without firmware \"0\"";
        }
    }
    return {};
}

inline std::string checkBoardCode(ReplyingVisa& visa, InstrumentSession& session) {
    StringConsoleLog log;
    BoardQuery query(session, log);
    const std::optional<char> code = query.queryBoardCode();
    if (visa.readStatus != VI_SUCCESS) {
        if (code || log.text() != "ask syst:board? fail!\n") {
            return "a failed board query neither answered nothing nor logged its failure";
        }
        return {};
    }
    if (visa.claimedCount > 0 && visa.reply.empty()) return {};  // the buffer's older bytes
    const bool delivered = visa.claimedCount > 0 && !visa.reply.empty();
    const char expected = delivered ? static_cast<char>(visa.reply.front()) : '\0';
    if (code != expected) return "the board code is not the reply's first byte";
    if (!log.text().empty()) return "a board query that succeeded logged a failure";
    return {};
}

inline std::string exerciseMeterReply(std::span<const std::uint8_t> bytes) {
    FuzzInput input(bytes);
    ReplyingVisa visa;
    const std::uint8_t status = input.byte();
    visa.readStatus = status % 4 == 0   ? VI_ERROR_TMO
                      : status % 4 == 1 ? VI_SUCCESS_MAX_CNT
                                        : VI_SUCCESS;
    visa.claimedCount = input.byte();
    visa.resourceName = input.textUntil('\n');
    visa.reply = input.rest();
    RecordingSleeper sleeper;
    SilentWarnings warnings;
    InstrumentSession session(visa, sleeper, warnings);
    if (!session.openMeter()) return "the meter could not be opened";
    session.queryIdentity();
    if (auto problem = checkIdentity(session); !problem.empty()) return problem;
    return checkBoardCode(visa, session);
}

}  // namespace kelvara::fuzzing
