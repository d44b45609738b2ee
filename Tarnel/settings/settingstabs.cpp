// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settingstabs.h"

#include <QPointer>

#include "common/loctext.h"
#include "common/observed.h"

namespace brindlex {

// Derives the list of pages from one user default and keeps it current. The constructor computes
// the list and then observes the key; each notification runs update, which builds the list anew
// with tabsFor and passes it to assignAndNotify together with tabsChanged. A missing key counts as
// off.
SettingsTabs::SettingsTabs(QObject* parent) : QObject(parent) {
    tabs_ = tabsFor(platform::Defaults::standard().boolean("showAICollaboration").value_or(false));
    QPointer<SettingsTabs> self(this);
    token_ = platform::Defaults::standard().observe("showAICollaboration", [self] {
        if (self) self->update();
    });
}

QList<SettingsTab> SettingsTabs::tabsFor(bool showAICollaboration) {
    QList<SettingsTab> out{SettingsTab::general, SettingsTab::habits, SettingsTab::assistant};
    // Off gives five tabs; on gives six, with this one between assistant and integration.
    if (showAICollaboration) out.append(SettingsTab::collaboration);
    out.append(SettingsTab::integration);
    out.append(SettingsTab::explore);
    return out;
}

QString SettingsTabs::title(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general: return Lq("通用");
        case SettingsTab::habits: return Lq("使用习惯");
        case SettingsTab::assistant: return Lq("智能助手");
        case SettingsTab::collaboration: return Lq("AI 协作");
        case SettingsTab::integration: return Lq("系统集成");
        case SettingsTab::explore: return Lq("探索");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

void SettingsTabs::update() {
    assignAndNotify(this, tabs_, tabsFor(platform::Defaults::standard().boolean("showAICollaboration").value_or(false)),
                    &SettingsTabs::tabsChanged);
}

}  // namespace brindlex
