// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop actions of a window over fixture desktop entries in a private
// desktop: the open-with list (default first, then by name, one per ID,
// asked anew each time), opening with a chosen entry, a terminal, the hooks.
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "argvrecorder.h"
#include "browser/filelister.h"
#include "browser/pathutil.h"
#include "common/loctext.h"
#include "platform/apps.h"
#include "privatedesktop.h"
#include "windowactions/desktopactions.h"

using namespace brindlex;
using namespace argvrecorder;

namespace {

const PrivateDesktop desktop;  // before main(): GLib reads the XDG folders once

// Fixture entries of one test, in the user's folder ("one") and the
// system's ("two").
struct Fixture {
    QTemporaryDir root;
    QString one = PrivateDesktop::userApps(), two = desktop.systemApps();
    InstalledEntries installed;
    bool entry(const QString& dir, const QString& file, const QString& body) { return installed.install(dir, file, body); }
};

QString names(const QList<AppEntry>& apps) {
    QStringList out;
    for (const AppEntry& a : apps) out << a.name;
    return out.join(", ");
}

}  // namespace

TEST(DesktopActions, OpenWithListsDefaultFirstThenByName) {
    SKIP_WITHOUT_PRIVATE_DESKTOP();
    Fixture f;
    const QString text = "Exec=true %f\nMimeType=text/plain;\n";
    ASSERT_TRUE(f.entry(f.one, "org.z.Editor.desktop", text + "Name=Zed editor\nIcon=zed\n"));
    ASSERT_TRUE(f.entry(f.one, "a.desktop", text + "Name=viewer 10\n"));
    ASSERT_TRUE(f.entry(f.one, "b.desktop", text + "Name=Viewer 9\n"));
    ASSERT_TRUE(f.entry(f.one, "c.desktop", text + "Name=alpha\n"));
    ASSERT_TRUE(f.entry(f.two, "c.desktop", text + "Name=Second copy of alpha\n"));
    ASSERT_TRUE(f.entry(f.one, "hidden.desktop", text + "Name=Hidden\nHidden=true\n"));
    ASSERT_TRUE(f.entry(f.one, "quiet.desktop", text + "Name=Quiet\nNoDisplay=true\n"));
    ASSERT_TRUE(f.entry(f.one, "broken.desktop", "MimeType=text/plain;\nName=No command\n"));
    ASSERT_TRUE(f.entry(f.one, "other.desktop", "Exec=true %f\nMimeType=application/octet-stream;\nName=Other\n"));
    ASSERT_TRUE(f.entry(f.one, "added.desktop", "Exec=true %f\nName=Added\n"));
    writeFile(PrivateDesktop::userMimeapps(),
              "[Default Applications]\ntext/plain=missing.desktop;org.z.Editor.desktop;\n"
              "[Added Associations]\ntext/plain=added.desktop;\n"
              "[Removed Associations]\ntext/plain=b.desktop;\n");

    DesktopActions actions;
    const QByteArray notes = QFile::encodeName(f.root.path() + "/Notes.TXT");
    EXPECT_TRUE(PrivateDesktop::eventually(
        [&] { return names(actions.applicationsToOpen(notes)) == "Zed editor, Added, alpha, Quiet, viewer 10"; }))
        << names(actions.applicationsToOpen(notes)).toStdString();
    const auto apps = actions.applicationsToOpen(notes);
    ASSERT_FALSE(apps.isEmpty());
    EXPECT_EQ(apps[0], (AppEntry{"org.z.Editor.desktop", "Zed editor", "zed"}));
    EXPECT_EQ(actions.defaultApplication(QFile::encodeName(f.root.path() + "/x.txt")),
              std::optional<QString>("org.z.Editor.desktop"));
    EXPECT_EQ(actions.defaultApplication(QFile::encodeName(f.root.path() + "/x.png")), std::nullopt);

    // "其他…" offers every application a user may pick, by name: not the
    // hidden, the NoDisplay or the broken ones.
    EXPECT_EQ(names(actions.allApplications()), "Added, alpha, Other, Viewer 9, viewer 10, Zed editor");

    // Every list is asked anew: a change shows in the same window's next one.
    ASSERT_TRUE(PrivateDesktop::uninstall(f.one, "c.desktop"));
    const QByteArray other = QFile::encodeName(f.root.path() + "/other.txt");
    EXPECT_TRUE(PrivateDesktop::eventually([&] {
        return names(actions.applicationsToOpen(other)) == "Zed editor, Added, Quiet, Second copy of alpha, viewer 10";
    })) << names(actions.applicationsToOpen(other)).toStdString();
    // A name without an extension has the type of any bytes.
    const QByteArray blob = QFile::encodeName(f.root.path() + "/blob");
    EXPECT_EQ(names(actions.applicationsToOpen(blob)), "Other");
    ASSERT_TRUE(PrivateDesktop::uninstall(f.one, "other.desktop"));
    EXPECT_TRUE(PrivateDesktop::eventually([&] { return actions.applicationsToOpen(blob).isEmpty(); }));
}

