// SPDX-License-Identifier: GPL-3.0-or-later
// The applications that open a file, from fixture desktop entries; the
// default application; launching an entry and a terminal without a shell.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "argvrecorder.h"
#include "platform/apps.h"
#include "platform/spawn.h"

using namespace platform;
using namespace argvrecorder;

namespace {
// Writes one entry file below dir/applications. The parent folder is made from the whole joined
// path, so a name such as "kde/viewer.desktop" gets its subfolder too. The group header is added
// here, and body holds the keys only. A failed ASSERT in a helper leaves just the helper, and the
// calling test goes on.
void entry(const QString& dir, const QString& file, const QString& body) {
    QDir().mkpath(QFileInfo(dir + "/applications/" + file).path());
    QFile f(dir + "/applications/" + file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("[Desktop Entry]\n" + body).toUtf8());
}
// Joins the IDs in list order, so one string comparison checks both which entries came back and
// how they are sorted.
std::string ids(const QList<DesktopApp>& apps) {
    QStringList out;
    for (const DesktopApp& a : apps) out << a.id;
    return out.join(", ").toStdString();
}
}  // namespace

TEST(Apps, EntriesForAType) {
    QTemporaryDir root;
    const QString one = root.path() + "/one", two = root.path() + "/two";
    // The environment belongs to the whole process, so the old value is kept here and put back at
    // the end of the test.
    const QByteArray savedDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", (one + ":" + two).toUtf8());
    // Ends in "Name=" so that each entry appends its own name and, after a line break, any further
    // keys.
    const QString app = "Type=Application\nExec=x %f\nMimeType=text/plain;\nName=";
    entry(one, "Beta.desktop", app + "Beta\n");
    entry(one, "Alpha.desktop", app + "Alpha\n");
    entry(one, "Tool 10.desktop", app + "Ten\n");
    entry(one, "Tool 2.desktop", app + "Two\n");
    entry(one, "kde/viewer.desktop", app + "Sub\n");                     // id "kde-viewer.desktop"
    entry(two, "Alpha.desktop", app + "Second copy\n");                   // the first folder's copy wins
    // The next four stay out of the list for different reasons: marked hidden, not an application,
    // another type, and no MimeType key at all. The last one comes in later through the user's
    // associations.
    entry(one, "Hidden.desktop", app + "H\nHidden=true\n");
    entry(one, "Link.desktop", "Type=Link\nURL=x\nMimeType=text/plain;\nName=L\n");
    entry(one, "Image.desktop", "Type=Application\nExec=y\nMimeType=image/png;\nName=I\n");
    entry(one, "Added.desktop", "Type=Application\nExec=z\nName=Added\n");

    QList<DesktopApp> apps = applicationsForType("text/plain");
    // The order follows the ID, not the name: "Tool 2" is named Two and "Tool 10" is named Ten, so
    // sorting by name would swap them. Case is ignored, or "Tool" would come before "kde", and
    // digits compare as numbers, or 10 would come before 2.
    EXPECT_EQ(ids(apps), 
              "Alpha.desktop, Beta.desktop, kde-viewer.desktop, Tool 2.desktop, Tool 10.desktop");
    // The copy in the second folder has the same ID and is named "Second copy", so only the name
    // shows which file was read.
    EXPECT_EQ(apps[0].name, "Alpha");

    // The user's associations add and remove entries.
    QFile list(qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list");
    QDir().mkpath(QFileInfo(list).path());
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // Added.desktop declares no type itself, so only this list can bring it in; Beta.desktop does
    // declare text/plain and must still drop out.
    list.write("[Added Associations]\ntext/plain=Added.desktop;\n[Removed Associations]\ntext/plain=Beta.desktop;\n");
    // Closing flushes the text to disk before the lookup below reads it.
    list.close();
    EXPECT_EQ(ids(applicationsForType("text/plain")),
              "Added.desktop, Alpha.desktop, kde-viewer.desktop, Tool 2.desktop, Tool 10.desktop");
    // Without this the associations would still apply to the lookups below and to later tests that
    // read the same config folder.
    list.remove();
    // A file's type comes from the system's MIME database, which lies in the
    // data folders too.
    qputenv("XDG_DATA_DIRS", (one + ":" + two + ":/usr/share").toUtf8());
    // notes.txt is not created, so its type has to come from the name alone.
    const auto forFile = applicationsToOpen(QFile::encodeName(root.path() + "/notes.txt"));
    EXPECT_EQ(ids(forFile), ids(applicationsForType("text/plain")));
    // Compares the ID, the path of the entry file, the name and the icon together. The entry has
    // no Icon key, which gives an empty string.
    EXPECT_TRUE(forFile.contains(DesktopApp{"Alpha.desktop", one + "/applications/Alpha.desktop", "Alpha", ""}));
    qputenv("XDG_DATA_DIRS", savedDirs);
}

namespace {
// Points the data and config folders at a private root for one test.
struct XdgFixture {
    // Has to be declared first: members are initialised in order of declaration, and data and
    // config below are built from its path. It is also destroyed last, after the variables have
    // been put back.
    QTemporaryDir root;
    QByteArray savedDirs = qgetenv("XDG_DATA_DIRS"), savedConfig = qgetenv("XDG_CONFIG_HOME"),
               savedConfigDirs = qgetenv("XDG_CONFIG_DIRS");
    QString data = root.path() + "/data", config = root.path() + "/config";
    XdgFixture() {
        // The system's MIME database without the system's applications.
        QDir().mkpath(data);
        // Makes a symbolic link named mime inside the private data folder, so looking up the type
        // of a .txt name works there as it does on the system.
        QFile::link("/usr/share/mime", data + "/mime");
        qputenv("XDG_DATA_DIRS", data.toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        // The folder need not exist. Setting the variable keeps the machine's own lists from
        // answering in place of the test's.
        qputenv("XDG_CONFIG_DIRS", (root.path() + "/etc-xdg").toUtf8());
    }
    // Runs on an early return from a failed ASSERT as well, because the fixture is a local of the
    // test.
    ~XdgFixture() {
        qputenv("XDG_DATA_DIRS", savedDirs);
        qputenv("XDG_CONFIG_HOME", savedConfig);
        qputenv("XDG_CONFIG_DIRS", savedConfigDirs);
    }
};
}  // namespace

TEST(Apps, DefaultApplicationFromMimeappsLists) {
    XdgFixture x;
    const QString app = "Type=Application\nExec=x %f\nMimeType=text/plain;\nName=";
    entry(x.data, "Editor.desktop", app + "Editor\nIcon=accessories-text-editor\n");
    entry(x.data, "Viewer.desktop", app + "Viewer\n");
    entry(x.data, "Gone.desktop", app + "Gone\nHidden=true\n");
    entry(x.data, "Quiet.desktop", app + "Quiet\nNoDisplay=true\n");
    // The type and name are there but no Exec line, so there is nothing to start.
    entry(x.data, "NoExec.desktop", "Type=Application\nMimeType=text/plain;\nName=No exec\n");
    entry(x.data, "Missing.desktop", app + "Missing\nTryExec=/nonexistent/program\n");
    writeFile(x.data + "/applications/Broken.desktop", "this is not a key file\n[");

    // Several installed entries claim the type, yet no list names a default, so none is made up
    // from them.
    EXPECT_FALSE(defaultApplication("text/plain"));
    // NoDisplay keeps an entry out of menus but not out of this list, so Quiet stays. The hidden
    // entry, the one without Exec, the one whose TryExec program is missing and the unparsable one
    // are left out.
    EXPECT_EQ(ids(applicationsForType("text/plain")), "Editor.desktop, Quiet.desktop, Viewer.desktop");

    struct Case {
        const char* where;  // which list says it
        QByteArray line;
        const char* expected;  // "" for none
    } cases[] = {
        {"config", "text/plain=Viewer.desktop;", "Viewer.desktop"},
        // Uninstalled, hidden and broken IDs are passed over for the next one.
        {"config", "text/plain=Nothing.desktop;Gone.desktop;NoExec.desktop;Broken.desktop;Editor.desktop;",
         "Editor.desktop"},
        {"config", "image/png=Viewer.desktop;", ""},
        {"configdirs", "text/plain=Quiet.desktop;", "Quiet.desktop"},
        {"data", "text/plain=Viewer.desktop;", "Viewer.desktop"},
    };
    for (const Case& c : cases) {
        // Picks the folder for the list: the user's config folder, the system config folder set by
        // the fixture, or the applications folder inside the data folder.
        const QString dir = QString(c.where) == "config"       ? x.config
                            : QString(c.where) == "configdirs" ? x.root.path() + "/etc-xdg"
                                                               : x.data + "/applications";
        writeFile(dir + "/mimeapps.list", "[Default Applications]\n" + c.line + "\n");
        const auto found = defaultApplication("text/plain");
        // An absent result is turned into "" to match the table's mark for none.
        EXPECT_EQ(found ? found->id.toStdString() : "", c.expected) << c.where << " " << c.line.constData();
        // Leaves one list at a time in place, so a case cannot be answered by the list of the case
        // before it.
        QFile::remove(dir + "/mimeapps.list");
    }
    // The user's list comes before the system's.
    writeFile(x.data + "/applications/mimeapps.list", "[Default Applications]\ntext/plain=Viewer.desktop\n");
    // The two lists name different applications, so the answer tells which one was read first.
    writeFile(x.config + "/mimeapps.list", "[Default Applications]\ntext/plain=Editor.desktop\n");
    const auto forFile = defaultApplicationToOpen(QFile::encodeName(x.root.path() + "/notes.txt"));
    ASSERT_TRUE(forFile);
    EXPECT_EQ(*forFile, (DesktopApp{"Editor.desktop", x.data + "/applications/Editor.desktop", "Editor",
                                    "accessories-text-editor"}));
}

TEST(Apps, ExecFieldCodes) {
    // The fields are the files, the icon, the name and the path of the entry. The space and the
    // dollar sign show that a path stays one argument and is not expanded.
    const ExecContext two{{"/tmp/a b.txt", "/tmp/c$d"}, "icon-x", "Name X", "/apps/x.desktop"};
    // Builds a context with files but an empty icon, name and entry path.
    auto only = [](std::vector<std::string> files) { return ExecContext{std::move(files), "", "", ""}; };
    const ExecContext none = only({});
    using Commands = std::vector<std::vector<std::string>>;
    // The outer list of Commands holds one item for each program start, the inner one its
    // arguments. No value means that the line cannot be run, which differs from a command without
    // files: "prog %f" with no file still gives the one command "prog".
    struct Case {
        const char* exec;
        ExecContext context;
        std::optional<Commands> expected;
    } cases[] = {
        {"prog %F", two, Commands{{"prog", "/tmp/a b.txt", "/tmp/c$d"}}},
        {"prog %U", two, Commands{{"prog", "file:///tmp/a%20b.txt", "file:///tmp/c%24d"}}},
        // %f runs the program once per file.
        {"prog --open=%f", two, Commands{{"prog", "--open=/tmp/a b.txt"}, {"prog", "--open=/tmp/c$d"}}},
        {"prog %u", only({"/x"}), Commands{{"prog", "file:///x"}}},
        {"prog %f", none, Commands{{"prog"}}},
        {"prog %i %c %k", two, Commands{{"prog", "--icon", "icon-x", "Name X", "/apps/x.desktop"}}},
        {"prog %i %F", only({"/y"}), Commands{{"prog", "/y"}}},  // no icon: no --icon
        {"prog 100%% %d %D %n %N %v %m", none, Commands{{"prog", "100%"}}},
        {"\"/opt/my app/run\" \"a \\\"q\\\" \\$HOME \\`x\\` \\\\\" %F", only({"/z"}),
         Commands{{"/opt/my app/run", "a \"q\" $HOME `x` \\", "/z"}}},
        {"  prog   -a\t-b  ", none, Commands{{"prog", "-a", "-b"}}},
        {"prog \"\" %F", none, Commands{{"prog", ""}}},
        {"prog \"open quote", none, std::nullopt},
        {"prog %", none, std::nullopt},
        {"%f", none, std::nullopt},  // nothing left to run
    };
    for (const Case& c : cases) EXPECT_EQ(expandExec(c.exec, c.context), c.expected) << c.exec;
}

TEST(Apps, LaunchHandsAWholeNameToTheProgram) {
    XdgFixture x;
    const QString out = x.root.path() + "/argv";
    const QString script = recorder(x.root.path(), out);
    QDir().mkpath(x.root.path() + "/work");
    // The script's path has a space: quoted in Exec, as an entry would.
    const QString spaced = x.root.path() + "/my tools/record.sh";
    QDir().mkpath(x.root.path() + "/my tools");
    ASSERT_TRUE(QFile::copy(script, spaced));
    entry(x.data, "Rec.desktop",
          "Type=Application\nName=Rec\nMimeType=text/plain;\nPath=" + x.root.path() + "/work\nExec=\"" + spaced +
              "\" --file %F\n");
    // A shell would split this name at the spaces and replace $x, so the name arrives whole only
    // if no shell handles it.
    const QString file = x.root.path() + "/a b $x.txt";
    writeFile(file, "text");
    const auto path = std::filesystem::path(QFile::encodeName(x.data + "/applications/Rec.desktop").toStdString());
    // Looks at the arguments without starting anything. %F takes the files together, so one
    // command is expected.
    const auto commands = launchArguments(path, {QFile::encodeName(file).toStdString()});
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], (std::vector<std::string>{spaced.toStdString(), "--file", file.toStdString()}));

    ASSERT_EQ(launch(path, {QFile::encodeName(file).toStdString()}), 0);
    // The recorder notes its working folder first, which shows that the entry's Path key was
    // applied, and then its arguments without the program name.
    EXPECT_EQ(recorded(out), (QStringList{x.root.path() + "/work", "--file", file}));

    // An entry whose program is missing, or that cannot be read, starts nothing.
    entry(x.data, "Lost.desktop", "Type=Application\nName=Lost\nExec=/nonexistent/prog %f\n");
    // The result is 0 for a start and an errno value otherwise. The entry itself is readable here,
    // so ENOENT comes from the missing program; in the next call it comes from the missing entry.
    EXPECT_EQ(launch(QFile::encodeName(x.data + "/applications/Lost.desktop").toStdString(), {}), ENOENT);
    EXPECT_EQ(launch("/nonexistent/entry.desktop", {}), ENOENT);
}

