// SPDX-License-Identifier: GPL-3.0-or-later
// The "AI 协作" page: the count and the empty hint, an add through the
// folder chooser, a removal that another process already made (the orange
// caption, the stale row until Refresh), the copied texts in both languages
// (the configuration shown is the one copied; the brief replaces it), and
// which MCP server the configuration names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "brindlex/loc.h"
#include "brindlex/registry.h"
#include "collabstore/collaborationstore.h"
#include "settings/collaborationpage.h"
#include "settings/companionprograms.h"
#include "settings/widgets/collaborationview.h"

using namespace brindlex;

namespace {

// Gives each test an empty base folder of its own. The collaboration store is shared by the whole
// process, so it is reloaded whenever BRINDLEX_HOME changes, and the folder chooser is replaced by
// one that answers from chosen_ without a dialog.
class CollaborationPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = qgetenv("BRINDLEX_HOME");
        qputenv("BRINDLEX_HOME", QFile::encodeName(root_.path() + "/base"));
        // Must follow the change of the variable, or the store would still hold the entries of the
        // former base folder.
        CollaborationStore::shared().reload();
        AICollaborationSettings::folderChooser() = [this](QWidget*) { return chosen_; };
    }
    void TearDown() override {
        Loc::shared().setOverride(std::nullopt);
        qputenv("BRINDLEX_HOME", saved_);
        // Reloaded last, so that nothing from this test's folder stays in the shared store for the
        // next one.
        CollaborationStore::shared().reload();
    }
    QByteArray folder(const QByteArray& name) {
        const QByteArray p = QFile::encodeName(root_.path()) + "/" + name;
        ::mkdir(p.constData(), 0755);
        return p;
    }
    // The rows a user would see. A row taken away can still be a child of the view until it is
    // deleted, so hidden ones are left out.
    QList<QWidget*> rows(QWidget& view) {
        QList<QWidget*> out;
        for (QWidget* w : view.findChildren<QWidget*>("workspaceRow"))
            if (!w->isHidden()) out.append(w);
        return out;
    }

    QTemporaryDir root_;
    QByteArray saved_;
    // What the chooser returns, read at the moment of the click; empty stands for a cancelled
    // dialog, which is how each test starts.
    std::optional<QByteArray> chosen_;
};

TEST_F(CollaborationPageTest, AddsRemovesAndSaysWhyARemovalFailed) {
    CollaborationPage page(CollaborationStore::shared(), "/usr/bin/brindlex-mcp");
    AICollaborationSettings view(page);
    view.resize(640, 480);
    view.show();
    auto* count = view.findChild<QLabel*>("workspaceCount");
    auto* hint = view.findChild<QLabel*>("workspaceEmptyHint");
    auto* error = view.findChild<QLabel*>("workspaceError");
    EXPECT_EQ(count->text(), QString("已授权 0 个工作区"));
    EXPECT_TRUE(hint->isVisible());
    EXPECT_FALSE(error->isVisible());

    view.findChild<QPushButton*>("addWorkspace")->click();  // cancelled: nothing happens
    EXPECT_EQ(count->text(), QString("已授权 0 个工作区"));
    chosen_ = folder("a");
    view.findChild<QPushButton*>("addWorkspace")->click();
    chosen_ = folder("b");
    view.findChild<QPushButton*>("addWorkspace")->click();
    EXPECT_EQ(count->text(), QString("已授权 2 个工作区"));
    EXPECT_FALSE(hint->isVisible());
    ASSERT_EQ(rows(view).size(), 2);
    // The row's second label holds the folder's last name, not its path; "a" was added first and
    // stands first.
    EXPECT_EQ(rows(view)[0]->findChildren<QLabel*>()[1]->text(), QString("a"));

    // chosen_ still holds "b", so the same folder is offered twice and the refusal has to show.
    // Only the start of the message is compared, since the rest varies.
    view.findChild<QPushButton*>("addWorkspace")->click();  // b again
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().startsWith("工作区已存在：")) << error->text().toStdString();

    // Another process withdraws "a": its row stays, and its removal says why.
    ASSERT_TRUE(WorkspaceRegistry::shared().remove(rows(view)[0]->property("workspaceId").toString().toStdString()).ok());
    // The removal above went straight to the registry, so the page still lists "a" and this click
    // asks for a workspace that no longer exists. The failure leaves both rows; only the refresh
    // brings the list down to "b".
    rows(view)[0]->findChild<QPushButton*>("removeWorkspace")->click();
    EXPECT_TRUE(error->text().startsWith("未找到工作区：")) << error->text().toStdString();
    EXPECT_EQ(rows(view).size(), 2);
    view.findChild<QPushButton*>("refreshWorkspaces")->click();
    EXPECT_EQ(rows(view).size(), 1);
    EXPECT_FALSE(error->isVisible()) << "a good reload clears the caption";

    rows(view)[0]->findChild<QPushButton*>("removeWorkspace")->click();
    // The clicked button sits inside the row being removed, so pending events are run before the
    // rows are looked at.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rows(view).isEmpty());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(count->text(), QString("已授权 0 个工作区"));
}

