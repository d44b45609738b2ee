// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/appicon.h"

#include <QFile>
#include <QFileInfo>

#include "platform/xdgpaths.h"

namespace platform {

// Takes the icon from the SVG installed beside the share folder, or from the icon theme when that
// file is missing.
QIcon applicationIcon() {
    const QString svg =
        QFile::decodeName((installedShareFolder().parent_path() / "icons/hicolor/scalable/apps/brindlex.svg").c_str());
    if (QFileInfo(svg).isFile()) return QIcon(svg);
    // The file manager icon serves only themes without "brindlex".
    return QIcon::fromTheme(QStringLiteral("brindlex"), QIcon::fromTheme(QStringLiteral("system-file-manager")));
}

}  // namespace platform
