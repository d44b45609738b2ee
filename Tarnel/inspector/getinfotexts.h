// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the single-item inspector: the size line and the header's
// size, a date, and the rows of "更多信息". Pure.
#pragma once

#include <optional>

#include <QList>
#include <QPair>
#include <QString>

#include "browser/foldersize.h"
#include "inspector/fileinfo.h"

namespace brindlex {

using InfoRow = QPair<QString, QString>;  // label key (through L when shown), value

std::optional<QString> infoSizeText(const FileInfoSnapshot& s, const std::optional<FolderMeasure>& folder,
                                    bool folderUnavailable);
std::optional<QString> infoHeaderSizeText(const FileInfoSnapshot& s, const std::optional<FolderMeasure>& folder,
                                          bool folderUnavailable);
// The empty text for an absent or unknown date.
QString infoDateText(const std::optional<Date>& date);
QList<InfoRow> moreInfoRows(const FileInfoSnapshot& s, const std::optional<MediaInfo>& media);
// "rwxr-xr-x（755）".
QString permissionText(const PermissionInfo& p);

// The colour tags offered, in order, as stored on files.
inline const char* const kColourTags[] = {"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"};

}  // namespace brindlex
