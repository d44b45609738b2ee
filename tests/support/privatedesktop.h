// SPDX-License-Identifier: GPL-3.0-or-later
// A private desktop for the tests of applications: the system's data
// folders are one folder of the test program's own, holding a link to the
// system's MIME database and the fixture desktop entries (so the machine's
// own applications never show), the system's configuration folders another,
// and the current desktop is "BxTest". GLib reads these variables once per
// process, so a test program makes its PrivateDesktop before anything asks
// GLib: as a global object, which exists before main(). The user's folders
// ($XDG_DATA_HOME, $XDG_CONFIG_HOME) stay the test program's private home.
//
// Entries are installed the way packages install them: the file, then
// update-desktop-database on its folder (GIO learns which types an entry
// opens from that folder's mimeinfo.cache).
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

class PrivateDesktop {
public:
    PrivateDesktop() {
        QDir().mkpath(root_.path() + "/share/applications");
        QDir().mkpath(root_.path() + "/etc");
        QFile::link("/usr/share/mime", root_.path() + "/share/mime");
        ::setenv("XDG_DATA_DIRS", QFile::encodeName(root_.path() + "/share").constData(), 1);
        ::setenv("XDG_CONFIG_DIRS", QFile::encodeName(root_.path() + "/etc").constData(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "BxTest", 1);
        for (const char* name : {"DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"})
            ::unsetenv(name);
    }

    // The applications folder of the system's data folder, and of the user's.
    QString systemApps() const { return root_.path() + "/share/applications"; }
    static QString userApps() { return qEnvironmentVariable("XDG_DATA_HOME") + "/applications"; }
    // The system's configuration folder, and the user's mimeapps.list.
    QString systemConfig() const { return root_.path() + "/etc"; }
    static QString userMimeapps() { return qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list"; }

    // Whether the system's MIME database and update-desktop-database exist:
    // without them nothing can be installed (the tests skip).
    static bool usable() {
        return QFileInfo::exists("/usr/share/mime/mime.cache") &&
               !QStandardPaths::findExecutable("update-desktop-database").isEmpty();
    }

    // Writes "[Desktop Entry]\nType=Application\n" + body as `folder`/`file`
    // (a "/" in the file makes a subfolder) and updates the folder's cache.
    static bool install(const QString& folder, const QString& file, const QString& body) {
        const QString path = folder + "/" + file;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(("[Desktop Entry]\nType=Application\n" + body).toUtf8());
        f.close();
        return refresh(folder);
    }
    static bool uninstall(const QString& folder, const QString& file) {
        return QFile::remove(folder + "/" + file) && refresh(folder);
    }
    static bool refresh(const QString& folder) {
        return QProcess::execute("update-desktop-database", {folder}) == 0;
    }

    // The environment for a peer program: this one's, in the C locale.
    static QProcessEnvironment peerEnvironment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C");
        env.insert("LANGUAGE", "C");
        return env;
    }

    // GIO sees a file written by hand once its monitor reports it: waits up
    // to 10 s for `done`.
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

private:
    QTemporaryDir root_;
};

// The entries one test installs, taken away again (and the user's
// mimeapps.list with them) at its end.
struct InstalledEntries {
    std::vector<std::pair<QString, QString>> entries;
    bool install(const QString& folder, const QString& file, const QString& body) {
        entries.emplace_back(folder, file);
        return PrivateDesktop::install(folder, file, body);
    }
    ~InstalledEntries() {
        for (const auto& [folder, file] : entries) QFile::remove(folder + "/" + file);
        for (const auto& [folder, file] : entries) PrivateDesktop::refresh(folder);
        QFile::remove(PrivateDesktop::userMimeapps());
    }
};

#define SKIP_WITHOUT_PRIVATE_DESKTOP()                                                                           \
    if (!PrivateDesktop::usable())                                                                               \
    GTEST_SKIP() << "no MIME database or update-desktop-database here (shared-mime-info, desktop-file-utils)"
