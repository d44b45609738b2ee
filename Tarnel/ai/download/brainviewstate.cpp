// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/download/brainviewstate.h"

#include <algorithm>
#include <cmath>

#include <QLocale>

#include "ai/modelfiles.h"
#include "ai/progresstext.h"
#include "common/loctext.h"
#include "modelsettings.h"

namespace brindlex {

// Turns the readiness and the download into one value the status card can show, and that value
// into its texts. current() gathers the live inputs and hands them to from(), which picks a phase
// and copies just the numbers that phase needs. The text methods then work from the stored fields
// and do not ask the download again, so headline, detail and progress taken from one value agree
// with each other.
QString megabytesText(long long mb) { return QLocale().toString(mb) + QStringLiteral(" MB"); }

BrainViewState BrainViewState::from(const BrainReadiness& r, const ModelDownload& m, bool defaultModelInstalled) {
    BrainViewState v;
    switch (r.kind) {
        case BrainReadiness::Kind::ready:
            v.phase = Phase::ready;
            if (defaultModelInstalled) v.modelLine = Lq("Qwen2.5-3B · 约 2.1 GB · 本机运行");
            break;
        case BrainReadiness::Kind::notReady: v.phase = Phase::needsSetup; break;
        case BrainReadiness::Kind::preparing:
            // A missing fraction is what marks the integrity check: the phase becomes verifying
            // and the numbers stay at their defaults.
            if (!r.fraction) {
                v.phase = Phase::verifying;
                break;
            }
            // Queued means no sign of a start yet: fraction 0, 0 MB and no source. Any one of
            // them, such as a source label while still at 0 MB, already makes it downloading.
            v.phase = *r.fraction != 0 || m.downloadedMB() != 0 || !m.sourceLabel().isEmpty() ? Phase::downloading : Phase::queued;
            v.fraction = *r.fraction;
            v.downloadedMB = m.downloadedMB();
            v.totalMB = m.totalMB();
            v.etaSeconds = m.etaSeconds();
            v.source = m.sourceLabel();
            break;
        case BrainReadiness::Kind::failed:
            v.phase = Phase::failed;
            v.failure = m.failureKind();
            v.downloadedMB = m.downloadedMB();
            v.totalMB = m.totalMB();
            v.source = m.sourceLabel();
            break;
    }
    return v;
}

BrainViewState BrainViewState::current(bool ollamaUp) {
    const ModelDownload& m = ModelDownload::shared();
    return from(brainReadiness(ollamaUp, m.readiness()), m, LocalModelFiles::isDefaultModelInstalled());
}

QString BrainViewState::headline() const {
    using K = BrainFailureKind::Kind;
    switch (phase) {
        case Phase::needsSetup: return Lq("本地大脑还没准备好");
        case Phase::queued: return Lq("排队中，马上开始下载");
        case Phase::downloading: {
            // clamp would pass NaN through, and converting that to an integer is undefined. The
            // cast below drops decimals, so 0.999 shows as 99.
            const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
            return Lq("正在下载本地大脑 %lld%%", static_cast<long long>(f * 100));
        }
        case Phase::verifying: return Lq("下载完成，正在校验完整性…");
        case Phase::ready: return Lq("本地大脑已就绪");
        case Phase::failed: break;
    }
    // Needs a known total, which also keeps the division away from zero: 700 of 2100 MB gives 33.
    // Without one, the failure's own text is used.
    if (failure.kind == K::network && totalMB >= 1)
        return Lq("网络断开了，下载停在 %lld%%", std::min<long long>(static_cast<long long>(downloadedMB) * 100 / totalMB, 100));
    return failure.text();
}

QString BrainViewState::detail() const {
    using K = BrainFailureKind::Kind;
    switch (phase) {
        case Phase::needsSetup:
            return Lq("Brindlex 用一个纯本地小模型读懂文件内容、自动起名。约 2.1 GB，只下载一次，之后完全离线。");
        case Phase::queued: return Lq("本地大脑约 2.1 GB，只下载一次，之后完全离线");
        case Phase::downloading: return progressText();
        case Phase::verifying: return Lq("最后一步，通常几秒钟；校验通过后才会启用。");
        case Phase::ready: return Lq("读文件内容、本地起名，全程不上传文件；之后完全离线。");
        case Phase::failed: break;
    }
    switch (failure.kind) {
        case K::disk: return Lq("现在只剩 %@ 可用。腾出空间后点「重试」，不用重新选择。", gigabytesText(failure.freeBytes));
        case K::storage: return failure.message + QStringLiteral("\n") + Lq("检查磁盘空间和写入权限后点「重试」。");
        case K::network:
            // Under 1 MB the text would name 0 MB as kept, so the amount is left out.
            if (downloadedMB < 1) return Lq("网络恢复后点「重试」继续下载。");
            return Lq("已下载的 %@ 都保留着。网络恢复后点「重试」，从断点继续。", megabytesText(downloadedMB));
        case K::source: return Lq("已自动试过备用源，也没成功。通常几分钟后恢复，已下载的部分保留着。");
        case K::incomplete: break;
    }
    return Lq("这次没通过完整性检查，已删掉坏文件。再试一次通常就好。");
}

QString BrainViewState::progressText() const {
    QString text = totalMB < 1 ? Lq("已下 %@", megabytesText(downloadedMB))
                               : megabytesText(downloadedMB) + QStringLiteral(" / ") + megabytesText(totalMB);
    if (etaSeconds) text += QStringLiteral(" · ") + etaText(*etaSeconds);
    return text;
}

std::optional<QString> BrainViewState::sourceText() const {
    if (source.isEmpty()) return std::nullopt;
    return Lq("来源 %@", source);
}

std::optional<QString> BrainViewState::licenceCaption() const {
    if (phase != Phase::needsSetup && phase != Phase::queued) return std::nullopt;
    const QString url = QStringLiteral(BRINDLEX_MODEL_LICENSE_URL);
    // The two-argument arg() fills both places in one pass, so a percent escape inside the link is
    // not taken for a place marker.
    const QString link = QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), Lq("许可证全文").toHtmlEscaped());
    return Lq("这个模型（Qwen2.5-3B）按其作者的研究许可证提供，下载即表示接受：%@", link);
}

}  // namespace brindlex
