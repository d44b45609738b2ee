// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/windowrules.h"

#include "ai/progresstext.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "windowparts/brainport.h"

namespace brindlex {

// Turns the state of the window and its panes into display decisions: content and footer,
// captions, banners and the organise menu. The functions work out their answers afresh from
// arguments, window state or the shared BrainPort and store nothing. Where tests follow one
// another the first match wins, so their order is the precedence: here a search scope beats a
// failed load, which beats an empty folder, and the view mode counts only after these.
PaneContent paneContent(const PaneState& pane, ViewMode mode) {
    if (pane.search().scope() != SearchScope::folder) return PaneContent::searchResults;
    if (pane.phase().kind == LoadPhase::Kind::failed) return PaneContent::issue;
    if (pane.showsEmptyFolder()) return PaneContent::empty;
    return mode == ViewMode::icon ? PaneContent::icons : PaneContent::list;
}

PaneFooter paneFooter(const PaneState& pane) {
    if (pane.search().scope() != SearchScope::folder) return PaneFooter::searchStatus;
    // Items alone are not enough: a pane that holds items in any phase other than loaded gets no
    // count.
    if (pane.phase().kind == LoadPhase::Kind::loaded && !pane.items().isEmpty()) return PaneFooter::itemCount;
    return PaneFooter::none;
}

bool canGoUp(const QByteArray& folder) { return standardizedFolder(folder) != "/"; }

// Relies on the numbering of PaneLayout: value 0 gives one pane, value 1 gives two. Reordering
// that enum changes the result.
int panesRequired(PaneLayout layout) { return int(layout) + 1; }

bool aiBarVisible(bool scanning, long long suggestions, long long accepted) {
    return scanning || suggestions >= 1 || accepted >= 1;
}

QString organizeProgressCaption(long long done, long long total, std::optional<long long> etaSeconds) {
    QString text = QString::number(done) + QStringLiteral(" / ") + QString::number(total);
    // Tests for presence, not size, so an estimate of 0 seconds still adds its text; without one,
    // 3 of 10 reads "3 / 10".
    if (etaSeconds) text += QStringLiteral(" · ") + etaText(*etaSeconds);
    return text;
}

QString statusMessage(BrowserState& state) {
    // The slots are checked first because the active pane is dereferenced on the next line.
    if (!state.scanning() && !state.paneSlots().isEmpty()) {
        const OrganizeCounts counts = state.organizeCountsOf(*state.activePane());
        if (counts.suggested >= 1)
            return organizeSummaryText(counts.suggested, counts.accepted, counts.lowConfidence, counts.kept);
    }
    return state.status();
}

TopBanner topBanner(bool installedInApplications, bool hasFDA, bool fdaBannerDismissed) {
    if (!installedInApplications) return TopBanner::install;
    // The dismissal flag affects this banner alone; the install banner above ignores it.
    if (!hasFDA && !fdaBannerDismissed) return TopBanner::fullDiskAccess;
    return TopBanner::none;
}

OnboardingStart onboardingStart(bool completed, bool forced, bool hasFDA, bool brainReady) {
    if (completed) return OnboardingStart::nothing;
    // Forcing skips this shortcut, so the first run shows even with everything ready, but it does
    // not override completed above.
    if (!forced && hasFDA && brainReady) return OnboardingStart::complete;
    return OnboardingStart::show;
}

QList<OrganizeItem> organizeItems(BrowserState& state) {
    using K = OrganizeItem::Kind;
    const bool scanning = state.scanning();
    // Without a slot, inFolder stays true and files is 0: the folder item can still be enabled,
    // the selection item cannot.
    PaneState* pane = state.paneSlots().isEmpty() ? nullptr : state.activePane();
    const bool inFolder = !pane || pane->search().scope() == SearchScope::folder;
    const long long files = pane ? pane->selectedFileCount() : 0;
    const bool canOrganize = bool(state.organize);
    const QString noAI = canOrganize ? QString() : contentNamingUnavailableReason();
    QList<OrganizeItem> items;
    items.append({K::organizeFolder, Lq("整理本夹"), canOrganize && !scanning && inFolder, false, noAI});
    items.append({K::organizeSelection, Lq("整理选中（%lld）", files), canOrganize && files > 0 && !scanning, false, noAI});
    // Present only during a run, so later items shift by one place; identify items by kind, not by
    // index.
    if (scanning) items.append({K::cancel, Lq("取消整理"), true, false, {}});
    items.append({K::batchRename, Lq("批量改名"), !scanning, false, {}});
    BrainPort& brain = BrainPort::shared();
    const bool template_ = brain.hasNamingTemplate();
    items.append({K::datePrefix, Lq("日期前缀"), template_,
                  template_ && BrainPort::datePrefixOn(brain.datePosition()),
                  template_ ? QString() : BrainPort::unavailableReason()});
    const BrainReadiness r = brain.readiness(state.ollamaUp());
    switch (r.kind) {
        case BrainReadiness::Kind::preparing: items.append({K::brain, Lq("准备中"), false, false, {}}); break;
        case BrainReadiness::Kind::failed:
        case BrainReadiness::Kind::notReady: {
            // A failed preparation and one not yet started differ in title only; both depend on
            // canDownload and give the reason when it is false.
            const bool can = brain.canDownload();
            items.append({K::brain,
                          r.kind == BrainReadiness::Kind::failed ? Lq("准备失败，重试") : Lq("准备本地大脑"), can,
                          false, can ? QString() : BrainPort::unavailableReason()});
            break;
        }
        case BrainReadiness::Kind::ready: items.append({K::brain, Lq("本地大脑就绪"), true, false, {}}); break;
    }
    return items;
}

}  // namespace brindlex
