// SPDX-License-Identifier: GPL-3.0-or-later
// The collaboration store mirrors the core's journal: the 30 newest
// records, newest first, skipping a damaged line; an unchanged reload
// notifies nobody of the workspaces.
#include <gtest/gtest.h>

#include <fstream>

#include <QSignalSpy>

#include "brindlex/core.h"
#include "brindlex/paths.h"
#include "collabstore/collaborationstore.h"

using namespace brindlex;

namespace {

TEST(CollaborationStore, KeepsTheNewestThirtyNewestFirst) {
    CollaborationStore& store = CollaborationStore::shared();
    EXPECT_TRUE(store.lastError().isEmpty());
    std::vector<std::string> ids;
    for (int i = 0; i < 40; ++i) {
        Transaction t;
        t.id = newUUID();
        t.planID = "tnl-" + newUUID();
        t.workspaceID = "W";
        t.status = "applied";
        t.createdAt = now();
        ASSERT_TRUE(BrindlexCore::record(t).ok());
        ids.push_back(t.id);
        if (i == 20) std::ofstream(BrindlexPaths::journal(), std::ios::app) << "{not json\n";
    }
    QSignalSpy workspaces(&store, &CollaborationStore::workspacesChanged);
    store.reload();
    ASSERT_EQ(store.transactions().size(), 30u);
    EXPECT_EQ(store.transactions().front().id, ids.back());
    EXPECT_EQ(store.transactions().back().id, ids[10]);
    EXPECT_EQ(workspaces.count(), 0);
    EXPECT_TRUE(store.lastError().isEmpty());
}

}  // namespace
