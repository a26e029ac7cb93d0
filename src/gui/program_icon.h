// SPDX-License-Identifier: Apache-2.0
// The program icon, drawn at build time and built into the program as a Qt resource.
#pragma once

#include <QIcon>

namespace kelvara {

// The window icon in every size that was drawn; also shown in the About box.
[[nodiscard]] QIcon programIcon();

}  // namespace kelvara
