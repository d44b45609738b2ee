// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/widgets/taskviews.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/display.h"
#include "common/loctext.h"
#include "fileops/widgets/sheetparts.h"

namespace brindlex {

namespace {
// Shows the centre's tasks twice, as a one-line indicator and as a list of rows, both fed by the
// same signals. tasksChanged tells either view to match its rows or connections to the new set of
// tasks, while a task's own signals refresh texts and bars. Both views compute the share with
// taskFraction and hand it to a FileTaskBar. The indicator opens the list in a popup over the same
// centre and closes it once no visible task is left. Cancel buttons call cancel() on the task and
// remove nothing themselves; a row goes when the centre's task list changes.
constexpr int barRange = 1000;

// Both views set centre_ from this reference, so it is not null even when the caller passes no
// centre.
FileTaskCenter& centreOr(FileTaskCenter* centre) { return centre ? *centre : FileTaskCenter::shared(); }

// Zero and negative counts share one fixed text and do not reach formatSize.
QString bytesText(std::int64_t bytes) { return bytes < 1 ? Lq("0 B") : formatSize(bytes); }
}  // namespace

// Bytes win over items whenever bytesTotal is at least 1. A negative done count is taken as 0, and
// the cast to double comes before the division so that the share is not cut to a whole number.
// With bytesTotal 0 and 1 of 4 items done the result is 0.25; 150 of 100 bytes gives 1.0.
std::optional<double> taskFraction(const FileTaskProgress& p) {
    if (p.bytesTotal >= 1) return std::min(1.0, double(std::max<std::int64_t>(p.bytesDone, 0)) / double(p.bytesTotal));
    if (p.itemsTotal >= 1) return std::min(1.0, double(std::max<std::int64_t>(p.itemsDone, 0)) / double(p.itemsTotal));
    return std::nullopt;
}

FileTaskBar::FileTaskBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setFixedHeight(6);
    // In Qt an empty 0 to 0 range draws a busy bar, which is the state until the first share
    // arrives.
    setRange(0, 0);
}

void FileTaskBar::setFraction(std::optional<double> fraction) {
    fraction_ = fraction;
    if (!fraction) {
        setRange(0, 0);
        return;
    }
    // Ends the busy state; with the range left at 0 to 0 the bar would stay busy whatever value it
    // got.
    setRange(0, barRange);
    // The cast truncates: 0.375 gives 375 and 0.9996 gives 999, so the bar is full only at a share
    // of 1. fraction_ keeps the share as it was passed in, without this clamp.
    setValue(static_cast<int>(std::clamp(*fraction, 0.0, 1.0) * barRange));
}

// ---- the list ----

FileTaskRow::FileTaskRow(FileTaskPtr task, QWidget* parent) : QWidget(parent), task_(std::move(task)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    title_ = new QLabel(this);
    // The text comes from the task, and plain text keeps a character such as < in it from being
    // read as markup.
    title_->setTextFormat(Qt::PlainText);
    styleText(title_, TextStyle::callout);
    name_ = new ElidedLabel(Qt::ElideMiddle, this);
    styleText(name_, TextStyle::caption, TextTone::secondary);
    bar_ = new FileTaskBar(this);
    size_ = new QLabel(this);
    styleText(size_, TextStyle::caption2, TextTone::tertiary);
    column->addWidget(title_);
    column->addWidget(name_);
    column->addWidget(bar_);
    column->addWidget(size_);
    row->addLayout(column, 1);
    cancel_ = new QToolButton(this);
    cancel_->setAutoRaise(true);
    cancel_->setIcon(QIcon::fromTheme(QStringLiteral("process-stop"), style()->standardIcon(QStyle::SP_DialogCancelButton)));
    cancel_->setToolTip(Lq("取消这个任务"));
    row->addWidget(cancel_, 0, Qt::AlignTop);
    connect(cancel_, &QToolButton::clicked, this, [this] { task_->cancel(); });
    // The row is the receiver, so Qt drops both connections when rebuild() deletes it.
    connect(task_.get(), &FileTask::progressChanged, this, &FileTaskRow::refresh);
    connect(task_.get(), &FileTask::cancellingChanged, this, &FileTaskRow::refresh);
    refresh();
}

QString FileTaskRow::titleText() const { return title_->text(); }
QString FileTaskRow::currentNameText() const {
    // isHidden() reports an explicit hide, so the text can be read even while the window itself is
    // not on screen. The cast is valid because the constructor creates name_ as an ElidedLabel.
    return name_->isHidden() ? QString() : static_cast<ElidedLabel*>(name_)->fullText();
}
QString FileTaskRow::sizeText() const { return size_->isHidden() ? QString() : size_->text(); }

