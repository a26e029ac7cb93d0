// SPDX-License-Identifier: Apache-2.0
#include "sim/scpi_message.h"

namespace kelvara::sim {

namespace {

// IEEE 488.2 white space is every control character and the space; the line feed that ends a
// message, and the carriage return some hosts put before it, are among them.
bool isWhiteSpace(std::uint8_t byte) {
    return byte <= 0x20;
}

char lowerCase(std::uint8_t byte) {
    return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
}

}  // namespace

std::string commandOf(std::span<const std::uint8_t> message) {
    std::size_t begin = 0;
    std::size_t end = message.size();
    while (begin < end && isWhiteSpace(message[begin])) ++begin;
    while (end > begin && isWhiteSpace(message[end - 1])) --end;
    std::string command;
    command.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) command.push_back(lowerCase(message[i]));
    return command;
}

}  // namespace kelvara::sim
