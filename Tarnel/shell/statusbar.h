// SPDX-License-Identifier: GPL-3.0-or-later
// StatusBar: the bar at the bottom of a main window — the message, the
// file-task indicator, the tag-filter chip, the undo button, the local
// model's status, the selection summary and the free space of the active
// pane. It keeps the free-space text current and carries the window's
// file-task sheet host. ModelStatusView: whether the local AI is ready,
// preparing, missing or failed; a click starts the model download or
// re-checks the Ollama server. Main thread.
#pragma once

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "browserstate/browserstate.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QToolButton;

namespace brindlex {

class FileActions;
class FreeSpaceRefresh;

class ModelStatusView : public QWidget {
    Q_OBJECT
public:
    explicit ModelStatusView(BrowserState& state, QWidget* parent = nullptr);
    QToolButton* button() const { return button_; }
    void refresh();
    // Without its title, the dot (or the spinner) alone with the title in
    // its tooltip: for a status bar short of room.
    void setCompact(bool compact);
    bool isCompact() const { return compact_; }
    // The width the title takes beside the dot or the spinner.
    int titleWidth() const;

private:
    QPointer<BrowserState> state_;
    QWidget* preparing_;
    QLabel* prepText_;
    QToolButton* button_;
    QColor dotColor_;  // of the icon the button shows
    bool compact_ = false;
};

class StatusBar : public QWidget {
    Q_OBJECT
public:
    StatusBar(BrowserState& state, FileActions* actions, QWidget* parent = nullptr);
    ~StatusBar() override;
    QLabel* message() const { return message_; }
    QToolButton* tagChip() const { return tagChip_; }
    QToolButton* undoButton() const { return undo_; }
    QLabel* selectionSummary() const { return selection_; }
    QLabel* freeSpace() const { return freeSpace_; }
    ModelStatusView* modelStatus() const { return model_; }
    // Re-reads everything shown.
    void refresh();
    // The selection's summary alone: all a move of the selection changes.
    void refreshSelection();
    // The undo button alone; also every second, as other windows and
    // programs change the undo journal.
    void refreshUndo();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void bindPane();
    void undoClicked();
    // Shares the row's width out by what matters most.
    void fitRow();

    QPointer<BrowserState> state_;
    FileActions* actions_;
    QHBoxLayout* row_ = nullptr;
    QLabel* message_ = nullptr;
    QToolButton* tagChip_ = nullptr;
    QToolButton* undo_ = nullptr;
    ModelStatusView* model_ = nullptr;
    QLabel* selection_ = nullptr;
    QLabel* freeSpace_ = nullptr;
    FreeSpaceRefresh* freeSpaceRefresh_;
    QList<QMetaObject::Connection> paneLinks_;
    QTimer poll_;
};

}  // namespace brindlex
