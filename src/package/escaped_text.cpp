// SPDX-License-Identifier: Apache-2.0
#include "package/escaped_text.h"

namespace kelvara {

namespace {

// Bytes 0x00..0x1F and DEL. Bytes from 0x80 on are not controls, which is what lets Terminal pass
// UTF-8 unchanged.
bool isControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// Whether the byte is written as it is.
bool passes(unsigned char byte, TextEscaping escaping) {
    if (escaping == TextEscaping::Terminal) return !isControl(byte);
    // Display and Json pass only printable ASCII other than the quote and the backslash, so every
    // byte from 0x80 on is escaped.
    return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

void appendEscape(std::string& out, unsigned char byte, TextEscaping escaping) {
    static constexpr char kUpperHex[] = "0123456789ABCDEF";
    static constexpr char kLowerHex[] = "0123456789abcdef";
    // This is reached only for Display and Json, since Terminal passes quotes and backslashes as
    // they are.
    if (byte == '"' || byte == '\\') {
        out += '\\';
        out += static_cast<char>(byte);
        return;
    }
    if (escaping == TextEscaping::Terminal && (byte == '\n' || byte == '\r')) {
        out += byte == '\n' ? "\\n" : "\\r";
        return;
    }
    const char* hex = escaping == TextEscaping::Json ? kLowerHex : kUpperHex;
    out += escaping == TextEscaping::Json ? "\\u00" : "\\x";
    out += hex[byte >> 4U];
    out += hex[byte & 0xFU];
}

}  // namespace

std::string escapedText(std::string_view text, TextEscaping escaping) {
    std::string out;
    // The output is at least as long as the input; each escape adds bytes beyond this reserve.
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (passes(byte, escaping)) {
            out += c;
        } else {
            appendEscape(out, byte, escaping);
        }
    }
    return out;
}

}  // namespace kelvara
