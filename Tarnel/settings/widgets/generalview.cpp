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

#include "aiactions/watchagent.h"
#include "browser/store.h"
#include "common/loctext.h"
#include "ai/naming/namingstore.h"
#include "index/contentindex.h"
#include "platform/defaults.h"
#include "settings/contentindexsection.h"
#include "settings/generalpage.h"
#include "settings/localdatasection.h"
#include "settings/namingtemplatesection.h"
#include "settings/startupsection.h"
#include "settings/watchersection.h"
#include "settings/widgets/contentindexview.h"
#include "settings/widgets/localdataview.h"
#include "settings/widgets/namingtemplateview.h"
#include "settings/widgets/settingsform.h"
#include "settings/widgets/startupview.h"
#include "settings/widgets/watcherview.h"

namespace brindlex {

// Builds the General settings page and keeps its widgets in step with the GeneralPage model. The
// flow is a circle: a widget's signal calls a setter on the model, and the model's changed signal
// runs sync(), which writes the model's values back into the widgets without setting off the
// setters again. create() makes the models first and then a view over them, while the constructor
// also accepts models owned elsewhere. Naming, watcher, index and local data are separate widgets
// stacked into the same column. The confirmation prompt is a replaceable function that
// LocalDataSettings calls too.
GeneralSettings::Confirm& GeneralSettings::confirm() {
    // One function object for the whole process, handed out by reference, so assigning to
    // confirm() changes what later callers get.
    static Confirm ask = [](QWidget* parent, const QString& title, const QString& text, const QString& action) {
        QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
        box.setInformativeText(text);
        QPushButton* go = box.addButton(action, QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        // Cancel is both the default and the escape button, so Enter, Esc or closing the box ends
        // as false; the result is true just when the action button itself was clicked.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == go;
    };
    return ask;
}

// Null pointers fall back to the shared objects. The view has no parent yet, so the caller must
// place or own it.
GeneralSettings* GeneralSettings::create(Store* store, const QString& trayReason, ContentIndex* contentIndex,
                                         NamingStore* naming, WatchAgent* agent) {
    auto* model = new GeneralPage(store ? *store : Store::shared());
    auto* index = new ContentIndexSection(contentIndex ? *contentIndex : ContentIndex::shared());
    auto* names = new NamingTemplateSection(naming ? *naming : NamingStore::shared());
    auto* watcher = new WatcherSection(agent ? *agent : WatchAgent::shared());
    // Takes the store from the page model rather than the argument, so both work on the same one
    // even when `store` is null.
    auto* data = new LocalDataSection(model->store());
    auto* view = new GeneralSettings(*model, *index, trayReason, nullptr, names, watcher, data);
    // The constructor needs the models as references, so they exist before the view and can become
    // its children only now; from here they are deleted with it.
    for (QObject* o : std::initializer_list<QObject*>{model, index, names, watcher, data}) o->setParent(view);
    return view;
}

// The order of the blocks below is the order on screen. `page`, `contentIndex` and sections passed
// in are kept by reference, not owned, so they must outlive the widget.
GeneralSettings::GeneralSettings(GeneralPage& page, ContentIndexSection& contentIndex, QString trayReason,
                                 QWidget* parent, NamingTemplateSection* naming, WatcherSection* watcher,
                                 LocalDataSection* data)
    : QScrollArea(parent), page_(page) {
    // Sections made here become children of this page and go with it; ones passed in keep the
    // owner they had.
    if (!watcher) watcher = new WatcherSection(WatchAgent::shared(), nullptr, this);
    if (!data) data = new LocalDataSection(page.store(), this);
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
        // activated fires for the user's choice and not for setCurrentIndex(), so sync() cannot
        // set off a language change.
        connect(language_, &QComboBox::activated, this, [this](int index) {
            // The window is rebuilt in the new language: not from inside
            // this combo box's own signal.
            const auto choice = GeneralPage::Language(language_->itemData(index).toInt());
            // The queued call captures the model and the choice by value, not this view, which may
            // be gone when it runs. With page_ as the context object, Qt drops the call if the
            // model is destroyed first.
            QMetaObject::invokeMethod(&page_, [page = &page_, choice] { page->setLanguage(choice); }, Qt::QueuedConnection);
        });
    }
    // How proposed names are put together.
    if (naming) form.column->addWidget(new NamingTemplateSettings(*naming));
    // Start-up
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("启动"));
        launchRestore_ = addSettingsSwitch(s, Lq("启动时回到上次的窗口和文件夹"), "launchRestore");
        addCaption(s, Lq("关掉则每次打开个人文件夹。"));
        connect(launchRestore_, &QCheckBox::toggled, this, [this](bool on) { page_.setLaunchRestore(on); });
        // Held in a member rather than a local, so it lives on with the page whose row is built
        // from it.
        startup_ = std::make_unique<StartupSection>(platform::Defaults::standard());
        addOnboardingAgainRow(s, *startup_);
    }
    // The background watcher
    form.column->addWidget(new WatcherSettings(*watcher, trayReason));
    // The local content index, then its note and clear button.
    form.column->addWidget(new ContentIndexSettings(contentIndex));
    // The pre-read, folder sizes and the sidebar's data
    form.column->addWidget(new LocalDataSettings(*data));
    // Privacy
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("隐私与改进"));
        telemetry_ = addSettingsSwitch(s, Lq("发送匿名使用统计，帮助改进 Brindlex"), "telemetry");
        addCaption(s, Lq("只发事件类型、版本、系统、随机设备 ID；绝不上传文件名、路径或内容。默认关闭，打开后才发送。"));
        optIn_ = addSettingsSwitch(s, Lq("愿意听说开发者的新工具"), "optIn");
        email_ = new QLineEdit;
        email_->setObjectName(QStringLiteral("optInEmail"));
        email_->setPlaceholderText(Lq("你的邮箱"));
        s->addWidget(email_);
        emailNote_ = addCaption(s, Lq("仅用于不定期分享开发者的其他工具，不做其他用途。"));
        // Without a statistics service both switches are greyed out here, and sync() shows them
        // off whatever the model holds.
        if (!page_.statisticsAvailable()) {
            telemetry_->setEnabled(false);
            optIn_->setEnabled(false);
            addCaption(s, Lq("这个版本没有配置统计服务，什么都不会发送。"), CaptionTone::warning)
                ->setObjectName(QStringLiteral("noStatistics"));
        }
        connect(telemetry_, &QCheckBox::toggled, this, [this](bool on) { page_.setTelemetryEnabled(on); });
        connect(optIn_, &QCheckBox::toggled, this, [this](bool on) { page_.setOptInEnabled(on); });
        // textEdited reports typing but not setText(), so sync() can fill the field without
        // writing back. Edits reach the model as they are made; Return additionally submits.
        connect(email_, &QLineEdit::textEdited, this, [this](const QString& t) { page_.setOptInEmail(t); });
        connect(email_, &QLineEdit::returnPressed, this, [this] { page_.submitOptIn(); });
    }
    // Experimental
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("实验性功能"));
        collaboration_ = addSettingsSwitch(s, Lq("显示 AI 协作（实验性）"), "showAICollaboration");
        addCaption(s, Lq("面向终端与 AI 工具的只读协作接口，仍在试验中。"));
        connect(collaboration_, &QCheckBox::toggled, this, [this](bool on) { page_.setShowAICollaboration(on); });
    }
    finishSettingsPage(form);

    // Nothing has been reported yet at this point, so the direct sync() gives the widgets their
    // first values.
    connect(&page_, &GeneralPage::changed, this, &GeneralSettings::sync);
    sync();
}

// Copies the model's state into the widgets. It can run at any change, including one started by a
// widget here, so it must not provoke another setter call.
void GeneralSettings::sync() {
    {
        QSignalBlocker block(language_);
        // Finds the entry by its stored language value, not by position, so the list can be
        // reordered freely.
        language_->setCurrentIndex(language_->findData(int(page_.language())));
    }
    setSwitchQuietly(launchRestore_, page_.launchRestore());
    const bool available = page_.statisticsAvailable();
    // With statistics unavailable and telemetry stored as on, false && true shows the switch off;
    // the stored setting is left as it is.
    setSwitchQuietly(telemetry_, available && page_.telemetryEnabled());
    setSwitchQuietly(optIn_, available && page_.optInEnabled());
    const bool showEmail = available && page_.optInEnabled();
    // setText() moves the cursor to the end. When the user types in the middle of the address and
    // the model reports that edit, the texts are already equal, so the cursor stays put.
    if (email_->text() != page_.optInEmail()) email_->setText(page_.optInEmail());
    email_->setVisible(showEmail);
    emailNote_->setVisible(showEmail);
    setSwitchQuietly(collaboration_, page_.showAICollaboration());
}

}  // namespace brindlex
