// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/generalview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "browser/store.h"
#include "common/loctext.h"
#include "ai/naming/namingstore.h"
#include "index/contentindex.h"
#include "platform/defaults.h"
#include "settings/contentindexsection.h"
#include "settings/generalpage.h"
#include "settings/namingtemplatesection.h"
#include "settings/startupsection.h"
#include "settings/widgets/contentindexview.h"
#include "settings/widgets/namingtemplateview.h"
#include "settings/widgets/settingsform.h"
#include "settings/widgets/startupview.h"

namespace brindlex {

namespace {

QCheckBox* addSwitch(QBoxLayout* layout, const QString& text, const char* name) {
    auto* box = new QCheckBox(text);
    box->setObjectName(QString::fromLatin1(name));
    layout->addWidget(box);
    return box;
}

}  // namespace

GeneralSettings::Confirm& GeneralSettings::confirm() {
    static Confirm ask = [](QWidget* parent, const QString& title, const QString& text, const QString& action) {
        QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
        box.setInformativeText(text);
        QPushButton* go = box.addButton(action, QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == go;
    };
    return ask;
}

GeneralSettings* GeneralSettings::create(Store* store, const QString& trayReason, ContentIndex* contentIndex,
                                         NamingStore* naming) {
    auto* model = new GeneralPage(store ? *store : Store::shared());
    auto* index = new ContentIndexSection(contentIndex ? *contentIndex : ContentIndex::shared());
    auto* names = new NamingTemplateSection(naming ? *naming : NamingStore::shared());
    auto* view = new GeneralSettings(*model, *index, trayReason, nullptr, names);
    model->setParent(view);
    index->setParent(view);
    names->setParent(view);
    return view;
}

GeneralSettings::GeneralSettings(GeneralPage& page, ContentIndexSection& contentIndex, QString trayReason,
                                 QWidget* parent, NamingTemplateSection* naming)
    : QScrollArea(parent), page_(page) {
    SettingsPage form = makeSettingsPage(this, QStringLiteral("generalPage"));

    // Interface language
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("界面语言"));
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(Lq("语言")));
        language_ = new QComboBox;
        language_->setObjectName(QStringLiteral("language"));
        // Only the first choice is translated: a language's own name reads
        // the same in every language.
        language_->addItem(Lq("跟随系统"), int(GeneralPage::Language::system));
        language_->addItem(QStringLiteral("简体中文"), int(GeneralPage::Language::zhHans));
        language_->addItem(QStringLiteral("English"), int(GeneralPage::Language::en));
        row->addWidget(language_);
        row->addStretch(1);
        s->addLayout(row);
        addCaption(s, Lq("界面立即切换。"));
        connect(language_, &QComboBox::activated, this, [this](int index) {
            // The window is rebuilt in the new language: not from inside
            // this combo box's own signal.
            const auto choice = GeneralPage::Language(language_->itemData(index).toInt());
            QMetaObject::invokeMethod(&page_, [page = &page_, choice] { page->setLanguage(choice); }, Qt::QueuedConnection);
        });
    }
    // How proposed names are put together.
    if (naming) form.column->addWidget(new NamingTemplateSettings(*naming));
    // Start-up
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("启动"));
        launchRestore_ = addSwitch(s, Lq("启动时回到上次的窗口和文件夹"), "launchRestore");
        addCaption(s, Lq("关掉则每次打开个人文件夹。"));
        connect(launchRestore_, &QCheckBox::toggled, this, [this](bool on) { page_.setLaunchRestore(on); });
        startup_ = std::make_unique<StartupSection>(platform::Defaults::standard());
        addOnboardingAgainRow(s, *startup_);
    }
    // The tray entry
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("后台盯梢"));
        menuBar_ = addSwitch(s, Lq("在菜单栏显示盯梢"), "menuBarAgent");
        addCaption(s, Lq("关闭后只隐藏菜单栏入口，不会停止后台盯梢；需要时可在这里重新打开。"));
        if (!trayReason.isEmpty()) {
            menuBar_->setEnabled(false);
            addCaption(s, Lq(trayReason.toStdString()), CaptionTone::warning)->setObjectName(QStringLiteral("trayReason"));
        }
        connect(menuBar_, &QCheckBox::toggled, this, [this](bool on) { page_.setMenuBarAgentVisible(on); });
    }
    // The local content index, then its note and clear button.
    form.column->addWidget(new ContentIndexSettings(contentIndex));
    // Folder sizes
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("文件夹大小"));
        networkSizes_ = addSwitch(s, Lq("在网络卷上也计算文件夹大小"), "networkSizes");
        addCaption(s, Lq("「显示」菜单里打开「计算所有大小」后，列表会在后台算出每个文件夹的大小。共享盘上递归一遍可能很慢、也占网络，所以默认只算本地磁盘。"));
        connect(networkSizes_, &QCheckBox::toggled, this, [this](bool on) { page_.setFolderSizeOnNetwork(on); });
    }
    // Sidebar data
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("侧栏数据"));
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
        addCaption(s, page_.storeFolderNote());
        connect(clearRecents, &QPushButton::clicked, this, [this] { page_.clearRecents(); });
        connect(clearFavorites_, &QPushButton::clicked, this, [this] {
            if (confirm()(this, Lq("清除自己添加的收藏？"),
                          Lq("侧栏「收藏」里你自己加的文件夹会被移除，个人、桌面、文稿、下载、应用程序这些默认项保留。不会删除任何文件夹本身。"),
                          Lq("清除收藏")))
                page_.clearOwnFavorites();
        });
    }
    // Privacy
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("隐私与改进"));
        telemetry_ = addSwitch(s, Lq("发送匿名使用统计，帮助改进 Brindlex"), "telemetry");
        addCaption(s, Lq("只发事件类型、版本、系统、随机设备 ID；绝不上传文件名、路径或内容。默认关闭，打开后才发送。"));
        optIn_ = addSwitch(s, Lq("愿意听说开发者的新工具"), "optIn");
        email_ = new QLineEdit;
        email_->setObjectName(QStringLiteral("optInEmail"));
        email_->setPlaceholderText(Lq("你的邮箱"));
        s->addWidget(email_);
        emailNote_ = addCaption(s, Lq("仅用于不定期分享开发者的其他工具，不做其他用途。"));
        if (!page_.statisticsAvailable()) {
            telemetry_->setEnabled(false);
            optIn_->setEnabled(false);
            addCaption(s, Lq("这个版本没有配置统计服务，什么都不会发送。"), CaptionTone::warning)
                ->setObjectName(QStringLiteral("noStatistics"));
        }
        connect(telemetry_, &QCheckBox::toggled, this, [this](bool on) { page_.setTelemetryEnabled(on); });
        connect(optIn_, &QCheckBox::toggled, this, [this](bool on) { page_.setOptInEnabled(on); });
        connect(email_, &QLineEdit::textEdited, this, [this](const QString& t) { page_.setOptInEmail(t); });
        connect(email_, &QLineEdit::returnPressed, this, [this] { page_.submitOptIn(); });
    }
    // Experimental
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("实验性功能"));
        collaboration_ = addSwitch(s, Lq("显示 AI 协作（实验性）"), "showAICollaboration");
        addCaption(s, Lq("面向终端与 AI 工具的只读协作接口，仍在试验中。"));
        connect(collaboration_, &QCheckBox::toggled, this, [this](bool on) { page_.setShowAICollaboration(on); });
    }
    finishSettingsPage(form);

    connect(&page_, &GeneralPage::changed, this, &GeneralSettings::sync);
    sync();
}

void GeneralSettings::sync() {
    auto set = [](QCheckBox* box, bool on) {
        QSignalBlocker block(box);
        box->setChecked(on);
    };
    {
        QSignalBlocker block(language_);
        language_->setCurrentIndex(language_->findData(int(page_.language())));
    }
    set(launchRestore_, page_.launchRestore());
    set(menuBar_, page_.menuBarAgentVisible());
    set(networkSizes_, page_.folderSizeOnNetwork());
    sidebarData_->setText(page_.sidebarDataText());
    clearFavorites_->setEnabled(page_.ownFavoriteCount() > 0);
    const bool available = page_.statisticsAvailable();
    set(telemetry_, available && page_.telemetryEnabled());
    set(optIn_, available && page_.optInEnabled());
    const bool showEmail = available && page_.optInEnabled();
    if (email_->text() != page_.optInEmail()) email_->setText(page_.optInEmail());
    email_->setVisible(showEmail);
    emailNote_->setVisible(showEmail);
    set(collaboration_, page_.showAICollaboration());
}

}  // namespace brindlex
