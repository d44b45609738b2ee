// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh folder, its own undo journal and a fake host for each test of the
// file tasks, and waiting on the main thread.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include "faketaskhost.h"
#include "fileops/filetaskcenter.h"
#include "fileops/undojournal.h"
#include "waiting.h"

namespace ftest {

using namespace brindlex;
using testsupport::FakeTaskHost;

inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    return testsupport::waitUntil(pred, timeoutMs);
}

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        dir = std::filesystem::canonical(tmp.path().toStdString());
        journal = std::make_unique<UndoJournal>(dir / "state" / "undo-journal.jsonl");
        host = std::make_shared<FakeTaskHost>(*journal);
    }
    void TearDown() override { ASSERT_TRUE(waitUntil([] { return FileTaskCenter::shared().tasks().isEmpty(); })); }

    QByteArray at(const std::string& rel) const { return QByteArray::fromStdString((dir / rel).string()); }
    void put(const std::string& rel, const std::string& text) const {
        std::filesystem::create_directories((dir / rel).parent_path());
        std::ofstream(dir / rel, std::ios::binary) << text;
    }
    bool exists(const std::string& rel) const { return std::filesystem::exists(dir / rel); }
    // Waits until the host's status says something (the completion ran).
    bool waitForStatus() {
        return waitUntil([this] { return !host->status.isEmpty() && FileTaskCenter::shared().tasks().isEmpty(); });
    }

    QTemporaryDir tmp;
    std::filesystem::path dir;
    std::unique_ptr<UndoJournal> journal;
    std::shared_ptr<FakeTaskHost> host;
};

}  // namespace ftest
