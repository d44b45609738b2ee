// SPDX-License-Identifier: GPL-3.0-or-later
// Icon keys and theme icons.
#include "browser/iconkeys.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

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

QIcon kindIcon(const QString& fileName, bool isFolder, const QString& preferred) {
    QStringList names;
    if (!preferred.isEmpty()) names.append(preferred);
    if (!isFolder) {
        static const QMimeDatabase db;
        const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
        names.append(type.iconName());
        names.append(type.genericIconName());
    }
    names.append(isFolder ? QStringLiteral("folder") : QStringLiteral("text-x-generic"));
    // Table cells ask for the same few icons over and over; the theme may
    // change meanwhile.
    static QHash<QString, QIcon> cache;
    const QString key = QIcon::themeName() + QLatin1Char('|') + names.join(QLatin1Char('|'));
    if (auto it = cache.constFind(key); it != cache.cend()) return *it;
    QIcon icon;
    for (const QString& name : names) {
        // A desktop entry may name its icon by an absolute path.
        if (QDir::isAbsolutePath(name)) icon = QFileInfo::exists(name) ? QIcon(name) : QIcon();
        else if (!name.isEmpty() && QIcon::hasThemeIcon(name)) icon = QIcon::fromTheme(name);
        if (!icon.isNull()) break;
    }
    if (icon.isNull()) icon = drawnIcon(isFolder);
    return *cache.insert(key, icon);
}

bool needsPathIcon(const QByteArray& folder, const QByteArray& home, const QList<QByteArray>& volumes) {
    const QByteArray p = standard(folder);
    const QByteArray h = standard(home);
    if (p == h) return true;
    if (p.startsWith(h + '/') && !p.mid(h.size() + 1).contains('/')) {
        const QByteArray name = p.mid(h.size() + 1);
        for (const char* n : kHomeNames)
            if (name == n) return true;
    }
    for (const char* key : kUserFolderKeys)
        if (p == standard(QByteArray::fromStdString(platform::userFolder(key).native()))) return true;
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
