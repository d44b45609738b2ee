// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/tablefoldersizes.h"

namespace brindlex {

// A null driver, the default argument, is replaced by a newly made one, so driver_ is never null
// and the methods below use it without a check.
DriverFolderSizes::DriverFolderSizes(std::unique_ptr<FolderSizeDriver> driver)
    : driver_(driver ? std::move(driver) : std::make_unique<FolderSizeDriver>()) {}

void DriverFolderSizes::reset() { driver_->reset(); }

void DriverFolderSizes::requestSizes(PaneState& pane, bool showAll, bool networkAllowed,
                                     const QList<QByteArray>& folders) {
    driver_->requestSizes(&pane, showAll, networkAllowed, folders);
}

}  // namespace brindlex
