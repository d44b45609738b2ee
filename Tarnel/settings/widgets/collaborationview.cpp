// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/collaborationview.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "collabstore/collaborationstore.h"
#include "common/loctext.h"
#include "settings/collaborationpage.h"
#include "settings/widgets/settingsform.h"

namespace brindlex {

namespace {

// Lets the user choose which folders an outside AI may work in, and hands out the configuration
// and instructions for connecting one. The constructor builds the fixed sections once; only the
// count, the error, the empty hint and the folder rows are redone, by refill(), whenever the page
// model signals changed. Buttons change the model and leave the widgets alone, so a change becomes
// visible only through that signal. This function is the clipboard end of copying: the view passes
// it to the model, which supplies the text.
void putOnClipboard(const QString& text) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// An icon and beside it a title over a caption.
QWidget* iconRow(const QIcon& icon, const QString& title, const QString& detail) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    auto* pic = new QLabel;
    pic->setPixmap(icon.pixmap(18, 18));
    pic->setAlignment(Qt::AlignTop);
    h->addWidget(pic);
    auto* v = new QVBoxLayout;
    v->setSpacing(2);
    auto* t = new QLabel(title);
    t->setWordWrap(true);
    v->addWidget(t);
    // An empty detail adds no caption, so the title stands alone without a blank line under it.
    if (!detail.isEmpty()) addCaption(v, detail);
    h->addLayout(v, 1);
    return row;
}

}  // namespace

// The chooser is one static object handed out by reference, so assigning to it replaces it for
// every view. It is looked up at each click, which lets a replacement work on views already built.
AICollaborationSettings::FolderChooser& AICollaborationSettings::folderChooser() {
    static FolderChooser chooser = [](QWidget* parent) {
        return chooseFolder(parent, Lq("授权工作区"), QStringLiteral("workspaceChooser"));
    };
    return chooser;
}

// The view keeps only a reference to the model, so the model becomes its child and lives as long
// as the view does. A caller that uses the constructor directly has to keep its own model alive.
AICollaborationSettings* AICollaborationSettings::create() {
    auto* model = new CollaborationPage(CollaborationStore::shared(), CollaborationPage::mcpCommand());
    auto* view = new AICollaborationSettings(*model);
    model->setParent(view);
    return view;
}

