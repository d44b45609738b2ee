// SPDX-License-Identifier: GPL-3.0-or-later
// ActionPane: the right pane's actions mode. For nothing selected (or an
// item the pane does not list) a short hint; for one item its picture, name
// and facts, then for a file what the local AI read in it and the name it
// proposes, and the next steps as tiles. The view is made again from its
// model (ActionPaneState) whenever that, the brain's readiness or the
// window's Ollama flag changes. Renames go through the window's
// FileActions, so they are tasks with an undo entry. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>

#include "aiactions/actionpanestate.h"
#include "common/shareanchor.h"

class QVBoxLayout;

namespace brindlex {

class ActionButton;
class BrowserState;
class FileActions;

class ActionPane : public QWidget {
    Q_OBJECT
public:
    ActionPane(BrowserState& state, FileActions* actions, ActionPaneState::Options options, QWidget* parent = nullptr);

    ActionPaneState& model() { return model_; }
    // The view shown now (made again on every change while the pane is
    // shown; its scroll area stays from one item to the next).
    QWidget* content() const { return content_; }
    // The system's sharing picker for the items at the share tile; nothing
    // without a tile on screen, without items or without a picker.
    void share(const QList<QByteArray>& urls);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* makeHint();
    QWidget* makeSingle(const FileItem& item);
    QWidget* makeSetupCard();
    QWidget* makeReadingText();
    QWidget* makeDocumentCard(const FileItem& item, const ScenarioMatch& match);
    QWidget* makeProposalCard(const FileItem& item, const Proposal& proposal);
    // actiontiles.cpp: the tiles under "下一步", the open-with menu, the
    // batch section.
    QList<ActionButton*> itemTiles(const FileItem& item);
    QWidget* makeItemGrid(const FileItem& item);
    QWidget* makeOpenWith(const FileItem& item);
    QWidget* makeBatch();
    ActionButton* makeShareTile(const QList<QByteArray>& urls, const char* name);

    BrowserState& state_;
    FileActions* actions_;
    ActionPaneState model_;
    QVBoxLayout* column_;
    QPointer<QWidget> content_;
    ShareAnchor shareAnchor_;
    bool stale_ = false;  // changed while not shown
};

}  // namespace brindlex
