// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/localdataview.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "settings/localdatasection.h"
#include "settings/widgets/generalview.h"
#include "settings/widgets/settingsform.h"

namespace brindlex {

// Builds three sections of the General page as one widget over a LocalDataSection it does not own.
// Switches and buttons call the section, and its changed signal runs sync(), which refreshes the
// switches, the sidebar summary and the favourites button. Clearing recents happens at once, while
// clearing favourites first passes through the shared confirmation of GeneralSettings.
LocalDataSettings::LocalDataSettings(LocalDataSection& section, QWidget* parent) : QWidget(parent), section_(section) {
    setObjectName(QStringLiteral("localDataSettings"));
    // Only the column is set; `area` stays null, which addSettingsSection() does not look at. No
    // scroll area is made because this widget sits inside a page that scrolls already.
    SettingsPage here;
    here.column = new QVBoxLayout(this);
    // Zero margins keep these group boxes aligned with the ones the page adds itself.
    here.column->setContentsMargins(0, 0, 0, 0);
    here.column->setSpacing(6);
    {
        QVBoxLayout* s = addSettingsSection(here, Lq("预读"));
        preRead_ = addSettingsSwitch(s, Lq("进入文件夹时后台预读，点文件即出建议"), "preRead");
        addCaption(s, Lq("提前在后台读内容、备好命名；更跟手，但会多用些 CPU / 电量。默认关。"));
        connect(preRead_, &QCheckBox::toggled, this, [this](bool on) { section_.setPreRead(on); });
    }
    {
        QVBoxLayout* s = addSettingsSection(here, Lq("文件夹大小"));
        networkSizes_ = addSettingsSwitch(s, Lq("在网络卷上也计算文件夹大小"), "networkSizes");
        addCaption(s, Lq("「显示」菜单里打开「计算所有大小」后，列表会在后台算出每个文件夹的大小。共享盘上递归一遍可能很慢、也占网络，所以默认只算本地磁盘。"));
        connect(networkSizes_, &QCheckBox::toggled, this, [this](bool on) { section_.setFolderSizeOnNetwork(on); });
    }
    {
        QVBoxLayout* s = addSettingsSection(here, Lq("侧栏数据"));
        sidebarData_ = new QLabel;
        sidebarData_->setObjectName(QStringLiteral("sidebarData"));
        sidebarData_->setWordWrap(true);
        s->addWidget(sidebarData_);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* clearRecents = new QPushButton(Lq("清除最近记录"));
        clearRecents->setObjectName(QStringLiteral("clearRecents"));
        row->addWidget(clearRecents);
        clearFavorites_ = new QPushButton(Lq("清除自己添加的收藏…"));
        clearFavorites_->setObjectName(QStringLiteral("clearFavorites"));
        row->addWidget(clearFavorites_);
        s->addLayout(row);
        // Read once here and not again in sync(), unlike the counts above.
        addCaption(s, section_.storeFolderNote());
        connect(clearRecents, &QPushButton::clicked, this, [this] { section_.clearRecents(); });
        connect(clearFavorites_, &QPushButton::clicked, this, [this] {
            // confirm() is looked up at the moment of the click, so a replacement installed after
            // this widget was built still applies. Anything but true leaves the favourites
            // untouched.
            if (GeneralSettings::confirm()(
                    this, Lq("清除自己添加的收藏？"),
                    Lq("侧栏「收藏」里你自己加的文件夹会被移除，个人、桌面、文稿、下载、应用程序这些默认项保留。不会删除任何文件夹本身。"),
                    Lq("清除收藏")))
                section_.clearOwnFavorites();
        });
    }
    connect(&section_, &LocalDataSection::changed, this, &LocalDataSettings::sync);
    sync();
}

// The switches are set with their signals blocked, so following the model does not write to it.
void LocalDataSettings::sync() {
    setSwitchQuietly(preRead_, section_.preRead());
    setSwitchQuietly(networkSizes_, section_.folderSizeOnNetwork());
    sidebarData_->setText(section_.sidebarDataText());
    // With 0 own favourites the button is off and the prompt cannot be reached; with 1 or more it
    // is on.
    clearFavorites_->setEnabled(section_.ownFavoriteCount() > 0);
}

}  // namespace brindlex
