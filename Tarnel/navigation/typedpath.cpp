// SPDX-License-Identifier: GPL-3.0-or-later
// Typed locations.
#include "navigation/typedpath.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <QUrl>

#include "browser/pathutil.h"
#include "platform/pathtext.h"
#include "platform/xdgpaths.h"

namespace brindlex {

namespace {

// Turns typed text into an absolute path and finds out whether it is a folder, a file or missing.
// `resolveTypedPath` has `normalizeTypedPath` unwrap quotes and file URLs, then `expandTypedPath`
// apply the home folder and the base to each reading, and the first reading that exists wins.
// After the first step paths are handled as bytes, not text.
QByteArray homeOr(const std::optional<QByteArray>& home) {
    if (home) return *home;
    return QByteArray::fromStdString(platform::homeFolder().string());
}

// The home folder of a user by name, from the user database.
std::optional<QByteArray> homeOfUser(const QByteArray& name) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // 16384 is used when the system gives no size. ERANGE means the buffer was too small, so it
    // doubles up to 1 MiB; the entry's strings lie in this buffer, so the folder is copied out
    // before returning.
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir) return std::nullopt;
    return QByteArray(found->pw_dir);
}

QByteArray standardized(const QByteArray& path) {
    const QByteArray p = standardizedPath(path);
    return p.isEmpty() ? QByteArray("/") : p;
}

}  // namespace

QByteArray normalizeTypedPath(const QString& text) {
    QString t = text.trimmed();
    // Only a matching pair is removed; a lone quote stays part of the name.
    if (t.size() >= 2 && t.front() == t.back() && (t.front() == u'"' || t.front() == u'\'')) t = t.mid(1, t.size() - 2);
    if (t.startsWith(QLatin1String("file://"))) {
        const QUrl url(t, QUrl::TolerantMode);
        if (url.isValid() && url.isLocalFile()) {
            // The path part with its escapes decoded to bytes.
            const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
            // Bytes keep names that are not UTF-8 intact: %FF becomes the single byte 0xFF.
            return QByteArray::fromStdString(*platform::percentDecoded(encoded.toStdString(), platform::BadEscapes::keep));
        }
    }
    return t.toUtf8();
}

QByteArray expandTypedPath(const QByteArray& reading, const QByteArray& base, const std::optional<QByteArray>& home) {
    QByteArray p = reading;
    if (p == "~") {
        p = homeOr(home);
    } else if (p.startsWith("~/")) {
        p = homeOr(home) + p.mid(1);
    } else if (p.startsWith('~')) {
        // "~bob/docs" splits into the user "bob" and the rest "/docs". An unknown user leaves the
        // text as typed, and it is then taken relative to the base.
        const int slash = p.indexOf('/');
        const QByteArray user = p.mid(1, slash < 0 ? -1 : slash - 1);
        if (const auto userHome = homeOfUser(user)) p = *userHome + (slash < 0 ? QByteArray() : p.mid(slash));
    }
    if (!p.startsWith('/')) p = (base.endsWith('/') ? base : base + '/') + p;
    return standardized(p);
}

PathResolution resolveTypedPath(const QString& text, const QByteArray& base, const std::optional<QByteArray>& home) {
    const QByteArray t = normalizeTypedPath(text);
    if (t.isEmpty()) return PathResolution::nothing();
    QList<QByteArray> readings{t};
    // The literal reading comes first, so a name that really contains a backslash wins over the
    // shell-style one; it is also the path reported when neither exists.
    if (t.contains("\\ ")) readings.append(QByteArray(t).replace("\\ ", " "));
    QByteArray notFound;
    for (const QByteArray& reading : readings) {
        const QByteArray u = expandTypedPath(reading, base, home);
        if (notFound.isEmpty()) notFound = u;
        struct stat st {};
        // Links are followed: one to a folder opens as a folder, and a dangling one counts as
        // missing.
        if (::stat(u.constData(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) return PathResolution::toFolder(u);
        return PathResolution::toFile(parentPath(u), u);
    }
    return PathResolution::notFoundAt(notFound);
}

}  // namespace brindlex
