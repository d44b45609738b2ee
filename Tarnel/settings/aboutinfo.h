// SPDX-License-Identifier: GPL-3.0-or-later
// AboutInfo: what the About window shows, worked out anew each time it is
// built: the version and build from the build set-up (with fixed fallbacks),
// the diagnostic line a user pastes into a problem report, the site,
// privacy and feedback addresses and the notices file. The diagnostic line
// reads the stored "telemetryDeviceID" and never makes one: without it the
// line says "ID -".
//
// AboutCopyState: the diagnostic button's "copied" state, true for 1.5 s
// after each copy; every copy schedules its own reset, none is cancelled.
// Main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

namespace brindlex {

struct AboutInfo {
    static QString shortVersion();
    static QString buildNumber();
    // The line from its parts: the device identifier (only its first 8
    // characters, lower case; "-" when none), the version and build, the
    // kernel release and the os-release fields ID and VERSION_ID (the tail
    // only when both are there).
    static QString diagnosticLine(const std::optional<std::string>& deviceID, const QString& version,
                                  const QString& build, const std::string& kernelRelease,
                                  const std::map<std::string, std::string>& osRelease);
    // The line of this program on this system.
    static QString diagnosticLine();

    static QUrl siteURL();
    // The site's privacy page, in English for the "en" interface.
    static QUrl privacyURL(const std::string& language);
    static QUrl privacyURL();
    // "mailto:" the support address, with the subject L("Brindlex 反馈 v%@").
    static QUrl feedbackURL(const QString& version);
    static QUrl feedbackURL();
    // <prefix>/share/brindlex/THIRD-PARTY-NOTICES.md, when it is there.
    static std::optional<QByteArray> noticesPath();
};

class AboutCopyState : public QObject {
    Q_OBJECT
public:
    static constexpr int kResetMs = 1500;
    explicit AboutCopyState(QObject* parent = nullptr) : QObject(parent) {}
    bool copied() const { return copied_; }
    // Call after the line went to the clipboard.
    void markCopied();

signals:
    void copiedChanged();

private:
    bool copied_ = false;
};

}  // namespace brindlex
