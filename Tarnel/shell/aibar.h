// SPDX-License-Identifier: GPL-3.0-or-later
// AIBar: the bar above the panes while an organise run is under way (stop,
// progress, done / total and the time left) or while the active pane's
// items carry suggestions (the summary, clear, apply · N). It takes no
// space otherwise. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>

#include "browserstate/browserstate.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace brindlex {

class AIBar : public QWidget {
    Q_OBJECT
public:
    explicit AIBar(BrowserState& state, QWidget* parent = nullptr);
    QPushButton* applyButton() const { return apply_; }
    QPushButton* clearButton() const { return clear_; }
    QToolButton* stopButton() const { return stop_; }
    QLabel* caption() const { return caption_; }
    QProgressBar* progressBar() const { return progress_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void bindPane();
    void refresh();

    QPointer<BrowserState> state_;
    QToolButton* stop_;
    QProgressBar* progress_;
    QLabel* caption_;
    QLabel* wand_;
    QLabel* summary_;
    QPushButton* clear_;
    QPushButton* apply_;
    QMetaObject::Connection itemsLink_;
};

}  // namespace brindlex
