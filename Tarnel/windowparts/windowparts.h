// SPDX-License-Identifier: GPL-3.0-or-later
// WindowParts: the registry through which a main window builds the views
// that other subsystems provide. Each part has one factory; a part whose
// view has not registered itself is built as a plain stand-in that keeps
// the window usable: the file views list the displayed names with the
// selection synced both ways, the path bar is a label that turns into a
// text field while the window's address entry names its pane, and a
// sheet's close button clears the window's flag for it; the search parts'
// stand-ins are empty (the search registers its own views).
// Sheets are QDialogs that the window opens window-modal and closes when
// their flag is cleared. Main thread.
#pragma once

#include <functional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class QWidget;

namespace brindlex {

class BrowserState;
class FileActions;
class PaneState;

// What a part is built for. `pane` and `index` (the slot's position) are
// set for the parts of a pane column; `index` is also the tab bar's slot.
struct PartContext {
    PartContext(BrowserState* s = nullptr, PaneState* p = nullptr, int i = 0, FileActions* a = nullptr,
                QWidget* w = nullptr)
        : state(s), pane(p), index(i), actions(a), parent(w) {}
    BrowserState* state = nullptr;
    PaneState* pane = nullptr;
    int index = 0;
    FileActions* actions = nullptr;
    QWidget* parent = nullptr;
    // The window's actions for the part: the banner's try (first success)
    // or the sheet's close (onboarding), a dismissal, and a value the part
    // reports back (the onboarding step, 1 to 3).
    std::function<void()> primary;
    std::function<void()> dismiss;
    std::function<void(int)> changed;
};

enum class WindowPart {
    sidebar,
    tabBar,
    pathBar,
    listView,
    iconView,
    searchField,
    searchBar,
    searchResults,
    searchStatus,
    rightPane,
    // A listed folder with nothing to show. While the view's
    // "keepsPaneFolder" property (a QByteArray) names the pane's folder, the
    // pane column keeps it though the folder fills.
    emptyView,
    errorView,
    firstWinBanner,
    brainStatus,
    taskIndicator,
    taskSheetHost,
    goToSheet,
    batchRenameSheet,
    connectServerSheet,
    onboardingSheet,
    // What the right pane shows in its actions mode; the mode is left out
    // of the pane while no view is registered (the stand-in is empty).
    actionPane,
    // The status bar's way to the watch agent's popover, shown when there is
    // no tray (the stand-in is empty).
    agentButton,
};

// A back or forward button: its icon, the history entries (the nearest
// first), whether it is enabled, one step on a click and a jump of k
// entries (k from 1) from its menu.
struct HistoryButtonSpec {
    QString iconName;
    QList<QByteArray> entries;
    bool enabled = false;
    std::function<void()> step;
    std::function<void(int)> jump;
};

class WindowParts {
public:
    using Factory = std::function<QWidget*(const PartContext&)>;
    using HistoryFactory = std::function<QWidget*(const HistoryButtonSpec&, QWidget* parent)>;

    static WindowParts& shared();

    // Registers the real view of a part; an empty factory brings the
    // stand-in back.
    void set(WindowPart part, Factory factory);
    void setHistoryButton(HistoryFactory factory);
    bool isRegistered(WindowPart part) const;

    // The part's view (the stand-in when none is registered), parented to
    // ctx.parent. Never null.
    QWidget* make(WindowPart part, const PartContext& ctx) const;
    QWidget* makeHistoryButton(const HistoryButtonSpec& spec, QWidget* parent) const;

    static QWidget* placeholder(WindowPart part, const PartContext& ctx);
    static QWidget* placeholderHistoryButton(const HistoryButtonSpec& spec, QWidget* parent);

private:
    QHash<int, Factory> factories_;
    HistoryFactory history_;
};

}  // namespace brindlex
