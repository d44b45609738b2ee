// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/watchersection.h"

#include <QFile>
#include <QPointer>

#include "aiactions/watchagent.h"
#include "common/apphooks.h"
#include "common/loctext.h"
#include "platform/text.h"

namespace brindlex {

// Shows the watch agent's state and the tray switch, and passes edits on to the agent or the
// defaults. Observed keys, the agent's signal and the setters all end in recheck, which emits
// changed only when the snapshot differs from the last one. Only the refusal text originates here.
WatcherSection::WatcherSection(WatchAgent& agent, platform::Defaults* defaults, QObject* parent)
    : QObject(parent), agent_(agent), defaults_(defaults) {
    last_ = shown();
    QPointer<WatcherSection> self(this);
    // The call below needs this-> because the constructor's parameter hides the method of the same
    // name.
    for (const char* key : {"menuBarAgentVisible", "agentEnabled", "watchedFolderPaths"})
        tokens_.push_back(this->defaults().observe(key, [self] {
            if (self) self->recheck();
        }));
    connect(&agent_, &WatchAgent::watchingChanged, this, &WatcherSection::recheck);
}

platform::Defaults& WatcherSection::defaults() const { return defaults_ ? *defaults_ : platform::Defaults::standard(); }

WatcherSection::Shown WatcherSection::shown() const {
    // The refusal is part of the snapshot, so a refused folder emits changed although the list
    // stays the same.
    return {menuBarAgentVisible(), agentEnabled(), folders(), refusal_};
}

void WatcherSection::recheck() {
    Shown now = shown();
    if (now == last_) return;
    last_ = std::move(now);
    emit changed();
}

bool WatcherSection::menuBarAgentVisible() const { return defaults().boolean("menuBarAgentVisible").value_or(true); }

void WatcherSection::setMenuBarAgentVisible(bool on) {
    defaults().setBool("menuBarAgentVisible", on);
    // The hook may be unset, in which case only the key is written.
    if (const auto& update = AppHooks::shared().menuBarVisibilityUpdater) update(on);
    // If an observer has already rechecked, the snapshots are equal and nothing is emitted twice.
    recheck();
}

bool WatcherSection::agentEnabled() const { return agent_.enabled(); }

void WatcherSection::setAgentEnabled(bool on) {
    agent_.setEnabled(on);
    recheck();
}

QList<QByteArray> WatcherSection::folders() const { return agent_.watchedFolders(); }

void WatcherSection::addFolder(const QByteArray& folder) {
    // Dropped first, or an old message would outlive a later successful add.
    refusal_.reset();
    const std::string_view bytes(folder.constData(), static_cast<std::size_t>(folder.size()));
    // A false result alone gives no message; only a path that is not UTF-8 is explained.
    if (!agent_.addFolder(folder) && !platform::isValidUtf8(bytes))
        refusal_ = Lq("路径不是有效的 UTF-8，不能盯梢：%@", QFile::decodeName(folder));
    recheck();
}

void WatcherSection::removeFolder(const QByteArray& folder) {
    refusal_.reset();
    agent_.removeFolder(folder);
    recheck();
}

}  // namespace brindlex
