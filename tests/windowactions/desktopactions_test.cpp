// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop actions of a window over fixture desktop entries: the
// open-with list (default first, then by name, one per ID, kept per
// extension), opening with a chosen entry, a terminal, the hooks.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "argvrecorder.h"
#include "windowactions/desktopactions.h"

using namespace brindlex;
using namespace argvrecorder;

namespace {

struct Fixture {
    QTemporaryDir root;
    QString one = root.path() + "/one", two = root.path() + "/two", config = root.path() + "/config";
    QByteArray savedDirs = qgetenv("XDG_DATA_DIRS"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    Fixture() {
        // The system's MIME database without the system's applications.
        QDir().mkpath(two);
        QFile::link("/usr/share/mime", two + "/mime");
        qputenv("XDG_DATA_DIRS", (one + ":" + two).toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
    }
    ~Fixture() {
        qputenv("XDG_DATA_DIRS", savedDirs);
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }
    void entry(const QString& dir, const QString& file, const QString& body) {
        writeFile(dir + "/applications/" + file, ("[Desktop Entry]\nType=Application\n" + body).toUtf8());
    }
};

QString names(const QList<AppEntry>& apps) {
    QStringList out;
    for (const AppEntry& a : apps) out << a.name;
    return out.join(", ");
}

}  // namespace

TEST(DesktopActions, OpenWithListsDefaultFirstThenByName) {
    Fixture f;
    const QString text = "Exec=x %f\nMimeType=text/plain;\n";
    f.entry(f.one, "org.z.Editor.desktop", text + "Name=Zed editor\nIcon=zed\n");
    f.entry(f.one, "a.desktop", text + "Name=viewer 10\n");
    f.entry(f.one, "b.desktop", text + "Name=Viewer 9\n");
    f.entry(f.one, "c.desktop", text + "Name=alpha\n");
    f.entry(f.two, "c.desktop", text + "Name=Second copy of alpha\n");
    f.entry(f.one, "hidden.desktop", text + "Name=Hidden\nHidden=true\n");
    f.entry(f.one, "quiet.desktop", text + "Name=Quiet\nNoDisplay=true\n");
    f.entry(f.one, "broken.desktop", "MimeType=text/plain;\nName=No command\n");
    f.entry(f.one, "other.desktop", "Exec=o %f\nMimeType=application/octet-stream;\nName=Other\n");
    f.entry(f.one, "added.desktop", "Exec=o %f\nName=Added\n");
    writeFile(f.config + "/mimeapps.list",
              "[Default Applications]\ntext/plain=missing.desktop;org.z.Editor.desktop;\n"
              "[Added Associations]\ntext/plain=added.desktop;\n"
              "[Removed Associations]\ntext/plain=b.desktop;\n");

    DesktopActions actions;
    const auto apps = actions.applicationsToOpen(QFile::encodeName(f.root.path() + "/Notes.TXT"));
    EXPECT_EQ(names(apps), "Zed editor, Added, alpha, Quiet, viewer 10");
    ASSERT_FALSE(apps.isEmpty());
    EXPECT_EQ(apps[0], (AppEntry{"org.z.Editor.desktop", "Zed editor", "zed"}));
    EXPECT_EQ(actions.defaultApplication(QFile::encodeName(f.root.path() + "/x.txt")),
              std::optional<QString>("org.z.Editor.desktop"));
    EXPECT_EQ(actions.defaultApplication(QFile::encodeName(f.root.path() + "/x.png")), std::nullopt);

    // "其他…" offers every application a user may pick, by name: not the
    // hidden, the NoDisplay or the broken ones.
    EXPECT_EQ(names(actions.allApplications()), "Added, alpha, Other, Viewer 9, viewer 10, Zed editor");

    // One lookup per extension, whatever its case: a later change is not seen.
    QFile::remove(f.one + "/applications/c.desktop");
    EXPECT_EQ(actions.applicationsToOpen(QFile::encodeName(f.root.path() + "/other.txt")), apps);
    EXPECT_EQ(names(DesktopActions().applicationsToOpen(QFile::encodeName(f.root.path() + "/other.txt"))),
              "Zed editor, Added, Quiet, Second copy of alpha, viewer 10");
    // A name without an extension is looked up each time.
    const QByteArray blob = QFile::encodeName(f.root.path() + "/blob");
    EXPECT_EQ(names(actions.applicationsToOpen(blob)), "Other");
    QFile::remove(f.one + "/applications/other.desktop");
    EXPECT_EQ(names(actions.applicationsToOpen(blob)), "");
}

TEST(DesktopActions, OpenWithAndTerminalStartThePrograms) {
    Fixture f;
    const QString out = f.root.path() + "/argv";
    const QString script = recorder(f.root.path(), out);
    f.entry(f.one, "rec.desktop", "Name=Rec\nMimeType=text/plain;\nExec=" + script + " %F\n");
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
