// SPDX-License-Identifier: GPL-3.0-or-later
// The plain value records that the browser model and the rest of the
// application pass around: one listed item (FileItem), the sort keys, view
// modes and window layouts, a pane's load phase, the result of listing a
// folder with its failure kinds, one rename proposal, and the three records
// of a folder's remembered view.
//
// Conventions of these records:
//  - A "URL" here is a local absolute path in the file system's own bytes
//    (QByteArray). Linux file names need not be UTF-8, so the bytes are the
//    identity of an item and go unchanged to every file operation; texts for
//    display come from QFile::decodeName (FileItem::name is one).
//  - Dates are system_clock time points; kDistantPast stands for "unknown".
//  - Everything is copyable and compares by value; no record has identity
//    beyond its fields.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QSet>
#include <QString>
#include <QStringList>

namespace brindlex {

using Date = std::chrono::system_clock::time_point;
// The earliest representable instant: a date that is not known.
inline constexpr Date kDistantPast = Date::min();

// The confidence word of an item that has no suggestion yet.
QString noConfidence();  // "—"

// The rarely set fields of a listed item, held behind one shared pointer so
// that an ordinary item carries none of them (see FileItem).
struct FileItemExtras : QSharedData {
    std::optional<QByteArray> linkTarget;
    std::optional<QByteArray> trashOrigin;
    std::optional<QString> suggestion;
    QString conf = noConfidence();
    QString reason;
    QString displayName;
    QString iconName;

    bool isDefault() const {
        return !linkTarget && !trashOrigin && !suggestion && conf == noConfidence() && reason.isEmpty() &&
               displayName.isEmpty() && iconName.isEmpty();
    }
    bool operator==(const FileItemExtras& o) const {
        return linkTarget == o.linkTarget && trashOrigin == o.trashOrigin && suggestion == o.suggestion && conf == o.conf &&
               reason == o.reason && displayName == o.displayName && iconName == o.iconName;
    }
};

// A value that many items hold alike or that is almost always empty (a
// file's kind text, its tag names), kept behind one pointer to a shared
// block: an item carries 8 bytes for it, and nothing while it is empty.
// It reads as a const T& and is set from a T; copies share the block.
template <class T>
class SharedValue {
public:
    SharedValue() = default;
    SharedValue(T v) { assign(std::move(v)); }  // NOLINT: reads and is set as a T
    SharedValue& operator=(T v) {
        assign(std::move(v));
        return *this;
    }

    const T& get() const { return d_ ? d_->value : empty(); }
    operator const T&() const { return get(); }  // NOLINT
    bool isEmpty() const { return !d_; }
    qsizetype size() const { return get().size(); }
    template <class U>
    bool contains(const U& u) const { return get().contains(u); }
    auto begin() const { return get().cbegin(); }
    auto end() const { return get().cend(); }

    friend bool operator==(const SharedValue& a, const SharedValue& b) { return a.d_ == b.d_ || a.get() == b.get(); }
    // Compares with anything a T compares with (a T, a literal, a view).
    template <class U>
        requires(!std::is_same_v<U, SharedValue>)
    friend bool operator==(const SharedValue& a, const U& b) {
        return a.get() == b;
    }

private:
    struct Block : QSharedData {
        explicit Block(T v) : value(std::move(v)) {}
        T value;
    };
    static const T& empty() {
        static const T none;
        return none;
    }
    void assign(T v) {
        if (v.isEmpty()) d_.reset();
        else d_ = new Block(std::move(v));
    }
    QExplicitlySharedDataPointer<Block> d_;
};

// A file's kind text: items of one kind share one block.
using KindText = SharedValue<QString>;
// An item's tag names in stored order.
using TagNames = SharedValue<QStringList>;

// One listed file or folder. Built by FileLister; the organise feature, the
// listing pipeline and the folder-size driver change the changeable fields
// later. Identity: `url`. Equality: every field.
//
// The organise results and a link's folder are rare: they live in one
// copy-on-write block that is absent while all of them have their default
// values, and the measured folder size is one integer with a sentinel, so a
// large folder's items stay small (see the size check after the record).
// Read and change them through the accessors.
struct FileItem {
    QByteArray url;         // fixed: the item's path; its identity
    QString name;           // last path component of url, for display
    qint64 size = 0;        // fixed: file size when > 0, else allocated size (not for folders), else 0
    Date modified = kDistantPast;  // fixed: content modification, else kDistantPast
    Date created = kDistantPast;   // fixed: creation, else modified, else kDistantPast
    Date added = kDistantPast;     // date added to its folder, else created (Linux has none)
    KindText kind;          // kind text (FileLister::kindDescription); share one per kind
    TagNames tags;          // tag names in stored order; empty when none
    // The flags take one bit each: a large folder holds many items.
    bool isDir : 1 = false;      // fixed: shown and entered as a folder (also a link to a folder)
    bool isHidden : 1 = false;   // name begins with "."
    bool isAlias : 1 = false;    // alias file (none on Linux)
    bool isOnline : 1 = false;   // online-only file (none on Linux: sparse files are not cloud files)
    bool isPackage : 1 = false;  // package (none on Linux)
    bool isSymlink : 1 = false;  // the item is a symbolic link
    bool isBrokenLink : 1 = false;  // a symbolic link whose target is missing
    bool accept : 1 = false;     // the user ticked the suggestion
    bool organizing : 1 = false; // an AI analysis of the item is running
    qint32 childCount = -1;  // a folder's entries as the listing shows them; -1 when not counted

