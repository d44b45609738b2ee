// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/planning.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/placement.h"
#include "fileops/primitives.h"
#include "platform/foldertree.h"
#include "platform/fs.h"

namespace brindlex::FileOps {

namespace {

// Turns a selection and a destination folder into planned transfers without changing the disk.
// planTransfer puts each distinct source into refusals, alreadyInPlace or entries, testing for a
// folder going into itself before testing for an item already there. scanConflicts then takes the
// entries and reports destinations held by another item, while itemSize measures items for the
// progress total on its own.
QString nameOf(const QByteArray& p) { return QFile::decodeName(lastComponent(p)); }

bool lstatOf(const QByteArray& p, struct stat& st) {
    return platform::fsSyscalls().fstatat(AT_FDCWD, p.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

QByteArray resolved(const QByteArray& path) {
    auto real = platform::realPath(std::filesystem::path(path.toStdString()));
    // A path that cannot be resolved, such as a missing folder, is compared by its cleaned
    // spelling instead.
    return real ? standardizedPath(QByteArray::fromStdString(real->string())) : standardizedPath(path);
}

// The folder with its links resolved, then the unchanged last component.
QByteArray canonical(const QByteArray& path) {
    QByteArray p = standardizedPath(path);
    // The root has no parent and last component to take apart.
    if (p == "/") return p;
    return childPath(resolved(parentPath(p)), lastComponent(p));
}

}  // namespace

bool isSameOrInside(const QByteArray& a, const QByteArray& container) {
    QByteArray ca = canonical(a), cc = canonical(container);
    if (ca == cc) return true;
    // The slash keeps "/a/bc" from counting as inside "/a/b"; the root already ends with one.
    if (!cc.endsWith('/')) cc += '/';
    return ca.startsWith(cc);
}

QByteArray duplicateName(const QByteArray& item, const std::optional<QByteArray>& folder, std::set<QByteArray>& taken) {
    QByteArray where = folder ? *folder : parentPath(item);
    auto [base, ext] = splitName(lastComponent(item));
    for (long long n = 1;; ++n) {
        // The words follow the name in every language ("%@" leads the text).
        const std::string words = n == 1 ? L("%@ 副本", std::string()) : L("%@ 副本 %lld", std::string(), n);
        const QByteArray name = fittedName(base, QByteArray::fromStdString(words), ext);
        if (taken.count(name) || itemExists(childPath(where, name))) continue;
        // Planning creates nothing, so the disk test cannot see names given to earlier entries.
        // Without this, two long names shortened to the same stem could be planned onto one
        // destination.
        taken.insert(name);
        return name;
    }
}

TransferPlan planTransfer(const std::vector<QByteArray>& sources, const QByteArray& destination, TransferMode mode) {
    TransferPlan plan;
    const QByteArray dest = standardizedPath(destination);
    const QByteArray destResolved = resolved(dest);
    std::set<QByteArray> seen, taken;
    for (const auto& raw : sources) {
        QByteArray source = standardizedPath(raw);
        if (!seen.insert(source).second) continue;
        // The source's own link is not followed, so a link to the destination folder may still be
        // put into it.
        if (isSameOrInside(destResolved, source)) {
            QString reason = mode == TransferMode::move ? Lq("不能把「%@」移到它自己或它的子文件夹里", nameOf(source))
                                                         : Lq("不能把「%@」拷贝到它自己或它的子文件夹里", nameOf(source));
            plan.refusals.push_back(FileFailure{source, reason, std::nullopt, true});
            continue;
        }
        QByteArray folder = parentPath(source);
        // Equal paths settle the usual case without touching the disk; sameFile catches the same
        // folder reached through another path, for example by a linked parent.
        if (folder == dest || sameFile(folder, dest)) {
            if (mode == TransferMode::move) {
                plan.alreadyInPlace.push_back(source);
            } else {
                plan.entries.push_back(TransferEntry{source, childPath(dest, duplicateName(source, dest, taken)), true});
            }
            continue;
        }
        plan.entries.push_back(TransferEntry{source, childPath(dest, lastComponent(source)), false});
    }
    return plan;
}

std::vector<FileConflict> scanConflicts(const std::vector<TransferEntry>& entries) {
    std::vector<FileConflict> out;
    for (const auto& e : entries) {
        // duplicateName already chose a free name for these.
        if (e.isDuplicate) continue;
        struct stat dst;
        if (!lstatOf(e.destination, dst)) continue;
        // The destination name may lead to the source itself; that is no conflict with another
        // item.
        if (sameFile(e.source, e.destination)) continue;
        FileConflict c;
        c.id = QUuid::createUuid();
        c.source = e.source;
        c.destination = e.destination;
        auto fill = [](const struct stat& st, bool& isDir, std::int64_t& size, std::optional<QDateTime>& date) {
            isDir = S_ISDIR(st.st_mode);
            size = isDir ? 0 : st.st_size;
            // 2 s and 500000000 ns become 2500 ms; the finer part is cut off.
            date = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
        };
        fill(dst, c.destinationIsDir, c.destinationSize, c.destinationDate);
        struct stat src;
        // A source that has vanished still yields the conflict, with its source fields left at
        // their defaults.
        if (lstatOf(e.source, src)) fill(src, c.sourceIsDir, c.sourceSize, c.sourceDate);
        out.push_back(std::move(c));
    }
    return out;
}

std::int64_t itemSize(const QByteArray& item, FileTaskControl* control) {
    struct stat st;
    if (!lstatOf(item, st)) return 0;
    if (!S_ISDIR(st.st_mode)) return st.st_size;
    const auto cancelled = [control] { return control && control->isCancelled(); };
    return platform::measureTree(std::filesystem::path(item.toStdString()), platform::Links::refuse, cancelled)
        .measure.regularBytes;
}

}  // namespace brindlex::FileOps
