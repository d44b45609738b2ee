// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/aboutinfo.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include "brindlex/loc.h"
#include "common/loctext.h"
#include "common/observed.h"
#include "common/telemetry.h"
#include "platform/sysinfo.h"
#include "platform/xdgpaths.h"

#ifndef BRINDLEX_APP_VERSION
// A build that defines these macros must pass quoted strings, since QStringLiteral() below accepts
// only a literal.
#define BRINDLEX_APP_VERSION ""
#endif
#ifndef BRINDLEX_BUILD_NUMBER
#define BRINDLEX_BUILD_NUMBER ""
#endif
#ifndef BRINDLEX_SITE_URL
#define BRINDLEX_SITE_URL ""
#endif
#ifndef BRINDLEX_SUPPORT_EMAIL
#define BRINDLEX_SUPPORT_EMAIL ""
#endif

namespace brindlex {

QString AboutInfo::shortVersion() {
    QString v = QStringLiteral(BRINDLEX_APP_VERSION);
    // A version set by the build wins; the constant here stands in only when there is none.
    return v.isEmpty() ? QStringLiteral("0.8.0") : v;
}

QString AboutInfo::buildNumber() {
    QString b = QStringLiteral(BRINDLEX_BUILD_NUMBER);
    return b.isEmpty() ? QStringLiteral("34") : b;
}

// Takes all its inputs as arguments, so the result depends on nothing else. Device ID
// "AB12CD34EF", version 0.8.0, build 34, kernel 6.8 and an os-release of debian 12 give "ID
// ab12cd34 · v0.8.0 (34) · Linux 6.8 · debian 12".
QString AboutInfo::diagnosticLine(const std::optional<std::string>& deviceID, const QString& version,
                                  const QString& build, const std::string& kernelRelease,
                                  const std::map<std::string, std::string>& osRelease) {
    // Only the first eight characters of the device ID appear; a missing or empty one becomes a
    // dash.
    QString id = deviceID && !deviceID->empty() ? QString::fromStdString(*deviceID).left(8).toLower()
                                                : QStringLiteral("-");
    QString line = QStringLiteral("ID ") + id + QStringLiteral(" \u00b7 v") + version + QStringLiteral(" (") + build +
                   QStringLiteral(") \u00b7 Linux");
    std::string kernel = platform::kernelMajorMinor(kernelRelease);
    if (!kernel.empty()) line += QLatin1Char(' ') + QString::fromStdString(kernel);
    auto id_ = osRelease.find("ID");
    auto versionID = osRelease.find("VERSION_ID");
    // The distribution is added only when both its name and version are known, as some systems
    // leave VERSION_ID out.
    if (id_ != osRelease.end() && versionID != osRelease.end() && !id_->second.empty() && !versionID->second.empty())
        line += QStringLiteral(" \u00b7 ") + QString::fromStdString(id_->second) + QLatin1Char(' ') +
                QString::fromStdString(versionID->second);
    return line;
}

QString AboutInfo::diagnosticLine() {
    return diagnosticLine(Telemetry::storedDeviceID(), shortVersion(), buildNumber(), platform::kernelRelease(),
                          platform::osRelease());
}

QUrl AboutInfo::siteURL() { return QUrl(QStringLiteral(BRINDLEX_SITE_URL)); }

QUrl AboutInfo::privacyURL(const std::string& language) {
    // Only the exact code "en" selects the English page; any other language gets the default path.
    return QUrl(QStringLiteral(BRINDLEX_SITE_URL) +
                (language == "en" ? QStringLiteral("/en/privacy") : QStringLiteral("/privacy")));
}

QUrl AboutInfo::privacyURL() { return privacyURL(Loc::shared().language()); }

QUrl AboutInfo::feedbackURL(const QString& version) {
    const QString address = QStringLiteral(BRINDLEX_SUPPORT_EMAIL);
    QString subject = Lq("Brindlex 反馈 v%@", version);
    if (subject.isEmpty()) subject = QStringLiteral("Brindlex");
    QUrl url(QStringLiteral("mailto:") + address);
    QUrlQuery query;
    // Going through QUrlQuery leaves the encoding of the space and the Chinese characters in the
    // subject to Qt.
    query.addQueryItem(QStringLiteral("subject"), subject);
    url.setQuery(query);
    // Falls back to the bare address, giving up the subject.
    if (!url.isValid()) return QUrl(QStringLiteral("mailto:") + address);
    return url;
}

QUrl AboutInfo::feedbackURL() { return feedbackURL(shortVersion()); }

std::optional<QByteArray> AboutInfo::noticesPath() {
    QByteArray path = QByteArray::fromStdString((platform::installedShareFolder() / "THIRD-PARTY-NOTICES.md").string());
    // The path is kept as raw bytes and decoded only for this check; a directory or a missing file
    // gives no value.
    if (!QFileInfo(QFile::decodeName(path)).isFile()) return std::nullopt;
    return path;
}

// Turns the copied flag on and lets a timer turn it off after kResetMs, so the thread needs a
// running event loop.
void AboutCopyState::markCopied() {
    assignAndNotify(this, copied_, true, &AboutCopyState::copiedChanged);
    QPointer<AboutCopyState> self(this);
    // With this as the context object, Qt drops the callback if the state is destroyed before the
    // time is up.
    QTimer::singleShot(kResetMs, this, [self] {
        if (self) assignAndNotify(self.data(), self->copied_, false, &AboutCopyState::copiedChanged);
    });
}

}  // namespace brindlex
