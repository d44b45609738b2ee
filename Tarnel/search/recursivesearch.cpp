// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/recursivesearch.h"

#include <chrono>
#include <set>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

#include "browser/filelister.h"
#include "platform/dirnames.h"
#include "platform/fs.h"
#include "platform/volumes.h"
#include "search/namematcher.h"

namespace brindlex::RecursiveSearch {

namespace {

// Adds the slash only when the folder does not already end in one, so "/" and "etc" give "/etc".
// The walk compares these paths with the mount points as plain text, so a doubled slash would miss
// a match.
std::string joined(const std::string& folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out = folder;
    if (out.empty() || out.back() != '/') out += '/';
    out.append(name);
    return out;
}

// Mount points strictly below `root` that the walk leaves alone.
std::set<std::string> unenteredMounts(const std::vector<platform::MountEntry>& table, const std::string& root) {
    std::set<std::string> out;
    // The closing slash keeps siblings apart: for root "/data/a", the mount "/data/ab" does not
    // start with "/data/a/".
    const std::string prefix = root.size() > 1 && root.back() != '/' ? root + '/' : root;
    for (const auto& e : table) {
        // Mounts of other file system types are not collected, so the walk enters them like
        // ordinary folders.
        if (!platform::isNetworkFileSystem(e.fsType) && !platform::isPseudoFileSystem(e.fsType)) continue;
        if (e.mountPoint.size() > prefix.size() && e.mountPoint.compare(0, prefix.size(), prefix) == 0)
            out.insert(e.mountPoint);
    }
    return out;
}

// Trusts the type from the folder listing and asks the file system only for DT_UNKNOWN. lstat does
// not follow links, so a symbolic link to a folder is never entered and cannot lead the walk in a
// circle.
bool isDirectoryEntry(const std::string& path, unsigned char type) {
    if (type == DT_DIR) return true;
    if (type != DT_UNKNOWN) return false;
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Turns a path under the resolved root back into one under the root the caller gave: with realRoot
// "/private/tmp" and root "/tmp", "/private/tmp/a" becomes "/tmp/a". A path outside realRoot comes
// back unchanged.
QByteArray rebasedURL(const QByteArray& url, const std::optional<QByteArray>& realRoot, const QByteArray& root) {
    if (!realRoot || *realRoot == root) return url;
    const QByteArray prefix = realRoot->endsWith('/') ? *realRoot : *realRoot + '/';
    if (!url.startsWith(prefix)) return url;
    QByteArray base = root;
    while (base.size() > 1 && base.endsWith('/')) base.chop(1);
    if (!base.endsWith('/')) base += '/';
    return base + url.mid(prefix.size());
}

Outcome run(const Config& config, const CancelFlag& cancel, const BatchSink& onBatch) {
    Outcome out;
    const NameSearchMatcher matcher(config.query);
    const bool hasTerms = !matcher.terms().empty();
    const bool filtered = !config.filters.isEmpty();
    const bool binaryUnits = config.filters.minSizeMB ? sizeUnitIsBinary() : false;

    // The walk runs on the resolved path, falling back to the given one when it cannot be
    // resolved; hits are rebased before they are reported.
    std::optional<QByteArray> realRoot;
    if (auto real = platform::realPath(config.root.toStdString())) realRoot = QByteArray::fromStdString(real->string());
    const std::string walkRoot = (realRoot ? *realRoot : config.root).toStdString();

    platform::FolderNames names;
    // An unreadable root ends the run with an empty outcome, whereas an unreadable subfolder
    // further down is merely passed over.
    if (platform::readFolderNames(walkRoot.c_str(), !config.includeHidden, names).err != 0) return out;
    const std::set<std::string> leftAlone =
        unenteredMounts(config.mounts ? *config.mounts : platform::readMountTable(), walkRoot);

    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(config.flushInterval));
    auto lastHandOver = Clock::now();
    QList<FileItem> batch;
    batch.reserve(config.batchSize);
    int skipped = 0;
    // The size is added to emitted before the move, which gives the batch's contents away.
    auto handOver = [&] {
        out.emitted += static_cast<int>(batch.size());
        onBatch(std::move(batch));
        batch = QList<FileItem>();
        batch.reserve(config.batchSize);
        lastHandOver = Clock::now();
    };

    // Depth first: a folder's entries, then its subfolders in their order.
    std::vector<std::string> pending;
    std::vector<std::string> subfolders;
    std::string folder = walkRoot;
    bool first = true;
    bool bounded = false;
    while (!bounded) {
        if (!first) {
            if (pending.empty()) break;
            folder = std::move(pending.back());
            pending.pop_back();
            if (platform::readFolderNames(folder.c_str(), !config.includeHidden, names).err != 0) continue;
        }
        first = false;
        subfolders.clear();
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Hits still in the open batch are dropped on cancel; batches already handed over stay
            // with the receiver.
            if (cancel.isCancelled()) {
                out.truncated = false;
                out.cancelled = true;
                return out;
            }
            // Counts every entry looked at, matching or not; zero or less means no bound. Reaching
            // it ends the whole walk, but the open batch is still handed over below.
            if (config.maxScanned > 0 && out.scanned >= config.maxScanned) {
                bounded = true;
                break;
            }
            ++out.scanned;
            const std::string_view name = names.view(i);
            const unsigned char type = names.types[i];
            std::string path;
            if (type == DT_DIR || type == DT_UNKNOWN) {
                path = joined(folder, name);
                // Collected before the name test, so a folder whose own name does not match is
                // still searched.
                if (isDirectoryEntry(path, type) && !leftAlone.count(path)) subfolders.push_back(path);
            }
            if (hasTerms && !matcher.matches(name)) continue;
            // Without filters a name match is already a hit, so earlier pages are skipped here
            // before the cost of building an item. With filters, skipping waits until the item has
            // passed them, or rejected files would count towards the page.
            if (!filtered && skipped < config.skip) {
                ++skipped;
                continue;
            }
            if (path.empty()) path = joined(folder, name);
            const QByteArray reported = rebasedURL(QByteArray::fromStdString(path), realRoot, config.root);
            FileItem item = FileLister::item(reported);
            if (filtered) {
                if (!config.filters.matchesFields(item.isDir, item.isPackage, FileLister::pathExtension(item.name),
                                                  item.modified, item.size, config.now, binaryUnits))
                    continue;
                if (skipped < config.skip) {
                    ++skipped;
                    continue;
                }
            }
            // Checked before appending, so truncated is set only once a hit beyond the limit turns
            // up: with a limit of 500, the 501st sets it.
            if (out.emitted + batch.size() >= config.limit) {
                out.truncated = true;
                if (!batch.isEmpty()) handOver();
                return out;
            }
            batch.append(std::move(item));
            // The interval is tested only when a hit is added, so a long stretch without hits
            // hands nothing over.
            if (batch.size() >= config.batchSize || Clock::now() - lastHandOver >= interval) handOver();
        }
        // Pushed in reverse because pending is popped from the back: a, b, c go in as c, b, a, and
        // a with everything below it is walked before b.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
    }
    if (!batch.isEmpty()) handOver();
    return out;
}

}  // namespace brindlex::RecursiveSearch
