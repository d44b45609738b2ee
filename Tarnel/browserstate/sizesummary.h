// SPDX-License-Identifier: GPL-3.0-or-later
// The window's two small services that depend on sizes:
//  - the selection summary: selectionSummaryText() of the totals that
//    BrowserState::selectionSizeTotals() adds up (a status bar recomputes
//    them on FolderSizeService::revisionChanged);
//  - FreeSpaceRefresh: recomputes the active pane's free-space caption
//    `delayMs` (1.5 s) after the last change of the active pane, its folder
//    or its listing (the trigger is pane id, folder, itemsRevision); each
//    change restarts the single-shot timer, and a caption computed for an
//    older trigger is dropped. Main thread; the caption itself is made on a
//    pool thread.
#pragma once

#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>

namespace brindlex {

class BrowserState;
class PaneState;

// "选中 N 项" with ", 共 SIZE" when bytes >= 1, and the note on uncounted
// folders only when there are bytes to show. Pure; any thread.
QString selectionSummaryText(long long count, std::int64_t bytes, long long uncountedFolders);

class FreeSpaceRefresh : public QObject {
    Q_OBJECT
public:
    using Caption = std::function<QString(const QByteArray& folder)>;
    // `caption` defaults to the window's listing service's caption.
    explicit FreeSpaceRefresh(BrowserState& window, Caption caption = {}, int delayMs = 1500);
    ~FreeSpaceRefresh() override;
    // Refreshes run so far (for tests).
    int fired() const { return fired_; }

private:
    struct Trigger {
        QUuid pane;
        QByteArray folder;
        long long revision = -1;
        bool operator==(const Trigger&) const = default;
    };
    void watchActivePane();
    void evaluate();
    void fire();

    QPointer<BrowserState> window_;
    Caption caption_;
    QTimer timer_;
    Trigger trigger_;
    long long generation_ = 0;
    int fired_ = 0;
    QPointer<PaneState> watched_;
    QMetaObject::Connection currentConn_, itemsConn_;
};

}  // namespace brindlex
