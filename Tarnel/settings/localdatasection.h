// SPDX-License-Identifier: GPL-3.0-or-later
// LocalDataSection: the model of three sections of the 通用 page: "预读"
// (the background pre-read of a listed folder), "文件夹大小" (whether
// folder sizes are also measured on network volumes) and "侧栏数据" (how
// much the sidebar remembers, and clearing the recent folders or the
// user's own favourites). The switches only write their user defaults,
// which their readers look up each time they work. changed() fires when
// something the sections show changed. Main thread.
#pragma once

#include <vector>

#include <QObject>
#include <QString>

#include "platform/defaults.h"

namespace brindlex {

class Store;

class LocalDataSection : public QObject {
    Q_OBJECT
public:
    explicit LocalDataSection(Store& store, QObject* parent = nullptr);

    // "preReadEnabled", off by default.
    bool preRead() const;
    void setPreRead(bool on);
    // "folderSizeOnNetworkVolumes", off by default.
    bool folderSizeOnNetwork() const;
    void setFolderSizeOnNetwork(bool on);

    int recentCount() const;
    int ownFavoriteCount() const;
    QString sidebarDataText() const;
    QString storeFolderNote() const;
    // Empties the recent folders and writes "recents.json" as [].
    void clearRecents();
    // Keeps the default favourites in the user's order.
    void clearOwnFavorites();

signals:
    void changed();

private:
    struct Shown {
        bool preRead, folderSizeOnNetwork;
        int recents, ownFavorites;
        bool operator==(const Shown&) const = default;
    };
    Shown shown() const;
    void recheck();

    Store& store_;
    Shown last_;
    std::vector<platform::Defaults::Token> tokens_;
};

}  // namespace brindlex