AICollaborationSettings::AICollaborationSettings(CollaborationPage& page, QWidget* parent)
    : QScrollArea(parent), page_(page) {
    SettingsPage form = makeSettingsPage(this, QStringLiteral("collaborationPage"));

    // Introduction
    {
        QVBoxLayout* s = addSettingsSection(form, QString());
        auto* title = new QLabel(Lq("让 AI 成为有边界的文件协作者"));
        QFont f = title->font();
        f.setPointSizeF(f.pointSizeF() * 1.2);
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        title->setWordWrap(true);
        s->addWidget(title);
        addCaption(s, Lq("Brindlex 不是把全盘文件交给 AI，而是提供统一协作边界：AI 先知道可访问范围，再理解目录，最后提交可解释的计划。用户始终掌握批准与回退。"));
    }
    // Authorised scope
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("授权范围"));
        auto* head = new QHBoxLayout;
        count_ = new QLabel;
        count_->setObjectName(QStringLiteral("workspaceCount"));
        head->addWidget(count_);
        head->addStretch(1);
        auto* add = new QPushButton(Lq("添加工作区…"));
        add->setObjectName(QStringLiteral("addWorkspace"));
        head->addWidget(add);
        auto* refresh = new QPushButton(Lq("刷新"));
        refresh->setObjectName(QStringLiteral("refreshWorkspaces"));
        head->addWidget(refresh);
        s->addLayout(head);
        error_ = addCaption(s, QString(), CaptionTone::warning);
        error_->setObjectName(QStringLiteral("workspaceError"));
        emptyHint_ = addCaption(s, Lq("先授权一个工作文件夹，外部 AI 才能开始协作。"), CaptionTone::warning);
        emptyHint_->setObjectName(QStringLiteral("workspaceEmptyHint"));
        rows_ = new QVBoxLayout;
        rows_->setSpacing(2);
        s->addLayout(rows_);
        addCaption(s, Lq("只允许这些文件夹及其子目录；不默认扫描全盘，不上传文件内容。"));
        connect(add, &QPushButton::clicked, this, [this] {
            // A cancelled chooser returns no value and the model is not touched. After an add, the
            // new row or the error text arrives through refill().
            if (auto folder = folderChooser()(this)) page_.add(*folder);
        });
        connect(refresh, &QPushButton::clicked, this, [this] { page_.reload(); });
    }
    // What agents may call
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("AI 可调用的能力"));
        struct Ability {
            const char* title;
            const char* detail;
            const char* icon;
        };
        // The table holds untranslated text and lives for the whole run; Lq() is applied as the
        // rows are built, so a page built after a language change can use the new language.
        static const Ability abilities[] = {
            {"了解范围", "列出授权工作区，读取目录和文件元数据；不读取正文。", "security-high"},
            {"定位文件", "按文件名在授权工作区查找，自动跳过开发缓存。", "system-search"},
            {"生成计划", "为移动、改名、建目录创建计划；计划本身不会改动文件。", "view-list-text"},
            {"理解历史", "读取 Brindlex 已记录的事务，解释此前的改变。", "document-open-recent"},
        };
        for (const Ability& a : abilities)
            s->addWidget(iconRow(QIcon::fromTheme(QString::fromLatin1(a.icon), style()->standardIcon(QStyle::SP_FileDialogInfoView)),
                                 Lq(a.title), Lq(a.detail)));
    }
    // Connecting an outside AI
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("接入外部 AI"));
        addCaption(s, Lq("支持 MCP 的 AI 软件可通过本机 stdio 接入；不需开放端口、登录云端或授予全盘权限。"));
        // The text is read once, here. refill() does not renew it, so a configuration that could
        // change while the page is open would need its own update.
        auto* config = new QLabel(page_.mcpConfig());
        config->setObjectName(QStringLiteral("mcpConfig"));
        config->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        config->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // A QLabel guesses by default whether its text is rich; plain text makes the configuration
        // appear character for character, which matters when it is selected and copied by hand.
        config->setTextFormat(Qt::PlainText);
        config->setWordWrap(true);
        config->setMargin(8);
        // The background role is painted only with auto-fill on; the two settings work together to
        // set the block off from the page.
        config->setAutoFillBackground(true);
        config->setBackgroundRole(QPalette::AlternateBase);
        s->addWidget(config);
        auto* buttons = new QHBoxLayout;
        auto* copyConfig = new QPushButton(Lq("复制 MCP 配置"));
        copyConfig->setObjectName(QStringLiteral("copyMcpConfig"));
        auto* copyBrief = new QPushButton(Lq("复制协作说明"));
        copyBrief->setObjectName(QStringLiteral("copyBrief"));
        buttons->addWidget(copyConfig);
        buttons->addWidget(copyBrief);
        copied_ = makeCaption(QString(), nullptr, CaptionTone::confirmation);
        copied_->setObjectName(QStringLiteral("copiedNote"));
        copied_->setWordWrap(false);
        copied_->hide();
        buttons->addWidget(copied_);
        buttons->addStretch(1);
        s->addLayout(buttons);
        addCaption(s, Lq("当前 MCP 开放：工作区、目录上下文、文件名查找、文件元数据、创建计划和事务历史。写入执行与正文读取保持关闭。"));
        connect(copyConfig, &QPushButton::clicked, this, [this] { page_.copyConfig(putOnClipboard); });
        connect(copyBrief, &QPushButton::clicked, this, [this] { page_.copyBrief(putOnClipboard); });
        // The model decides how long the note stands: a text shows it, an empty text hides it. It
        // has a signal of its own, so copying does not rebuild the folder rows.
        connect(&page_, &CollaborationPage::copiedChanged, this, [this] {
            copied_->setText(page_.copied());
            copied_->setVisible(!page_.copied().isEmpty());
        });
    }
    // The flow
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("协作流程"));
        s->addWidget(new QLabel(Lq("1. 用户授权工作区")));
        s->addWidget(new QLabel(Lq("2. AI 读取受限目录上下文")));
        s->addWidget(new QLabel(Lq("3. AI 提交计划，用户审阅后决定执行")));
    }
    finishSettingsPage(form);

    connect(&page_, &CollaborationPage::changed, this, &AICollaborationSettings::refill);
    // The first fill is done directly, since no changed signal need have come by now.
    refill();
}

// The list is read again at each showing, so changes made to the store elsewhere appear when the
// user returns to the page.
void AICollaborationSettings::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    page_.reload();
}

void AICollaborationSettings::refill() {
    count_->setText(page_.countText());
    const QString error = page_.errorText();
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
    emptyHint_->setVisible(page_.showsEmptyHint());
    // The rows are rebuilt whole rather than compared, so the old ones must go first or each
    // refill would add the list again: two folders would show as four rows.
    clearFolderRows(rows_);
    const QIcon folder = QIcon::fromTheme(QStringLiteral("folder-publicshare"), style()->standardIcon(QStyle::SP_DirIcon));
    for (const CollaborationPage::Row& r : page_.rows()) {
        QPushButton* remove = addFolderRow(rows_, folder, r.name, QFile::decodeName(r.path));
        // addFolderRow() returns the remove button, and its parent is the row. The names and the
        // workspaceId property let a row be found and matched to its workspace from outside.
        remove->parentWidget()->setObjectName(QStringLiteral("workspaceRow"));
        remove->parentWidget()->setProperty("workspaceId", r.id);
        remove->setObjectName(QStringLiteral("removeWorkspace"));
        // The click comes long after the loop has ended, so the lambda takes a copy of the id and
        // not the reference r. Removal goes by id, as the name and path are there for display.
        const QString id = r.id;
        connect(remove, &QPushButton::clicked, this, [this, id] { page_.remove(id); });
    }
}

}  // namespace brindlex
