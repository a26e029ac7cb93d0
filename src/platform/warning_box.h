// SPDX-License-Identifier: Apache-2.0
// The instrument link's own warning boxes: modal, without an owner window, OK button and
// exclamation icon. The front ends' user-interface adapters implement it.
#pragma once

#include <string_view>

namespace kelvara {

class WarningBox {
  public:
    virtual ~WarningBox() = default;
    virtual void showOwnerlessWarning(std::string_view text, std::string_view caption) = 0;
};

}  // namespace kelvara
