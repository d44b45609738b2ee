// SPDX-License-Identifier: GPL-3.0-or-later
// The applications that open a file, in a private desktop of fixture
// entries, checked against the system's own programs in the same desktop:
// `gio mime` for the lists and the default, `xdg-mime` for a default we set;
// an entry installed while the program runs; launching an entry whose
// program records what it was given; a terminal.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <glib.h>

#include "argvrecorder.h"
#include "platform/apps.h"
#include "platform/spawn.h"
#include "privatedesktop.h"

using namespace platform;
using namespace argvrecorder;

namespace {

const PrivateDesktop desktop;  // before main(): GLib reads the XDG folders once

QString ids(const QList<DesktopApp>& apps) {
    QStringList out;
    for (const DesktopApp& a : apps) out << a.id;
    return out.join(", ");
}

bool hasId(const QList<DesktopApp>& apps, const QString& id) {
    return std::any_of(apps.begin(), apps.end(), [&](const DesktopApp& a) { return a.id == id; });
}

// The output of a peer program in this desktop; null when it is missing or fails.
QString peer(const QString& program, const QStringList& args) {
    if (QStandardPaths::findExecutable(program).isEmpty()) return {};
    QProcess p;
    p.setProcessEnvironment(PrivateDesktop::peerEnvironment());
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// `gio mime TYPE`: the registered applications, in its order, and the default.
struct GioAnswer {
    QString registered, byDefault;
};
std::optional<GioAnswer> gioMime(const QString& type) {
    const QString out = peer("gio", {"mime", type});
    if (out.isNull()) return std::nullopt;
    GioAnswer answer;
    QStringList registered;
    bool inRegistered = false;
    for (const QString& line : out.split('\n')) {
        if (line.startsWith("Default application for")) answer.byDefault = line.section(": ", 1).trimmed();
        if (!line.startsWith('\t')) inRegistered = line.startsWith("Registered applications");
        else if (inRegistered) registered << line.trimmed();
    }
    answer.registered = registered.join(", ");
    return answer;
}

}  // namespace

TEST(Apps, AMarkdownFileListsWhatGioLists) {
    SKIP_WITHOUT_PRIVATE_DESKTOP();
    InstalledEntries f;
    const QString sys = desktop.systemApps(), user = PrivateDesktop::userApps();
    const QString run = "Exec=true %f\nMimeType=";
    ASSERT_TRUE(f.install(sys, "bx-marker.desktop", "Name=Marker\n" + run + "text/markdown;\n"));
    ASSERT_TRUE(f.install(sys, "bx-edit.desktop", "Name=Editor\n" + run + "text/plain;\n"));
    ASSERT_TRUE(f.install(user, "bx-edit.desktop", "Name=My editor\n" + run + "text/plain;\n"));  // the user's wins
    ASSERT_TRUE(f.install(sys, "bx-quiet.desktop", "Name=Quiet\nNoDisplay=true\n" + run + "text/plain;\n"));
    ASSERT_TRUE(f.install(sys, "kde/bx-sub.desktop", "Name=Sub\nIcon=bx-sub\n" + run + "text/plain;\n"));
    ASSERT_TRUE(f.install(sys, "bx-image.desktop", "Name=Image\n" + run + "image/png;\n"));
    ASSERT_TRUE(f.install(sys, "bx-hidden.desktop", "Name=Hidden\nHidden=true\n" + run + "text/plain;\n"));
    ASSERT_TRUE(f.install(sys, "bx-try.desktop", "Name=Try\nTryExec=/nonexistent/prog\n" + run + "text/plain;\n"));
    ASSERT_TRUE(f.install(sys, "bx-lost.desktop", "Name=Lost\nExec=/nonexistent/prog %f\nMimeType=text/plain;\n"));
    ASSERT_TRUE(f.install(sys, "bx-nothing.desktop", "Name=Nothing\nMimeType=text/markdown;\n"));

    QTemporaryDir root;
    const QByteArray notes = QFile::encodeName(root.path() + "/notes.md");
    EXPECT_EQ(mimeTypeOfFile(notes), "text/markdown");
    const QString expected = "bx-edit.desktop, bx-marker.desktop, bx-quiet.desktop, kde-bx-sub.desktop";
    auto sorted = [](const QList<DesktopApp>& apps) {
        QStringList out = ids(apps).split(", ", Qt::SkipEmptyParts);
        out.sort();
        return out.join(", ");
    };
    // The Markdown editor, and the text editors through text/plain.
    EXPECT_TRUE(PrivateDesktop::eventually([&] { return sorted(applicationsToOpen(notes)) == expected; }))
        << ids(applicationsToOpen(notes)).toStdString();
    const auto apps = applicationsToOpen(notes);
    EXPECT_EQ(applicationForId("bx-edit.desktop"), (DesktopApp{"bx-edit.desktop", "My editor", ""}));
    EXPECT_EQ(applicationForId("kde-bx-sub.desktop"), (DesktopApp{"kde-bx-sub.desktop", "Sub", "bx-sub"}));
    EXPECT_EQ(applicationForId("bx-hidden.desktop"), std::nullopt);
    EXPECT_EQ(applicationForId("bx-nothing.desktop"), std::nullopt);

    const auto all = allApplications();
    EXPECT_TRUE(hasId(all, "bx-image.desktop"));
    EXPECT_FALSE(hasId(all, "bx-quiet.desktop"));  // picked by hand only when shown in menus
    EXPECT_FALSE(hasId(all, "bx-nothing.desktop"));

    const auto gio = gioMime("text/markdown");
    if (!gio) GTEST_SKIP() << "no gio program here (libglib2.0-bin): not compared";
    // GIO's own program lists the same, in the same order, but for the
    // entry that has nothing to run.
    QStringList registered = gio->registered.split(", ");
    EXPECT_TRUE(registered.removeOne("bx-nothing.desktop")) << gio->registered.toStdString();
    EXPECT_EQ(ids(apps), registered.join(", "));
    EXPECT_EQ(defaultApplication("text/markdown").value_or(DesktopApp{}).id, gio->byDefault);
}

TEST(Apps, AnEntryInstalledWhileRunningIsInTheNextList) {
    SKIP_WITHOUT_PRIVATE_DESKTOP();
    InstalledEntries f;
    ASSERT_TRUE(f.install(desktop.systemApps(), "bx-table.desktop", "Name=Table\nExec=true %f\nMimeType=text/csv;\n"));
    QTemporaryDir root;
    const QByteArray table = QFile::encodeName(root.path() + "/t.csv");
    EXPECT_TRUE(PrivateDesktop::eventually([&] { return hasId(applicationsToOpen(table), "bx-table.desktop"); }));
    EXPECT_FALSE(hasId(applicationsToOpen(table), "bx-sheet.desktop"));

    // Into the user's folder, which did not exist at the first listing.
    QDir(PrivateDesktop::userApps()).removeRecursively();
    ASSERT_TRUE(f.install(PrivateDesktop::userApps(), "bx-sheet.desktop", "Name=Sheet\nExec=true %F\nMimeType=text/csv;\n"));
    EXPECT_TRUE(PrivateDesktop::eventually([&] { return hasId(applicationsToOpen(table), "bx-sheet.desktop"); }));
    EXPECT_TRUE(hasId(allApplications(), "bx-sheet.desktop"));
    ASSERT_TRUE(PrivateDesktop::uninstall(PrivateDesktop::userApps(), "bx-sheet.desktop"));
    EXPECT_TRUE(PrivateDesktop::eventually([&] { return !hasId(applicationsToOpen(table), "bx-sheet.desktop"); }));
}

// Whether GIO's notice of a change comes, told on this thread's main context.
bool noticeAfter(std::uint64_t count) {
    return PrivateDesktop::eventually([count] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return applicationsChangeCount() != count;
    });
}

