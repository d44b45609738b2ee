// SPDX-License-Identifier: GPL-3.0-or-later
// Server addresses, the remembered list and mount failure texts.
#include "browser/shares.h"

#include <QUrl>

#include "common/loctext.h"
#include "platform/netmount.h"

namespace brindlex {

namespace {

// The address with ":password" removed from its user info, as typed otherwise.
QString withoutPassword(const QString& address) {
    const qsizetype start = address.indexOf(QLatin1String("://"));
    if (start < 0) return address;
    const qsizetype authority = start + 3;
    qsizetype end = address.indexOf(QLatin1Char('/'), authority);
    if (end < 0) end = address.size();
    // The search runs backwards from the end of the authority, so an "@" inside the password is
    // cut with it, and one in the path is not taken for the end of the user info.
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < authority) return address;
    const qsizetype colon = address.indexOf(QLatin1Char(':'), authority);
    if (colon < 0 || colon > at) return address;
    return address.left(colon) + address.mid(at);
}

}  // namespace

ServerAddress parseServerAddress(const QString& typed) {
    ServerAddress a;
    QString s = typed.trimmed();
    if (s.isEmpty()) return a;
    if (!s.contains(QLatin1String("://"))) s.prepend(QLatin1String("smb://"));
    const QUrl url(s, QUrl::StrictMode);
    // Set before the checks, so rejected and unsupported results carry this text too.
    a.normalised = withoutPassword(s);
    if (!url.isValid() || url.host().isEmpty()) {
        a.kind = ServerAddress::Kind::rejected;
        return a;
    }
    a.host = url.host();
    a.user = url.userName();
    if (!url.password().isEmpty()) a.password = url.password();
    const auto scheme = platform::gioSchemeFor(url.scheme().toLower().toStdString());
    if (!scheme) {
        a.kind = ServerAddress::Kind::unsupported;
        return a;
    }
    QUrl gio = url;
    // The URI for GIO keeps the user name; the password travels separately in a.password.
    gio.setPassword(QString());
    gio.setScheme(QString::fromStdString(*scheme));
    a.gioUri = gio.toString(QUrl::FullyEncoded);
    a.kind = ServerAddress::Kind::ok;
    return a;
}

QStringList rememberServer(const QStringList& recent, const QString& address) {
    // Addresses are compared as exact text: a known one moves to the front, and a new one pushes
    // the last of eight off the end.
    QStringList out;
    out.append(address);
    for (const QString& r : recent)
        if (r != address) out.append(r);
    return out.mid(0, recentServerLimit);
}

QString connectErrorText(int code, bool passwordRejected) {
    // The flag outranks the code, which is then not looked at.
    if (passwordRejected) return Lq("连接失败：用户名或密码不对");
    switch (platform::classifyMountError(code)) {
    case platform::MountErrorKind::permissionDenied:
        return Lq("连接失败：用户名或密码不对");
    case platform::MountErrorKind::notFoundOrInvalid:
        return Lq("连接失败：地址或路径不对");
    case platform::MountErrorKind::unreachable:
        return Lq("连接失败：网络不通，请检查网络连接");
    case platform::MountErrorKind::cancelled:
        return Lq("已取消连接");
    case platform::MountErrorKind::other:
        break;
    }
    return Lq("连接失败（错误码 %lld）", static_cast<long long>(code));
}

}  // namespace brindlex
