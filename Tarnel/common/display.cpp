// SPDX-License-Identifier: GPL-3.0-or-later
// Display helpers: sizes and folder names.
#include "common/display.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QFile>
#include <QStandardPaths>

#include "brindlex/loc.h"
#include "common/habits.h"
#include "common/loctext.h"
#include "platform/xdgpaths.h"

namespace brindlex {

namespace {

// Turns byte counts, folder paths, tags and times into the texts, icon names and colours shown to
// the user. Folder names and symbols both rest on standardFolder(), so the two agree on what a
// path is. Dates come from a memo per thread, which dateTexts() checks for a changed time zone
// before handing it out; trashPath() keeps a similar memo tied to two environment variables. The
// tag functions share one table, whose order matters to tagColor().
QString bytesText(std::int64_t bytes) { return Lq("%lld 字节", static_cast<long long>(bytes)); }

QString trimmed(QString number) {
    // Zeros are cut only behind a decimal point: "1.50" becomes "1.5" and "2.00" becomes "2", but
    // "10" must stay "10".
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0'))) number.chop(1);
        if (number.endsWith(QLatin1Char('.'))) number.chop(1);
    }
    return number;
}

// The size test keeps a lone "/" from being cut down to nothing.
QString stripTrailingSlashes(QString p) {
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

// Expects `path` without trailing slashes, as the location is stripped before comparing. The home
// folder is ruled out because the user's folder settings may point a location such as the desktop
// at home itself.
bool sameFolder(const QString& path, QStandardPaths::StandardLocation where) {
    QString loc = QStandardPaths::writableLocation(where);
    return !loc.isEmpty() && stripTrailingSlashes(QDir::cleanPath(loc)) == path &&
           path != stripTrailingSlashes(QDir::homePath());
}

enum class StandardFolder { home, trash, desktop, documents, downloads, applications, root, other };

// Which standard folder a path is (first match wins); `last` gets the last
// path component.
StandardFolder standardFolder(const QString& folderPath, QString* last = nullptr) {
    const QString path = stripTrailingSlashes(folderPath);
    // The root has no last component, so its name is empty; an empty path ends up the same way and
    // is classed as root below.
    const QString name = path == QLatin1String("/") ? QString() : path.section(QLatin1Char('/'), -1);
    if (last) *last = name;
    // Home is tested before the names, so a home folder that happens to be called "Desktop" still
    // counts as home.
    if (!path.isEmpty() && path == stripTrailingSlashes(QDir::homePath())) return StandardFolder::home;
    if (path == QFile::decodeName(trashPath())) return StandardFolder::trash;
    // The name alone is enough, wherever the folder lies: /srv/Desktop counts as desktop too. The
    // location test adds folders that carry a translated or chosen name.
    if (name == QLatin1String("Desktop") || sameFolder(path, QStandardPaths::DesktopLocation))
        return StandardFolder::desktop;
    if (name == QLatin1String("Documents") || sameFolder(path, QStandardPaths::DocumentsLocation))
        return StandardFolder::documents;
    if (name == QLatin1String("Downloads") || sameFolder(path, QStandardPaths::DownloadLocation))
        return StandardFolder::downloads;
    if (name == QLatin1String("Applications") || path == QLatin1String("/usr/share/applications"))
        return StandardFolder::applications;
    if (name.isEmpty()) return StandardFolder::root;
    return StandardFolder::other;
}

}  // namespace

QString formatSize(std::int64_t bytes) { return formatSize(bytes, habitBinarySizeUnit()); }

QString formatSize(std::int64_t bytes, bool binary) {
    // A negative size gives an empty text, not a number.
    if (bytes < 0) return QString();
    const double base = binary ? 1024.0 : 1000.0;
    if (static_cast<double>(bytes) < base) return bytesText(bytes);
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Decimals per unit, parallel to kUnits: none for KB, one for MB, two from GB upwards. Both
    // tables need an entry for every value `unit` can take, 0 to 5.
    static const int kDigits[] = {0, 1, 2, 2, 2, 2};
    int unit = 0;
    double value = static_cast<double>(bytes) / base;
    // With base 1000, 1,500,000 bytes start as 1500 KB and one step makes them 1.5 MB.
    while (unit < 5 && value >= base) {
        value /= base;
        ++unit;
    }
    for (;;) {
        double scale = std::pow(10.0, kDigits[unit]);
        double rounded = std::round(value * scale) / scale;
        // Rounding can reach the next unit. With base 1000, 999,999 bytes are 999.999 KB, which
        // rounds to 1000; the value moves on to 0.999999 MB, rounds to 1.0 and prints as "1 MB"
        // instead of "1000 KB".
        if (rounded >= base && unit < 5) {
            value /= base;
            ++unit;
            continue;
        }
        return trimmed(QString::number(rounded, 'f', kDigits[unit])) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
    }
}

QString folderDisplayName(const QByteArray& folderPath) { return folderDisplayName(QFile::decodeName(folderPath)); }

QString folderDisplayName(const QString& folderPath) {
    QString last;
    switch (standardFolder(folderPath, &last)) {
        case StandardFolder::home: return Lq("个人");
        case StandardFolder::trash: return Lq("废纸篓");
        case StandardFolder::desktop: return Lq("桌面");
        case StandardFolder::documents: return Lq("文稿");
        case StandardFolder::downloads: return Lq("下载");
        case StandardFolder::applications: return Lq("应用程序");
        case StandardFolder::root: return rootVolumeName();
        case StandardFolder::other: break;
    }
    return last;
}

QString rootVolumeName() {
    // Finds the label of the disk mounted at "/" by comparing device numbers: the root's st_dev
    // against the st_rdev of each block device that a label entry leads to.
    struct stat root {};
    if (::stat("/", &root) == 0) {
        QDirIterator it(QStringLiteral("/dev/disk/by-label"), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString entry = it.next();
            struct stat dev {};
            // stat follows the link to the device itself; dangling entries and anything but a
            // block device are passed over.
            if (::stat(QFile::encodeName(entry).constData(), &dev) != 0 || !S_ISBLK(dev.st_mode)) continue;
            if (dev.st_rdev != root.st_dev) continue;
            // udev writes unsafe characters as \xHH.
            const QByteArray raw = QFile::encodeName(it.fileName());
            QByteArray label;
            for (int i = 0; i < raw.size(); ++i) {
                // An escape takes four bytes, so three must follow the backslash. "My\x20Disk"
                // becomes "My Disk"; a sequence whose digits are not hexadecimal is copied as it
                // stands.
                if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
                    bool ok = false;
                    const int v = raw.mid(i + 2, 2).toInt(&ok, 16);
                    if (ok) {
                        label += static_cast<char>(v);
                        // Together with the loop's own step this passes all four bytes.
                        i += 3;
                        continue;
                    }
                }
                label += raw[i];
            }
            // Decoded only once complete, since one UTF-8 character may be spread over several
            // escapes.
            if (!label.isEmpty()) return QString::fromUtf8(label);
        }
    }
    // Reached when the root cannot be examined or no labelled device matches it.
    return Lq("系统磁盘");
}