TEST(DesktopActions, OpenWithAndTerminalStartThePrograms) {
    SKIP_WITHOUT_PRIVATE_DESKTOP();
    Fixture f;
    const QString out = f.root.path() + "/argv";
    const QString script = recorder(f.root.path(), out);
    ASSERT_TRUE(f.entry(f.one, "rec.desktop", "Name=Rec\nMimeType=text/plain;\nExec=" + script + " %F\n"));
    ASSERT_TRUE(PrivateDesktop::eventually([] { return platform::applicationForId("rec.desktop").has_value(); }));
    const QString name = f.root.path() + "/a b $x.txt", other = f.root.path() + "/c'd.txt";
    writeFile(name, "a");
    writeFile(other, "c");

    DesktopActions actions;
    actions.openWith({QFile::encodeName(name), QFile::encodeName(other)}, "rec.desktop");
    EXPECT_EQ(recorded(out), (QStringList{QDir::current().canonicalPath(), name, other}));
    QFile::remove(out);
    actions.openWith({QFile::encodeName(name)}, "nothing.desktop");  // an unknown ID starts nothing

    const QString folder = f.root.path() + "/dir with $HOME";
    QDir().mkpath(folder);
    const QByteArray savedTerminal = qgetenv("TERMINAL");
    qputenv("TERMINAL", script.toUtf8());
    actions.openInTerminal(QFile::encodeName(folder));
    EXPECT_EQ(recorded(out), QStringList{folder});
    qputenv("TERMINAL", savedTerminal);
}

TEST(DesktopActions, OpenRevealAndFolderGoThroughTheirHooks) {
    DesktopActions actions;
    QList<QByteArray> seen;
    actions.openFile = [&](const QByteArray& p) {
        seen << "open " + p;
        return true;
    };
    actions.revealHook = [&](const QList<QByteArray>& ps) { seen << "reveal " + ps.join(','); };
    actions.openFolderHook = [&](const QByteArray& p) { seen << "folder " + p; };
    actions.open("/x/a.txt");
    actions.reveal({"/x/a", "/x/b"});
    actions.openFolder("/x");
    EXPECT_EQ(seen, (QList<QByteArray>{"open /x/a.txt", "reveal /x/a,/x/b", "folder /x"}));
    DesktopActions unhooked;
    unhooked.revealHook = nullptr;
    unhooked.reveal({"/x"});  // nothing to call: nothing happens
}

