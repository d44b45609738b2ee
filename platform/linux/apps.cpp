// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop entries for a MIME type, read with GLib's key-file parser.
#include "platform/apps.h"

#include <algorithm>
#include <set>

#include <glib.h>

#include <QCollator>
#include <QDirIterator>
#include <QFile>
#include <QMimeDatabase>

#include "platform/xdgpaths.h"

namespace platform {

namespace {

QStringList stringList(GKeyFile* kf, const char* group, const char* key) {
    QStringList out;
    gsize n = 0;
    gchar** values = g_key_file_get_string_list(kf, group, key, &n, nullptr);
    for (gsize i = 0; values && i < n; ++i)
        if (values[i][0]) out << QString::fromUtf8(values[i]);
    g_strfreev(values);
    return out;
}

// The user's added and removed associations for the type.
void associations(const QString& type, QStringList& added, QStringList& removed) {
    const std::string file = (platform::xdgConfigHome() / "mimeapps.list").string();
    GKeyFile* kf = g_key_file_new();
    if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        const QByteArray key = type.toUtf8();
        added = stringList(kf, "Added Associations", key.constData());
        removed = stringList(kf, "Removed Associations", key.constData());
    }
    g_key_file_free(kf);
}

}  // namespace

QList<DesktopApp> applicationsForType(const QString& mimeType) {
    QStringList added, removed;
    associations(mimeType, added, removed);
    std::vector<std::filesystem::path> dirs{platform::xdgDataHome()};
    for (const auto& d : platform::xdgDataDirs()) dirs.push_back(d);

    std::set<QString> seen;
    QList<DesktopApp> out;
    for (const auto& dir : dirs) {
        const QString apps = QFile::decodeName(QByteArray::fromStdString((dir / "applications").string()));
        QDirIterator it(apps, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = path.mid(apps.size() + 1);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (!seen.insert(id).second) continue;  // an earlier folder's entry wins
            GKeyFile* kf = g_key_file_new();
            const QByteArray local = QFile::encodeName(path);
            if (g_key_file_load_from_file(kf, local.constData(), G_KEY_FILE_NONE, nullptr)) {
                const char* g = G_KEY_FILE_DESKTOP_GROUP;
                gchar* type = g_key_file_get_string(kf, g, G_KEY_FILE_DESKTOP_KEY_TYPE, nullptr);
                const bool application = type && QByteArray(type) == "Application";
                g_free(type);
                const bool hidden = g_key_file_get_boolean(kf, g, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
                const bool handles =
                    stringList(kf, g, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE).contains(mimeType) || added.contains(id);
                if (application && !hidden && handles && !removed.contains(id)) {
                    gchar* name = g_key_file_get_locale_string(kf, g, G_KEY_FILE_DESKTOP_KEY_NAME, nullptr, nullptr);
                    out.append({id, path, name ? QString::fromUtf8(name) : id});
                    g_free(name);
                }
            }
            g_key_file_free(kf);
        }
    }
    // The C locale collates without numbers; file names sort as in English there.
    QCollator collator(QLocale::system().language() == QLocale::C ? QLocale(QLocale::English) : QLocale::system());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    auto base = [](const QString& id) { return id.endsWith(QLatin1String(".desktop")) ? id.chopped(8) : id; };
    std::stable_sort(out.begin(), out.end(), [&](const DesktopApp& a, const DesktopApp& b) {
        return collator.compare(base(a.id), base(b.id)) < 0;
    });
    return out;
}

QList<DesktopApp> applicationsToOpen(const QByteArray& filePath) {
    static const QMimeDatabase db;
    return applicationsForType(db.mimeTypeForFile(QFile::decodeName(filePath), QMimeDatabase::MatchExtension).name());
}

}  // namespace platform