TEST_F(CollaborationPageTest, CopiesTheShownConfigurationAndTheBriefInBothLanguages) {
    for (const char* language : {"zh-Hans", "en"}) {
        Loc::shared().setOverride(std::string(language));
        // A path with a space and quotes: it comes back unchanged from the parser below only if
        // the configuration escapes it as JSON.
        CollaborationPage page(CollaborationStore::shared(), "/opt/x \"y\"/brindlex-mcp");
        AICollaborationSettings view(page);
        view.show();
        auto* copied = view.findChild<QLabel*>("copiedNote");
        EXPECT_FALSE(copied->isVisible());
        view.findChild<QPushButton*>("copyMcpConfig")->click();
        const QString config = QApplication::clipboard()->text();
        EXPECT_EQ(config, view.findChild<QLabel*>("mcpConfig")->text()) << language;
        // Four line breaks and none at the end make five lines.
        EXPECT_EQ(config.count('\n'), 4);
        EXPECT_FALSE(config.endsWith('\n'));
        const auto j = nlohmann::json::parse(config.toStdString());
        EXPECT_EQ(j["mcpServers"]["brindlex"]["command"], "/opt/x \"y\"/brindlex-mcp");
        // The command is the entry's only key; an added one, such as arguments, would fail here.
        EXPECT_EQ(j["mcpServers"]["brindlex"].size(), 1u);
        // L looks the text up in the language set for this round, so one check serves both.
        EXPECT_EQ(copied->text(), QString::fromStdString(L("已复制 MCP 配置")));
        view.findChild<QPushButton*>("copyBrief")->click();
        EXPECT_EQ(QApplication::clipboard()->text(), CollaborationPage::collaborationBrief());
        EXPECT_EQ(copied->text(), QString::fromStdString(L("已复制协作说明")));
        EXPECT_TRUE(copied->isVisible());
    }
    // English is the last language of the loop and its override holds until TearDown, so the order
    // of the list matters here.
    EXPECT_TRUE(CollaborationPage::collaborationBrief().startsWith("You ")) << "the English table has the brief";
}

// The arguments are the program's name, the folder of the running program and the install folder.
// When both folders are the same, the path there is the answer.
TEST(CompanionPrograms, TheInstalledProgramElseTheOneBuiltBeside) {
    QTemporaryDir build;
    const QByteArray dir = QFile::encodeName(build.path());
    EXPECT_EQ(companionProgramFor("brindlex-mcp", "/usr/bin", "/usr/bin"), QByteArray("/usr/bin/brindlex-mcp"));
    EXPECT_EQ(companionProgramFor("brindlex-mcp", dir, "/usr/local/bin"), QByteArray("/usr/local/bin/brindlex-mcp"))
        << "no server beside: the installed one";
    // An executable file of that name now lies in the build folder. The call below has the same
    // arguments as the one above, and this file alone turns the answer from the installed program
    // to the one beside.
    QFile server(build.path() + "/brindlex-mcp");
    ASSERT_TRUE(server.open(QIODevice::WriteOnly));
    server.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    server.close();
    EXPECT_EQ(companionProgramFor("brindlex-mcp", dir, "/usr/local/bin"), dir + "/brindlex-mcp");
}

}  // namespace
