// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard actions: Copy and Cut, which pastes move, the Copy Path
// styles, Duplicate, and our Cut as another X program reads it.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>

#include "fileops/filetaskcenter.h"
#include "windowactions/clipboard.h"
#include "platform/mimedata.h"
#include "support.h"
#include "xvfb.h"

using namespace fwtest;

namespace {

// Follows the clipboard from raw paths to another program: first the text and MIME data built from
// paths, then ClipboardActions working on a test pasteboard through a window, and last a probe
// process whose cut xclip reads on a real X server. In the window tests the cut set lives in the
// window and the files and marker on the pasteboard, and a paste compares the two. File operations
// run as tasks, so their results are checked only after a wait.
TEST(CopyPathText, Styles) {
    const QByteArray home = "/home/ann";
    struct Case {
        PathCopyStyle style;
        std::vector<QByteArray> paths;
        QString text;
    } cases[] = {
        {PathCopyStyle::full, {"/home/ann/a b.txt"}, "/home/ann/a b.txt"},
        {PathCopyStyle::tilde, {"/home/ann"}, "~"},
        {PathCopyStyle::tilde, {"/home/ann/Documents"}, "~/Documents"},
        {PathCopyStyle::tilde, {"/home/ann2/x"}, "/home/ann2/x"},
        {PathCopyStyle::tilde, {"/srv/home/ann/x"}, "/srv/home/ann/x"},
        {PathCopyStyle::quoted, {"/tmp/it's $HOME !!"}, "'/tmp/it'\\''s $HOME !!'"},
        {PathCopyStyle::quoted, {"/tmp/`x`\\y\""}, "'/tmp/`x`\\y\"'"},
        {PathCopyStyle::name, {"/a/b/c.tar.gz"}, "c.tar.gz"},
        {PathCopyStyle::full, {"/a/one", "/a/two"}, "/a/one\n/a/two"},
    };
    // The home folder is shortened only as a whole leading part of the path: /home/ann2/x shares
    // the letters but not the folder, and /srv/home/ann/x has it in the middle, so both stay as
    // they are. In the quoted style a single quote closes the string, is written escaped and opens
    // it again, so it's becomes 'it'\''s'; $, !, backticks and backslashes need nothing more
    // inside single quotes. Several paths are joined by a newline, with none after the last.
    for (const Case& c : cases) EXPECT_EQ(copyPathText(c.style, c.paths, home), c.text) << c.text.toStdString();
    EXPECT_EQ(pathCopyStyleTitle(PathCopyStyle::quoted), QStringLiteral("带引号的路径"));
}

TEST(MimeData, FilesRoundTripAsBytesAndCarryTheCutMarker) {
    // The byte e9 alone is not valid UTF-8, so a detour through QString would lose it; the space
    // and the percent sign must survive URL encoding and decoding.
    std::vector<QByteArray> paths{"/tmp/a b", QByteArray("/tmp/caf\xe9"), "/tmp/100%"};
    std::unique_ptr<QMimeData> data(platform::filesMimeData(paths, true));
    EXPECT_EQ(platform::filePaths(data.get()), paths);
    EXPECT_TRUE(platform::isCut(data.get()));
    EXPECT_TRUE(data->data("x-special/gnome-copied-files").startsWith("cut\nfile:///tmp/a%20b\n"));
    EXPECT_EQ(data->data("application/x-kde-cutselection"), "1");
    std::unique_ptr<QMimeData> copy(platform::filesMimeData(paths, false));
    EXPECT_FALSE(platform::isCut(copy.get()));
    // A copy carries KDE's type too, with the value 0, so the type being present does not make it
    // a cut; the value decides.
    EXPECT_EQ(copy->data("application/x-kde-cutselection"), "0");
    // KDE's programs mark a cut only with their own type.
    struct Marker {
        const char* type;
        QByteArray value;
        bool cut;
    } markers[] = {
        {"application/x-kde-cutselection", "1", true},
        {"application/x-kde-cutselection", "0", false},
        {"x-special/gnome-copied-files", "cut\nfile:///tmp/a", true},
        {"x-special/gnome-copied-files", "copy\nfile:///tmp/a", false},
    };
    // Each round offers a single marker beside the URI list, which shows that either one is enough
    // to tell a cut from a copy.
    for (const Marker& m : markers) {
        QMimeData other;
        other.setData("text/uri-list", "file:///tmp/a\r\n");
        other.setData(m.type, m.value);
        EXPECT_EQ(platform::isCut(&other), m.cut) << m.type << " " << m.value.toStdString();
    }
    // Text that happens to look like a path must not be pasted as a file.
    std::unique_ptr<QMimeData> text(platform::textMimeData("/tmp/a"));
    EXPECT_TRUE(platform::filePaths(text.get()).empty());
}

class Clipboard : public WindowTest {
protected:
    // Builds a new object for each call, so nothing can be carried from a cut to a paste except
    // through the window and the pasteboard.
    ClipboardActions actions() { return ClipboardActions{*window, pasteboard, [this] { ++contentPastes; }}; }
    // Counts how often a paste was handed over because the clipboard held no files.
    int contentPastes = 0;
};

TEST_F(Clipboard, CopyAndCutMarkTheSelection) {
    put("f/a", "a");
    put("f/b", "b");
    PaneState* pane = show("f");
    actions().copySelection();  // nothing selected: nothing at all
    EXPECT_EQ(pasteboard.writes, 0);
    EXPECT_TRUE(window->status().isEmpty());
    select(pane, {"f/a", "f/b"});
    actions().cutSelection();
    EXPECT_TRUE(pasteboard.cut);
    EXPECT_EQ(window->cutSet(), (QSet<QByteArray>{at("f/a"), at("f/b")}));
    EXPECT_EQ(window->status(), QStringLiteral("已剪切 2 项"));
    select(pane, {"f/a"});
    // Copying ends the earlier cut of a and b as a whole, although only a is copied.
    actions().copySelection();
    EXPECT_TRUE(window->cutSet().isEmpty());
    EXPECT_EQ(window->status(), QStringLiteral("已复制 1 项"));
}

// A paste moves when the clipboard carries a cut marker, when a move is asked for, or when the
// pasted files are exactly the window's cut set. With a and b cut, pasting only a copies it and
// leaves the cut set alone; so does pasting more than was cut.
TEST_F(Clipboard, PasteMovesWhatWasCutAndThenEmptiesTheClipboard) {
    struct Case {
        const char* what;
        // Names in the window's cut set, and names put on the clipboard.
        std::vector<std::string> cut, pasted;
        bool marker;  // the clipboard carries a cut marker (another window or program cut)
        bool asMove;
        bool moves;
    } cases[] = {
        {"the cut set", {"a", "b"}, {"a", "b"}, false, false, true},
        {"part of the cut set", {"a", "b"}, {"a"}, false, false, false},
        {"more than the cut set", {"a"}, {"a", "b"}, false, false, false},
        {"paste as move", {}, {"a"}, false, true, true},
        {"no cut", {}, {"a", "b"}, false, false, false},
        {"another program's cut", {}, {"a", "b"}, true, false, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        // Each round gets its own folders, so files moved or copied in one round cannot clash with
        // the next.
        const std::string src = "src" + std::to_string(round), dst = "dst" + std::to_string(round);
        ++round;
        put(src + "/a", "a");
        put(src + "/b", "b");
        show(dst);
        QSet<QByteArray> cut;
        for (const auto& n : c.cut) cut.insert(at(src + "/" + n));
        // The cut set and the clipboard are filled separately, not through cutSelection, so that
        // they can disagree.
        window->setCutSet(cut);
        std::vector<QByteArray> pasted;
        for (const auto& n : c.pasted) pasted.push_back(at(src + "/" + n));
        pasteboard.writeFiles(pasted, c.marker);
        window->setStatus({});
        actions().paste(c.asMove);
        ASSERT_TRUE(waitForTasks()) << c.what;
        EXPECT_EQ(std::filesystem::exists(dir / src / c.pasted[0]), !c.moves) << c.what;
        EXPECT_TRUE(std::filesystem::exists(dir / dst / c.pasted[0])) << c.what;
        if (c.moves) EXPECT_TRUE(window->cutSet().isEmpty()) << c.what;
        else EXPECT_EQ(window->cutSet(), cut) << c.what;
        // A cut is pasted once; a copy stays for the next paste.
        const bool wasCut = c.moves && !c.asMove;
        // Paste as move has moves and asMove both true, so wasCut is false and the clipboard keeps
        // its files even though they were moved.
        EXPECT_EQ(pasteboard.files.empty(), wasCut) << c.what;
        if (!wasCut) continue;
        const int before = contentPastes;
        window->setStatus({});
        // The second paste finds no files and goes to the content paste, so the counter rises by
        // exactly one.
        actions().paste(false);
        ASSERT_TRUE(waitForIdle()) << c.what;
        EXPECT_EQ(contentPastes, before + 1) << c.what;  // nothing left: no "0 succeeded, 2 failed"
        EXPECT_FALSE(window->taskReport()) << c.what;
    }
}

TEST_F(Clipboard, PasteWithoutFilesHandsOverAndRefusalsAreShown) {
    show("f");
    actions().paste(false);
    EXPECT_EQ(contentPastes, 1);
    put("f/sub/x", "x");
    pasteboard.writeFiles({at("f/sub")}, false);
    actions().paste(true);  // into the folder it already is in (planned off the main thread)
    // Waits for the text itself: the refusal comes out of the planning, so a look straight after
    // paste could still find the status empty.
    ASSERT_TRUE(waitUntil([&] { return !window->status().isEmpty(); }));
    EXPECT_EQ(window->status(), QStringLiteral("已经在这个文件夹里了，不用移动"));
}

TEST_F(Clipboard, DuplicateMakesCopiesBesideTheOriginals) {
    put("f/a.txt", "a");
    PaneState* pane = show("f");
    select(pane, {"f/a.txt"});
    actions().duplicateSelection();
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(window->status(), QStringLiteral("已重复 1 项"));
    // The suffix goes before the extension, so the copy keeps its file type.
    EXPECT_EQ(read("f/a 副本.txt"), "a");
    EXPECT_EQ(journal->peekUndoable()->name, QStringLiteral("重复"));
}

TEST(ClipboardOnX, AnotherProgramReadsOurCut) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xclip").isEmpty())
        GTEST_SKIP() << "Xvfb or xclip missing";
    int display = 0;
    pid_t xvfb = testfiles::startXvfb("640x480x24", display);
    ASSERT_GT(xvfb, 0);
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the probe is pointed at the new display; the test process keeps its own platform.
    env.insert("DISPLAY", ":" + QString::number(display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(CLIPBOARD_PROBE), {"/tmp/one", "/tmp/with space"});
    // Longer than the probe's own limit of 10 s, so a hanging xclip ends in the probe's exit code
    // and not in a kill here.
    bool finished = probe.waitForFinished(15000);
    QByteArray out = probe.readAllStandardOutput();
    QByteArray err = probe.readAllStandardError();
    if (!finished) probe.kill();
    // The server is stopped and reaped before the assertions, because a failing ASSERT returns at
    // once and would leave it running.
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    ASSERT_TRUE(finished);
    EXPECT_EQ(probe.exitCode(), 0) << err.toStdString();
    // Compared byte for byte: the cut word, then one encoded URL per line, with no newline at the
    // end.
    EXPECT_EQ(out, "cut\nfile:///tmp/one\nfile:///tmp/with%20space");
}

}  // namespace
