// SPDX-License-Identifier: GPL-3.0-or-later
// Icon keys and theme icons.
#include "browser/iconkeys.h"

#include <bitset>
#include <optional>
#include <tuple>

#include <sys/stat.h>

#include <QFile>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStandardPaths>

#include "browser/pathutil.h"
#include "platform/volumes.h"
#include "platform/xdgpaths.h"

namespace brindlex {

namespace {

const char* const kUserFolderKeys[] = {"DESKTOP", "DOCUMENTS", "DOWNLOAD", "MUSIC",
                                       "PICTURES", "PUBLICSHARE", "TEMPLATES", "VIDEOS"};
const char* const kHomeNames[] = {"Desktop", "Documents", "Downloads", "Music", "Pictures",
                                  "Public", "Templates", "Videos", "Applications"};
const char* const kTopFolders[] = {"/bin", "/boot", "/dev", "/etc", "/home", "/lib", "/media", "/mnt", "/opt",
                                   "/proc", "/root", "/run", "/sbin", "/srv", "/sys", "/tmp", "/usr", "/var"};

QByteArray standard(const QByteArray& p) {
    QByteArray s = standardizedPath(p);
    return s.isEmpty() ? QByteArray("/") : s;
}

QString lowerExtension(const QByteArray& url) {
    const QString name = QFile::decodeName(url.mid(url.lastIndexOf('/') + 1));
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0) return QString();
    return name.mid(dot + 1).toLower();
}

// The Icon= value of a desktop entry, or "".
QString desktopEntryIcon(const QByteArray& path) {
    QFile f(QFile::decodeName(path));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const QByteArray text = f.read(64 * 1024);
    bool inEntry = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.startsWith("Icon=")) return QString::fromUtf8(line.mid(5).trimmed());
    }
    return QString();
}

QString userFolderIconName(const QByteArray& p, const QByteArray& home) {
    if (p == home) return QStringLiteral("user-home");
    const QByteArray name = p.mid(p.lastIndexOf('/') + 1);
    static const QHash<QByteArray, QString> byName = {
        {"Desktop", "user-desktop"},        {"Documents", "folder-documents"}, {"Downloads", "folder-download"},
        {"Music", "folder-music"},          {"Pictures", "folder-pictures"},   {"Public", "folder-publicshare"},
        {"Templates", "folder-templates"},  {"Videos", "folder-videos"}};
    return byName.value(name);
}

// A folder or a page drawn in the palette's colours, for machines without
// an icon theme.
QIcon drawnIcon(bool isFolder) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette palette = QGuiApplication::palette();
    p.setPen(QPen(palette.color(QPalette::Mid), 2));
    if (isFolder) {
        p.setBrush(palette.color(QPalette::Highlight).lighter(150));
        p.drawRoundedRect(QRectF(6, 12, 24, 12), 3, 3);
        p.drawRoundedRect(QRectF(6, 18, 52, 36), 4, 4);
    } else {
        p.setBrush(palette.color(QPalette::Base));
        const QPointF page[] = {{14, 6}, {40, 6}, {52, 18}, {52, 58}, {14, 58}};
        p.drawPolygon(page, 5);
        const QPointF fold[] = {{40, 6}, {40, 18}, {52, 18}};
        p.drawPolyline(fold, 3);
    }
    return QIcon(pixmap);
}

}  // namespace

