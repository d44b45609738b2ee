// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/widgets/inspectorview.h"

#include <memory>

#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "browser/foldersize.h"
#include "browser/iconkeys.h"
#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"
#include "inspector/selectionsummary.h"
#include "inspector/widgets/activepane.h"
#include "inspector/widgets/getinfoview.h"
#include "windowparts/icons.h"

namespace brindlex {

namespace {

QLabel* label(QWidget* parent, Qt::Alignment align = Qt::AlignHCenter) {
    auto* l = new QLabel(parent);
    l->setAlignment(align);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

void setRole(QLabel* l, QPalette::ColorRole role) { l->setForegroundRole(role); }

QFont scaled(QFont f, double factor, bool bold = false) {
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * factor);
    f.setBold(bold);
    return f;
}


}  // namespace

InspectorView::InspectorView(BrowserState& state, FileActions* actions, QWidget* parent, FolderMeasuring measuring)
    : QWidget(parent), state_(state), measuring_(std::move(measuring)), actions_(actions) {
    setObjectName(QStringLiteral("inspectorView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    empty_ = new QWidget(stack_);
    {
        auto* column = new QVBoxLayout(empty_);
        column->setSpacing(10);
        column->addStretch(1);
        auto* icon = label(empty_);
        icon->setPixmap(themedIcon("dialog-information-symbolic", QStyle::SP_MessageBoxInformation).pixmap(30, 30));
        setRole(icon, QPalette::PlaceholderText);
        emptyText_ = label(empty_);
        emptyText_->setText(Lq("选中项目查看信息"));
        setRole(emptyText_, QPalette::PlaceholderText);
        column->addWidget(icon);
        column->addWidget(emptyText_);
        column->addStretch(1);
    }
    stack_->addWidget(empty_);

    auto* scroll = new QScrollArea(stack_);
    severalPage_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    several_ = new QWidget(scroll);
    {
        auto* column = new QVBoxLayout(several_);
        column->setContentsMargins(0, 20, 0, 16);
        column->setSpacing(12);
        auto* icon = label(several_);
        icon->setPixmap(themedIcon("edit-select-all", QStyle::SP_FileDialogListView).pixmap(34, 34));
        count_ = label(several_);
        count_->setFont(scaled(count_->font(), 1.0, true));
        auto* totalRow = new QHBoxLayout;
        totalRow->setSpacing(6);
        totalText_ = label(several_);
        totalText_->setWordWrap(false);
        setRole(totalText_, QPalette::PlaceholderText);
        busy_ = new QProgressBar(several_);
        busy_->setRange(0, 0);
        busy_->setTextVisible(false);
        busy_->setFixedSize(40, 6);
        busyText_ = label(several_);
        busyText_->setWordWrap(false);
        busyText_->setText(Lq("计算中…"));
        busyText_->setFont(scaled(busyText_->font(), 0.85));
        setRole(busyText_, QPalette::PlaceholderText);
        totalRow->addStretch(1);
        totalRow->addWidget(totalText_);
        totalRow->addWidget(busy_);
        totalRow->addWidget(busyText_);
        totalRow->addStretch(1);
        auto* divider = new QFrame(several_);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setForegroundRole(QPalette::Mid);
        kindRows_ = new QVBoxLayout;
        kindRows_->setContentsMargins(16, 0, 16, 0);
        kindRows_->setSpacing(4);
        column->addWidget(icon);
        column->addWidget(count_);
        column->addLayout(totalRow);
        column->addWidget(divider);
        column->addLayout(kindRows_);
        column->addStretch(1);
    }
    scroll->setWidget(several_);
    stack_->addWidget(scroll);

    connect(&state_, &BrowserState::activeIndexChanged, this, &InspectorView::follow);
    connect(&state_, &BrowserState::slotsChanged, this, &InspectorView::follow);
    follow();
}

InspectorView::~InspectorView() { stopMeasuring(); }

void InspectorView::follow() {
    followActivePane(state_, pane_, paneConnections_, this, [this] { refresh(); });
    refresh();
}

void InspectorView::refresh() {
    const qsizetype selected = pane_ ? pane_->selectedCount() : 0;
    if (selected == 0) {
        stopMeasuring();
        shown_ = Shown::empty;
        stack_->setCurrentWidget(empty_);
    } else if (selected == 1) {
        stopMeasuring();
        shown_ = Shown::single;
        showSingle(*pane_->selection().begin());
        stack_->setCurrentWidget(getInfo_);
    } else {
        shown_ = Shown::several;
        showSeveral();
        stack_->setCurrentWidget(severalPage_);
    }
    if (shown_ != Shown::single && getInfo_) {
        delete getInfo_;
        getInfo_ = nullptr;
    }
}

void InspectorView::showSingle(const QByteArray& url) {
    std::optional<Date> modified;
    for (const FileItem& item : pane_->selectedItems())
        if (item.url == url && item.modified != kDistantPast) modified = item.modified;
    if (!getInfo_) {
        getInfo_ = new GetInfoView(state_, actions_, stack_);
        stack_->addWidget(getInfo_);
    }
    getInfo_->setPath(url, modified);
}

void InspectorView::showSeveral() {
    const QList<FileItem> items = pane_->selectedItems();
    const SelectionSummary summary = summarizeSelection(items);
    count_->setText(Lq("%lld 个项目", static_cast<long long>(items.size())));
    while (QLayoutItem* row = kindRows_->takeAt(0)) {
        delete row->widget();
        delete row;
    }
    const QFont caption = scaled(font(), 0.85);
    for (qsizetype i = 0; i < summary.kinds.size() && i < kSummaryKindRows; ++i) {
        auto* row = new QWidget(several_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* name = label(row, Qt::AlignLeft);
        name->setWordWrap(false);
        name->setText(summary.kinds[i].name);
        name->setFont(caption);
        auto* count = label(row, Qt::AlignRight);
        count->setWordWrap(false);
        count->setText(QString::number(summary.kinds[i].count));
        count->setFont(caption);
        setRole(count, QPalette::PlaceholderText);
        h->addWidget(name, 1);
        h->addWidget(count);
        kindRows_->addWidget(row);
    }
    if (summary.kinds.size() > kSummaryKindRows) {
        auto* more = label(several_, Qt::AlignLeft);
        more->setText(Lq("另有 %lld 种", static_cast<long long>(summary.kinds.size() - kSummaryKindRows)));
        more->setFont(caption);
        setRole(more, QPalette::PlaceholderText);
        kindRows_->addWidget(more);
    }
    // The sizes are measured again only when the selected set changes.
    const SelectedPaths& selection = pane_->selectedPaths();
    if (selection == measuredSelection_) {
        showTotal();
        return;
    }
    stopMeasuring();
    measuredSelection_ = selection;
    total_ = summary.fileBytes;
    toMeasure_.clear();
    for (const FileItem& folder : summary.folders) {
        const bool may = measuring_.canMeasure ? measuring_.canMeasure(folder.url) : canMeasure(folder.url);
        if (may) toMeasure_.append(folder);
    }
    pending_ = int(toMeasure_.size());
    showTotal();
    measureNext(++run_);
}

void InspectorView::measureNext(quint64 run) {
    if (run != run_ || toMeasure_.isEmpty()) return;
    const FileItem folder = toMeasure_.takeFirst();
    FolderSizeService& service = measuring_.service ? *measuring_.service : FolderSizeService::shared();
    QPointer<InspectorView> self = this;
    auto answered = std::make_shared<bool>(false);
    FolderSizeTicketPtr ticket = service.measure(folder.url, folder.modified,
                                                 [self, run, answered](std::optional<FolderMeasure> measure) {
        *answered = true;
        if (!self || run != self->run_) return;
        if (measure) self->total_ += measure->logical;
        --self->pending_;
        self->ticket_.reset();
        self->showTotal();
        self->measureNext(run);
    });
    // A cached size answers at once, and the next folder's ticket is then already held.
    if (!*answered) ticket_ = std::move(ticket);
}

void InspectorView::showTotal() {
    totalText_->setText(Lq("共 %@", formatSize(total_)));
    busy_->setVisible(pending_ > 0);
    busyText_->setVisible(pending_ > 0);
}

void InspectorView::stopMeasuring() {
    ++run_;
    toMeasure_.clear();
    pending_ = 0;
    if (ticket_) {
        FolderSizeTicketPtr ticket = std::move(ticket_);
        ticket->cancel();
    }
    measuredSelection_ = {};
}

QStringList InspectorView::lines() const {
    QStringList out;
    switch (shown_) {
        case Shown::empty: out << emptyText_->text(); break;
        case Shown::single:
            if (getInfo_) out = getInfo_->lines();
            break;
        case Shown::several:
            out << count_->text() << totalText_->text();
            for (int i = 0; i < kindRows_->count(); ++i) {
                QWidget* row = kindRows_->itemAt(i)->widget();
                if (auto* line = qobject_cast<QLabel*>(row)) {
                    out << line->text();
                    continue;
                }
                QStringList cells;
                for (QLabel* cell : row->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) cells << cell->text();
                out << cells.join(QLatin1Char('\t'));
            }
            break;
    }
    return out;
}

}  // namespace brindlex
