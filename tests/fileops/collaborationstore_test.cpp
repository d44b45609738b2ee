// SPDX-License-Identifier: GPL-3.0-or-later
// The collaboration store mirrors the core's files: the 30 newest journal
// records, newest first, skipping a damaged line; a damaged registry keeps
// what was shown; an unchanged reload notifies nobody. Granting is an access
// right: a duplicate is refused with the core's message, a path that is not
// UTF-8 (given, or reached through a link) never reaches the registry, a
// link is stored as the folder it leads to, and the agents' tool reading the
// registry while the app rewrites it never sees a torn file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "brindlex/core.h"
#include "brindlex/paths.h"
#include "collabstore/collaborationstore.h"

using namespace brindlex;

namespace {

// Each test on a base folder of its own; the shared store reloaded over it.
class CollaborationStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = qgetenv("BRINDLEX_HOME");
        qputenv("BRINDLEX_HOME", QFile::encodeName(root_.path() + "/base"));
        store().reload();
    }
    void TearDown() override {
        qputenv("BRINDLEX_HOME", saved_);
        store().reload();
    }
    static CollaborationStore& store() { return CollaborationStore::shared(); }
    QByteArray folder(const QByteArray& name) {
        const QByteArray p = QFile::encodeName(root_.path()) + "/" + name;
        ::mkdir(p.constData(), 0755);
        return p;
    }
    static std::string registryBytes() {
        std::ifstream in(BrindlexPaths::roots(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void record(int n, std::vector<std::string>* ids = nullptr, int damagedAfter = -1) {
        for (int i = 0; i < n; ++i) {
            Transaction t;
            t.id = newUUID();
            t.planID = "tnl-" + newUUID();
            t.workspaceID = "W";
            t.status = "applied";
            t.createdAt = now();
            ASSERT_TRUE(BrindlexCore::record(t).ok());
            if (ids) ids->push_back(t.id);
            if (i == damagedAfter) std::ofstream(BrindlexPaths::journal(), std::ios::app) << "{not json\n";
        }
    }

    QTemporaryDir root_;
    QByteArray saved_;
};

TEST_F(CollaborationStoreTest, NoFilesShowNothingAndNoError) {
    EXPECT_TRUE(store().workspaces().empty());
    EXPECT_TRUE(store().transactions().empty());
    EXPECT_TRUE(store().lastError().isEmpty());
}

TEST_F(CollaborationStoreTest, KeepsTheNewestThirtyNewestFirst) {
    std::vector<std::string> ids;
    record(40, &ids, 20);
    QSignalSpy workspaces(&store(), &CollaborationStore::workspacesChanged);
    store().reload();
    ASSERT_EQ(store().transactions().size(), 30u);
    EXPECT_EQ(store().transactions().front().id, ids.back());
    EXPECT_EQ(store().transactions().back().id, ids[10]);
    EXPECT_EQ(workspaces.count(), 0);
    EXPECT_TRUE(store().lastError().isEmpty());
}

TEST_F(CollaborationStoreTest, AnUndecodableRegistryKeepsWhatWasShown) {
    ASSERT_TRUE(store().grant(folder("a")));
    record(2);
    store().reload();
    const auto workspaces = store().workspaces();
    ASSERT_EQ(workspaces.size(), 1u);
    ASSERT_EQ(store().transactions().size(), 2u);
    std::ofstream(BrindlexPaths::roots(), std::ios::trunc) << "{ not a registry";
    record(1);
    QSignalSpy error(&store(), &CollaborationStore::lastErrorChanged);
    store().reload();
    EXPECT_FALSE(store().lastError().isEmpty());
    EXPECT_EQ(error.count(), 1);
    EXPECT_EQ(store().workspaces(), workspaces);
    EXPECT_EQ(store().transactions().size(), 2u) << "the journal is not read past a registry failure";
    // A grant over the damaged file fails the same way and leaves it whole.
    const std::string damaged = registryBytes();
    EXPECT_FALSE(store().grant(folder("b")));
    EXPECT_EQ(registryBytes(), damaged);
}

TEST_F(CollaborationStoreTest, GrantsInRegistryOrderAndRefusesADuplicate) {
    const QByteArray a = folder("a"), b = folder("b");
    ASSERT_TRUE(store().grant(a));
    QSignalSpy workspaces(&store(), &CollaborationStore::workspacesChanged);
    EXPECT_FALSE(store().grant(a));
    EXPECT_EQ(store().lastError(), QString("工作区已存在：") + QFile::decodeName(a));
    EXPECT_EQ(store().workspaces().size(), 1u);
    EXPECT_EQ(workspaces.count(), 0);
    ASSERT_TRUE(store().grant(b));
    EXPECT_TRUE(store().lastError().isEmpty()) << "a good grant clears the last failure";
    ASSERT_EQ(store().workspaces().size(), 2u);
    EXPECT_EQ(store().workspaces()[1].path, b.toStdString());
    EXPECT_FALSE(store().remove("no-such-id"));
    EXPECT_EQ(store().lastError(), QString("未找到工作区：no-such-id"));
    EXPECT_TRUE(store().remove(QString::fromStdString(store().workspaces()[0].id)));
    EXPECT_EQ(store().workspaces().size(), 1u);
    EXPECT_TRUE(store().lastError().isEmpty());
}

TEST_F(CollaborationStoreTest, AnUnchangedReloadIsSilent) {
    ASSERT_TRUE(store().grant(folder("a")));
    store().setLastError("set by a caller");
    store().reload();
    QSignalSpy workspaces(&store(), &CollaborationStore::workspacesChanged);
    QSignalSpy error(&store(), &CollaborationStore::lastErrorChanged);
    store().reload();
    EXPECT_EQ(workspaces.count(), 0);
    EXPECT_EQ(error.count(), 0);
}

// A path that is not UTF-8, given or reached through a link, is refused
// before the registry is touched; a link to a good folder is authorised as
// that folder, never as the link.
TEST_F(CollaborationStoreTest, APathIsCheckedOnItsBytesAndResolved) {
    ASSERT_TRUE(store().grant(folder("first")));
    const std::string before = registryBytes();
    const QByteArray bad = folder("bad\xe9");
    const QByteArray link = QFile::encodeName(root_.path()) + "/goodname";
    ASSERT_EQ(::symlink(bad.constData(), link.constData()), 0);
    for (const QByteArray& path : {bad, link}) {
        EXPECT_FALSE(store().grant(path));
        EXPECT_TRUE(store().lastError().startsWith("路径不是有效的 UTF-8，不能授权为工作区：")) << store().lastError().toStdString();
        EXPECT_EQ(registryBytes(), before) << path.toStdString();
    }
    const QByteArray real = folder("real");
    const QByteArray toReal = QFile::encodeName(root_.path()) + "/via";
    ASSERT_EQ(::symlink(real.constData(), toReal.constData()), 0);
    ASSERT_TRUE(store().grant(toReal));
    const std::string realPath = QDir(QFile::decodeName(real)).canonicalPath().toStdString();
    EXPECT_EQ(store().workspaces().back().path, realPath);
    EXPECT_FALSE(store().grant(real)) << "the link and its folder are one workspace";
}

// `bx roots --json` in a loop while the app grants and removes 200 times:
// every read decodes (the registry is replaced, never rewritten in place).
TEST_F(CollaborationStoreTest, TheAgentsToolNeverReadsATornRegistry) {
    const QString stop = root_.path() + "/stop", fails = root_.path() + "/fails";
    QProcess reader;
    reader.setProgram("bash");
    reader.setArguments({"-c", QString("n=0; while [ ! -e '%1' ]; do out=$('%2' roots --json 2>&1) || echo \"$out\" >>'%3';"
                                       " n=$((n+1)); done; echo $n")
                                   .arg(stop, QString(BX_PROGRAM), fails)});
    reader.start();
    ASSERT_TRUE(reader.waitForStarted());
    const QByteArray a = folder("a");
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(store().grant(a)) << store().lastError().toStdString();
        ASSERT_TRUE(store().remove(QString::fromStdString(store().workspaces().back().id)));
    }
    QFile(stop).open(QIODevice::WriteOnly);
    ASSERT_TRUE(reader.waitForFinished(20000));
    EXPECT_GT(reader.readAllStandardOutput().trimmed().toInt(), 0);
    QFile failures(fails);
    EXPECT_FALSE(failures.open(QIODevice::ReadOnly)) << failures.readAll().toStdString();
}

}  // namespace
