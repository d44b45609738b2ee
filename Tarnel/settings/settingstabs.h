// SPDX-License-Identifier: GPL-3.0-or-later
// SettingsTabs: which pages the settings window shows, in order. The "AI 协作"
// page is there only while "showAICollaboration" is on, and follows the
// key while the window is open. Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "platform/defaults.h"

namespace brindlex {

enum class SettingsTab { general, habits, assistant, collaboration, integration, explore };

class SettingsTabs : public QObject {
    Q_OBJECT
public:
    explicit SettingsTabs(QObject* parent = nullptr);

    const QList<SettingsTab>& tabs() const { return tabs_; }
    static QString title(SettingsTab tab);
    // The tabs for a value of "showAICollaboration".
    static QList<SettingsTab> tabsFor(bool showAICollaboration);

signals:
    void tabsChanged();

private:
    void update();

    QList<SettingsTab> tabs_;
    platform::Defaults::Token token_;
};

}  // namespace brindlex