void FileTaskRow::refresh() {
    const FileTaskProgress& p = task_->progress();
    const QString line = task_->progressText();
    title_->setText(task_->cancelling() ? Lq("%@（正在取消…）", line) : line);
    static_cast<ElidedLabel*>(name_)->setFullText(p.currentName);
    name_->setHidden(p.currentName.isEmpty());
    bar_->setFraction(taskFraction(p));
    // Hiding leaves the old text in the label, which is why sizeText() checks for the hidden state
    // first.
    size_->setHidden(p.bytesTotal < 1);
    if (p.bytesTotal >= 1) size_->setText(Lq("%@ / %@", bytesText(p.bytesDone), bytesText(p.bytesTotal)));
    cancel_->setEnabled(!task_->cancelling());
}

FileTaskListView::FileTaskListView(QWidget* parent, FileTaskCenter* centre)
    : QWidget(parent), centre_(&centreOr(centre)) {
    setFixedWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto* heading = new QLabel(Lq("文件任务"), this);
    styleText(heading, TextStyle::headline);
    column->addWidget(heading);
    empty_ = new QLabel(Lq("没有进行中的任务"), this);
    styleText(empty_, TextStyle::callout, TextTone::secondary);
    column->addWidget(empty_);
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(12);
    column->addLayout(rowsLayout_);
    // One container for divider, note and button lets rebuild() hide or show them together.
    footer_ = new QWidget(this);
    auto* footer = new QVBoxLayout(footer_);
    footer->setContentsMargins(0, 0, 0, 0);
    auto* divider = new QFrame(footer_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    footer->addWidget(divider);
    auto* line = new QHBoxLayout;
    auto* note = new QLabel(Lq("取消后，已完成的部分仍可撤销"), footer_);
    styleText(note, TextStyle::caption, TextTone::tertiary);
    note->setObjectName(QStringLiteral("cancelNote"));
    note->setWordWrap(true);  // a longer language wraps instead of being cut
    cancelAll_ = new QPushButton(Lq("全部取消"), footer_);
    line->addWidget(note, 1);
    line->addWidget(cancelAll_, 0, Qt::AlignVCenter);
    footer->addLayout(line);
    column->addWidget(footer_);
    connect(cancelAll_, &QPushButton::clicked, this, [this] {
        // Each task then ends through its own cancellation and completion.
        for (const FileTaskPtr& t : centre_->tasks()) t->cancel();
    });
    connect(centre_, &FileTaskCenter::tasksChanged, this, &FileTaskListView::rebuild);
    // Picks up the tasks that were already in the centre before the connection was made.
    rebuild();
}

// Reads the layout because rowsById_ is a hash and has no order; rebuild() lays the rows out in
// the centre's order.
QList<FileTaskRow*> FileTaskListView::rows() const {
    QList<FileTaskRow*> out;
    for (int i = 0; i < rowsLayout_->count(); ++i)
        if (auto* r = qobject_cast<FileTaskRow*>(rowsLayout_->itemAt(i)->widget())) out.append(r);
    return out;
}

bool FileTaskListView::showsEmptyText() const { return !empty_->isHidden(); }

void FileTaskListView::rebuild() {
    const QList<FileTaskPtr>& tasks = centre_->tasks();
    // Rows are reused by task id. With rows for A and B and tasks B and C, B's row is taken over,
    // C gets a new one and A's is deleted. Emptying the layout first deletes only the layout
    // items, not the row widgets, so the rows can be added again in the new order.
    QHash<QUuid, FileTaskRow*> kept;
    while (rowsLayout_->count() > 0) delete rowsLayout_->takeAt(0);
    for (const FileTaskPtr& t : tasks) {
        FileTaskRow* row = rowsById_.take(t->id());
        if (!row) row = new FileTaskRow(t, this);
        rowsLayout_->addWidget(row);
        kept.insert(t->id(), row);
    }
    // take() removed the rows still in use, so what is left belongs to tasks the centre no longer
    // has.
    for (FileTaskRow* gone : std::as_const(rowsById_)) delete gone;
    rowsById_ = kept;
    empty_->setHidden(!tasks.isEmpty());
    footer_->setHidden(tasks.isEmpty());
    adjustSize();
    // Resizing this widget does not resize the popup around it, which would otherwise keep its old
    // height after rows come or go.
    if (QWidget* top = window(); top != this && top->windowFlags().testFlag(Qt::Popup)) top->adjustSize();
}

// ---- the indicator ----

FileTaskIndicator::FileTaskIndicator(QWidget* parent, FileTaskCenter* centre)
    : QWidget(parent), centre_(&centreOr(centre)) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    button_ = new QToolButton(this);
    button_->setAutoRaise(true);
    button_->setToolTip(Lq("查看文件任务"));
    auto* row = new QHBoxLayout(button_);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(6);
    text_ = new QLabel(button_);
    text_->setTextFormat(Qt::PlainText);
    styleText(text_, TextStyle::caption, TextTone::secondary);
    bar_ = new FileTaskBar(button_);
    bar_->setFixedWidth(90);
    // The whole row takes the clicks.
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    row->addWidget(bar_, 0, Qt::AlignVCenter);
    outer->addWidget(button_);
    connect(button_, &QToolButton::clicked, this, [this] { setShowList(!showList()); });
    connect(centre_, &FileTaskCenter::tasksChanged, this, &FileTaskIndicator::watchTasks);
    watchTasks();
}

