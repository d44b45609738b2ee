// SPDX-License-Identifier: GPL-3.0-or-later
// The batch-rename sheet: find, replace, prefix and a running number for
// the files of the active pane; "生成建议" writes the proposals into the
// listing (nothing is renamed yet) and the sheet stays; "应用改名（N）"
// renames the N ticked proposals as one task and closes, "清除建议" takes
// them out of the listing. Both go through the window's SuggestionActions;
// while none are installed they are disabled with the reason. Window-modal,
// made anew for every showing; closes itself by clearing the window's flag.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace brindlex {

class BrowserState;

class BatchRenameSheet : public QDialog {
    Q_OBJECT
public:
    explicit BatchRenameSheet(BrowserState& state, QWidget* parent = nullptr);
    QLineEdit* findField() const { return find_; }
    QLineEdit* replaceField() const { return replace_; }
    QLineEdit* prefixField() const { return prefix_; }
    QCheckBox* sequenceBox() const { return sequence_; }
    QPushButton* generateButton() const { return generate_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* clearButton() const { return clear_; }
    void done(int result) override;

private:
    void generate();
    void refreshActions();
    BrowserState& state_;
    QLineEdit *find_, *replace_, *prefix_;
    QCheckBox* sequence_;
    QPushButton *generate_, *apply_, *clear_;
};

}  // namespace brindlex