    // Link whose target is a folder: the resolved folder.
    const std::optional<QByteArray>& linkTarget() const { return extras().linkTarget; }
    void setLinkTarget(std::optional<QByteArray> v);
    // An item of the Trash: where it was trashed from (its .trashinfo); its
    // `added` is then the deletion date.
    const std::optional<QByteArray>& trashOrigin() const { return extras().trashOrigin; }
    void setTrashOrigin(std::optional<QByteArray> v);
    // The folder the Location column shows: where a Trash item came from,
    // else the folder the item is in.
    QByteArray location() const;
    // Proposed new name from organising a folder.
    const std::optional<QString>& suggestion() const { return extras().suggestion; }
    void setSuggestion(std::optional<QString> v);
    // Confidence word of the suggestion; noConfidence() when there is none.
    const QString& conf() const { return extras().conf; }
    void setConf(QString v);
    // Explanation that goes with the suggestion (or its absence).
    const QString& reason() const { return extras().reason; }
    void setReason(QString v);
    // The name shown for the item where it is not its file name: an
    // installed application is shown by its Name (`name` stays the file
    // name, which renaming edits). Empty for every other item.
    const QString& displayName() const { return extras().displayName; }
    void setDisplayName(QString v);
    // What the views show, sort and type-select by: displayName, else name.
    const QString& shownName() const { return displayName().isEmpty() ? name : displayName(); }
    // The icon the item names for itself (an application's Icon: a theme
    // name or a path); empty for the icon of its kind.
    const QString& iconName() const { return extras().iconName; }
    void setIconName(QString v);
    // Measured size of a folder's contents; -1 when empty; none until measured.
    std::optional<qint64> folderSize() const {
        return folderSize_ == kUnmeasured ? std::nullopt : std::optional<qint64>(folderSize_);
    }
    void setFolderSize(std::optional<qint64> v) { folderSize_ = v.value_or(kUnmeasured); }

    const QByteArray& id() const { return url; }
    bool operator==(const FileItem& o) const;

private:
    static constexpr qint64 kUnmeasured = std::numeric_limits<qint64>::min();
    static const FileItemExtras& defaultExtras() {
        static const FileItemExtras none;
        return none;
    }
    const FileItemExtras& extras() const { return extras_ ? *extras_ : defaultExtras(); }
    // The block to change: made on first use, unshared from other copies.
    FileItemExtras& changeExtras();
    // Drops the block once every field in it is back to its default.
    void settleExtras();
    // Sets one field of the block, which is made, unshared or dropped as needed.
    template <class T>
    void setExtra(T FileItemExtras::*field, T v);

    qint64 folderSize_ = kUnmeasured;
    QSharedDataPointer<FileItemExtras> extras_;
};

// A listing holds one record per entry: 100,000 entries are 12 MB at this size.
static_assert(sizeof(FileItem) <= 120, "a listed item grew: keep rare fields in FileItemExtras");

// The sort columns of a pane; stored per folder by their raw strings.
enum class SortKey { name, size, kind, date, modified, added, location };
// How a pane shows its items.
enum class ViewMode { list, icon };
// How many pane slots a window shows.
enum class PaneLayout { single, dual, triPin, quad };

// Raw strings: the case names. Parsing is exact and case-sensitive; any other
// text gives no value.
QString rawValue(SortKey);
QString rawValue(ViewMode);
QString rawValue(PaneLayout);
std::optional<SortKey> sortKeyFromRaw(QStringView raw);
std::optional<ViewMode> viewModeFromRaw(QStringView raw);
std::optional<PaneLayout> paneLayoutFromRaw(QStringView raw);
// All layouts in order; a layout's position plus one is its slot count.
const std::vector<PaneLayout>& allPaneLayouts();
int slotCount(PaneLayout);

// Why listing a folder failed.
struct DirectoryListError {
    enum class Kind {
        other,                   // any other failure; `text` is its localised description
        notFound,                // the folder does not exist (any more)
        permissionDenied,        // the program may not read the folder
        volumeUnavailable,       // the disk or network volume that held it is gone
        temporarilyUnavailable,  // the volume does not answer for the moment
    };
    Kind kind = Kind::other;
    QString text;  // only for `other`

