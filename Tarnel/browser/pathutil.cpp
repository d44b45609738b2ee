// Lexical path helpers.
#include "browser/pathutil.h"

#include "platform/pathtext.h"

namespace brindlex {

QByteArray standardizedPath(const QByteArray& path) {
    if (path.isEmpty()) return path;
    const std::string_view bytes(path.constData(), static_cast<size_t>(path.size()));
    return QByteArray::fromStdString(platform::standardizedPath(bytes));
}

QString standardizedPath(const QString& path) {
    return QString::fromUtf8(standardizedPath(path.toUtf8()));
}

QByteArray parentPath(const QByteArray& path) {
    QByteArray p = standardizedPath(path);
    qsizetype slash = p.lastIndexOf('/');
    if (slash <= 0) return slash == 0 ? QByteArray("/") : QByteArray(".");
    return p.left(slash);
}

QByteArray lastComponent(const QByteArray& path) {
    QByteArray p = standardizedPath(path);
    if (p == "/") return QByteArray();
    qsizetype slash = p.lastIndexOf('/');
    return slash < 0 ? p : p.mid(slash + 1);
}

QByteArray childPath(const QByteArray& folder, const QByteArray& name) {
    QByteArray out = folder;
    if (!out.endsWith('/')) out += '/';
    out += name;
    return out;
}

}  // namespace brindlex
