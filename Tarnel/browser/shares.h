// SPDX-License-Identifier: GPL-3.0-or-later
// Server addresses as the connect-to-server sheet types them: trimming,
// "smb://" in front when no scheme is named, the check for a host, and the
// password taken out of the user info, so that it reaches only the mount
// operation and never the remembered list ("recentServers"), a log or a
// status text. Also the list of remembered addresses and the texts of mount
// failures. Pure functions; any thread.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace brindlex {

struct ServerAddress {
    enum class Kind { empty, rejected, unsupported, ok };
    Kind kind = Kind::empty;
    QString normalised;  // trimmed, with a scheme, without a password
    QString host;
    QString user;                     // from the user info, when typed
    std::optional<QString> password;  // from the user info, when typed
    QString gioUri;                   // what goes to GIO (http -> dav, https -> davs)
};
ServerAddress parseServerAddress(const QString& typed);

// `address` at the front, without duplicates, at most 8.
QStringList rememberServer(const QStringList& recent, const QString& address);
inline constexpr int recentServerLimit = 8;

// The status text of a failed mount, from GIO's error code (a refused
// password counts as a wrong user name or password).
QString connectErrorText(int gioErrorCode, bool passwordRejected = false);

}  // namespace brindlex