    static DirectoryListError of(Kind k) { return DirectoryListError{k, QString()}; }
    static DirectoryListError otherError(QString text) { return DirectoryListError{Kind::other, std::move(text)}; }

    // Classifies the errno of reading `folder` (first rule wins):
    //  1. EPERM, EACCES: permissionDenied;
    //  2. ENXIO, ENODEV, ENOMEDIUM: volumeUnavailable;
    //  3. EIO, ETIMEDOUT, EHOSTDOWN, EHOSTUNREACH, ENOTCONN, ESTALE, ENETDOWN,
    //     ENETUNREACH, ECONNRESET: volumeUnavailable when the folder's volume is
    //     gone, else temporarilyUnavailable;
    //  4. ENOTDIR, ENOENT: volumeUnavailable when the volume is gone, else notFound;
    //  5. anything else: other, with the system's localised description.
    // The volume is gone when the folder lies below a volume folder
    // (/media/$USER/NAME, /run/media/$USER/NAME, /mnt/NAME, the gvfs folder)
    // and nothing exists at that mount point any more.
    static DirectoryListError from(int posixCode, const QByteArray& folder);
    // The gone-volume test of `from`, exposed for tests.
    static bool volumeIsGone(const QByteArray& folder);

    // Same case, and for `other` equal texts.
    bool operator==(const DirectoryListError& o) const {
        return kind == o.kind && (kind != Kind::other || text == o.text);
    }
};

// The state of a pane's listing.
struct LoadPhase {
    enum class Kind { loading, loaded, failed };
    Kind kind = Kind::loading;
    DirectoryListError error;  // meaningful only when failed

    static LoadPhase loading() { return LoadPhase{Kind::loading, {}}; }
    static LoadPhase loaded() { return LoadPhase{Kind::loaded, {}}; }
    static LoadPhase failed(DirectoryListError e) { return LoadPhase{Kind::failed, std::move(e)}; }
    bool operator==(const LoadPhase& o) const { return kind == o.kind && (kind != Kind::failed || error == o.error); }
};

// The result of listing one folder: the items in the order the file system
// returned them, or no items and an error. A cancelled listing holds the
// items built until then and no error.
struct DirectoryListing {
    QList<FileItem> items;
    std::optional<DirectoryListError> error;
    // The items' tags are not read yet (FileLister::TagReading::later).
    bool tagsLater = false;
};

// One AI rename proposal for one file.
struct Proposal {
    QByteArray url;      // fixed: the file
    QString oldName;     // fixed: its name when the proposal was made
    QString newName;     // the proposed name (the user may edit it)
    QString confidence;  // "high", "medium", "low"; "—" when the old name is kept
    QString reason;
    bool changed = false;  // applying it changes the name
    bool operator==(const Proposal&) const = default;
};

// The item in the first visible row of a file table and how far that row's
// top lies from the top of the visible area (points; <= 0 when partly hidden).
struct ScrollAnchor {
    QByteArray url;
    double delta = 0;
    bool operator==(const ScrollAnchor&) const = default;
};

// What a pane remembers of a folder's view.
struct FolderViewMemory {
    QSet<QByteArray> selection;
    std::optional<ScrollAnchor> scroll;
    bool operator==(const FolderViewMemory&) const = default;
};

// A scroll position waiting to be applied to the folder with that path key.
struct PendingScrollRestore {
    QByteArray folderKey;  // pathKey of the folder
    ScrollAnchor anchor;
    bool operator==(const PendingScrollRestore&) const = default;
};

}  // namespace brindlex

// One pointer: moved as its bytes (the sort relocates items that way).
template <class T>
Q_DECLARE_TYPEINFO_BODY(brindlex::SharedValue<T>, Q_RELOCATABLE_TYPE);