// A list kept until GIO tells a change is right only if every change of
// what it answers is told, and told once GIO answers the new list.
TEST(Apps, GioTellsAnInstalledEntryAndAChangedAssociation) {
    SKIP_WITHOUT_PRIVATE_DESKTOP();
    watchApplications();
    QTemporaryDir root;
    const QByteArray table = QFile::encodeName(root.path() + "/t.csv");
    applicationsToOpen(table);  // GIO tells nothing before a list was asked
    InstalledEntries f;
    std::uint64_t count = applicationsChangeCount();
    ASSERT_TRUE(f.install(desktop.systemApps(), "bx-count.desktop", "Name=Count\nExec=true %f\nMimeType=text/csv;\n"));
    ASSERT_TRUE(noticeAfter(count));
    EXPECT_TRUE(hasId(applicationsToOpen(table), "bx-count.desktop"));

    const QString mimeapps = PrivateDesktop::userMimeapps();
    count = applicationsChangeCount();
    writeFile(mimeapps, "[Removed Associations]\ntext/csv=bx-count.desktop\n");
    ASSERT_TRUE(noticeAfter(count));
    EXPECT_FALSE(hasId(applicationsToOpen(table), "bx-count.desktop"));
    count = applicationsChangeCount();
    QFile::remove(mimeapps);
    ASSERT_TRUE(noticeAfter(count));
    EXPECT_TRUE(hasId(applicationsToOpen(table), "bx-count.desktop"));
}

