// SPDX-License-Identifier: Apache-2.0
#include "cli/printable_text.h"

#include "package/escaped_text.h"

namespace kelvara::cli {

// Delegates to escapedText with Terminal escaping; callers that keep line breaks split on '\n'
// first.
std::string printableText(std::string_view text) {
    return escapedText(text, TextEscaping::Terminal);
}

}  // namespace kelvara::cli
