// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop entries for a MIME type, the user's default application and
// launching an entry, read with GLib's key-file parser. The Exec line is
// split here by the desktop entry rules (no shell is ever involved).
#include "platform/apps.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

#include <glib.h>

#include <QCollator>
#include <QDirIterator>
#include <QFile>
#include <QMimeDatabase>

#include "platform/pathtext.h"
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

std::string keyString(GKeyFile* kf, const char* key, bool localised = false) {
    gchar* v = localised ? g_key_file_get_locale_string(kf, G_KEY_FILE_DESKTOP_GROUP, key, nullptr, nullptr)
                         : g_key_file_get_string(kf, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
    std::string out = v ? v : "";
    g_free(v);
    return out;
}

struct KeyFile {
    GKeyFile* kf = g_key_file_new();
    bool loaded = false;
    explicit KeyFile(const std::filesystem::path& path)
        : loaded(g_key_file_load_from_file(kf, path.c_str(), G_KEY_FILE_NONE, nullptr)) {}
    ~KeyFile() { g_key_file_free(kf); }
    KeyFile(const KeyFile&) = delete;
    KeyFile& operator=(const KeyFile&) = delete;
};

std::vector<std::filesystem::path> dataDirs() {
    std::vector<std::filesystem::path> dirs{platform::xdgDataHome()};
    for (const auto& d : platform::xdgDataDirs()) dirs.push_back(d);
    return dirs;
}

// Every desktop entry file with its ID, the first folder's entry of an ID
// first (later ones of the same ID are not listed).
std::vector<std::pair<QString, QString>> entryFiles() {
    std::set<QString> seen;
    std::vector<std::pair<QString, QString>> out;
    for (const auto& dir : dataDirs()) {
        const QString apps = QFile::decodeName(QByteArray::fromStdString((dir / "applications").string()));
        QDirIterator it(apps, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = path.mid(apps.size() + 1);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.insert(id).second) out.emplace_back(id, path);
        }
    }
    return out;
}

// The application an entry describes, when it is one that can be started.
std::optional<DesktopApp> readApplication(const QString& id, const QString& path, GKeyFile* kf) {
    if (keyString(kf, G_KEY_FILE_DESKTOP_KEY_TYPE) != "Application") return std::nullopt;
    if (g_key_file_get_boolean(kf, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr))
        return std::nullopt;
    if (keyString(kf, G_KEY_FILE_DESKTOP_KEY_EXEC).empty()) return std::nullopt;
    const std::string tryExec = keyString(kf, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC);
    if (!tryExec.empty() && !findExecutable(tryExec)) return std::nullopt;
    const std::string name = keyString(kf, G_KEY_FILE_DESKTOP_KEY_NAME, true);
    return DesktopApp{id, path, name.empty() ? id : QString::fromStdString(name),
                      QString::fromStdString(keyString(kf, G_KEY_FILE_DESKTOP_KEY_ICON))};
}

// The user's added and removed associations for the type.
void associations(const QString& type, QStringList& added, QStringList& removed) {
    KeyFile file(platform::xdgConfigHome() / "mimeapps.list");
    if (file.loaded) {
        const QByteArray key = type.toUtf8();
        added = stringList(file.kf, "Added Associations", key.constData());
        removed = stringList(file.kf, "Removed Associations", key.constData());
    }
}

// The mimeapps.list files, most important first.
std::vector<std::filesystem::path> mimeappsFiles() {
    std::vector<std::filesystem::path> places{platform::xdgConfigHome()};
    const char* configDirs = std::getenv("XDG_CONFIG_DIRS");
    const QStringList dirs = QString::fromLocal8Bit(configDirs && *configDirs ? configDirs : "/etc/xdg")
                                 .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& d : dirs)
        if (d.startsWith(QLatin1Char('/'))) places.emplace_back(d.toStdString());
    for (const auto& d : dataDirs()) places.push_back(d / "applications");
    QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    std::vector<std::filesystem::path> out;
    for (const auto& place : places) {
        for (const QString& desktop : desktops) out.push_back(place / (desktop.toLower().toStdString() + "-mimeapps.list"));
        out.push_back(place / "mimeapps.list");
    }
    return out;
}

}  // namespace

