// SPDX-License-Identifier: GPL-3.0-or-later
// WatcherSection: the model of the "后台盯梢" section of the 通用 page: the
// tray entry's switch, the watcher's switch and the list of watched
// folders, all kept by the watch agent and the user defaults (the section
// keeps nothing of its own). changed() fires when something it shows
// changed, whoever changed it. Main thread.
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "platform/defaults.h"

namespace brindlex {

class WatchAgent;

class WatcherSection : public QObject {
    Q_OBJECT
public:
    // `defaults`: where the agent keeps its keys (none: the standard ones).
    explicit WatcherSection(WatchAgent& agent, platform::Defaults* defaults = nullptr, QObject* parent = nullptr);

    // "menuBarAgentVisible" (default on); the tray follows at once, the
    // watcher is neither started nor stopped.
    bool menuBarAgentVisible() const;
    void setMenuBarAgentVisible(bool on);
    // "agentEnabled" (default off); on starts watching, off stops it.
    bool agentEnabled() const;
    void setAgentEnabled(bool on);

    // The watched folders that exist, in stored order.
    QList<QByteArray> folders() const;
    // A folder the agent refuses (its path is not UTF-8) is not added and
    // `refusal` says why; one already listed changes nothing.
    void addFolder(const QByteArray& folder);
    void removeFolder(const QByteArray& folder);
    // Why the last added folder was not taken; cleared by the next add or
    // removal.
    const std::optional<QString>& refusal() const { return refusal_; }

signals:
    void changed();

private:
    struct Shown {
        bool menuBar = true, enabled = false;
        QList<QByteArray> folders;
        std::optional<QString> refusal;
        bool operator==(const Shown&) const = default;
    };
    Shown shown() const;
    void recheck();
    platform::Defaults& defaults() const;

    WatchAgent& agent_;
    platform::Defaults* defaults_;
    std::optional<QString> refusal_;
    Shown last_;
    std::vector<platform::Defaults::Token> tokens_;
};

}  // namespace brindlex
