// SPDX-License-Identifier: GPL-3.0-or-later
// LocalDataSettings: three sections of the General page over their
// LocalDataSection model: "预读" (its switch and caption), "文件夹大小" (the
// network volumes' switch and caption) and "侧栏数据" (the counts,
// "清除最近记录", "清除自己添加的收藏…" with its confirmation, and where the
// data lives).
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace brindlex {

class LocalDataSection;

class LocalDataSettings : public QWidget {
    Q_OBJECT
public:
    explicit LocalDataSettings(LocalDataSection& section, QWidget* parent = nullptr);

private:
    void sync();

    LocalDataSection& section_;
    QCheckBox* preRead_ = nullptr;
    QCheckBox* networkSizes_ = nullptr;
    QLabel* sidebarData_ = nullptr;
    QPushButton* clearFavorites_ = nullptr;
};

}  // namespace brindlex