namespace {

// Whether `pattern` (a glob of *, ? and [...] classes, lowercased) may match
// `name` (lowercased). It errs towards yes: `?` and a class that excludes
// may take a whole surrogate pair as well as one unit.
bool mayMatchGlob(QStringView pattern, QStringView name) {
    if (pattern.isEmpty()) return name.isEmpty();
    const QChar c = pattern.front();
    if (c == QLatin1Char('*')) {
        for (qsizetype i = 0; i <= name.size(); ++i)
            if (mayMatchGlob(pattern.mid(1), name.mid(i))) return true;
        return false;
    }
    if (name.isEmpty()) return false;
    const qsizetype pair = name.size() > 1 && name[0].isHighSurrogate() && name[1].isLowSurrogate() ? 2 : 1;
    if (c == QLatin1Char('?'))
        return mayMatchGlob(pattern.mid(1), name.mid(1)) || (pair == 2 && mayMatchGlob(pattern.mid(1), name.mid(2)));
    if (c == QLatin1Char('[')) {
        const qsizetype close = pattern.indexOf(QLatin1Char(']'), 2);
        if (close < 0) return true;  // not a class we read: may match
        QStringView set = pattern.mid(1, close - 1);
        const bool negated = set.startsWith(QLatin1Char('!')) || set.startsWith(QLatin1Char('^'));
        if (negated) set = set.mid(1);
        bool in = false;
        for (qsizetype i = 0; i < set.size(); ++i) {
            if (i + 2 < set.size() && set[i + 1] == QLatin1Char('-')) {
                in = in || (name[0] >= set[i] && name[0] <= set[i + 2]);
                i += 2;
            } else {
                in = in || name[0] == set[i];
            }
        }
        if (in == negated) return false;
        return mayMatchGlob(pattern.mid(close + 1), name.mid(1)) ||
               (negated && pair == 2 && mayMatchGlob(pattern.mid(close + 1), name.mid(2)));
    }
    return c == name[0] && mayMatchGlob(pattern.mid(1), name.mid(1));
}

// The file type of a file name and its icon names, as the type database matches
// names against its globs (by extension, no content read), remembered per
// name ending: most globs are "*.pdf" or "*.tar.gz", whose match depends
// only on the name from its first dot on, so names that differ before it
// share one lookup. A name that one of the other globs ("Makefile.*",
// "README*", "core") may match is looked up by itself. The globs are read
// from each data folder's "mime/globs2", once a folder has asked for more
// names than reading them costs; where a folder's database has no such list
// every name is looked up. The memo starts again when the database's files
// change, as often as the database checks them.
class TypeIconNames {
public:
    // What one lookup gives: the type's icon names and the type's name.
    struct Answer {
        QStringList icons;
        QString type;
    };
    Answer of(const QString& fileName) {
        if (lookups_ < kLookupsBeforeGlobs) return lookUp(fileName);
        refreshIfChanged();
        const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
        if (!globsKnown_ || dot < 0 || fileName.contains(QLatin1Char('/')) || mayMatchStemGlob(fileName))
            return lookUp(fileName);
        const QString ending = fileName.mid(dot);
        if (auto it = byEnding_.constFind(ending); it != byEnding_.cend()) return *it;
        if (byEnding_.size() >= 4096) byEnding_.clear();
        return *byEnding_.insert(ending, lookUp(fileName));
    }
    int lookups() const { return lookups_; }
    static constexpr int kLookupsBeforeGlobs = 64;

private:
    Answer lookUp(const QString& fileName) {
        ++lookups_;
        const QMimeType type = db_.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
        return {{type.iconName(), type.genericIconName()}, type.name()};
    }
    bool mayMatchStemGlob(const QString& fileName) const {
        // Most names start with a letter no such glob may start with.
        if (const char16_t first = fileName.isEmpty() ? 0 : fileName.front().unicode(); first > 0 && first < 128) {
            const char16_t lowered = first >= 'A' && first <= 'Z' ? first + ('a' - 'A') : first;
            if (!stemFirsts_.test(lowered)) return false;
        }
        const QString lower = fileName.toLower();
        for (const QString& glob : stemGlobs_)
            if (mayMatchGlob(glob, lower)) return true;
        return false;
    }
    static QStringList dataFolders() {
        return QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    }
    // The globs whose match may depend on the part of a name before its
    // first dot: all but "*.…" and "*…" without wildcards or dots. A line of
    // "globs2" is "weight:type:glob[:flags]"; a glob with a colon in it is
    // taken each way it may be read.
    void readGlobs() {
        stemGlobs_.clear();
        globsKnown_ = false;
        // A plain character test: a regular expression here would load and
        // compile the regex engine at start for this alone.
        auto plain = [](QStringView rest) {
            for (const QChar c : rest)
                if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char('.'))
                    return false;
            return true;
        };
        auto add = [&](const QString& glob) {
            const bool endingOnly = glob.startsWith(QLatin1String("*.")) ||
                                    (glob.startsWith(QLatin1Char('*')) && plain(QStringView(glob).mid(1)));
            if (!endingOnly && !glob.isEmpty()) stemGlobs_.append(glob.toLower());
        };
        bool any = false;
        for (const QString& dir : dataFolders()) {
            QFile globs(dir + QStringLiteral("/mime/globs2"));
            if (!globs.open(QIODevice::ReadOnly)) {
                // A database here whose globs cannot be read: no memo.
                if (QFileInfo::exists(dir + QStringLiteral("/mime/mime.cache")) ||
                    QFileInfo::exists(dir + QStringLiteral("/mime/packages")))
                    return;
                continue;
            }
            any = true;
            for (const QByteArray& raw : globs.readAll().split('\n')) {
                if (raw.isEmpty() || raw.startsWith('#')) continue;
                const QStringList parts = QString::fromUtf8(raw).split(QLatin1Char(':'));
                if (parts.size() < 3) continue;
                add(parts[2]);
                if (parts.size() > 3) {
                    add(parts.mid(2).join(QLatin1Char(':')));
                    add(parts.mid(2, parts.size() - 3).join(QLatin1Char(':')));
                }
            }
        }
        globsKnown_ = any;  // without any, the type database is the one built in
        // The ASCII characters a name may start with to match one of them.
        stemFirsts_.reset();
        for (const QString& glob : std::as_const(stemGlobs_)) {
            const QChar c = glob.front();
            const qsizetype close = glob.indexOf(QLatin1Char(']'), 2);
            const QStringView element = c == QLatin1Char('[') && close > 0 ? QStringView(glob).first(close + 1)
                                                                           : QStringView(glob).first(1);
            for (char16_t u = 1; u < 128; ++u) {
                const QChar one(u);
                if (c == QLatin1Char('*') || c == QLatin1Char('?') || mayMatchGlob(element, QStringView(&one, 1)))
                    stemFirsts_.set(u);
            }
        }
    }
    // The database's files in each data folder.
    static QList<qint64> stamps() {
        QList<qint64> out;
        for (const QString& dir : dataFolders())
            for (const char* f : {"/mime/globs2", "/mime/mime.cache", "/mime/packages"}) {
                const QFileInfo info(dir + QLatin1String(f));
                out << (info.exists() ? info.lastModified().toMSecsSinceEpoch() ^ info.size() : -1);
            }
        return out;
    }
    void refreshIfChanged() {
        if (checked_.isValid() && checked_.elapsed() < 5000) return;
        const bool first = !checked_.isValid();
        checked_.start();
        QList<qint64> now = stamps();
        if (!first && now == stamps_) return;
        stamps_ = std::move(now);
        byEnding_.clear();
        readGlobs();
    }

