// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON state snapshot of the main windows.
#include "shell/statedump.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>

#include "ai/cache/scenariocache.h"
#include "aiactions/watchagent.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "onboarding/emptystate/widgets/emptystateview.h"
#include "onboarding/emptystate/widgets/folderviews.h"
#include "shell/appdelegate.h"
#include "shell/mainwindow.h"
#include "windowparts/brainport.h"

namespace brindlex {

namespace {

// Paths are bytes; the snapshot shows them as UTF-8 (invalid bytes become
// U+FFFD), which is all a reader of the file needs.
QString shown(const QByteArray& path) { return QString::fromUtf8(path); }

// Builds the JSON for one tab. The snapshot uses it for each tab of a slot and once more for the
// active pane, so both places have the same keys.
QJsonObject paneObject(PaneState& pane) {
    // Copied into a list and sorted by raw bytes, so that equal selections give equal JSON
    // whatever order the container yields them in.
    QList<QByteArray> selected(pane.selection().begin(), pane.selection().end());
    std::sort(selected.begin(), selected.end());
    QJsonArray selection;
    for (const QByteArray& s : selected) selection.append(shown(s));
    QJsonArray names;
    QJsonObject suggestions;
    // Items without a suggestion get no key. The object is keyed by name, so if two displayed
    // items share one, the later suggestion replaces the earlier.
    for (const FileItem& item : pane.displayedItems()) {
        names.append(item.name);
        if (item.suggestion()) suggestions.insert(item.name, *item.suggestion());
    }
    // Any phase other than loaded or loading is written as "failed".
    const char* phase = pane.phase().kind == LoadPhase::Kind::loaded    ? "loaded"
                        : pane.phase().kind == LoadPhase::Kind::loading ? "loading"
                                                                        : "failed";
    // The pane's search: its scope, phase and each result's excerpt.
    const PaneSearch& search = pane.search();
    QJsonObject snippets;
    // Keyed by name too, not by path: of two results with the same name in different folders, only
    // the later excerpt remains. A result without an excerpt is left out.
    for (const FileItem& item : search.results())
        if (auto text = search.snippet(item.url)) snippets.insert(item.name, *text);
    const char* searchPhase = search.phase().kind == SearchPhase::Kind::searching ? "searching"
                              : search.phase().kind == SearchPhase::Kind::done    ? "done"
                              : search.phase().kind == SearchPhase::Kind::failed  ? "failed"
                                                                                  : "idle";
    return QJsonObject{{"folder", shown(pane.current())},
                       {"selection", selection},
                       {"items", names},
                       {"suggestions", suggestions},
                       {"phase", QString::fromLatin1(phase)},
                       {"search", QJsonObject{{"scope", searchScopeRaw(search.scope())},
                                              {"phase", QString::fromLatin1(searchPhase)},
                                              {"snippets", snippets}}}};
}

// The switch has no default, so a compiler can warn when a new kind is added; until it gets a
// case, such a kind falls through to "notReady".
const char* brainWord(BrainReadiness::Kind kind) {
    switch (kind) {
        case BrainReadiness::Kind::ready: return "ready";
        case BrainReadiness::Kind::preparing: return "preparing";
        case BrainReadiness::Kind::failed: return "failed";
        case BrainReadiness::Kind::notReady: break;
    }
    return "notReady";
}

// Where a widget shows on screen, or null while it is hidden.
QJsonValue screenRect(const QWidget* w) {
    // A null pointer is accepted because callers pass findChild results straight in. isVisible()
    // is also false when a parent is hidden, so a control in a hidden view gives null.
    if (!w || !w->isVisible()) return QJsonValue();
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return QJsonArray{at.x(), at.y(), w->width(), w->height()};
}

// The empty states and unreadable-folder views a window shows, with where
// their controls are, for the end-to-end checks.
QJsonObject emptyViews(const BrowserState* state) {
    QJsonArray empty, issues;
    for (MainWindow* w : AppDelegate::windows()) {
        // Windows are matched by the address of their state; a state that belongs to no open
        // window leaves both arrays empty.
        if (&w->state() != state) continue;
        for (const EmptyStateView* v : w->findChildren<EmptyStateView*>()) {
            // findChildren returns hidden widgets as well, so they are skipped here.
            if (!v->isVisible()) continue;
            QJsonArray rows;
            for (const DemoItem& item : v->items())
                rows.append(QJsonObject{{"oldName", item.oldName}, {"newName", item.newName}, {"accept", item.accept}});
            // The slot is -1 for a view without a pane. Each control that is missing or hidden has
            // null in place of its rectangle.
            empty.append(QJsonObject{
                {"slot", v->pane() ? state->slotIndex(v->pane()) : -1},
                {"face", v->face() == EmptyStateView::Face::ai ? "ai" : "plain"},
                {"working", v->working()},
                {"rows", rows},
                {"dropZone", screenRect(v->dropZone())},
                {"trySample", screenRect(v->findChild<QPushButton*>(QStringLiteral("trySample")))},
                {"apply", screenRect(v->applyButton())},
                {"plain", screenRect(v->findChild<PlainEmptyFolderView*>())}});
        }
        for (const DirectoryIssueView* v : w->findChildren<DirectoryIssueView*>()) {
            if (!v->isVisible()) continue;
            const QLabel* title = v->findChild<QLabel*>(QStringLiteral("issueTitle"));
            issues.append(QJsonObject{{"title", title ? title->text() : QString()},
                                      {"retry", screenRect(v->findChild<QPushButton*>(QStringLiteral("retry")))}});
        }
    }
    return QJsonObject{{"empty", empty}, {"issues", issues}};
}

}  // namespace

StateDump::StateDump(QString file) : file_(std::move(file)) {
    // A single-shot timer of 0 ms fires once control is back in the event loop, so write() never
    // runs inside the code that called schedule().
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    // The connection has no context object; it ends with timer_, a member, so the captured pointer
    // does not outlive this object.
    QObject::connect(&timer_, &QTimer::timeout, [this] { write(); });
    // The views inside the panes change without telling the window (an
    // empty state's rows): written again every quarter second as well.
    auto* again = new QTimer(&timer_);
    // Owned by timer_ and stopped with it. Its ticks go through schedule(), so one that meets a
    // pending change adds no second write.
    again->setInterval(250);
    QObject::connect(again, &QTimer::timeout, [this] { schedule(); });
    again->start();
}

// Starting a running timer restarts it: three calls in one turn still end in one write.
void StateDump::schedule() { timer_.start(); }

QByteArray StateDump::snapshot(const QList<const BrowserState*>& windows) {
    QJsonArray list;
    for (const BrowserState* w : windows) {
        auto* s = const_cast<BrowserState*>(w);
        QJsonArray slotList;
        for (const PaneSlot& slot : s->paneSlots()) {
            QJsonArray tabs;
            for (const PanePtr& tab : slot.tabs) tabs.append(paneObject(*tab));
            slotList.append(QJsonObject{{"tabs", tabs}, {"current", slot.clampedCurrent()}});
        }
        QJsonObject window{{"layout", rawValue(s->layout())},
                           {"viewMode", rawValue(s->viewMode())},
                           {"activeIndex", s->activeIndex()},
                           {"status", s->status()},
                           {"brain", brainWord(BrainPort::shared().readiness(s->ollamaUp()).kind)},
                           {"ollamaUp", s->ollamaUp()},
                           {"slots", slotList},
                           {"paneViews", emptyViews(s)}};
        // A window without slots has no "active" key, since the active pane is asked for only when
        // a slot exists.
        if (!s->paneSlots().isEmpty()) window.insert("active", paneObject(*s->activePane()));
        // The files the window's analysis cache holds (what a selection
        // shows at once).
        QJsonArray analysed;
        // Without a store, "analysed" is still written, as an empty array.
        if (s->scenarioStore)
            for (const auto& [path, entry] : s->scenarioStore->entries)
                analysed.append(shown(QByteArray::fromStdString(path)));
        window.insert("analysed", analysed);
        list.append(window);
    }
    // The watch agent: its suggestions, and whether the tray shows its item.
    const WatchAgent& agent = WatchAgent::shared();
    QJsonArray pending;
    for (const WatchAgent::Item& i : agent.pending())
        pending.append(QJsonObject{{"path", shown(i.url)},
                                   {"oldName", i.oldName},
                                   {"newName", i.newName},
                                   {"kind", i.kind},
                                   {"lastError", i.lastError ? QJsonValue(*i.lastError) : QJsonValue()}});
    const AppDelegate* app = AppDelegate::instance();
    // Where the status bar's button to the popover shows (no tray), on screen.
    QJsonValue button;
    // The loop does not stop at the first match: with several windows the last visible button
    // counts, and with none the value stays null.
    for (MainWindow* w : AppDelegate::windows())
        if (auto* b = w->findChild<QWidget*>(QStringLiteral("agentButton")); b && b->isVisible()) {
            const QPoint at = b->mapToGlobal(QPoint(0, 0));
            button = QJsonArray{at.x(), at.y(), b->width(), b->height()};
        }
    const QJsonObject agentObject{{"running", agent.running()},
                                  {"button", button},
                                  {"unwatched", static_cast<qint64>(agent.unwatchedFolders())},
                                  {"trayItem", app && app->hasStatusItem()},
                                  {"pending", pending}};
    // "windows" stays the first key (QJsonObject would sort "agent" before it).
    QByteArray out = QJsonDocument(QJsonObject{{"windows", list}}).toJson(QJsonDocument::Compact);
    // The object is joined by hand: {"windows":[]} loses its last brace, then gets ,"agent":{...}
    // and a new brace. This relies on the compact format, as indented output ends in a newline,
    // which would be cut instead.
    out.chop(1);  // the closing brace
    return out + ",\"agent\":" + QJsonDocument(agentObject).toJson(QJsonDocument::Compact) + "}\n";
}

// Runs from the timer. With no window open it still writes a file, with an empty "windows" array.
void StateDump::write() {
    QList<const BrowserState*> states;
    for (MainWindow* w : AppDelegate::windows()) states.append(&w->state());
    QSaveFile out(file_);
    // A failed open is dropped silently; the repeating timer brings the next attempt within about
    // a quarter second.
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(snapshot(states));
    // QSaveFile has written to a temporary file until now; commit() renames it over the target.
    // After a write error it fails and the previous snapshot stays in place.
    out.commit();
}

}  // namespace brindlex