FileTaskIndicator::~FileTaskIndicator() {
    // Cuts the task signals before the labels and the bar that refresh() writes to are destroyed;
    // QObject's own disconnecting comes later, in the base destructors.
    for (const auto& c : std::as_const(taskConnections_)) disconnect(c);
}

QList<FileTaskPtr> FileTaskIndicator::visibleTasks() const {
    QList<FileTaskPtr> out;
    for (const FileTaskPtr& t : centre_->tasks())
        if (t->visible()) out.append(t);
    return out;
}

QString FileTaskIndicator::labelText() const { return isHidden() ? QString() : text_->text(); }

FileTaskListView* FileTaskIndicator::list() const {
    return popup_ ? popup_->findChild<FileTaskListView*>() : nullptr;
}

void FileTaskIndicator::watchTasks() {
    // Without dropping the old connections, a task that stays in the centre would call refresh()
    // once more for each earlier tasksChanged.
    for (const auto& c : std::as_const(taskConnections_)) disconnect(c);
    taskConnections_.clear();
    for (const FileTaskPtr& t : centre_->tasks()) {
        taskConnections_.append(connect(t.get(), &FileTask::progressChanged, this, &FileTaskIndicator::refresh));
        taskConnections_.append(connect(t.get(), &FileTask::visibleChanged, this, &FileTaskIndicator::refresh));
    }
    refresh();
}

void FileTaskIndicator::refresh() {
    const QList<FileTaskPtr> shown = visibleTasks();
    if (shown.isEmpty()) {
        // The popup closes even if the centre still has tasks, as long as none of them is visible.
        setShowList(false);
        // Hidden explicitly, so that a status bar adding it keeps it hidden.
        setVisible(false);
        return;
    }
    const FileTaskPtr& first = shown.first();
    text_->setText(shown.size() == 1 ? first->progressText()
                                     : Lq("%@（共 %lld 个任务）", first->progressText(), static_cast<long long>(shown.size())));
    bar_->setFraction(taskFraction(first->progress()));
    // A tool button's own size hint does not count a layout placed inside it, so the minimum size
    // is taken from that layout after the text has changed.
    button_->setMinimumSize(button_->layout()->sizeHint());
    setVisible(true);
    updateGeometry();
}

void FileTaskIndicator::setShowList(bool show) {
    if (show == showList()) return;
    if (!show) {
        // close() hides the popup at once, so showList() is false straight away; deletion follows
        // through WA_DeleteOnClose and then clears popup_.
        if (popup_) popup_->close();
        return;
    }
    if (visibleTasks().isEmpty()) return;
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    // A press on the button that closes the list must not open it again.
    popup->setAttribute(Qt::WA_NoMouseReplay);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new FileTaskListView(popup, centre_));
    // The size must be settled before the position is worked out from the popup's height and
    // width.
    popup->adjustSize();
    // Above the button (the status bar is at the bottom), kept on screen.
    QPoint at = button_->mapToGlobal(QPoint(0, -popup->height()));
    if (QScreen* screen = button_->screen()) {
        const QRect area = screen->availableGeometry();
        // With the button's top at 120 and a popup 200 high, y would be -80; on a screen area
        // starting at 0 the popup then opens below the button.
        if (at.y() < area.top()) at.setY(button_->mapToGlobal(QPoint(0, button_->height())).y());
        // In an area from 0 to 1919, a popup 340 wide starts at 1579 at most. The inner max keeps
        // the upper bound from falling below the lower one, which std::clamp does not allow, when
        // the popup is wider than the screen.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popup->width())));
    }
    popup->move(at);
    popup_ = popup;
    popup->show();
}

}  // namespace brindlex
