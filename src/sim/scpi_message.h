// SPDX-License-Identifier: Apache-2.0
// How the simulated instruments read a text command, as an IEEE 488.2 instrument reads a program
// message: the message ends with a line feed (after an optional carriage return) or with the
// transport's end-of-message alone, white space around it does not count, and headers compare
// without regard to case. Binary data (the bootloader's frames) never comes through here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kelvara::sim {

// The command a message carries, in the one spelling the instruments compare against: the
// terminator and the white space before and after it dropped, letters in lower case.
// "*IDN?\r\n", " *idn? " and "*idn?" all give "*idn?".
[[nodiscard]] std::string commandOf(std::span<const std::uint8_t> message);

}  // namespace kelvara::sim