TEST(Apps, TerminalStartsInTheFolder) {
    QTemporaryDir root;
    const QString out = root.path() + "/cwd";
    const QString script = recorder(root.path(), out);
    const QString folder = root.path() + "/a folder $x";
    QDir().mkpath(folder);
    // Both variables decide which terminal is found, and both are changed below.
    const QByteArray savedTerminal = qgetenv("TERMINAL"), savedPath = qgetenv("PATH");
    qputenv("TERMINAL", script.toUtf8());
    const SpawnResult started = openInTerminal(QFile::encodeName(folder).toStdString());
    EXPECT_TRUE(started.ok()) << started.err;
    // A list of exactly one item: the folder reached the script as its working folder, and no
    // arguments were passed.
    EXPECT_EQ(recorded(out), QStringList{folder});

    // Without $TERMINAL nor x-terminal-emulator there is nothing to start.
    qputenv("TERMINAL", "/nonexistent/terminal");
    // Points PATH at a folder that does not exist, so a terminal installed on the machine cannot
    // be found as a fallback.
    qputenv("PATH", (root.path() + "/empty").toUtf8());
    EXPECT_EQ(openInTerminal(QFile::encodeName(folder).toStdString()).err, ENOENT);
    qputenv("TERMINAL", savedTerminal);
    qputenv("PATH", savedPath);
}