// An applications folder of the data folders (the Applications place) shows
// each application by its Name and Icon and leaves out what no menu shows;
// opening an entry there starts the application, while a desktop entry
// anywhere else opens as the file it is.
TEST(DesktopActions, TheApplicationsFolderShowsAndStartsItsApplications) {
    SKIP_WITHOUT_PRIVATE_DESKTOP();
    Fixture f;
    const QString out = f.root.path() + "/argv";
    const QString script = recorder(f.root.path(), out);
    ASSERT_TRUE(f.entry(f.two, "org.bx.Rec.desktop", "Name=Recorder\nIcon=bx-rec\nExec=" + script + " --started\n"));
    ASSERT_TRUE(f.entry(f.two, "hidden.desktop", "Name=Hidden\nHidden=true\nExec=true\n"));
    ASSERT_TRUE(f.entry(f.two, "quiet.desktop", "Name=Quiet\nNoDisplay=true\nExec=true\n"));
    ASSERT_TRUE(f.entry(f.two, "elsewhere.desktop", "Name=Elsewhere\nOnlyShowIn=NoSuchDesktop;\nExec=true\n"));
    ASSERT_TRUE(f.entry(f.two, "broken.desktop", "Name=No command\n"));
    ASSERT_TRUE(f.entry(f.one, "mine.desktop", "Name=Mine\nExec=" + script + " --mine\n"));
    // A user's Hidden copy of an entry hides the system's.
    ASSERT_TRUE(f.entry(f.two, "shadowed.desktop", "Name=Shadowed\nExec=true\n"));
    ASSERT_TRUE(PrivateDesktop::eventually([] { return platform::applicationForId("shadowed.desktop").has_value(); }));
    ASSERT_TRUE(f.entry(f.one, "shadowed.desktop", "Name=Shadowed\nHidden=true\nExec=true\n"));
    ASSERT_TRUE(PrivateDesktop::eventually([] { return !platform::applicationForId("shadowed.desktop").has_value(); }));
    ASSERT_TRUE(PrivateDesktop::eventually([] { return platform::applicationForId("org.bx.Rec.desktop").has_value(); }));

    const QByteArray system = QFile::encodeName(f.two);
    const DirectoryListing listing = FileLister::list(system, false);
    ASSERT_FALSE(listing.error);
    QMap<QByteArray, FileItem> byFile;
    for (const FileItem& item : listing.items) byFile.insert(lastComponent(item.url), item);
    ASSERT_TRUE(byFile.contains("org.bx.Rec.desktop"));
    EXPECT_EQ(byFile["org.bx.Rec.desktop"].shownName(), "Recorder");
    EXPECT_EQ(byFile["org.bx.Rec.desktop"].name, "org.bx.Rec.desktop") << "renaming still edits the file name";
    EXPECT_EQ(byFile["org.bx.Rec.desktop"].iconName(), "bx-rec");
    EXPECT_EQ(byFile["org.bx.Rec.desktop"].kind, Lq("应用")) << "a word of the interface, not the MIME text";
    for (const char* gone : {"hidden.desktop", "quiet.desktop", "elsewhere.desktop", "broken.desktop", "shadowed.desktop"})
        EXPECT_FALSE(byFile.contains(gone)) << gone;
    ASSERT_TRUE(byFile.contains("mimeinfo.cache")) << "other files stay as they are";
    EXPECT_EQ(byFile["mimeinfo.cache"].shownName(), "mimeinfo.cache");
    // Elsewhere a desktop entry is a file like the rest.
    const QString loose = f.root.path() + "/loose.desktop";
    writeFile(loose, "[Desktop Entry]\nType=Application\nName=Loose\nNoDisplay=true\nExec=true\n");
    bool looseListed = false;
    for (const FileItem& item : FileLister::list(QFile::encodeName(f.root.path()), false).items)
        if (item.name == "loose.desktop") looseListed = item.displayName().isEmpty() && item.iconName().isEmpty();
    EXPECT_TRUE(looseListed);

    DesktopActions actions;
    QList<QByteArray> opened;
    actions.openFile = [&](const QByteArray& p) {
        opened << p;
        return true;
    };
    actions.open(system + "/org.bx.Rec.desktop");
    EXPECT_EQ(recorded(out), (QStringList{QDir::current().canonicalPath(), "--started"}));
    QFile::remove(out);
    actions.open(QFile::encodeName(f.one) + "/mine.desktop");
    EXPECT_EQ(recorded(out), (QStringList{QDir::current().canonicalPath(), "--mine"}));
    actions.open(QFile::encodeName(loose));
    EXPECT_EQ(opened, QList<QByteArray>{QFile::encodeName(loose)}) << "opened, not started";
}
