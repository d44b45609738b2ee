// SPDX-License-Identifier: GPL-3.0-or-later
// The directory lister: turns the direct children of one folder into a
// DirectoryListing of FileItem values, plus the kind texts with their
// process-wide cache and the nearest existing ancestor of a vanished folder.
//
// What the resource values are on Linux:
//  - one getdents pass and one statx per entry (relative to the folder's
//    descriptor); a symbolic link is also followed once;
//  - hidden = the name begins with "."; packages and alias files do not
//    exist (isPackage, isAlias false) and there is no "date added" (added =
//    created); creation is statx's btime where the file system reports it,
//    else the modification date; online-only files do not exist either;
//  - a folder has no file size of its own: its `size` is 0;
//  - tags come from the "user.xdg.tags" attribute; an item whose file system
//    cannot hold them simply has none. They cost more than the other values
//    together (a path walk per item), so a pane may list without them and
//    read them afterwards (TagReading::later, readTags);
//  - kinds come from shared-mime-info by extension only (no content reads).
//
// Threading: list() and item() may run on several background threads at
// once; they share only KindDescriptionCache::shared(). list() may stat a
// large local folder on a few helper threads (bounded process-wide); network
// folders are read on the calling thread with cached attributes.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QString>

#include "browser/records.h"

namespace brindlex {

// The system's type descriptions by file-name extension, in the interface
// language (English where the type has no text in it), looked up once per
// extension and language per process. Extensions are kept exactly as
// written (case kept); an extension that found nothing is remembered as
// absent. Never shrinks.
class KindDescriptionCache {
public:
    static KindDescriptionCache& shared();
    // In the interface language (Loc's).
    std::optional<QString> description(const QString& extension);  // forExtension
    std::optional<QString> description(const QString& extension, const QString& language);
    std::size_t size() const;

private:
    mutable std::mutex lock_;
    QHash<QString, std::optional<QString>> table_;
};

namespace FileLister {

using Deadline = std::chrono::steady_clock::time_point;

// How long after reading a folder's entries aliases are still resolved.
inline constexpr std::chrono::seconds kAliasDeadline{2};
// Folders with at least this many entries are statted on several threads
// when they are local.
inline constexpr std::size_t kParallelThreshold = 2048;

// The most threads one listing of a large local folder uses (default 4,
// bounded by half the processors); 1 reads every folder on the calling
// thread alone. Process-wide; for benchmarks and tests.
void setMaxListingThreads(int threads);
int maxListingThreads();

// Lists the folder's direct children. With showHidden false, dot-files are
// left out; with showHidden true and the habit "habitHideDSStore" on (the
// default), ".DS_Store" alone is left out. `isCancelled` is polled on the
// calling thread before every 256 entries; a cancelled listing returns the
// items built so far and no error. The user's Trash (trashPath()) lists the
// items of every trash of the user (platform::existingTrashes), each with
// its origin and, as `added`, its deletion date. An applications folder
// (platform::isApplicationsFolder) shows each application by its Name and
// Icon (displayName, iconName) and leaves out the entries no menu shows.
// Never throws; blocks until done.
// With TagReading::later the items come without their tags (tagsLater set),
// for a caller that shows them first and reads the tags with readTags.
enum class TagReading { now, later };
DirectoryListing list(const QByteArray& folder, bool showHidden, const std::function<bool()>& isCancelled = {},
                      TagReading tags = TagReading::now);

// The tags of listed items, by URL, for the items that have any (as list()
// reads them: on the item itself, none where its file system holds none).
// Large lists are read on up to twice a listing's threads (none but the
// calling thread when setMaxListingThreads says 1). Polls
// `isCancelled` before every 256 items; a cancelled read returns what it
// found so far.
QHash<QByteArray, QStringList> readTags(const QList<FileItem>& items, const std::function<bool()>& isCancelled = {});
// Writes tags read by readTags into the items they belong to.
void applyTags(QList<FileItem>& items, const QHash<QByteArray, QStringList>& tags);

// One item by its path (the pane search turns found paths into items with
// it). Missing information yields the defaults: a plain file of size 0 with
// unknown dates and the kind of its extension.
FileItem item(const QByteArray& url, Deadline deadline = Deadline::max());

// Kind texts: L("文件") without an extension; the system's description of
// the extension; else the extension in upper case and L(" 文件").
QString kindDescription(const QByteArray& url);
QString kindDescriptionForName(const QString& name);
// Packages do not exist on Linux: the kind of the extension.
QString packageKindDescription(const QByteArray& url);

// The text after the last "." of a name, when that dot is neither the first
// nor the last character; "" otherwise (".bashrc", "Makefile", "a.").
QString pathExtension(const QString& name);

// The nearest existing folder above `url` (standardised); "/" for "/" and
// when every ancestor is gone. Reads the disk (stat of each ancestor).
QByteArray nearestExistingAncestor(const QByteArray& url);

}  // namespace FileLister

}  // namespace brindlex