QString folderSymbol(const QByteArray& folderPath) {
    switch (standardFolder(QFile::decodeName(folderPath))) {
        case StandardFolder::home: return QStringLiteral("user-home");
        case StandardFolder::trash: return QStringLiteral("user-trash");
        case StandardFolder::desktop: return QStringLiteral("user-desktop");
        case StandardFolder::documents: return QStringLiteral("folder-documents");
        case StandardFolder::downloads: return QStringLiteral("folder-download");
        case StandardFolder::applications: return QStringLiteral("folder-applications");
        case StandardFolder::root: return QStringLiteral("drive-harddisk");
        case StandardFolder::other: break;
    }
    return QStringLiteral("folder");
}

QByteArray trashPath() {
    // Worked out again only when a variable the data folder comes from is
    // another (tests point them elsewhere): a file table asks at every
    // selection change. Without either, the home folder comes from the user
    // database, which stays for the process.
    struct Variable {
        bool set = false;
        std::string value;
        // Unset and set to empty text are different states, so going from one to the other also
        // renews the path.
        bool is(const char* now) const { return now ? set && value == now : !set; }
        void take(const char* now) {
            set = now != nullptr;
            value = now ? now : "";
        }
    };
    struct Memo {
        Variable dataHome, home;
        QByteArray path;
        bool made = false;
    };
    // Each thread has its own memo, so no lock is needed here.
    thread_local Memo memo;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (!memo.made || !memo.dataHome.is(dataHome) || !memo.home.is(home)) {
        memo.path = QByteArray::fromStdString((platform::xdgDataHome() / "Trash" / "files").string());
        memo.dataHome.take(dataHome);
        memo.home.take(home);
        memo.made = true;
    }
    return memo.path;
}

namespace {
struct Tag {
    const char* name;
    const char* key;
    const char* color;
};
// The order is part of the contract: tagColor() converts an index in this table straight to a
// TagColor, so rows and enumerators must be reordered together. The key is what Lq() translates
// for display.
constexpr Tag kTags[] = {
    {"Red", "红", "#ff3b30"},    {"Orange", "橙", "#ff9500"}, {"Yellow", "黄", "#ffcc00"}, {"Green", "绿", "#34c759"},
    {"Blue", "蓝", "#007aff"},   {"Purple", "紫", "#af52de"}, {"Gray", "灰", "#8e8e93"},
};
const Tag* standardTag(const QString& name) {
    // The comparison is case-sensitive: "Red" is found, "red" is not.
    for (const Tag& t : kTags)
        if (name == QLatin1String(t.name)) return &t;
    return nullptr;
}
}  // namespace

const QStringList& standardTagNames() {
    static const QStringList names = [] {
        QStringList out;
        for (const Tag& t : kTags) out << QLatin1String(t.name);
        return out;
    }();
    return names;
}

QString localizedTagName(const QString& tag) {
    const Tag* t = standardTag(tag);
    // A tag outside the table is the user's own wording and is shown unchanged.
    return t ? Lq(t->key) : tag;
}

