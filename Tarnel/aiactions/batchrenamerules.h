// SPDX-License-Identifier: GPL-3.0-or-later
// Batch renaming by simple rules: for every file of the active pane's
// listing (folders are left as they are), the name without its last
// extension has the find text replaced, gets the prefix in front and, when
// numbering, "_001", "_002"... appended; the extension goes back after it.
// The proposals land in the items' suggestion fields for the user to check
// and apply. A proposal that could not be a name here — empty, "." or "..",
// holding "/" or NUL, equal to another proposal or to another listed name,
// or made from a name that is not UTF-8 (which the text fields cannot carry
// back) — is left unticked with its reason. Main thread.
#pragma once

#include <QList>
#include <QString>

#include "browser/records.h"

namespace brindlex {

class BrowserState;

struct BatchRenameRules {
    QString find;
    QString replace;
    QString prefix;
    bool addSequence = false;
};

// The listing with the proposals written in; pure.
QList<FileItem> applyBatchRenameRules(QList<FileItem> items, const BatchRenameRules& rules);
// Writes the proposals into the active pane's listing and says so on the
// status line.
void suggestBatchRename(BrowserState& state, const BatchRenameRules& rules);

}  // namespace brindlex
