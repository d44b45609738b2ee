// SPDX-License-Identifier: GPL-3.0-or-later
// GeneralPage: the model of the "通用" settings page. Each setter writes its
// user default at once (there is no apply step); the getters read the
// defaults, so the page follows a key that another part of the program
// writes. An absent key reads as the default every other reader assumes.
// changed() fires only when something the page shows changed. Main thread.
#pragma once

#include <vector>

#include <QObject>
#include <QString>

#include "platform/defaults.h"

namespace brindlex {

class Store;

class GeneralPage : public QObject {
    Q_OBJECT
public:
    explicit GeneralPage(Store& store, QObject* parent = nullptr);

    // Interface language: the stored override when it names a supported
    // language, else "system"; choosing sets or removes the override.
    enum class Language { system, zhHans, en };
    Language language() const;
    void setLanguage(Language language);

    // Start-up
    bool launchRestore() const;
    void setLaunchRestore(bool on);

    // The store the page's sidebar section works on.
    Store& store() const { return store_; }

    // Privacy: nothing can be sent without a statistics service built in.
    bool statisticsAvailable() const;
    bool telemetryEnabled() const;
    void setTelemetryEnabled(bool on);
    bool optInEnabled() const;
    void setOptInEnabled(bool on);
    QString optInEmail() const;
    void setOptInEmail(const QString& email);
    // Sends the stored address, trimmed, when it holds "@" and "."; true when
    // it was sent. The stored text keeps its spaces.
    bool submitOptIn();

    // Experimental
    bool showAICollaboration() const;
    void setShowAICollaboration(bool on);

signals:
    void changed();

private:
    struct Shown {
        Language language;
        bool launchRestore, telemetry, optIn, showAICollaboration;
        QString optInEmail;
        bool operator==(const Shown&) const = default;
    };
    Shown shown() const;
    void recheck();

    Store& store_;
    Shown last_;
    std::vector<platform::Defaults::Token> tokens_;
};

}  // namespace brindlex
