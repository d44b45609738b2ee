// SPDX-License-Identifier: GPL-3.0-or-later
// The jump-to-folder sheet.
#include "navigation/widgets/gotosheet.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "navigation/pathentry.h"
#include "navigation/widgets/pathentryview.h"
#include "navigation/widgets/sheetlayout.h"

namespace brindlex {

// Puts a PathEntryView in a dialog and sends the window to the location typed there. Return in the
// field comes back through onGo, the button through goButtonPressed() and the model's commit; both
// end in BrowserState::goTo and share went_, so one sheet jumps at most once. done() abandons an
// open commit, closes the dialog and then clears the window's flag.
GoToSheet::GoToSheet(BrowserState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setWindowTitle(Lq("前往文件夹"));
    setWindowModality(Qt::WindowModal);
    auto* column = sheetColumn(this, Lq("前往文件夹"));
    // With no active pane, relative paths are resolved against "/".
    PaneState* pane = state_.activePane();
    auto* model = new PathEntryModel(QString(), pane ? pane->current() : QByteArray("/"), state_.showHidden());
    PathEntryView::Callbacks callbacks;
    callbacks.onGo = [this](const PathResolution& r) {
        if (went_) return;
        went_ = true;
        state_.goTo(r);
        accept();
    };
    callbacks.onCancel = [this] { reject(); };
    entry_ = new PathEntryView(model, Lq("/home/… 或 ~/Downloads"), true, false, callbacks, this);
    entry_->setFixedWidth(380);
    column->addWidget(entry_);
    go_ = sheetButtons(this, column, Lq("前往"));
    // Return belongs to the field, which goes or shows its error.
    go_->setDefault(false);
    go_->setAutoDefault(false);
    connect(go_, &QPushButton::clicked, this, &GoToSheet::goButtonPressed);
    connect(&state_, &BrowserState::showGoToChanged, this, [this] {
        if (!state_.showGoTo() && isVisible()) reject();
    });
}

void GoToSheet::goButtonPressed() {
    // The sheet owns the model, which drops its answer when the sheet goes.
    entry_->model().commit([this](const PathResolution& r) {
        // A path that is not found keeps the sheet open for another try. An empty one skips the
        // jump below but still closes the sheet.
        if (r.kind == PathResolution::Kind::notFound) return;
        if (r.kind != PathResolution::Kind::empty && !went_) {
            went_ = true;
            state_.goTo(r);
        }
        accept();
    });
}

void GoToSheet::done(int result) {
    entry_->model().abandonCommit();
    QDialog::done(result);
    state_.setShowGoTo(false);
}

}  // namespace brindlex
