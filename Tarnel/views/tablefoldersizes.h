// SPDX-License-Identifier: GPL-3.0-or-later
// The file table's folder sizes over the window model's folder-size driver:
// the table names its pane, whether all sizes are shown, whether network
// volumes are measured, and the folders on screen; the driver measures them
// through the folder-size service and writes the results into the pane,
// whose change the table shows. One per table. Main thread.
#pragma once

#include <memory>

#include "browserstate/foldersizedriver.h"
#include "views/filetablemodel.h"

namespace brindlex {

class DriverFolderSizes : public TableFolderSizes {
public:
    // Over the application's folder-size service by default.
    explicit DriverFolderSizes(std::unique_ptr<FolderSizeDriver> driver = {});
    void reset() override;
    void requestSizes(PaneState& pane, bool showAll, bool networkAllowed, const QList<QByteArray>& folders) override;
    FolderSizeDriver& driver() { return *driver_; }

private:
    std::unique_ptr<FolderSizeDriver> driver_;
};

}  // namespace brindlex
