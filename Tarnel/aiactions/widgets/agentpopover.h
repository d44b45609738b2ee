// SPDX-License-Identifier: GPL-3.0-or-later
// The watch agent's popover, shown in the tray's popup (or opened from the
// status-bar button when there is no tray): the switch that turns the agent
// on and off, and the names it has prepared, to accept or ignore one by one
// or all at once. 370 wide; the list scrolls within 360. Every text is
// plain text; names are cut in the middle.
#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace brindlex {

class WatchAgent;

class AgentPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 370;
    static constexpr int kListHeight = 360;

    explicit AgentPopover(WatchAgent& agent, QWidget* parent = nullptr);

    // Redraws from the agent's state ("agentEnabled", the pending list).
    void refresh();

private:
    QWidget* makeIntro();
    QWidget* makeWatching();
    QWidget* makeList();
    QWidget* makeRow(int index);

    QPointer<WatchAgent> agent_;
    QAbstractButton* switch_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QLabel* unwatched_ = nullptr;
    QLabel* count_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
};

}  // namespace brindlex
