// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/contentindexview.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "settings/widgets/generalview.h"
#include "settings/widgets/settingsform.h"

namespace brindlex {

// Puts the switch, progress, folders and clearing of the local content index on the settings page.
// User actions call the ContentIndexSection, whose changed signal runs sync(), and sync() copies
// the section's whole state into the widgets. The folder rows are the exception: syncFolders()
// rebuilds them only when the list differs from the one last shown. The chooser is a shared static
// returned by reference, so assigning to it affects every view from the next click on.
ContentIndexSettings::FolderChooser& ContentIndexSettings::folderChooser() {
    static FolderChooser chooser = [](QWidget* parent) {
        return chooseFolder(parent, Lq("添加索引文件夹"), QStringLiteral("indexFolderChooser"));
    };
    return chooser;
}

ContentIndexSettings::ContentIndexSettings(ContentIndexSection& section, QWidget* parent)
    : QWidget(parent), section_(section) {
    setObjectName(QStringLiteral("contentIndexSettings"));
    // The section and what stands after it, in the page's column.
    SettingsPage here;
    // Only the column of this SettingsPage is filled in, by hand, because the widget sits inside
    // another page and needs no scrolling page of its own; the column is what the section is added
    // to.
    here.column = new QVBoxLayout(this);
    here.column->setContentsMargins(0, 0, 0, 0);
    here.column->setSpacing(6);

    QVBoxLayout* s = addSettingsSection(here, Lq("本地内容搜索"));
    enabled_ = new QCheckBox(Lq("建立本地内容索引"));
    enabled_->setObjectName(QStringLiteral("contentIndexEnabled"));
    s->addWidget(enabled_);
    addCaption(s, Lq("在本机抽取 PDF、OCR 图片、Office 和文本正文，支持按内容搜索。文件内容、文件名和路径不会上传。默认关闭，避免首次启动时占用 CPU / 磁盘。"));

    // Everything that makes sense only with the index on goes into this one widget, so sync() can
    // show or hide it with a single call.
    whileOn_ = new QWidget;
    whileOn_->setObjectName(QStringLiteral("contentIndexDetails"));
    auto* on = new QVBoxLayout(whileOn_);
    on->setContentsMargins(0, 0, 0, 0);
    on->setSpacing(6);
    {
        auto* row = new QHBoxLayout;
        bar_ = new QProgressBar;
        bar_->setObjectName(QStringLiteral("contentIndexProgress"));
        // Progress is a fraction, shown in thousandths: 0.437 becomes 437. The range must match
        // the factor in sync().
        bar_->setRange(0, 1000);
        bar_->setTextVisible(false);
        bar_->setFixedWidth(100);
        row->addWidget(bar_, 0, Qt::AlignVCenter);
        status_ = makeCaption(QString());
        status_->setObjectName(QStringLiteral("contentIndexStatus"));
        status_->setWordWrap(false);
        row->addWidget(status_, 0, Qt::AlignVCenter);
        row->addStretch(1);
        rebuild_ = new QPushButton(Lq("重建"));
        rebuild_->setObjectName(QStringLiteral("contentIndexRebuild"));
        QFont f = rebuild_->font();
        f.setPointSizeF(f.pointSizeF() * 0.88);
        rebuild_->setFont(f);
        row->addWidget(rebuild_, 0, Qt::AlignVCenter);
        on->addLayout(row);
    }
    folderRows_ = new QVBoxLayout;
    folderRows_->setSpacing(2);
    on->addLayout(folderRows_);
    {
        auto* row = new QHBoxLayout;
        auto* add = new QPushButton(Lq("添加索引文件夹…"));
        add->setObjectName(QStringLiteral("contentIndexAdd"));
        row->addWidget(add);
        row->addStretch(1);
        on->addLayout(row);
        connect(add, &QPushButton::clicked, this, [this] {
            if (std::optional<QByteArray> folder = folderChooser()(this)) section_.addFolder(*folder);
        });
    }
    error_ = addCaption(on, QString(), CaptionTone::warning);
    error_->setObjectName(QStringLiteral("contentIndexError"));
    s->addWidget(whileOn_);

    // On the page itself, whether the index is on or off.
    auto* after = new QVBoxLayout;
    after->setContentsMargins(8, 0, 8, 0);
    after->setSpacing(6);
    addCaption(after, Lq("关闭只暂停索引；已保存的抽取文本和搜索记录会继续留在本机。需要删除时，请使用下方清除操作。"));
    {
        auto* row = new QHBoxLayout;
        clear_ = new QPushButton(Lq("清除本地索引数据…"));
        clear_->setObjectName(QStringLiteral("contentIndexClear"));
        QPalette p = clear_->palette();
        p.setColor(QPalette::ButtonText, QColor(0xc6, 0x28, 0x28));
        clear_->setPalette(p);
        row->addWidget(clear_);
        row->addStretch(1);
        after->addLayout(row);
    }
    here.column->addLayout(after);

    // toggled also fires when code changes the box, which is why sync() blocks signals around
    // setChecked().
    connect(enabled_, &QCheckBox::toggled, this, [this](bool v) { section_.setEnabled(v); });
    connect(rebuild_, &QPushButton::clicked, this, [this] { section_.rebuild(); });
    connect(clear_, &QPushButton::clicked, this, [this] {
        // The data is cleared only if the confirmation returns true; any other answer leaves the
        // section as it was.
        if (GeneralSettings::confirm()(this, Lq("清除本地索引数据？"),
                                       Lq("这会删除 Brindlex 本机保存的内容索引、命中片段与搜索记录，不能撤销；不会删除你的原始文件或文件夹。"),
                                       Lq("清除已抽取文本与搜索记录")))
            section_.clear();
    });
    connect(&section_, &ContentIndexSection::changed, this, &ContentIndexSettings::sync);
    sync();
}

void ContentIndexSettings::sync() {
    {
        // Without the block, showing a state the section already has would call setEnabled() on it
        // again from inside its own changed signal. The inner scope ends the block at once, so the
        // user's next click is heard.
        QSignalBlocker block(enabled_);
        enabled_->setChecked(section_.enabled());
    }
    whileOn_->setVisible(section_.enabled());
    const bool indexing = section_.isIndexing();
    bar_->setVisible(indexing);
    // The cast drops the remainder, so 0.9996 gives 999 and the bar is full only at 1.0.
    bar_->setValue(static_cast<int>(section_.progress() * 1000));
    status_->setText(section_.statusText());
    rebuild_->setEnabled(section_.canRebuild());
    clear_->setEnabled(section_.canClear());
    const QString error = section_.lastError();
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
    syncFolders();
}

void ContentIndexSettings::syncFolders() {
    QList<ContentIndexSection::Folder> folders = section_.folders();
    // changed can come often while indexing runs. Leaving equal lists alone keeps the remove
    // buttons in place, so a click or the keyboard focus is not lost to a rebuild. At the start
    // both lists and rows are empty, so an empty section needs no work. The comparison heeds
    // order: a reordered list is rebuilt.
    if (folders == shownFolders_) return;
    shownFolders_ = folders;
    clearFolderRows(folderRows_);
    const QIcon icon = QIcon::fromTheme(QStringLiteral("folder"), style()->standardIcon(QStyle::SP_DirIcon));
    for (const ContentIndexSection::Folder& f : folders) {
        QPushButton* remove = addFolderRow(folderRows_, icon, f.name, f.fullPath);
        remove->parentWidget()->setObjectName(QStringLiteral("contentIndexFolder"));
        remove->parentWidget()->setProperty("folderPath", f.path);
        remove->setObjectName(QStringLiteral("contentIndexRemove"));
        // The lambda outlives the loop, so it needs a copy. It keeps the raw path that the section
        // knows the folder by, not the fullPath shown in the row.
        const QByteArray path = f.path;
        connect(remove, &QPushButton::clicked, this, [this, path] { section_.removeFolder(path); });
    }
}

}  // namespace brindlex
