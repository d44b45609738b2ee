// SPDX-License-Identifier: GPL-3.0-or-later
// Presenting the navigation sheets.
#include "navigation/widgets/sheets.h"

#include <QPointer>

#include "browserstate/browserstate.h"
#include "navigation/widgets/batchrenamesheet.h"
#include "navigation/widgets/connectserversheet.h"
#include "navigation/widgets/gotosheet.h"

namespace brindlex {

namespace {
// Ties one flag of the state to one kind of sheet. Each call has its own `current`, so different
// kinds do not block each other, and the connection ends with `window`.
template <class Sheet>
void presentOn(BrowserState& state, QWidget* window, void (BrowserState::*changed)(), bool (BrowserState::*flag)() const) {
    auto current = std::make_shared<QPointer<QDialog>>();
    QObject::connect(&state, changed, window, [&state, window, flag, current] {
        // The signal also comes when the flag is cleared, which opens nothing. The QPointer
        // empties itself once the sheet is deleted, and only then can the next one open.
        if (!(state.*flag)() || *current) return;
        auto* sheet = new Sheet(state, window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        *current = sheet;
        sheet->open();
    });
}
}  // namespace

// Reacts to change signals only: a flag already set before this call shows no sheet.
void presentNavigationSheets(BrowserState& state, QWidget* window) {
    presentOn<GoToSheet>(state, window, &BrowserState::showGoToChanged, &BrowserState::showGoTo);
    presentOn<ConnectServerSheet>(state, window, &BrowserState::showConnectServerChanged,
                                  &BrowserState::showConnectServer);
    presentOn<BatchRenameSheet>(state, window, &BrowserState::showBatchRenameChanged, &BrowserState::showBatchRename);
}

}  // namespace brindlex
