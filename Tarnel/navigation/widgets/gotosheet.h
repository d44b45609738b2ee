// SPDX-License-Identifier: GPL-3.0-or-later
// The jump-to-folder sheet: a typed location with the path bar's
// completions, resolved against the folder the active pane showed when the
// sheet opened; a folder is entered and a file shown selected in its folder
// by BrowserState::goTo. Losing the focus does not cancel. Window-modal,
// made anew for every showing; closes itself by clearing the window's flag.
#pragma once

#include <QDialog>

class QPushButton;

namespace brindlex {

class BrowserState;
class PathEntryView;

class GoToSheet : public QDialog {
    Q_OBJECT
public:
    explicit GoToSheet(BrowserState& state, QWidget* parent = nullptr);
    PathEntryView* entryView() const { return entry_; }
    QPushButton* goButton() const { return go_; }
    void done(int result) override;

private:
    void goButtonPressed();
    BrowserState& state_;
    PathEntryView* entry_;
    QPushButton* go_;
    bool went_ = false;
};

}  // namespace brindlex
