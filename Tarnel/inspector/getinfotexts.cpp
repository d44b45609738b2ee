// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/getinfotexts.h"

#include <cmath>
#include <cstdlib>

#include "common/display.h"
#include "common/loctext.h"

namespace brindlex {

// Turns a snapshot and the separately loaded folder and media results into display text. Both size
// functions take the snapshot's own size first, then the folder measurement, then a "calculating"
// text, and give nothing once the folder is known to be unavailable. moreInfoRows() adds a row
// only for a fact that is present, in the fixed order image, page count, media, comment.
std::optional<QString> infoSizeText(const FileInfoSnapshot& s, const std::optional<FolderMeasure>& folder,
                                    bool folderUnavailable) {
    if (s.size) {
        // An absent allocation counts as 0 and hides the disk figure. A 1-byte file with 4096
        // allocated differs by 4095 and shows one size; with 8192 allocated it shows both.
        const qint64 allocated = s.allocated.value_or(0);
        if (allocated > 0 && std::llabs(allocated - *s.size) > 4096)
            return Lq("%@（磁盘上占用 %@）", formatSize(*s.size), formatSize(allocated));
        return formatSize(*s.size);
    }
    if (folder) return Lq("%@（磁盘上占用 %@）", formatSize(folder->logical), formatSize(folder->allocated));
    if (!folderUnavailable) return Lq("计算中…");
    return std::nullopt;
}

std::optional<QString> infoHeaderSizeText(const FileInfoSnapshot& s, const std::optional<FolderMeasure>& folder,
                                          bool folderUnavailable) {
    if (s.size) return formatSize(*s.size);
    if (folder) return formatSize(folder->logical);
    if (!folderUnavailable) return Lq("计算中…");
    return std::nullopt;
}

QString infoDateText(const std::optional<Date>& date) {
    // kDistantPast stands for an unknown date, so it is treated like an absent one.
    if (!date || *date == kDistantPast) return {};
    return timestampFormatter().string(*date);
}

QList<InfoRow> moreInfoRows(const FileInfoSnapshot& s, const std::optional<MediaInfo>& media) {
    QList<InfoRow> rows;
    const auto pixels = [](qint64 w, qint64 h) {
        return Lq("%@ 像素", QStringLiteral("%1 × %2").arg(w).arg(h));
    };
    if (s.image) {
        rows.append({QStringLiteral("尺寸"), pixels(s.image->pixelWidth, s.image->pixelHeight)});
        if (s.image->colorSpace) rows.append({QStringLiteral("色彩空间"), *s.image->colorSpace});
        // The fraction is dropped, not rounded: 299.9 shows as 299.
        if (s.image->dpi && *s.image->dpi > 0)
            rows.append({QStringLiteral("分辨率"), Lq("%lld 点/英寸", static_cast<long long>(std::trunc(*s.image->dpi)))});
    }
    if (s.pdfPages) rows.append({QStringLiteral("页数"), QString::number(*s.pdfPages)});
    if (media) {
        if (media->duration) rows.append({QStringLiteral("时长"), durationText(*media->duration)});
        if (media->videoSize && media->videoSize->width() > 0)
            rows.append({QStringLiteral("尺寸"), pixels(qint64(media->videoSize->width()), qint64(media->videoSize->height()))});
        if (!media->codecs.isEmpty()) rows.append({QStringLiteral("编码"), media->codecs.join(QStringLiteral("、"))});
    }
    if (s.comment) rows.append({QStringLiteral("备注"), *s.comment});
    return rows;
}

QString permissionText(const PermissionInfo& p) {
    // Padded to three octal digits, so mode 044 keeps its leading zero.
    return p.symbolicText() + QStringLiteral("（") + QString::asprintf("%03o", unsigned(p.mode)) + QStringLiteral("）");
}

}  // namespace brindlex