TEST(Apps, TheDefaultWeSetIsWhatXdgMimeAnswers) {
    SKIP_WITHOUT_PRIVATE_DESKTOP();
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty()) GTEST_SKIP() << "no xdg-mime here (xdg-utils)";
    InstalledEntries f;
    const QString run = "Exec=true %f\nMimeType=text/markdown;\n";
    ASSERT_TRUE(f.install(desktop.systemApps(), "bx-view-a.desktop", "Name=A\n" + run));
    ASSERT_TRUE(f.install(desktop.systemApps(), "bx-view-b.desktop", "Name=B\n" + run));
    ASSERT_TRUE(PrivateDesktop::eventually([] { return applicationForId("bx-view-b.desktop").has_value(); }));
    const QString mimeapps = PrivateDesktop::userMimeapps();
    writeFile(mimeapps, "[Default Applications]\nimage/png=bx-view-a.desktop\n");

    for (const QString id : {"bx-view-b.desktop", "bx-view-a.desktop"}) {
        EXPECT_EQ(setDefaultApplication("text/markdown", id), 0);
        EXPECT_EQ(defaultApplication("text/markdown").value_or(DesktopApp{}).id, id);
        EXPECT_EQ(peer("xdg-mime", {"query", "default", "text/markdown"}).trimmed(), id);
    }
    QFile list(mimeapps);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QByteArray written = list.readAll();
    EXPECT_TRUE(written.contains("image/png=bx-view-a.desktop")) << written.constData();  // the other lines stay
    EXPECT_EQ(setDefaultApplication("text/markdown", "bx-none.desktop"), ENOENT);
    QFile::remove(mimeapps);

    // Without a choice of the user's, this desktop's list comes before the
    // common one, as GIO's own program sees it.
    writeFile(desktop.systemConfig() + "/mimeapps.list", "[Default Applications]\ntext/markdown=bx-view-a.desktop\n");
    writeFile(desktop.systemConfig() + "/bxtest-mimeapps.list",
              "[Default Applications]\ntext/markdown=bx-view-b.desktop\n");
    EXPECT_TRUE(PrivateDesktop::eventually(
        [] { return defaultApplication("text/markdown").value_or(DesktopApp{}).id == "bx-view-b.desktop"; }));
    if (const auto gio = gioMime("text/markdown")) {
        EXPECT_EQ(gio->byDefault, "bx-view-b.desktop");
    }
    QFile::remove(desktop.systemConfig() + "/mimeapps.list");
    QFile::remove(desktop.systemConfig() + "/bxtest-mimeapps.list");

    // A list that cannot be written gives its errno value.
    ASSERT_TRUE(QDir().mkpath(mimeapps));
    EXPECT_EQ(setDefaultApplication("text/markdown", "bx-view-a.desktop"), EISDIR);
    QDir().rmdir(mimeapps);
}

