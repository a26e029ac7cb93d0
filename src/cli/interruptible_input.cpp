// SPDX-License-Identifier: Apache-2.0
#include "cli/interruptible_input.h"

#include "platform/stop_signals.h"

namespace kelvara::cli {

// The get area is the single byte_, so each refill reads one byte and never reads past what the
// caller consumes. A stop signal or a failed read ends the stream.
InterruptibleInputBuffer::int_type InterruptibleInputBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (waitForStandardInput() == InputWait::Stopped) return traits_type::eof();
    if (readStandardInputByte(byte_) != 1) return traits_type::eof();
    setg(&byte_, &byte_, &byte_ + 1);
    return traits_type::to_int_type(byte_);
}

}  // namespace kelvara::cli