QCollator listCollator() {
    QCollator collator(QLocale::system().language() == QLocale::C ? QLocale(QLocale::English) : QLocale::system());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

QList<DesktopApp> applicationsForType(const QString& mimeType) {
    QStringList added, removed;
    associations(mimeType, added, removed);
    QList<DesktopApp> out;
    for (const auto& [id, path] : entryFiles()) {
        KeyFile file(QFile::encodeName(path).toStdString());
        if (!file.loaded || removed.contains(id)) continue;
        const bool handles =
            stringList(file.kf, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE).contains(mimeType) ||
            added.contains(id);
        if (!handles) continue;
        if (auto app = readApplication(id, path, file.kf)) out.append(*app);
    }
    const QCollator collator = listCollator();
    auto base = [](const QString& id) { return id.endsWith(QLatin1String(".desktop")) ? id.chopped(8) : id; };
    std::stable_sort(out.begin(), out.end(), [&](const DesktopApp& a, const DesktopApp& b) {
        return collator.compare(base(a.id), base(b.id)) < 0;
    });
    return out;
}

QList<DesktopApp> allApplications() {
    QList<DesktopApp> out;
    for (const auto& [id, path] : entryFiles()) {
        KeyFile file(QFile::encodeName(path).toStdString());
        if (!file.loaded) continue;
        if (g_key_file_get_boolean(file.kf, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, nullptr))
            continue;
        if (auto app = readApplication(id, path, file.kf)) out.append(*app);
    }
    const QCollator collator = listCollator();
    std::stable_sort(out.begin(), out.end(),
                     [&](const DesktopApp& a, const DesktopApp& b) { return collator.compare(a.name, b.name) < 0; });
    return out;
}

QString mimeTypeOfFile(const QByteArray& filePath) {
    static const QMimeDatabase db;
    return db.mimeTypeForFile(QFile::decodeName(filePath), QMimeDatabase::MatchExtension).name();
}

QList<DesktopApp> applicationsToOpen(const QByteArray& filePath) {
    return applicationsForType(mimeTypeOfFile(filePath));
}

std::optional<DesktopApp> applicationForId(const QString& desktopId) {
    for (const auto& [id, path] : entryFiles()) {
        if (id != desktopId) continue;
        KeyFile file(QFile::encodeName(path).toStdString());
        return file.loaded ? readApplication(id, path, file.kf) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<DesktopApp> defaultApplication(const QString& mimeType) {
    const QByteArray key = mimeType.toUtf8();
    for (const auto& list : mimeappsFiles()) {
        KeyFile file(list);
        if (!file.loaded) continue;
        for (const QString& id : stringList(file.kf, "Default Applications", key.constData()))
            if (auto app = applicationForId(id)) return app;
    }
    return std::nullopt;
}

std::optional<DesktopApp> defaultApplicationToOpen(const QByteArray& filePath) {
    return defaultApplication(mimeTypeOfFile(filePath));
}

namespace {

// One piece of an Exec argument: a literal byte, or a field code.
struct Piece {
    bool code;
    char c;
};
using Word = std::vector<Piece>;

// Splits an Exec value into words: blanks separate them, double quotes
// group, and inside quotes a backslash takes the next of " ` $ \ literally.
std::optional<std::vector<Word>> splitExec(const std::string& exec) {
    std::vector<Word> words;
    Word word;
    bool inWord = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '"') {
            inWord = true;
            for (++i;; ++i) {
                if (i >= exec.size()) return std::nullopt;  // an open quote
                const char q = exec[i];
                if (q == '"') break;
                if (q == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                    word.push_back({false, exec[++i]});
                else if (q == '%' && i + 1 < exec.size())
                    word.push_back({true, exec[++i]});
                else
                    word.push_back({false, q});
            }
        } else if (c == '%') {
            if (i + 1 >= exec.size()) return std::nullopt;  // a lone "%" at the end
            inWord = true;
            word.push_back({true, exec[++i]});
        } else {
            inWord = true;
            word.push_back({false, c});
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

}  // namespace

std::optional<std::vector<std::vector<std::string>>> expandExec(const std::string& exec, const ExecContext& context) {
    const auto words = splitExec(exec);
    if (!words) return std::nullopt;
    bool perFile = false, listed = false;
    for (const Word& w : *words)
        for (const Piece& p : w) {
            if (p.code && (p.c == 'f' || p.c == 'u')) perFile = true;
            if (p.code && (p.c == 'F' || p.c == 'U')) listed = true;
        }
    auto uri = [](const std::string& f) { return fileUriOfPath(f); };
    auto build = [&](const std::string* file) {
        std::vector<std::string> argv;
        for (const Word& w : *words) {
            if (w.empty()) {  // a quoted empty argument
                argv.emplace_back();
                continue;
            }
            if (w.size() == 1 && w[0].code && (w[0].c == 'F' || w[0].c == 'U')) {
                for (const auto& f : context.files) argv.push_back(w[0].c == 'F' ? f : uri(f));
                continue;
            }
            if (w.size() == 1 && w[0].code && w[0].c == 'i') {
                if (!context.icon.empty()) argv.insert(argv.end(), {"--icon", context.icon});
                continue;
            }
            std::string text;
            bool literal = false;
            for (const Piece& p : w) {
                if (!p.code) {
                    text.push_back(p.c);
                    literal = true;
                    continue;
                }
                const std::string* one = file ? file : (context.files.empty() ? nullptr : &context.files.front());
                switch (p.c) {
                case 'f': case 'F': if (one) text += *one; break;
                case 'u': case 'U': if (one) text += uri(*one); break;
                case 'i': text += context.icon; break;
                case 'c': text += context.name; break;
                case 'k': text += context.entryPath; break;
                case '%': text.push_back('%'); literal = true; break;
                default: break;  // deprecated (%d %D %n %N %v %m) or unknown: dropped
                }
            }
            if (literal || !text.empty()) argv.push_back(std::move(text));
        }
        return argv;
    };
    std::vector<std::vector<std::string>> out;
    if (perFile && !listed && context.files.size() > 1)
        for (const auto& f : context.files) out.push_back(build(&f));
    else
        out.push_back(build(nullptr));
    if (out.front().empty() || out.front().front().empty()) return std::nullopt;
    return out;
}

std::vector<std::vector<std::string>> launchArguments(const std::filesystem::path& desktopEntryPath,
                                                      const std::vector<std::string>& files) {
    KeyFile file(desktopEntryPath);
    if (!file.loaded) return {};
    const std::string exec = keyString(file.kf, G_KEY_FILE_DESKTOP_KEY_EXEC);
    if (exec.empty()) return {};
    ExecContext context{files, keyString(file.kf, G_KEY_FILE_DESKTOP_KEY_ICON),
                        keyString(file.kf, G_KEY_FILE_DESKTOP_KEY_NAME, true), desktopEntryPath.string()};
    return expandExec(exec, context).value_or(std::vector<std::vector<std::string>>{});
}

int launch(const std::filesystem::path& desktopEntryPath, const std::vector<std::string>& files) {
    const auto commands = launchArguments(desktopEntryPath, files);
    if (commands.empty()) return ENOENT;
    std::filesystem::path folder;
    {
        KeyFile file(desktopEntryPath);
        folder = keyString(file.kf, G_KEY_FILE_DESKTOP_KEY_PATH);
    }
    for (const auto& argv : commands) {
        const auto program = findExecutable(argv.front());
        if (!program) return ENOENT;
        const SpawnResult started =
            spawnDetached(*program, std::vector<std::string>(argv.begin() + 1, argv.end()), folder);
        if (!started) return started.err;
    }
    return 0;
}

SpawnResult openInTerminal(const std::filesystem::path& folder) {
    std::optional<std::filesystem::path> program;
    if (const char* terminal = std::getenv("TERMINAL"); terminal && *terminal) program = findExecutable(terminal);
    if (!program) program = findExecutable("x-terminal-emulator");
    if (!program) return {ENOENT, -1};
    return spawnDetached(*program, {}, folder);
}

}  // namespace platform
