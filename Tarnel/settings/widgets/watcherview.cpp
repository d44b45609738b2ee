// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/watcherview.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "settings/watchersection.h"
#include "settings/widgets/settingsform.h"

namespace brindlex {

// Builds the watcher section's form once and then keeps it in step with its WatcherSection.
// Switches and buttons only write to the model; its changed signal leads to sync, which copies the
// model's state back into the widgets. The folder chooser is one replaceable function shared by
// all instances of the form.
WatcherSettings::FolderChooser& WatcherSettings::folderChooser() {
    static FolderChooser chooser = [](QWidget* parent) {
        return chooseFolder(parent, Lq("添加盯梢的文件夹"), QStringLiteral("watchFolderChooser"));
    };
    return chooser;
}

WatcherSettings::WatcherSettings(WatcherSection& section, const QString& trayReason, QWidget* parent)
    : QWidget(parent), section_(section) {
    setObjectName(QStringLiteral("watcherSettings"));
    SettingsPage here;
    here.column = new QVBoxLayout(this);
    here.column->setContentsMargins(0, 0, 0, 0);
    here.column->setSpacing(6);
    QVBoxLayout* s = addSettingsSection(here, Lq("后台盯梢"));

    menuBar_ = new QCheckBox(Lq("在菜单栏显示盯梢"));
    menuBar_->setObjectName(QStringLiteral("menuBarAgent"));
    s->addWidget(menuBar_);
    addCaption(s, Lq("关闭后只隐藏菜单栏入口，不会停止后台盯梢；需要时可在这里重新打开。"));
    if (!trayReason.isEmpty()) {
        menuBar_->setEnabled(false);
        // The reason arrives as a key and is translated here; this caption exists only when there
        // is a reason.
        addCaption(s, Lq(trayReason.toStdString()), CaptionTone::warning)->setObjectName(QStringLiteral("trayReason"));
    }
    enabled_ = new QCheckBox(Lq("启用后台盯梢，盯着 Downloads / Desktop"));
    enabled_->setObjectName(QStringLiteral("agentEnabled"));
    s->addWidget(enabled_);
    addCaption(s, Lq("文件一落地就在本地读内容、备好命名方案。全本地 · 永不自动改名 · 永不删除。"));

    rows_ = new QVBoxLayout;
    rows_->setSpacing(2);
    s->addLayout(rows_);
    {
        auto* row = new QHBoxLayout;
        auto* add = new QPushButton(Lq("添加文件夹…"));
        add->setObjectName(QStringLiteral("watchAdd"));
        row->addWidget(add);
        row->addStretch(1);
        s->addLayout(row);
        connect(add, &QPushButton::clicked, this, [this] {
            // The chooser is looked up at the click, so one replaced after construction is used
            // too. A cancel gives no value and leaves the model alone.
            if (std::optional<QByteArray> folder = folderChooser()(this)) section_.addFolder(*folder);
        });
    }
    refusal_ = addCaption(s, QString(), CaptionTone::warning);
    refusal_->setObjectName(QStringLiteral("watchRefusal"));
    addCaption(s, Lq("盯梢只看这些文件夹；源码 / 开发目录里的文件会自动跳过，不打扰你。"));

    connect(menuBar_, &QCheckBox::toggled, this, [this](bool on) { section_.setMenuBarAgentVisible(on); });
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { section_.setAgentEnabled(on); });
    connect(&section_, &WatcherSection::changed, this, &WatcherSettings::sync);
    // The first fill: until now the switches, the refusal and the rows show nothing of the model.
    sync();
}

void WatcherSettings::sync() {
    setSwitchQuietly(menuBar_, section_.menuBarAgentVisible());
    setSwitchQuietly(enabled_, section_.agentEnabled());
    refusal_->setText(section_.refusal().value_or(QString()));
    refusal_->setVisible(section_.refusal().has_value());
    const QList<QByteArray> folders = section_.folders();
    // Comes after the refusal is updated, because a refused folder can change that text while the
    // list stays the same. The rows are then left standing; they are rebuilt only when the list
    // differs or the row count does not match it.
    if (folders == shownFolders_ && rows_->count() == folders.size()) return;
    shownFolders_ = folders;
    clearFolderRows(rows_);
    const QIcon icon = QIcon::fromTheme(QStringLiteral("folder"), style()->standardIcon(QStyle::SP_DirIcon));
    for (const QByteArray& folder : folders) {
        const QString path = QFile::decodeName(folder);
        // The row gets the last part of the path and the whole path: "Downloads" and
        // "/home/me/Downloads".
        QPushButton* remove = addFolderRow(rows_, icon, path.section(QLatin1Char('/'), -1), path);
        remove->setObjectName(QStringLiteral("watchRemove"));
        // Captures the folder's original bytes, not the decoded text, since decoding a file name
        // need not be reversible and the model is asked to remove exactly what it listed.
        connect(remove, &QPushButton::clicked, this, [this, folder] { section_.removeFolder(folder); });
    }
}

}  // namespace brindlex
