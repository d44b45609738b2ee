// SPDX-License-Identifier: GPL-3.0-or-later
// GeneralSettings: the "通用" page of the settings window over its
// GeneralPage model: interface language, the naming template, start-up, the tray entry, folder
// sizes on network volumes, the local content index, the sidebar's remembered data, privacy and the
// experimental AI collaboration switch.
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
class NamingTemplateSection;
class Store;

class GeneralSettings : public QScrollArea {
    Q_OBJECT
public:
    // `trayReason`: why there is no tray to show an entry in (a key for L);
    // empty when the desktop has one.
    // `naming`: the naming template's section, none: not shown.
    GeneralSettings(GeneralPage& page, ContentIndexSection& contentIndex, QString trayReason, QWidget* parent = nullptr,
                    NamingTemplateSection* naming = nullptr);
    // The page over models of its own, on `store`, `contentIndex` and
    // `naming` (none: the shared ones).
    static GeneralSettings* create(Store* store, const QString& trayReason, ContentIndex* contentIndex = nullptr,
                                   NamingStore* naming = nullptr);

    // Asks before a destructive step (tests replace it): true to go ahead.
    using Confirm = std::function<bool(QWidget* parent, const QString& title, const QString& text, const QString& action)>;
    static Confirm& confirm();

private:
    void sync();

    GeneralPage& page_;
    QComboBox* language_ = nullptr;
    QCheckBox* launchRestore_ = nullptr;
    std::unique_ptr<StartupSection> startup_;
    QCheckBox* menuBar_ = nullptr;
    QCheckBox* networkSizes_ = nullptr;
    QLabel* sidebarData_ = nullptr;
    QPushButton* clearFavorites_ = nullptr;
    QCheckBox* telemetry_ = nullptr;
    QCheckBox* optIn_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLabel* emailNote_ = nullptr;
    QCheckBox* collaboration_ = nullptr;
};

}  // namespace brindlex
