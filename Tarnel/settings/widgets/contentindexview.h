// SPDX-License-Identifier: GPL-3.0-or-later
// ContentIndexSettings: the General page's "本地内容搜索" section over its
// ContentIndexSection model: the switch and its caption; while the index is
// on, the status row (progress or the file count, "重建"), a row per folder
// with "移除", "添加索引文件夹…" and the index's failure in orange; then,
// outside the section and whether the index is on or off, the note on
// switching off and "清除本地索引数据…" with its confirmation.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QWidget>

#include "settings/contentindexsection.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace brindlex {

class ContentIndexSettings : public QWidget {
    Q_OBJECT
public:
    explicit ContentIndexSettings(ContentIndexSection& section, QWidget* parent = nullptr);

    // The folder chooser of "添加索引文件夹…" (tests replace it): the chosen
    // folder's path, nothing on cancel.
    using FolderChooser = std::function<std::optional<QByteArray>(QWidget* parent)>;
    static FolderChooser& folderChooser();

private:
    void sync();
    void syncFolders();

    ContentIndexSection& section_;
    QCheckBox* enabled_ = nullptr;
    QWidget* whileOn_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* rebuild_ = nullptr;
    QVBoxLayout* folderRows_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* clear_ = nullptr;
    QList<ContentIndexSection::Folder> shownFolders_;
};

}  // namespace brindlex
