// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/localdatasection.h"

#include <QFile>
#include <QPointer>

#include "browser/store.h"
#include "common/loctext.h"

namespace brindlex {

namespace {

// Reads its values straight from the user defaults and the store, and merges their notifications
// into one changed signal. Default observers and store signals all lead to recheck, which compares
// a fresh snapshot with the last one and emits only on a difference. The setters just write and
// leave the notification to the observers.
platform::Defaults& defaults() { return platform::Defaults::standard(); }

}  // namespace

LocalDataSection::LocalDataSection(Store& store, QObject* parent) : QObject(parent), store_(store) {
    // Taken before the observers are registered, so the first recheck has real values to compare
    // with.
    last_ = shown();
    QPointer<LocalDataSection> self(this);
    for (const char* key : {"preReadEnabled", "folderSizeOnNetworkVolumes"})
        tokens_.push_back(defaults().observe(key, [self] {
            if (self) self->recheck();
        }));
    connect(&store_, &Store::recentsChanged, this, &LocalDataSection::recheck);
    connect(&store_, &Store::favoritesChanged, this, &LocalDataSection::recheck);
}

LocalDataSection::Shown LocalDataSection::shown() const {
    // Only the counts are kept for the lists: swapping one recent folder for another leaves 5 at 5
    // and emits nothing.
    return {preRead(), folderSizeOnNetwork(), recentCount(), ownFavoriteCount()};
}

void LocalDataSection::recheck() {
    Shown now = shown();
    if (now == last_) return;
    // Stored before the signal, so a slot that causes another recheck finds equal values and does
    // not emit again.
    last_ = now;
    emit changed();
}

bool LocalDataSection::preRead() const { return defaults().boolean("preReadEnabled").value_or(false); }
void LocalDataSection::setPreRead(bool on) { defaults().setBool("preReadEnabled", on); }

bool LocalDataSection::folderSizeOnNetwork() const {
    return defaults().boolean("folderSizeOnNetworkVolumes").value_or(false);
}
void LocalDataSection::setFolderSizeOnNetwork(bool on) { defaults().setBool("folderSizeOnNetworkVolumes", on); }

int LocalDataSection::recentCount() const { return int(store_.recents().size()); }
int LocalDataSection::ownFavoriteCount() const { return int(store_.userFavorites().size()); }

QString LocalDataSection::sidebarDataText() const {
    return Lq("最近 %lld 项 · 自己添加的收藏 %lld 项", static_cast<long long>(recentCount()),
              static_cast<long long>(ownFavoriteCount()));
}

QString LocalDataSection::storeFolderNote() const {
    return Lq("全部只存本机（%@），从不上传。", QFile::decodeName(QByteArray::fromStdString(store_.dir().string())));
}

void LocalDataSection::clearRecents() {
    store_.setRecents({});
    store_.write(QList<Store::Recent>{}, QStringLiteral("recents.json"));
}

void LocalDataSection::clearOwnFavorites() { store_.clearUserFavorites(); }

}  // namespace brindlex
