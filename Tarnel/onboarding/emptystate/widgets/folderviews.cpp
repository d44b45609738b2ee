// SPDX-License-Identifier: GPL-3.0-or-later
#include "onboarding/emptystate/widgets/folderviews.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"
#include "views/filemenu.h"
#include "navigation/widgets/dropsupport.h"
#include "views/widgets/filemenus.h"
#include "windowactions/fileactions.h"
#include "windowactions/folderdrop.h"
#include "windowparts/icons.h"

namespace brindlex {

namespace {

// Builds two views a pane can show in place of a file list: one for a folder that could not be
// read, with retry and go-up buttons, and one for an ordinary empty folder, which takes drops and
// has a context menu. In the first, the error's kind picks the title and the message when the view
// is made. Retry, go-up and drops each make the pane's slot the active one before they act on the
// pane. In the second, the drag events share hover_, which drives the highlight and records that
// the drag carries paths.
QLabel* textLabel(const QString& text, QWidget* parent, double scale, bool bold, bool secondary) {
    auto* label = new QLabel(text, parent);
    // The issue title contains a folder name; as plain text, a name with angle brackets is shown
    // as it is instead of being read as formatting.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setBold(bold);
    label->setFont(f);
    // Choosing a role instead of a fixed colour lets the text follow later palette changes.
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* symbol(const char* name, QStyle::StandardPixmap fallback, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(themedIcon(name, fallback).pixmap(size, size));
    return label;
}

// A negative index counts as no slot and changes nothing, and a slot that is already active is not
// set again.
void activateSlotOf(BrowserState* state, PaneState* pane) {
    if (!state || !pane) return;
    const int slot = state->slotIndex(pane);
    if (slot >= 0 && slot != state->activeIndex()) state->setActiveIndex(slot);
}

}  // namespace

// A folder that is gone and a volume that is gone share one title. There is no default case, so a
// compiler that checks enum switches can point out a kind added later; such a kind would get the
// general title at the end.
QString directoryIssueTitle(const DirectoryListError& error, const QString& name) {
    switch (error.kind) {
        case DirectoryListError::Kind::notFound:
        case DirectoryListError::Kind::volumeUnavailable: return Lq("「%@」已不存在", name);
        case DirectoryListError::Kind::permissionDenied: return Lq("没有权限查看「%@」", name);
        case DirectoryListError::Kind::temporarilyUnavailable: return Lq("暂时无法读取「%@」", name);
        case DirectoryListError::Kind::other: break;
    }
    return Lq("无法读取「%@」", name);
}

// Groups the kinds the same way as directoryIssueTitle, so that title and message speak of the
// same cause; a change to one switch needs the same change in the other.
QString directoryIssueMessage(const DirectoryListError& error) {
    switch (error.kind) {
        case DirectoryListError::Kind::notFound:
        case DirectoryListError::Kind::volumeUnavailable: return Lq("它可能已被删除、改名，或所在的磁盘已被推出。");
        case DirectoryListError::Kind::permissionDenied:
            return Lq("你的账户没有读取这个文件夹的权限。请它的所有者或管理员放开权限后，再点重试。");
        case DirectoryListError::Kind::temporarilyUnavailable:
            return Lq("磁盘或网络卷暂时没有响应。Brindlex 没有离开这个文件夹，等一会儿再点重试。");
        case DirectoryListError::Kind::other: break;
    }
    // The failure's own text, already in the interface language.
    return error.text;
}

// ---- DirectoryIssueView ----

DirectoryIssueView::DirectoryIssueView(BrowserState& state, PaneState& pane, DirectoryListError error, QWidget* parent)
    : QWidget(parent), state_(&state), pane_(&pane) {
    setObjectName(QStringLiteral("directoryIssue"));
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* box = new QWidget(this);
    box->setMaximumWidth(460);
    auto* stack = new QVBoxLayout(box);
    stack->setSpacing(12);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->addWidget(symbol("dialog-warning", QStyle::SP_MessageBoxWarning, 36, box));
    // The folder's name is read from the pane once, here; the title does not follow the pane
    // afterwards.
    auto* title = textLabel(directoryIssueTitle(error, folderDisplayName(pane.current())), box, 1.25, true, false);
    title->setObjectName(QStringLiteral("issueTitle"));
    stack->addWidget(title);
    auto* message = textLabel(directoryIssueMessage(error), box, 1.0, false, true);
    message->setObjectName(QStringLiteral("issueMessage"));
    stack->addWidget(message);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    // The permission guide is for a privacy permission; on Linux the window
    // always has it, so the button never shows there.
    if (error.kind == DirectoryListError::Kind::permissionDenied && !state.hasFDA()) {
        auto* grant = new QPushButton(Lq("打开系统设置授权"), box);
        grant->setObjectName(QStringLiteral("grant"));
        grant->setDefault(true);
        grant->setEnabled(false);
        grant->setToolTip(Lq("这台电脑不需要另外授权"));
        row->addWidget(grant);
    }
    auto* retryButton = new QPushButton(Lq("重试"), box);
    retryButton->setObjectName(QStringLiteral("retry"));
    connect(retryButton, &QPushButton::clicked, this, &DirectoryIssueView::retry);
    row->addWidget(retryButton);
    // The root has no parent, so there the button is left out. The path is put in standard form
    // first, as the comparison is byte for byte.
    if (standardizedFolder(pane.current()) != QByteArrayLiteral("/")) {
        auto* up = new QPushButton(Lq("回到上一级"), box);
        up->setObjectName(QStringLiteral("goUp"));
        connect(up, &QPushButton::clicked, this, &DirectoryIssueView::goUp);
        row->addWidget(up);
    }
    row->addStretch(1);
    stack->addLayout(row);
    // As wide as the pane allows up to 460, so that the wrapped lines get
    // their height.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(box, 100);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(1);
}

void DirectoryIssueView::activate() { activateSlotOf(state_, pane_); }

// The slot is activated before the load, so that pressing the button in an inactive pane also
// moves the user's focus of work there.
void DirectoryIssueView::retry() {
    if (!pane_) return;
    activate();
    pane_->load(true);
}

void DirectoryIssueView::goUp() {
    if (!pane_) return;
    activate();
    pane_->goUp();
}

// ---- PlainEmptyFolderView ----

PlainEmptyFolderView::PlainEmptyFolderView(BrowserState& state, PaneState& pane, FileActions* actions, QWidget* parent)
    : QWidget(parent), state_(&state), pane_(&pane), actions_(actions) {
    setObjectName(QStringLiteral("plainEmptyFolder"));
    // Without this the widget gets no drag events at all, and none of the handlers below would
    // run.
    setAcceptDrops(true);
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(10);
    stack->addWidget(symbol("folder", QStyle::SP_DirIcon, 38, this));
    stack->addWidget(textLabel(Lq("这个文件夹是空的"), this, 1.25, true, false));
    stack->addWidget(textLabel(Lq("把文件拖到这里，就会放进这个文件夹"), this, 1.0, false, true));
    outer->addLayout(stack);
    outer->addStretch(1);
}

// Besides the highlight, hover_ tells dragMoveEvent that dragEnterEvent found paths. The early
// return saves a repaint when nothing changes.
void PlainEmptyFolderView::setHover(bool hover) {
    if (hover_ == hover) return;
    hover_ = hover;
    update();
}

// Returns true even when there is nothing to do, be it for want of paths or because actions_ is
// null. Otherwise the target is the folder the pane shows at the moment of the drop, and held
// modifier keys can force the choice of operation.
bool PlainEmptyFolderView::acceptDrop(const QList<QByteArray>& paths, Qt::KeyboardModifiers modifiers) {
    if (!state_ || !pane_ || !actions_ || paths.isEmpty()) return true;
    activateSlotOf(state_, pane_);
    // Linux has no file promises: the dropped paths are the files.
    actions_->drop(*state_, paths, pane_->current(), forcedDropChoice(modifiers));
    return true;
}

void PlainEmptyFolderView::fillMenu(QMenu* menu) const {
    // Leaves the menu empty, which contextMenuEvent takes as a reason not to show it.
    if (!state_ || !pane_ || !actions_) return;
    using A = FileMenuAction;
    const FileMenuEntries entries{
        FileMenuEntry::of(A::newFolder),     FileMenuEntry::of(A::newFile), FileMenuEntry::of(A::paste),
        FileMenuEntry::line(),               FileMenuEntry::of(A::showInfo), FileMenuEntry::of(A::sort),
        FileMenuEntry::of(A::toggleHidden),  FileMenuEntry::line(),          FileMenuEntry::of(A::refresh),
        FileMenuEntry::line(),               FileMenuEntry::of(A::revealCurrent),
        FileMenuEntry::of(A::openCurrentInTerminal),
    };
    // The context is filled in before offered is called on it, and the same context then goes to
    // fillFileMenu with the entries that remain.
    FileMenuContext ctx;
    ctx.state = state_;
    ctx.pane = pane_;
    ctx.actions = actions_;
    fillFileMenu(menu, ctx.offered(entries), ctx);
}

void PlainEmptyFolderView::paintEvent(QPaintEvent*) {
    // Nothing is painted without a drag, so the labels stand on the pane's plain background.
    if (!hover_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = brandColor();
    fill.setAlphaF(0.06);
    p.fillRect(rect(), fill);
    QPen pen(brandColor(), 2);
    p.setPen(pen);
    // The tint already covers the whole widget; a brush here would lay a second coat inside the
    // outline.
    p.setBrush(Qt::NoBrush);
    // The 2-pixel pen is centred on an outline inset by 9, so the border covers the band from 8 to
    // 10 pixels inside the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(9, 9, -9, -9), 10, 10);
}

void PlainEmptyFolderView::dragEnterEvent(QDragEnterEvent* event) {
    if (droppedPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    setHover(true);
    // While hovering, the source's own proposal is confirmed; only the drop itself answers with a
    // fixed action.
    event->acceptProposedAction();
}

void PlainEmptyFolderView::dragMoveEvent(QDragMoveEvent* event) {
    if (!hover_) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void PlainEmptyFolderView::dragLeaveEvent(QDragLeaveEvent*) { setHover(false); }

void PlainEmptyFolderView::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the highlight would otherwise stay on.
    setHover(false);
    const QList<QByteArray> paths = droppedPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    acceptDrop(paths, event->modifiers());
    // Another program is told "copy": the files are ours to move, so a
    // source that deletes on "move" never loses one before our task has it.
    event->setDropAction(Qt::CopyAction);
    // Plain accept keeps the copy action set above, where acceptProposedAction would replace it
    // with the source's proposal.
    event->accept();
}

void PlainEmptyFolderView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    fillMenu(&menu);
    // exec returns only after the menu has closed, so a menu on the stack lives long enough.
    if (!menu.isEmpty()) menu.exec(event->globalPos());
}

}  // namespace brindlex
