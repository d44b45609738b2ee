// SPDX-License-Identifier: GPL-3.0-or-later
// SelectionDetails: the right-hand column's plain view of what the active
// pane shows: the one selected item's icon, name, kind, size, date and
// folder; for several, how many and their size; with none, the folder.
// It follows the window's active pane and that pane's selection and
// listing. Main thread.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace brindlex {

class BrowserState;
class PaneState;

class SelectionDetails : public QWidget {
    Q_OBJECT
public:
    SelectionDetails(BrowserState& state, QWidget* parent = nullptr);

    // The texts shown, top to bottom (for tests).
    QStringList lines() const;

private:
    void follow();
    void refresh();

    BrowserState& state_;
    QPointer<PaneState> pane_;
    QList<QMetaObject::Connection> paneConnections_;
    QLabel* icon_ = nullptr;
    QString shownIconKey_;  // the cache key of what icon_ shows
    QLabel* title_ = nullptr;
    QLabel* facts_ = nullptr;
};

}  // namespace brindlex
