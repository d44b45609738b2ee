// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own icon: the SVG installed beside the program
// (<prefix>/share/icons/hicolor/scalable/apps/brindlex.svg, also in the
// build tree), else the icon theme's "brindlex", else its file manager icon.
#pragma once

#include <QIcon>

namespace platform {

QIcon applicationIcon();

}  // namespace platform
