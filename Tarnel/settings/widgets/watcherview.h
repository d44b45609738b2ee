// SPDX-License-Identifier: GPL-3.0-or-later
// WatcherSettings: the General page's "后台盯梢" section over its
// WatcherSection model: the tray entry's switch (disabled with the reason
// when the desktop has no tray), the watcher's switch, a row per watched
// folder with "移除", "添加文件夹…", the refusal of a folder in orange, and
// the notes.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace brindlex {

class WatcherSection;

class WatcherSettings : public QWidget {
    Q_OBJECT
public:
    // `trayReason`: why there is no tray to show an entry in (a key for L);
    // empty when the desktop has one.
    WatcherSettings(WatcherSection& section, const QString& trayReason, QWidget* parent = nullptr);

    // The folder chooser of "添加文件夹…" (tests replace it): the chosen
    // folder's path, nothing on cancel.
    using FolderChooser = std::function<std::optional<QByteArray>(QWidget* parent)>;
    static FolderChooser& folderChooser();

private:
    void sync();

    WatcherSection& section_;
    QCheckBox* menuBar_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* refusal_ = nullptr;
    QList<QByteArray> shownFolders_;
};

}  // namespace brindlex
