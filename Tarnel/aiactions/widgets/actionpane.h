// SPDX-License-Identifier: GPL-3.0-or-later
// ActionPane: the right pane's actions mode. For nothing selected (or an
// item the pane does not list) a short hint; for one item its picture, name
// and facts, then for a file what the local AI read in it and the name it
// proposes, and the next steps as tiles. The view follows its model
// (ActionPaneState), the brain's readiness and the window's Ollama flag:
// their changes of one event-loop turn are brought to the view once, after
// that turn (the readiness, and whether the tiles' commands can run, are
// asked again when told a change, else at most once a second); while the
// pane is off screen its model looks nothing up and catches up when the
// pane is shown again. Moving from one file to another (or folder to folder) keeps the
// widgets and changes their texts, icons and visibility; the widgets are
// made again only when the kind of view changes. Renames go through the
// window's FileActions, so they are tasks with an undo entry. Main thread.
#pragma once

#include <memory>

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "ai/readiness.h"
#include "aiactions/actionpanestate.h"
#include "common/shareanchor.h"

class QPushButton;
class QVBoxLayout;

namespace brindlex {

class ActionButton;
class BrowserState;
class FileActions;

class ActionPane : public QWidget {
    Q_OBJECT
public:
    ActionPane(BrowserState& state, FileActions* actions, ActionPaneState::Options options, QWidget* parent = nullptr);
    ~ActionPane() override;

    ActionPaneState& model() { return model_; }
    // The view shown now, brought up to date first (its scroll area stays
    // from one item or selection to the next).
    QWidget* content();
    // The system's sharing picker for the items at the share tile; nothing
    // without a tile on screen, without items or without a picker.
    void share(const QList<QByteArray>& urls);
    // How many times the single view was brought up to date as a whole (a
    // count for tests: a list or an answer arriving updates its part alone).
    long long wholeUpdates() const { return wholeUpdates_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class Kind { none, hint, file, folder, batch };
    // The widgets of the view of one item, kept while one file (or one
    // folder) follows another (actionpane.cpp).
    struct Single;
    // A tile under "下一步": enabled while its command can run here, else
    // disabled with the reason. The archive tile extracts an archive and
    // compresses anything else.
    struct Tile {
        ActionButton* button = nullptr;
        std::optional<FileCommand> command;  // none: whenever there are file actions
        bool archive = false;
    };
    // Asks for an update after this event-loop turn: of the whole view, or
    // of the part of the single view the model says changed.
    void changed(ActionPaneState::Part part = ActionPaneState::Part::everything);
    // The same after the brain or the Ollama flag told a change: what the
    // pane asks of the machine is asked again.
    void retell();
    void refresh();
    // Brings the parts told since the last update up to date (refresh()
    // when more than they may have changed).
    void refreshParts();
    QWidget* makeHint();
    QWidget* makeSingle(bool isDir);
    void updateSingle(const FileItem& item);
    // The part of a file's view the lookup gives: the reading text and the
    // document card.
    void updateLookup(const FileItem& item);
    QWidget* makeSetupCard(QWidget* parent);
    QWidget* makeReadingText(QWidget* parent);
    QWidget* makeDocumentCard(const FileItem& item, const ScenarioMatch& match, QWidget* parent);
    QWidget* makeProposalCard(const FileItem& item, const Proposal& proposal, QWidget* parent);
    // actiontiles.cpp: the tiles under "下一步" (acting on the item shown),
    // the open-with button, the batch section.
    QList<ActionButton*> itemTiles(bool isDir);
    // `recheck`: whether the commands can run is asked again (else only for
    // the archive tile when it turns between compress and extract).
    void updateItemTiles(const FileItem& item, bool recheck);
    QWidget* makeItemGrid(bool isDir, QWidget* parent);
    QPushButton* makeOpenWith(QWidget* parent);
    void updateOpenWith(const FileItem& item);
    QWidget* makeBatch();
    ActionButton* makeShareTile(std::function<QList<QByteArray>()> urls, const char* name);

    BrowserState& state_;
    FileActions* actions_;
    ActionPaneState model_;
    QVBoxLayout* column_;
    QPointer<QWidget> content_;
    Kind kind_ = Kind::none;
    std::unique_ptr<Single> single_;
    FileItem item_;  // the item the single view shows, which its tiles act on
    QList<Tile> tiles_;  // the single view's tiles that follow the commands
    bool extracts_ = false;  // the archive tile extracts item_
    ShareAnchor shareAnchor_;
    // When the readiness and the commands' availability were last asked.
    static constexpr qint64 kRecheckMs = 1000;
    QElapsedTimer checked_;
    BrainReadiness readiness_;
    bool stale_ = false;   // changed while not shown
    bool queued_ = false;  // an update is on its way
    // Parts of the single view told changed since its last update.
    bool appsDue_ = false, lookupDue_ = false;
    long long wholeUpdates_ = 0;
};

}  // namespace brindlex
