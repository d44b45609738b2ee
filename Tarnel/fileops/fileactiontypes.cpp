// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/fileactiontypes.h"

#include "common/loctext.h"

namespace brindlex {

// Maps each Copy Path form to its localized menu title; a value outside the enum falls through to
// an empty string.
QString pathCopyStyleTitle(PathCopyStyle style) {
    switch (style) {
        case PathCopyStyle::full: return Lq("完整路径");
        case PathCopyStyle::tilde: return Lq("以 ~ 开头的路径");
        case PathCopyStyle::quoted: return Lq("带引号的路径");
        case PathCopyStyle::name: return Lq("文件名");
    }
    return {};
}

}  // namespace brindlex
