// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher-entry signal over QtDBus, sent from the object path
// "/com/brindlex/LauncherEntry" (any path will do; listeners match on the
// interface and the application URI).
#include "platform/launcherbadge.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace platform {

namespace {
// What was last sent: absent = hidden (also before the first signal).
std::optional<int>& lastSent() {
    static std::optional<int> value;
    return value;
}
}  // namespace

bool setLauncherProgress(std::optional<int> percent) {
    if (percent == lastSent()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/brindlex/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), percent ? double(*percent) / 100.0 : 0.0);
    properties.insert(QStringLiteral("progress-visible"), percent.has_value());
    signal << QStringLiteral("application://brindlex.desktop") << properties;
    if (!bus.send(signal)) return false;
    lastSent() = percent;
    return true;
}

}  // namespace platform