    const QMimeDatabase db_;
    QStringList stemGlobs_;
    std::bitset<128> stemFirsts_;
    bool globsKnown_ = false;
    QHash<QString, Answer> byEnding_;
    QList<qint64> stamps_;
    QElapsedTimer checked_;
    int lookups_ = 0;
};

TypeIconNames& typeIconNames() {
    static TypeIconNames names;
    return names;
}

}  // namespace

int kindIconTypeLookups() { return typeIconNames().lookups(); }

QStringList typeIconNamesFor(const QString& fileName) { return typeIconNames().of(fileName).icons; }

QString typeNameFor(const QString& fileName) { return typeIconNames().of(fileName).type; }

QIcon kindIcon(const QString& fileName, bool isFolder, const QString& preferred) {
    // Rows of one kind follow each other: the last answer, while its names
    // and the theme stay the same, without building the key again.
    struct Last {
        bool isFolder = false;
        QString preferred, theme;
        QStringList types;
        QIcon icon;
    };
    static Last last;
    const QStringList types = isFolder ? QStringList() : typeIconNamesFor(fileName);
    const QString theme = QIcon::themeName();
    if (!last.icon.isNull() && last.isFolder == isFolder && last.preferred == preferred && last.types == types &&
        last.theme == theme)
        return last.icon;
    QStringList names;
    if (!preferred.isEmpty()) names.append(preferred);
    names.append(types);
    names.append(isFolder ? QStringLiteral("folder") : QStringLiteral("text-x-generic"));
    // Table cells ask for the same few icons over and over; the theme may
    // change meanwhile.
    static QHash<QString, QIcon> cache;
    const QString key = theme + QLatin1Char('|') + names.join(QLatin1Char('|'));
    auto remember = [&](const QIcon& icon) {
        last = {isFolder, preferred, theme, types, icon};
        return icon;
    };
    if (auto it = cache.constFind(key); it != cache.cend()) return remember(*it);
    QIcon icon;
    for (const QString& name : names) {
        // A desktop entry may name its icon by an absolute path.
        if (QDir::isAbsolutePath(name)) icon = QFileInfo::exists(name) ? QIcon(name) : QIcon();
        else if (!name.isEmpty() && QIcon::hasThemeIcon(name)) icon = QIcon::fromTheme(name);
        if (!icon.isNull()) break;
    }
    if (icon.isNull()) icon = drawnIcon(isFolder);
    return remember(*cache.insert(key, icon));
}

