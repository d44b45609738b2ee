// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/integrationview.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "settings/integrationpage.h"
#include "settings/widgets/settingsform.h"

namespace brindlex {

// Builds the system integration page and owns its IntegrationPage model as a child. The switches
// and the give-back button call the model, whose changed signal runs sync() to redraw the states,
// the notes and the button's title. Since the system's settings can change outside the program,
// showing the page again asks the model to refresh. Widgets that depend on the state are created
// empty or unset, and the sync() at the end of the constructor fills them in.
IntegrationSettings::IntegrationSettings(QWidget* parent) : QScrollArea(parent) {
    page_ = new IntegrationPage(this);
    SettingsPage form = makeSettingsPage(this, QStringLiteral("integrationPage"));

    QVBoxLayout* intro = addSettingsSection(form, QString());
    auto* text = new WrappedLabel(
        Lq("在 Linux 上，Brindlex 可以做默认的文件管理器：打开文件夹、其他程序的「打开所在文件夹」都交给它，随时可以交还。"));
    // Changes a copy of the label's palette and sets it back, so this one text takes the muted
    // placeholder colour while still following the theme's choice of it.
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    text->setPalette(p);
    intro->addWidget(text);
    installNote_ = addCaption(intro, Lq("先安装 Brindlex（cmake --install）：系统集成需要它的 brindlex.desktop。"),
                              CaptionTone::warning);
    installNote_->setObjectName(QStringLiteral("installNote"));

    QVBoxLayout* s = addSettingsSection(form, Lq("让 Brindlex 更顺手"));
    fileViewer_ = new QCheckBox(Lq("设为默认文件管理器"));
    fileViewer_->setObjectName(QStringLiteral("fileViewerSwitch"));
    s->addWidget(fileViewer_);
    addCaption(s, Lq("VS Code、浏览器、截图工具等「打开所在文件夹」时，文件就在 Brindlex 里打开并选中。"));
    // Starts empty; sync() gives it text and shows it while another program holds the role.
    otherOwner_ = addCaption(s, QString(), CaptionTone::warning);
    otherOwner_->setObjectName(QStringLiteral("otherOwnerCaption"));
    login_ = new QCheckBox(Lq("开机自动启动"));
    login_->setObjectName(QStringLiteral("loginSwitch"));
    s->addWidget(login_);
    auto* hint = new QHBoxLayout;
    hint->addWidget(new QLabel(Lq("用 Brindlex 打开任意文件夹")));
    hint->addStretch(1);
    QLabel* path = makeCaption(Lq("右键文件夹 → 打开方式 → Brindlex"));
    // Keeps the menu path on one line beside its label instead of wrapping it in the narrow space
    // left.
    path->setWordWrap(false);
    hint->addWidget(path);
    s->addLayout(hint);

    QVBoxLayout* closing = addSettingsSection(form, QString());
    auto* row = new QHBoxLayout;
    // Has no text yet, because the title depends on the model and is set in sync().
    giveBack_ = new QPushButton;
    giveBack_->setObjectName(QStringLiteral("giveBackButton"));
    row->addWidget(giveBack_);
    row->addStretch(1);
    closing->addLayout(row);
    addCaption(closing, Lq("随时一键交还，互不绑架。"));
    finishSettingsPage(form);

    connect(fileViewer_, &QCheckBox::toggled, this, [this](bool on) { page_->setFileViewer(on); });
    connect(login_, &QCheckBox::toggled, this, [this](bool on) { page_->setLogin(on); });
    connect(giveBack_, &QPushButton::clicked, this, [this] { page_->giveBack(); });
    connect(page_, &IntegrationPage::changed, this, &IntegrationSettings::sync);
    sync();
}

void IntegrationSettings::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // The model has just read everything when the page is first shown.
    if (!event->spontaneous() && shownBefore_) page_->refresh();
    shownBefore_ = true;
}

// When the program is not installed, the note appears and both switches are disabled, though they
// still show the state the model reports.
void IntegrationSettings::sync() {
    const bool installed = page_->inApps();
    installNote_->setVisible(!installed);
    for (auto [box, on] : {std::pair{fileViewer_, page_->fileViewer()}, std::pair{login_, page_->login()}}) {
        // The blocker covers one box for one pass of the loop. Without it, setChecked() would emit
        // toggled and make the model apply the setting it has just reported.
        QSignalBlocker quiet(box);
        box->setChecked(on);
        box->setEnabled(installed);
    }
    const QString owner = page_->otherOwner();
    // The owner's name takes the place of %@. An empty name clears the caption and hides it, so it
    // leaves no gap in the section.
    otherOwner_->setText(owner.isEmpty() ? QString()
                                         : Lq("「%@」正占用 FileManager1：它退出前，「打开所在文件夹」仍交给它。", owner));
    otherOwner_->setVisible(!owner.isEmpty());
    giveBack_->setText(page_->giveBackTitle());
}

}  // namespace brindlex
