// SPDX-License-Identifier: GPL-3.0-or-later
// Default file viewer (mimeapps.list) and launch at login (XDG autostart):
// on and off again, keeping every line that is not ours.
#include <csignal>
#include <filesystem>

#include <QProcess>
#include <gtest/gtest.h>

#include "platform/autostart.h"
#include "platform/defaults.h"
#include "platform/fileviewer.h"
#include "platform/xdgpaths.h"
#include "settings/integration.h"
#include "support.h"

using namespace brindlex;
namespace fs = std::filesystem;
using shelltest::readFile;
using shelltest::writeFile;

namespace {
fs::path dataDir() { return platform::xdgDataDirs().front(); }
// An entry in this list overrides one in the data folder's mimeapps.list, which the tests use as
// the setting already in place.
fs::path userList() { return platform::xdgConfigHome() / "mimeapps.list"; }
}  // namespace

TEST(FileViewer, ClaimsAndGivesBackKeepingOtherLines) {
    // The lists, the desktop file and the remembered handler outlive a single test, so leftovers
    // are cleared before anything is checked.
    fs::remove(userList());
    fs::remove(dataDir() / "applications" / "brindlex.desktop");
    platform::Defaults::standard().remove("fileViewerPreviousDesktopID");
    // The first handler is named only in the data folder's list. The user's own list has no
    // inode/directory line yet, so claiming has to add one there without disturbing the rest.
    writeFile(dataDir() / "applications" / "mimeapps.list", "[Default Applications]\ninode/directory=files.desktop\n");
    writeFile(userList(),
              "# my associations\n[Default Applications]\ntext/plain=editor.desktop\n\n"
              "[Added Associations]\nimage/png=viewer.desktop;\n");

    // Not installed: nothing is claimed.
    EXPECT_FALSE(isInApplicationsFolder());
    // Without brindlex.desktop in the applications folder the claim is refused and the handler
    // stays as it was. Writing that file below is all it takes to count as installed.
    EXPECT_FALSE(setDefaultFileViewer(true));
    EXPECT_EQ(platform::FileViewer::currentDefault(), "files.desktop");

    writeFile(dataDir() / "applications" / "brindlex.desktop", "[Desktop Entry]\nType=Application\nName=B\nExec=b\n");
    EXPECT_TRUE(isInApplicationsFolder());
    EXPECT_TRUE(setDefaultFileViewer(true));
    EXPECT_TRUE(isDefaultFileViewer());
    std::string text = readFile(userList());
    // The comment, the other type and the other section survive, and the new line joins them.
    for (const char* kept : {"# my associations", "text/plain=editor.desktop", "image/png=viewer.desktop;",
                             "inode/directory=brindlex.desktop"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    // The handler in force before the claim is remembered, so that giving back knows what to
    // return to.
    EXPECT_EQ(platform::Defaults::standard().text("fileViewerPreviousDesktopID"), "files.desktop");
    EXPECT_TRUE(fs::exists(platform::FileViewer::activationFile()));

    // Giving back undoes both halves of the claim: the handler for folders and the activation
    // file.
    EXPECT_TRUE(setDefaultFileViewer(false));
    EXPECT_EQ(platform::FileViewer::currentDefault(), "files.desktop");
    text = readFile(userList());
    EXPECT_NE(text.find("text/plain=editor.desktop"), std::string::npos);
    EXPECT_FALSE(fs::exists(platform::FileViewer::activationFile()));

    // Chosen, installed, not ours: the launch claims it; not chosen: it does not.
    platform::Defaults::standard().setBool("beDefaultFileViewer", false);
    claimDefaultFileViewerIfChosen();
    EXPECT_FALSE(isDefaultFileViewer());
    platform::Defaults::standard().setBool("beDefaultFileViewer", true);
    claimDefaultFileViewerIfChosen();
    EXPECT_TRUE(isDefaultFileViewer());
    // The user then picks another handler: later starts and activations
    // leave it, until the choice is made anew.
    writeFile(userList(), "[Default Applications]\ntext/plain=editor.desktop\ninode/directory=files.desktop\n");
    // The choice is still on, but its claim was spent by the call above. Two rounds show that it
    // stays spent and is not merely skipped once.
    for (int start = 0; start < 2; ++start) {
        claimDefaultFileViewerIfChosen();
        EXPECT_EQ(platform::FileViewer::currentDefault(), "files.desktop") << "start " << start;
    }
    // The call between the two settings gives the code a run with the choice off; after that,
    // switching it on counts as a new choice and claims again.
    platform::Defaults::standard().setBool("beDefaultFileViewer", false);
    claimDefaultFileViewerIfChosen();
    platform::Defaults::standard().setBool("beDefaultFileViewer", true);
    claimDefaultFileViewerIfChosen();
    EXPECT_TRUE(isDefaultFileViewer());
    platform::Defaults::standard().remove("beDefaultFileViewer");

    // Without a previous handler, giving back drops our line only.
    fs::remove(dataDir() / "applications" / "mimeapps.list");
    // With the data folder's list and the remembered handler both gone, there is nothing to return
    // to, so no default is left at all.
    platform::Defaults::standard().remove("fileViewerPreviousDesktopID");
    EXPECT_TRUE(setDefaultFileViewer(false));
    EXPECT_FALSE(platform::FileViewer::currentDefault());
    EXPECT_NE(readFile(userList()).find("text/plain=editor.desktop"), std::string::npos);
    EXPECT_FALSE(moveToApplicationsAndRelaunch());
}

namespace {

// The names a bus can start, as gdbus lists them.
QString activatableNames(const QString& address) {
    // The question goes through a separate process to the given address, so the answer comes from
    // that bus and not from a connection this process may hold. Error output is appended, so a
    // failed call yields its message instead of a list.
    QProcess gdbus;
    gdbus.start("gdbus", {"call", "--address", address, "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListActivatableNames"});
    gdbus.waitForFinished(10000);
    return QString::fromUtf8(gdbus.readAllStandardOutput() + gdbus.readAllStandardError());
}

}  // namespace

// The activation file counts at once: the bus (here a private one whose
// service folder does not exist yet, as in a fresh home) is told to reload.
TEST(FileViewer, TheBusKnowsTheActivationFileAtOnce) {
    const fs::path services = platform::FileViewer::activationFile().parent_path();
    fs::remove_all(services);
    const fs::path root = shelltest::freshFolder("bus");
    // The bus has this one service folder, so whether the file manager's name is listed depends
    // only on the activation file in it.
    writeFile(root / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
              "<servicedir>" + services.string() + "</servicedir>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    const std::string conf = (root / "bus.conf").string(), addr = (root / "address").string(),
                      pid = (root / "pid").string();
    // With --fork the shell returns once the daemon is in the background. Address and process id
    // go to separate files because both are needed later, one to reach the bus and one to end it.
    ASSERT_EQ(shelltest::runProgram("/bin/sh", {"-c", "dbus-daemon --config-file='" + conf +
                                                     "' --fork --print-address=1 --print-pid=2 >'" + addr + "' 2>'" +
                                                     pid + "'"}),
              0);
    // The printed address ends in a newline, which must not become part of it.
    const QString address = QString::fromStdString(readFile(addr)).trimmed();
    ASSERT_FALSE(address.isEmpty());
    // setDefaultFileViewer takes no address, so the private bus is made the session bus through
    // the environment before the first claim.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    writeFile(dataDir() / "applications" / "brindlex.desktop", "[Desktop Entry]\nType=Application\nName=B\nExec=b\n");
    // The query follows without any wait, so the bus must have reloaded by then. Giving back is
    // held to the same, or the bus would go on offering a service whose file is gone.
    ASSERT_TRUE(setDefaultFileViewer(true));
    EXPECT_TRUE(activatableNames(address).contains("org.freedesktop.FileManager1"));
    ASSERT_TRUE(setDefaultFileViewer(false));
    EXPECT_FALSE(activatableNames(address).contains("org.freedesktop.FileManager1"));

    // Later code must not look for a bus that is about to end. The daemon has detached itself, so
    // it is stopped by the id it printed.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::kill(std::stoi(readFile(pid)), SIGTERM);
}

TEST(Autostart, OnAndOff) {
    const fs::path entry = platform::Autostart::entryFile();
    fs::remove(entry);
    EXPECT_FALSE(launchesAtLogin());
    EXPECT_TRUE(setLaunchAtLogin(true));
    EXPECT_TRUE(launchesAtLogin());
    EXPECT_NE(readFile(entry).find("Exec=brindlex"), std::string::npos);
    // An entry that the switch itself created is deleted outright, and switching off again without
    // a file still succeeds.
    EXPECT_TRUE(setLaunchAtLogin(false));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(setLaunchAtLogin(false));  // already off

    // The user's own entry, hidden: turning it on keeps everything else.
    writeFile(entry, "[Desktop Entry]\nType=Application\nExec=brindlex --reveal /x\nHidden=true\nX-Mine=1\n");
    // Hidden=true makes an existing entry count as off, so the file's presence alone does not
    // decide.
    EXPECT_FALSE(launchesAtLogin());
    EXPECT_TRUE(setLaunchAtLogin(true));
    EXPECT_TRUE(launchesAtLogin());
    // Compared as a whole: only the Hidden line goes, while the user's own Exec arguments, the
    // extra key and the order stay.
    EXPECT_EQ(readFile(entry), "[Desktop Entry]\nType=Application\nExec=brindlex --reveal /x\nX-Mine=1\n");
    fs::remove(entry);
}
