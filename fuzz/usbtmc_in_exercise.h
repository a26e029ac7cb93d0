// SPDX-License-Identifier: Apache-2.0
// Bytes from the device: one DEV_DEP_MSG_IN transfer after another, each arriving over bulk-IN
// reads of any length, put through the parser the USBTMC channel reads with. The input is the
// expected bTag, then reads, each a control byte (length in bits 0-6, a short packet in bit 7)
// followed by up to that many bytes; a read after the transfer completed starts the next one.
//
// Besides not reading out of bounds, the parser must hand back only bytes of the read it was
// given, never more data than the header announced, and count exactly what it handed back.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fuzz_input.h"
#include "link/usbtmc/usbtmc_framing.h"

namespace kelvara::fuzzing {

inline std::string checkHeaderParse(std::span<const std::uint8_t> bytes, std::uint8_t tag) {
    const usbtmc::InHeaderResult parsed = usbtmc::parseDevDepMsgInHeader(bytes, tag);
    if (parsed.fault != usbtmc::InHeaderFault::None) return {};
    if (bytes.size() < usbtmc::kHeaderLength) return "a header shorter than 12 bytes was accepted";
    if (bytes[0] != 2 || bytes[1] != tag) return "a header of another MsgID or bTag was accepted";
    const std::uint32_t size =
        bytes[4] | bytes[5] << 8U | bytes[6] << 16U | static_cast<std::uint32_t>(bytes[7]) << 24U;
    if (parsed.header.transferSize != size) return "the TransferSize was misread";
    if (parsed.header.endOfMessage != ((bytes[8] & 1U) != 0)) return "the EOM bit was misread";
    return {};
}

inline std::string checkPiece(const usbtmc::InTransfer& transfer,
                              const usbtmc::InTransfer::Piece& piece,
                              std::span<const std::uint8_t> read, std::uint32_t receivedBefore,
                              bool wasComplete) {
    const auto* first = piece.data.data();
    if (!piece.data.empty() &&
        (first < read.data() || first + piece.data.size() > read.data() + read.size())) {
        return "a piece's data lies outside the read it came from";
    }
    if (wasComplete && (!piece.data.empty() || transfer.received() != receivedBefore)) {
        return "a complete transfer took more data";
    }
    if (transfer.received() != receivedBefore + piece.data.size()) {
        return "the count of received bytes differs from the data handed back";
    }
    if (transfer.headerSeen() && transfer.received() > transfer.announced()) {
        return "more data was handed back than the header announced";
    }
    if (piece.fault != usbtmc::InHeaderFault::None &&
        (!transfer.complete() || !piece.data.empty())) {
        return "a header fault did not end the transfer empty-handed";
    }
    if (transfer.endOfMessage() && transfer.received() != transfer.announced()) {
        return "EOM counted although bytes are missing";
    }
    return {};
}

inline std::string exerciseUsbtmcIn(std::span<const std::uint8_t> bytes) {
    FuzzInput input(bytes);
    std::uint8_t tag = input.byte();
    if (auto problem = checkHeaderParse(bytes.subspan(bytes.empty() ? 0 : 1), tag);
        !problem.empty()) {
        return problem;
    }
    usbtmc::InTransfer transfer;
    transfer.start(tag);
    while (!input.empty()) {
        const std::uint8_t control = input.byte();
        const auto read = input.bytes(control & 0x7FU);
        const bool wasComplete = transfer.complete();
        const std::uint32_t before = transfer.received();
        const auto piece = transfer.take(read, (control & 0x80U) != 0);
        if (auto problem = checkPiece(transfer, piece, read, before, wasComplete);
            !problem.empty()) {
            return problem;
        }
        if (wasComplete) transfer.start(++tag);
    }
    return {};
}

}  // namespace kelvara::fuzzing
