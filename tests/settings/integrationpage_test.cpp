// SPDX-License-Identifier: GPL-3.0-or-later
// The "系统集成" page over fixture desktop entries in XDG_DATA_DIRS (ours
// and another file manager, the system's default for folders), asking
// xdg-mime what the desktop now opens folders with: the switch takes the
// role and gives it back to the handler that held it, keeping every other
// line of the user's mimeapps.list, even a malformed one; a handler chosen
// after us is not taken by the give-back; without our entry installed the
// page says so and offers no switch; launch at login writes a valid
// autostart entry, and a folder it cannot write leaves the switch off; the
// other holder of FileManager1 arrives later and only the newest answer
// counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "common/loctext.h"
#include "platform/autostart.h"
#include "platform/defaults.h"
#include "platform/fileviewer.h"
#include "platform/xdgpaths.h"
#include "settings/integrationpage.h"
#include "settings/widgets/integrationview.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

// Set before anything reads the desktop entries (GIO reads the data
// folders once): a data folder of our own before the system's.
struct Fixture {
    fs::path root;
    Fixture() {
        char name[] = "/tmp/bx-integration-XXXXXX";
        root = ::mkdtemp(name);
        fs::create_directories(root / "applications");
        std::ofstream(root / "applications" / "files.desktop")
            << "[Desktop Entry]\nType=Application\nName=Files\nExec=true %U\nMimeType=inode/directory;\n";
        ::setenv("XDG_DATA_DIRS", (root.string() + ":/usr/local/share:/usr/share").c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};
Fixture gFixture;

fs::path apps() { return gFixture.root / "applications"; }
fs::path userList() { return platform::xdgConfigHome() / "mimeapps.list"; }

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

QString xdgMimeDefault() {
    QProcess p;
    p.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory")});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

const char kSystemList[] = "[Default Applications]\ninode/directory=files.desktop;\n";
const char kOurs[] = "[Desktop Entry]\nType=Application\nName=Brindlex\nExec=true %U\nMimeType=inode/directory;\n";

// A fresh start: our entry installed (or not), the system's default the
// other file manager, the user's list as given.
void setUp(bool installed, const std::string& user) {
    platform::Defaults& d = platform::Defaults::standard();
    for (const char* key : {"beDefaultFileViewer", "fileViewerPreviousDesktopID", "fileViewerClaimedForChoice"})
        d.remove(key);
    writeText(apps() / "mimeapps.list", kSystemList);
    if (installed) writeText(apps() / "brindlex.desktop", kOurs);
    else fs::remove(apps() / "brindlex.desktop");
    if (user.empty()) fs::remove(userList());
    else writeText(userList(), user);
    fs::remove(platform::FileViewer::activationFile());
    fs::remove(platform::Autostart::entryFile());
}

// Answers the owner question when told to, as the bus would later.
struct OwnerStub {
    QList<std::function<void(std::optional<QString>)>> pending;
    IntegrationPage::OwnerAsker saved = IntegrationPage::ownerAsker();
    OwnerStub() {
        IntegrationPage::ownerAsker() = [this](QObject*, std::function<void(std::optional<QString>)> done) {
            pending.append(std::move(done));
        };
    }
    ~OwnerStub() { IntegrationPage::ownerAsker() = saved; }
};

}  // namespace

TEST(IntegrationPage, TheSwitchTakesFoldersAndGivesThemBackToTheHandlerBefore) {
    OwnerStub owner;
    struct Case {
        const char* name;
        std::string user;  // the user's mimeapps.list before
    };
    const Case cases[] = {
        {"no list of the user's", ""},
        {"a list with other lines", "# mine\n[Added Associations]\nimage/png=viewer.desktop;\n\n[Default Applications]\n"
                                    "text/plain=editor.desktop;\n"},
        // The user's own choice of handler, above the system's.
        {"the user's own handler", "[Default Applications]\ninode/directory=files.desktop;\ntext/plain=editor.desktop;\n"},
        // Lines no key-file reader takes: kept as they are, ours added.
        {"a malformed list", "this is not a key file\n[Default Applications\n=odd\ntext/plain=editor.desktop\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp(true, c.user);
        ASSERT_EQ(xdgMimeDefault(), QStringLiteral("files.desktop"));
        IntegrationPage page;
        EXPECT_TRUE(page.inApps());
        EXPECT_FALSE(page.fileViewer());

        page.setFileViewer(true);
        EXPECT_TRUE(page.fileViewer());
        EXPECT_EQ(xdgMimeDefault(), QStringLiteral("brindlex.desktop")) << readText(userList());
        EXPECT_TRUE(fs::exists(platform::FileViewer::activationFile()));
        EXPECT_EQ(platform::Defaults::standard().boolean("beDefaultFileViewer"), true);
        const std::string claimed = readText(userList());
        std::istringstream before(c.user);
        for (std::string line; std::getline(before, line);)
            if (line.find("inode/directory") == std::string::npos) {
                EXPECT_NE(claimed.find(line + "\n"), std::string::npos) << "lost: " << line << "\n" << claimed;
            }
        EXPECT_EQ(page.giveBackTitle(), Lq("交还给 %@", QStringLiteral("Files")));

        page.giveBack();
        EXPECT_FALSE(page.fileViewer());
        EXPECT_EQ(xdgMimeDefault(), QStringLiteral("files.desktop"));
        EXPECT_FALSE(fs::exists(platform::FileViewer::activationFile()));
        EXPECT_EQ(platform::Defaults::standard().boolean("beDefaultFileViewer"), false);
        // Only our line went (the group it needed may stay, empty).
        if (c.user.find("inode/directory") == std::string::npos) {
            const std::string after = readText(userList());
            EXPECT_TRUE(after == c.user ||
                        after == c.user + (c.user.empty() ? "" : "\n") + "[Default Applications]\n")
                << after;
        }
    }
}

TEST(IntegrationPage, GivingBackLeavesAHandlerChosenSinceAndFallsToTheSystemWhenThePreviousIsGone) {
    OwnerStub owner;
    setUp(true, "");
    IntegrationPage page;
    page.setFileViewer(true);
    // The user picks another handler in another program.
    writeText(userList(), "[Default Applications]\ninode/directory=other.desktop;\n");
    page.giveBack();
    EXPECT_EQ(readText(userList()), "[Default Applications]\ninode/directory=other.desktop;\n");

    // The previous handler was uninstalled meanwhile: the button names the
    // system's default, and our line simply goes.
    setUp(true, "[Default Applications]\ninode/directory=gone.desktop;\n");
    IntegrationPage again;
    fs::copy_file(apps() / "files.desktop", apps() / "gone.desktop", fs::copy_options::overwrite_existing);
    again.setFileViewer(true);
    EXPECT_EQ(platform::Defaults::standard().text("fileViewerPreviousDesktopID"), "gone.desktop");
    fs::remove(apps() / "gone.desktop");
    again.refresh();
    EXPECT_EQ(again.giveBackTitle(), Lq("交还给系统默认"));
    again.giveBack();
    EXPECT_EQ(xdgMimeDefault(), QStringLiteral("files.desktop"));
}

TEST(IntegrationSettings, WithoutOurEntryThePageSaysSoAndOffersNoSwitch) {
    OwnerStub owner;
    setUp(false, "");
    IntegrationSettings view;
    view.show();
    auto* note = view.findChild<QLabel*>(QStringLiteral("installNote"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), Lq("先安装 Brindlex（cmake --install）：系统集成需要它的 brindlex.desktop。"));
    for (const char* name : {"fileViewerSwitch", "loginSwitch"}) {
        auto* box = view.findChild<QCheckBox*>(QString::fromLatin1(name));
        ASSERT_TRUE(box);
        EXPECT_FALSE(box->isEnabled()) << name;
    }
    EXPECT_TRUE(view.findChild<QPushButton*>(QStringLiteral("giveBackButton"))->isEnabled());
    view.model().setFileViewer(true);
    EXPECT_EQ(xdgMimeDefault(), QStringLiteral("files.desktop"));

    writeText(apps() / "brindlex.desktop", kOurs);
    view.model().refresh();
    EXPECT_FALSE(note->isVisible());
    auto* box = view.findChild<QCheckBox*>(QStringLiteral("fileViewerSwitch"));
    EXPECT_TRUE(box->isEnabled());
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(xdgMimeDefault(), QStringLiteral("brindlex.desktop"));
    auto* back = view.findChild<QPushButton*>(QStringLiteral("giveBackButton"));
    EXPECT_EQ(back->text(), Lq("交还给 %@", QStringLiteral("Files")));
    back->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(xdgMimeDefault(), QStringLiteral("files.desktop"));
}

TEST(IntegrationPage, LaunchAtLoginWritesAValidEntryAndShowsWhatTook) {
    OwnerStub owner;
    setUp(true, "");
    IntegrationPage page;
    EXPECT_FALSE(page.login());
    page.setLogin(true);
    EXPECT_TRUE(page.login());
    const fs::path entry = platform::Autostart::entryFile();
    ASSERT_TRUE(fs::exists(entry));
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {QString::fromStdString(entry.string())});
    validate.waitForFinished(10000);
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    page.setLogin(false);
    EXPECT_FALSE(page.login());
    EXPECT_FALSE(fs::exists(entry));

    // An autostart folder the user cannot write (as an unprivileged user,
    // since root writes anywhere): the switch stays off.
    const fs::path folder = entry.parent_path();
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0555);
    // The way down is open to others; the folder is not theirs to write.
    for (fs::path p = folder.parent_path(); p != platform::xdgConfigHome().parent_path().parent_path(); p = p.parent_path())
        ::chmod(p.c_str(), 0711);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        try {
            page.setLogin(true);
            std::error_code ec;
            _exit(page.login() ? 1 : fs::exists(entry, ec) ? 2 : 0);
        } catch (...) {
            _exit(3);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 100) << "could not drop privileges";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(IntegrationSettings, AnotherHolderOfFileManager1ArrivesLaterAndTheNewestAnswerCounts) {
    OwnerStub owner;
    setUp(true, "");
    IntegrationSettings view;
    view.show();
    auto* caption = view.findChild<QLabel*>(QStringLiteral("otherOwnerCaption"));
    ASSERT_TRUE(caption);
    // Not the default: nothing asked, nothing shown.
    owner.pending.clear();
    view.model().refresh();
    EXPECT_TRUE(owner.pending.isEmpty());
    EXPECT_FALSE(caption->isVisible());

    view.model().setFileViewer(true);
    ASSERT_FALSE(owner.pending.isEmpty());
    EXPECT_FALSE(caption->isVisible()) << "the page never waits for the bus";
    auto stale = owner.pending.takeLast();
    view.model().refresh();
    ASSERT_FALSE(owner.pending.isEmpty());
    auto newest = owner.pending.takeLast();
    stale(QStringLiteral("old-owner"));
    EXPECT_FALSE(caption->isVisible());
    newest(QStringLiteral("dolphin"));
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->text(), Lq("「%@」正占用 FileManager1：它退出前，「打开所在文件夹」仍交给它。", QStringLiteral("dolphin")));
    view.model().giveBack();
    EXPECT_FALSE(caption->isVisible());
}
