// SPDX-License-Identifier: GPL-3.0-or-later
#include "onboarding/samples/samplefolder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>

#include "brindlex/loc.h"
#include "platform/fs.h"
#include "platform/xdgpaths.h"

namespace fs = std::filesystem;

namespace brindlex {

namespace {

// Without a usable runtime folder, privateTempFolder() makes a new folder at
// every call; the one a process got is kept, per environment, so that all its
// sample folders sit together.
std::string environmentKey() {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    const char* tmp = std::getenv("TMPDIR");
    return std::string(rt ? rt : "") + '\0' + (tmp ? tmp : "");
}

std::mutex gParentLock;
std::string gParentKey;
std::optional<fs::path> gParent;

}  // namespace

QString sampleFolderPrefix() {
    return Loc::shared().language() == "en" ? QStringLiteral("Brindlex Sample-") : QStringLiteral("Brindlex 示例-");
}

std::optional<fs::path> sampleParentFolder() {
    std::lock_guard lock(gParentLock);
    const std::string key = environmentKey();
    if (gParent && gParentKey == key) {
        // Checked again at each use: still a folder of ours that nobody
        // else may enter.
        struct stat st;
        if (platform::fsSyscalls().fstatat(AT_FDCWD, gParent->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0)
            return gParent;
    }
    std::optional<fs::path> made = platform::privateTempFolder();
    if (!made) return std::nullopt;
    gParentKey = key;
    gParent = made;
    return made;
}

SampleFolder makeSampleFolder() {
    const std::optional<fs::path> parent = sampleParentFolder();
    if (!parent) return {{}, EACCES};
    const std::string prefix = sampleFolderPrefix().toStdString();
    int err = EEXIST;
    // A name that exists is somebody's folder (or a link planted there):
    // draw another rather than use it.
    for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
        const std::string digits =
            QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper().toStdString();
        const fs::path folder = *parent / (prefix + digits);
        platform::notePlacement(folder);
        if (platform::fsSyscalls().mkdirat(AT_FDCWD, folder.c_str(), 0700) == 0)
            return {QByteArray::fromStdString(folder.native()), 0};
        err = errno;
    }
    return {{}, err};
}

}  // namespace brindlex