TEST(Apps, LaunchHandsOverTheBytesOfTheName) {
    SKIP_WITHOUT_PRIVATE_DESKTOP();
    InstalledEntries f;
    QTemporaryDir root;
    const QString out = root.path() + "/argv";
    const QString script = recorder(root.path(), out);
    QDir().mkpath(root.path() + "/work");
    // The script's path has a space: quoted in Exec, as an entry would.
    const QString spaced = root.path() + "/my tools/record.sh";
    QDir().mkpath(root.path() + "/my tools");
    ASSERT_TRUE(QFile::copy(script, spaced));
    const QString sys = desktop.systemApps();
    ASSERT_TRUE(f.install(sys, "bx-paths.desktop",
                          "Name=Paths\nPath=" + root.path() + "/work\nExec=\"" + spaced + "\" --file %F\n"));
    ASSERT_TRUE(f.install(sys, "bx-uris.desktop", "Name=Uris\nX-GIO-NoFuse=true\nExec=\"" + spaced + "\" %U\n"));
    ASSERT_TRUE(f.install(sys, "bx-nothing.desktop", "Name=Nothing\n"));
    ASSERT_TRUE(PrivateDesktop::eventually([] { return applicationForId("bx-uris.desktop").has_value(); }));

    // Latin-1 "é", a space and shell characters: not UTF-8, one argument.
    const QByteArray name = QFile::encodeName(root.path()) + "/caf\xe9 $x'#.txt";
    ASSERT_EQ(::close(::open(name.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    const QByteArray work = QFile::encodeName(QDir(root.path() + "/work").canonicalPath());
    ASSERT_EQ(launch("bx-paths.desktop", {name.toStdString()}), 0);
    EXPECT_EQ(recordedBytes(out), work + "\n--file\n" + name + "\n");
    QFile::remove(out);

    ASSERT_EQ(launch("bx-uris.desktop", {name.toStdString()}), 0);
    const QList<QByteArray> lines = recordedBytes(out).split('\n');
    ASSERT_GE(lines.size(), 2);
    const QByteArray uri = lines[1];
    EXPECT_TRUE(uri.startsWith("file:///") && uri.contains("caf%E9%20")) << uri.constData();
    gchar* back = g_filename_from_uri(uri.constData(), nullptr, nullptr);
    EXPECT_EQ(QByteArray(back ? back : ""), name);
    g_free(back);

    // What names nothing that can run starts nothing.
    struct Case {
        const char* id;
        std::string file;
        int expected;
    } cases[] = {
        {"bx-none.desktop", name.toStdString(), ENOENT},
        {"bx-nothing.desktop", name.toStdString(), ENOENT},
        {"bx-paths.desktop", "relative/name.txt", EINVAL},
    };
    for (const Case& c : cases) EXPECT_EQ(launch(c.id, {c.file}), c.expected) << c.id;
    ::unlink(name.constData());  // a name QTemporaryDir cannot spell
}

TEST(Apps, TerminalStartsInTheFolder) {
    QTemporaryDir root;
    const QString out = root.path() + "/cwd";
    const QString script = recorder(root.path(), out);
    const QString folder = root.path() + "/a folder $x";
    QDir().mkpath(folder);
    const QByteArray savedTerminal = qgetenv("TERMINAL"), savedPath = qgetenv("PATH");
    qputenv("TERMINAL", script.toUtf8());
    const SpawnResult started = openInTerminal(QFile::encodeName(folder).toStdString());
    EXPECT_TRUE(started.ok()) << started.err;
    EXPECT_EQ(recorded(out), QStringList{folder});

    // Without $TERMINAL nor x-terminal-emulator there is nothing to start.
    qputenv("TERMINAL", "/nonexistent/terminal");
    qputenv("PATH", (root.path() + "/empty").toUtf8());
    EXPECT_EQ(openInTerminal(QFile::encodeName(folder).toStdString()).err, ENOENT);
    qputenv("TERMINAL", savedTerminal);
    qputenv("PATH", savedPath);
}
