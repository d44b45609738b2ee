// SPDX-License-Identifier: GPL-3.0-or-later
// PaneColumn: one pane of the main window, top to bottom its tab bar, its
// navigation bar (PaneNav: back, forward, up, refresh and the path bar), the
// active-pane strip (only with two or more slots), the folder's contents
// (search results, the folder's issue, the empty state or the file view of
// the window's view mode, with a spinner while a slow listing runs) and the
// footer (the search status or the item count). A click anywhere in the
// column makes its pane the active one. Main thread.
#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "shell/windowrules.h"
#include "windowparts/windowparts.h"

class QFrame;
class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace brindlex {

class FileActions;

class PaneNav : public QWidget {
    Q_OBJECT
public:
    PaneNav(BrowserState& state, PaneState& pane, int index, FileActions* actions, QWidget* parent = nullptr);
    QToolButton* upButton() const { return up_; }
    QToolButton* refreshButton() const { return refresh_; }
    QWidget* backButton() const { return back_; }
    QWidget* forwardButton() const { return forward_; }

private:
    void rebuildHistory();
    void updateUp();

    QPointer<BrowserState> state_;
    QPointer<PaneState> pane_;
    int index_;
    QHBoxLayout* row_;
    QWidget* back_ = nullptr;
    QWidget* forward_ = nullptr;
    QToolButton* up_;
    QToolButton* refresh_;
};

class PaneColumn : public QWidget {
    Q_OBJECT
public:
    PaneColumn(BrowserState& state, PaneState& pane, int index, FileActions* actions, QWidget* parent = nullptr);
    PaneState* pane() const { return pane_.data(); }
    int index() const { return index_; }
    PaneNav* nav() const { return nav_; }
    std::optional<PaneContent> shownContent() const { return content_; }
    std::optional<PaneFooter> shownFooter() const { return footer_; }
    QWidget* contentWidget() const { return contentWidget_; }
    QFrame* activeStrip() const { return strip_; }
    bool spinnerShown() const;
    bool highlighted() const;

    // Installs, once per process, the filter that activates a column's pane
    // on a click anywhere in it.
    static void installClickActivation();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshActive();
    void placeSpinner();

    QPointer<BrowserState> state_;
    QPointer<PaneState> pane_;
    int index_;
    FileActions* actions_;
    QVBoxLayout* layout_;
    PaneNav* nav_;
    QFrame* strip_;
    QWidget* contentHolder_;
    QVBoxLayout* contentLayout_;
    QWidget* contentWidget_ = nullptr;
    QProgressBar* spinner_;
    QWidget* footerHolder_;
    QVBoxLayout* footerLayout_;
    QLabel* countLabel_ = nullptr;
    std::optional<PaneContent> content_;
    std::optional<WindowPart> part_;  // the part made for the content
    std::optional<PaneFooter> footer_;
};

}  // namespace brindlex