namespace {

// The user folders user-dirs.dirs names, standardized, read again only when
// that file, the home or the configuration folder is another: a walk through
// folders asks at every one, and each folder read the file once per key.
const QList<QByteArray>& userFolders() {
    // What the answer comes from: the file's path, the home, and the file's
    // identity and times (none while there is no file).
    using Stamp = std::tuple<dev_t, ino_t, off_t, time_t, long, time_t, long>;
    using Key = std::tuple<std::string, std::string, std::optional<Stamp>>;
    struct Known {
        std::optional<Key> key;
        QList<QByteArray> folders;
    };
    thread_local Known known;
    const std::string config = (platform::xdgConfigHome() / "user-dirs.dirs").native();
    std::optional<Stamp> stamp;
    if (struct stat st {}; ::stat(config.c_str(), &st) == 0)
        stamp = Stamp{st.st_dev,          st.st_ino,          st.st_size,        st.st_mtim.tv_sec,
                      st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    Key key{config, platform::homeFolder().native(), stamp};
    if (known.key != key) {
        known.folders.clear();
        for (const char* name : kUserFolderKeys)
            known.folders.append(standard(QByteArray::fromStdString(platform::userFolder(name).native())));
        known.key = std::move(key);
    }
    return known.folders;
}

}  // namespace

bool needsPathIcon(const QByteArray& folder, const QByteArray& home, const QList<QByteArray>& volumes) {
    const QByteArray p = standard(folder);
    const QByteArray h = standard(home);
    if (p == h) return true;
    if (p.startsWith(h + '/') && !p.mid(h.size() + 1).contains('/')) {
        const QByteArray name = p.mid(h.size() + 1);
        for (const char* n : kHomeNames)
            if (name == n) return true;
    }
    for (const QByteArray& f : userFolders())
        if (p == f) return true;
    for (const char* top : kTopFolders)
        if (p == top) return true;
    for (const QByteArray& v : volumes)
        if (p == standard(v)) return true;
    const auto conventional = platform::conventionalMountPoint(std::filesystem::path(p.toStdString()));
    return conventional && conventional->native() == p.toStdString();
}

QString iconCacheKey(const QByteArray& url, bool isFolder, bool isPackage, bool isLink, bool pathIcon) {
    const QString e = lowerExtension(url);
    const QString pathKey = QStringLiteral("path:") + QFile::decodeName(url);
    if (e == QLatin1String("desktop") || e == QLatin1String("app") || isLink) return pathKey;
    if (isFolder) {
        if (pathIcon) return pathKey;
        if (!isPackage) return QStringLiteral("__dir__");
        return QStringLiteral("pkg:") + e;
    }
    if (isPackage) return QStringLiteral("pkg:") + e;
    if (!e.isEmpty()) return QStringLiteral("ext:") + e;
    return QStringLiteral("__file__");
}

QIcon makeIcon(const QString& key, const QByteArray& path, bool isFolder) {
    const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    QString themeName;
    if (key.startsWith(QLatin1String("path:"))) {
        if (name.endsWith(QLatin1String(".desktop"))) themeName = desktopEntryIcon(path);
        if (themeName.isEmpty() && isFolder) {
            themeName = userFolderIconName(standard(path), standard(QFile::encodeName(QDir::homePath())));
            if (themeName.isEmpty() && platform::conventionalMountPoint(std::filesystem::path(path.toStdString())))
                themeName = QStringLiteral("drive-harddisk");
        }
        if (themeName.isEmpty() && QFileInfo(QFile::decodeName(path)).isSymLink() && !isFolder)
            themeName = QStringLiteral("emblem-symbolic-link");
    }
    return kindIcon(name, isFolder, themeName);
}

}  // namespace brindlex
