// SPDX-License-Identifier: GPL-3.0-or-later
// A window over the real listing services on a fresh folder, with a
// clipboard in memory, its own undo journal and a count of listings per
// folder; and waiting on the main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "fileops/undojournal.h"
#include "windowactions/clipboard.h"

namespace fwtest {

using namespace brindlex;

bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

class MemoryPasteboard : public Pasteboard {
public:
    std::vector<QByteArray> files;
    bool cut = false;
    QString text;
    int writes = 0;
    void writeFiles(const std::vector<QByteArray>& paths, bool c) override {
        files = paths;
        cut = c;
        text.clear();
        ++writes;
    }
    void writeText(const QString& t) override {
        files.clear();
        text = t;
        ++writes;
    }
    std::vector<QByteArray> readFiles() override { return files; }
    bool readCut() override { return cut && !files.empty(); }
    void clear() override {
        files.clear();
        cut = false;
        text.clear();
    }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QByteArray at(const std::string& rel) const { return QByteArray::fromStdString((dir / rel).string()); }
    void put(const std::string& rel, const std::string& text) const;
    std::string read(const std::string& rel) const;
    // Makes the folder the active pane's, listed.
    PaneState* show(const std::string& rel);
    // Selects the items (the pane must show their folder).
    void select(PaneState* pane, const std::vector<std::string>& rels);
    int listings(const QByteArray& folder) const;
    // Waits until every file task ended and the status changed.
    bool waitForTasks();
    // Waits until every file task ended (for actions that may leave the
    // status as it was).
    bool waitForIdle();

    QTemporaryDir tmp;
    std::filesystem::path dir;
    std::unique_ptr<UndoJournal> journal;
    std::unique_ptr<BrowserState> window;
    MemoryPasteboard pasteboard;
    std::shared_ptr<std::map<QByteArray, int>> listed = std::make_shared<std::map<QByteArray, int>>();
    std::shared_ptr<std::mutex> listedLock = std::make_shared<std::mutex>();
};

}  // namespace fwtest