TagColor tagColor(const QString& tag) {
    const int i = int(standardTagNames().indexOf(tag));
    return i < 0 ? TagColor::secondary : TagColor(i);
}

QString tagColorName(const QString& tag) {
    const Tag* t = standardTag(tag);
    return t ? QLatin1String(t->color) : QString();
}

const QSet<QString>& thumbnailExtensions() {
    // Entries are lower case and without the dot, so a caller has to bring an extension into that
    // form before looking it up.
    static const QSet<QString> set{"png", "jpg",  "jpeg", "heic", "heif",    "webp",  "gif",  "tiff", "tif",
                                   "bmp", "pdf",  "mov",  "mp4",  "m4v",     "avi",   "mkv",  "key",  "numbers",
                                   "pages", "ppt", "pptx", "psd", "ai", "svg", "raw", "dng"};
    return set;
}

namespace {

// The texts made: by second, and the local day of the last day asked (the
// files of a folder mostly share their days). A list draws the same dates
// again at every repaint, and each conversion to local time has the C
// library look at the zone file again. They are dropped when the zone may
// have changed: another TZ, or (looked at once a second at most) another
// zone file.
struct DateTexts {
    QHash<qint64, QString> bySecond;
    // The starting range is empty: every time is either below 1 or at least 0, so the first
    // request always works out its day.
    qint64 dayFrom = 1, dayTo = 0;  // the last day asked, in ms since the epoch: [dayFrom, dayTo)
    QString dayText;
    bool zoneSet = false;  // whether TZ was set, and to what
    QByteArray zone;
    struct ::stat zoneFile {};
    std::chrono::steady_clock::time_point zoneFileChecked;
    bool zoneFileSeen = false;

    void dropIfZoneChanged() {
        const char* tz = std::getenv("TZ");
        // TZ is compared on each call, as reading it is cheap; set to empty text counts as
        // different from unset.
        if (bool(tz) != zoneSet || (tz && zone != tz)) {
            drop();
            zoneSet = bool(tz);
            zone = tz ? QByteArray(tz) : QByteArray();
        }
        const auto now = std::chrono::steady_clock::now();
        // A replaced zone file may therefore go unnoticed for up to a second.
        if (zoneFileSeen && now - zoneFileChecked < std::chrono::seconds(1)) return;
        zoneFileChecked = now;
        struct ::stat st {};
        // A missing file is remembered as all zeros, so its appearing or vanishing later also
        // counts as a change. stat follows a symbolic link, so pointing it at another zone shows
        // up as another inode.
        if (::stat("/etc/localtime", &st) != 0) st = {};
        if (zoneFileSeen && (st.st_ino != zoneFile.st_ino || st.st_dev != zoneFile.st_dev ||
                             st.st_mtim.tv_sec != zoneFile.st_mtim.tv_sec ||
                             st.st_mtim.tv_nsec != zoneFile.st_mtim.tv_nsec))
            drop();
        zoneFile = st;
        zoneFileSeen = true;
    }

    void drop() {
        bySecond.clear();
        // Restores the empty range, so that dayText is not used again before it is remade.
        dayFrom = 1;
        dayTo = 0;
    }
};

// One memo per thread: any thread may format a date.
DateTexts& dateTexts() {
    thread_local DateTexts memo;
    memo.dropIfZoneChanged();
    return memo;
}

qint64 msSinceEpoch(std::chrono::system_clock::time_point date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

}  // namespace

QString TimestampFormatter::string(std::chrono::system_clock::time_point date) const {
    const qint64 ms = msSinceEpoch(date);
    // The text names the minute: every instant of one second has the same.
    const qint64 second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    DateTexts& memo = dateTexts();
    if (auto it = memo.bySecond.constFind(second); it != memo.bySecond.cend()) return *it;
    // Bounds the memory: at 16384 texts the whole memo is emptied, and the dates still in use are
    // made again on demand.
    if (memo.bySecond.size() >= 16384) memo.bySecond.clear();
    QString text = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    memo.bySecond.insert(second, text);
    return text;
}

QString TimestampFormatter::day(std::chrono::system_clock::time_point date) const {
    const qint64 ms = msSinceEpoch(date);
    DateTexts& memo = dateTexts();
    if (ms < memo.dayFrom || ms >= memo.dayTo) {
        const QDate day = QDateTime::fromMSecsSinceEpoch(ms).date();
        memo.dayFrom = QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
        // Taken from the next date's midnight and not by adding 24 hours, because a day on which
        // the clocks change may last 23 or 25.
        memo.dayTo = QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
        memo.dayText = day.toString(QStringLiteral("yyyy-MM-dd"));
        // A day the clock skips into at midnight: asked again each time.
        if (ms < memo.dayFrom || ms >= memo.dayTo) memo.dayFrom = memo.dayTo = ms;
    }
    return memo.dayText;
}

const TimestampFormatter& timestampFormatter() {
    static const TimestampFormatter formatter;
    return formatter;
}

}  // namespace brindlex
