// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar's snapshot with 50 tmpfs volumes under /media/$USER, 50
// favourites and 200 recent folders, against `findmnt -n -o TARGET,LABEL`
// timed from spawn to exit.
//
// Mounting needs root. The volumes live in a private mount namespace of this
// process (unshare(CLONE_NEWNS), "/" made private recursively), over a tmpfs
// laid on /media/$USER (or on /media), so nothing reaches the machine's
// mount table or its folders; they are unmounted before the program ends,
// and the namespace goes with the process in any case. With a session bus
// the build includes the lookup of GIO's mount names.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFile>

#include "benchsupport.h"
#include "navigation/sidebarmodel.h"
#include "platform/volumes.h"

using namespace brindlex;
using namespace benchtools;

namespace {

struct Mounts {
    std::vector<fs::path> points;  // innermost last
    ~Mounts() {
        for (auto it = points.rbegin(); it != points.rend(); ++it)
            if (::umount2(it->c_str(), MNT_DETACH) != 0)
                std::fprintf(stderr, "umount %s: %s\n", it->c_str(), std::strerror(errno));
    }
    bool tmpfs(const fs::path& at) {
        if (::mount("bench-sidebar", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0) {
            std::fprintf(stderr, "mount tmpfs on %s: %s\n", at.c_str(), std::strerror(errno));
            return false;
        }
        points.push_back(at);
        return true;
    }
};

// A private mount namespace of this process; must run before any thread.
bool privateNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) {
        std::fprintf(stderr, "unshare(CLONE_NEWNS): %s\n", std::strerror(errno));
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "make / private: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::printf("bench_sidebar: skipped (mounting the tmpfs volumes needs root)\n");
        return 0;
    }
    const int volumeCount = int(argValue(argc, argv, "--volumes", 50));
    const int favoriteCount = int(argValue(argc, argv, "--favorites", 50));
    const int recentCount = int(argValue(argc, argv, "--recents", 200));
    const int runs = int(argValue(argc, argv, "--runs", 21));

    // Before Qt or anything else starts a thread: unshare refuses a process
    // whose file-system state is shared.
    if (!privateNamespace()) return 1;

    const std::string user = platform::currentUserName();
    if (user.empty() || user.find('/') != std::string::npos) {
        std::printf("bench_sidebar: skipped (no user name for /media/$USER)\n");
        return 0;
    }
    const fs::path parent = fs::path("/media") / user;
    int result = 1;
    {
        Mounts mounts;
        // Cover the machine's folder, so the volume folders are made on our
        // own tmpfs.
        bool ready = false;
        std::error_code ec;
        if (fs::is_directory(parent, ec))
            ready = mounts.tmpfs(parent);
        else if (fs::is_directory("/media", ec))
            ready = mounts.tmpfs("/media") && ::mkdir(parent.c_str(), 0755) == 0;
        else
            std::fprintf(stderr, "neither %s nor /media exists\n", parent.c_str());
        for (int i = 0; ready && i < volumeCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "vol%02d", i);
            const fs::path p = parent / name;
            ready = ::mkdir(p.c_str(), 0755) == 0 && mounts.tmpfs(p);
        }
        if (ready) result = [&] {
            QCoreApplication app(argc, argv);
            Scratch scratch(argc, argv);
            const fs::path home = scratch.root() / "home";
            QStringList favorites, recents;
            for (int i = 0; i < favoriteCount; ++i) {
                const fs::path p = home / ("fav" + std::to_string(i));
                // Every fifth favourite is gone (drawn dimmed).
                if (i % 5 != 0) fs::create_directories(p);
                favorites.append(QString::fromStdString(p.string()));
            }
            for (int i = 0; i < recentCount; ++i) {
                const fs::path p = home / "recent" / ("r" + std::to_string(i));
                // Every other recent folder is gone, so the walk tests more
                // than eight before it has eight.
                if (i % 2 == 0) fs::create_directories(p);
                recents.append(QString::fromStdString(p.string()));
            }
            QList<QByteArray> volumes;
            for (const platform::Volume& v : platform::shownVolumes(platform::readMountTable()))
                volumes.append(QByteArray::fromStdString(v.mountPoint.string()));
            const QByteArray homeBytes = QFile::encodeName(QString::fromStdString(home.string()));

            auto build = [&] {
                return makeSidebarSnapshot(favorites, recents, volumes, homeBytes, SidebarModel::recentLimit,
                                           SidebarProbe::standard());
            };
            const SidebarSnapshot first = build();
            std::vector<double> ours;
            for (int run = 0; run < runs; ++run) {
                const auto start = Clock::now();
                const SidebarSnapshot s = build();
                ours.push_back(ms(Clock::now() - start));
                if (s != first) std::fprintf(stderr, "run %d built a different snapshot\n", run);
            }
            std::printf("bench_sidebar: %lld volumes shown (%d tmpfs), %d favourites (%lld exist), %d recents "
                        "(%lld kept), %lld volume names\n",
                        static_cast<long long>(volumes.size()), volumeCount, favoriteCount,
                        static_cast<long long>(first.existingFavorites.size()), recentCount,
                        static_cast<long long>(first.recents.size()),
                        static_cast<long long>(first.volumeNames.size()));
            std::optional<double> peer;
            if (const auto findmnt = onPath("findmnt"))
                peer = medianRun({findmnt->string(), "-n", "-o", "TARGET,LABEL"}, runs);
            reportRatio("sidebar snapshot", median(ours), peer, "findmnt -n -o TARGET,LABEL", 1.0);
            return 0;
        }();
    }
    return result;
}
