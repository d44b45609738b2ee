// Display helpers: sizes and folder names.
#include "common/display.h"

#include <cmath>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "brindlex/loc.h"
#include "common/habits.h"
#include "common/loctext.h"

namespace brindlex {

namespace {

QString bytesText(std::int64_t bytes) { return Lq("%lld 字节", static_cast<long long>(bytes)); }

QString trimmed(QString number) {
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0'))) number.chop(1);
        if (number.endsWith(QLatin1Char('.'))) number.chop(1);
    }
    return number;
}

QString stripTrailingSlashes(QString p) {
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

bool sameFolder(const QString& path, QStandardPaths::StandardLocation where) {
    QString loc = QStandardPaths::writableLocation(where);
    return !loc.isEmpty() && stripTrailingSlashes(QDir::cleanPath(loc)) == path &&
           path != stripTrailingSlashes(QDir::homePath());
}

}  // namespace

QString formatSize(std::int64_t bytes) { return formatSize(bytes, habitBinarySizeUnit()); }

QString formatSize(std::int64_t bytes, bool binary) {
    if (bytes < 0) return QString();
    const double base = binary ? 1024.0 : 1000.0;
    if (static_cast<double>(bytes) < base) return bytesText(bytes);
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int kDigits[] = {0, 1, 2, 2, 2, 2};
    int unit = 0;
    double value = static_cast<double>(bytes) / base;
    while (unit < 5 && value >= base) {
        value /= base;
        ++unit;
    }
    for (;;) {
        double scale = std::pow(10.0, kDigits[unit]);
        double rounded = std::round(value * scale) / scale;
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
    QString path = stripTrailingSlashes(folderPath);
    if (!path.isEmpty() && path == stripTrailingSlashes(QDir::homePath())) return Lq("个人");
    QString last = path == QLatin1String("/") ? QString() : path.section(QLatin1Char('/'), -1);
    if (last == QLatin1String("Desktop") || sameFolder(path, QStandardPaths::DesktopLocation))
        return Lq("桌面");
    if (last == QLatin1String("Documents") || sameFolder(path, QStandardPaths::DocumentsLocation))
        return Lq("文稿");
    if (last == QLatin1String("Downloads") || sameFolder(path, QStandardPaths::DownloadLocation))
        return Lq("下载");
    if (last == QLatin1String("Applications") || path == QLatin1String("/usr/share/applications"))
        return Lq("应用程序");
    if (last.isEmpty()) return QStringLiteral("Macintosh HD");
    return last;
}

}  // namespace brindlex
