// SPDX-License-Identifier: GPL-3.0-or-later
// GeneralSettings: the "通用" page of the settings window over its
// GeneralPage model: interface language, the naming template, start-up, the background watcher,
// the local content index, the pre-read, folder sizes on network volumes, the sidebar's remembered
// data, privacy and the experimental AI collaboration switch.
#pragma once

#include <functional>
#include <memory>

#include <QScrollArea>

#include "settings/startupsection.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brindlex {

class ContentIndex;
class NamingStore;
class ContentIndexSection;
class GeneralPage;
class LocalDataSection;
class NamingTemplateSection;
class Store;
class WatchAgent;
class WatcherSection;

class GeneralSettings : public QScrollArea {
    Q_OBJECT
public:
    // `trayReason`: why there is no tray to show an entry in (a key for L);
    // empty when the desktop has one.
    // `naming`: the naming template's section, none: not shown. `watcher`
    // and `data`: the watcher's and the local data's sections, none: made
    // here over the shared watch agent and the page's store.
    GeneralSettings(GeneralPage& page, ContentIndexSection& contentIndex, QString trayReason, QWidget* parent = nullptr,
                    NamingTemplateSection* naming = nullptr, WatcherSection* watcher = nullptr,
                    LocalDataSection* data = nullptr);
    // The page over models of its own, on `store`, `contentIndex`,
    // `naming` and `agent` (none: the shared ones).
    static GeneralSettings* create(Store* store, const QString& trayReason, ContentIndex* contentIndex = nullptr,
                                   NamingStore* naming = nullptr, WatchAgent* agent = nullptr);

    // Asks before a destructive step (tests replace it): true to go ahead.
    using Confirm = std::function<bool(QWidget* parent, const QString& title, const QString& text, const QString& action)>;
    static Confirm& confirm();

private:
    void sync();

    GeneralPage& page_;
    QComboBox* language_ = nullptr;
    QCheckBox* launchRestore_ = nullptr;
    std::unique_ptr<StartupSection> startup_;
    QCheckBox* telemetry_ = nullptr;
    QCheckBox* optIn_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLabel* emailNote_ = nullptr;
    QCheckBox* collaboration_ = nullptr;
};

}  // namespace brindlex
