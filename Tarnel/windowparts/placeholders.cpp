// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-ins of the window's parts (see windowparts.h).
#include <QAbstractListModel>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"
#include "windowparts/icons.h"
#include "windowparts/windowparts.h"

namespace brindlex {

namespace {

// The names of a pane's displayed items.
class ItemsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // Swaps the whole list inside a model reset, so the view rereads its rows. The reset also
    // drops the view's selection, which reload puts back through showSelection.
    void setItems(QList<FileItem> items) {
        beginResetModel();
        items_ = std::move(items);
        endResetModel();
    }
    const QList<FileItem>& items() const { return items_; }
    // A valid parent has zero rows, which keeps the list flat.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= items_.size()) return {};
        const FileItem& item = items_[index.row()];
        if (role == Qt::DisplayRole) return item.name;
        if (role == Qt::DecorationRole)
            return item.isDir ? themedIcon("folder", QStyle::SP_DirIcon) : themedIcon("text-x-generic", QStyle::SP_FileIcon);
        return {};
    }

private:
    QList<FileItem> items_;
};

// The displayed items of a pane by name, the selection synced both ways;
// a double-click opens the selection.
class ItemsPlaceholder : public QListView {
public:
    // Feeds the list from the pane and keeps the two selections alike: the pane's signals lead to
    // reload or showSelection, a change in the view to takeSelection. Without a pane the list
    // stays empty and nothing is connected; without a state a double-click does nothing and the
    // tag filter is not followed.
    ItemsPlaceholder(const PartContext& ctx, bool icons) : QListView(ctx.parent), pane_(ctx.pane), state_(ctx.state) {
        setObjectName(icons ? QStringLiteral("placeholder.icons") : QStringLiteral("placeholder.list"));
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        // The view measures one item and takes its size for the rest, so a long folder is laid out
        // without measuring each name.
        setUniformItemSizes(true);
        if (icons) {
            setViewMode(QListView::IconMode);
            // Adjust arranges the icons anew when the view is resized; the default keeps the first
            // arrangement.
            setResizeMode(QListView::Adjust);
            setIconSize(QSize(48, 48));
        }
        model_ = new ItemsModel(this);
        setModel(model_);
        if (!pane_) return;
        // The braces need one type, so a signal with other parameters cannot join this loop and
        // takes its own connect, as the search's does.
        for (auto signal : {&PaneState::itemsChanged, &PaneState::filterTextChanged, &PaneState::currentChanged})
            connect(pane_, signal, this, [this] { reload(); });
        connect(&pane_->search(), &PaneSearch::resultsChanged, this, [this] { reload(); });
        if (state_) connect(state_, &BrowserState::tagFilterChanged, this, [this] { reload(); });
        connect(pane_, &PaneState::selectionChanged, this, [this] { showSelection(); });
        // Must come after setModel, which gives the view a new selection model; a connection made
        // earlier would listen to the old one.
        connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { takeSelection(); });
        connect(this, &QListView::doubleClicked, this, [this] {
            if (state_) state_->openSelectedItems();
        });
        reload();
    }

private:
    // Takes the displayed items anew and then restores the selection, in that order, since
    // showSelection looks up rows in the new list. Once the pane is gone, the last list stays.
    void reload() {
        if (!pane_) return;
        model_->setItems(pane_->displayedItems());
        showSelection();
    }
    // Marks the rows whose url the pane has selected and scrolls to the topmost. With rows a, b,
    // c, d and b and d selected, `first` ends as 1 and the view scrolls to b. Selected urls that
    // are not listed are passed over.
    void showSelection() {
        if (!pane_ || syncing_) return;
        // While set, the view's own selectionChanged does not run takeSelection, which would write
        // a selection still being shown back to the pane.
        syncing_ = true;
        const QSet<QByteArray> selected = pane_->selection();
        QItemSelection selection;
        int first = -1;
        for (int row = 0; row < model_->items().size(); ++row) {
            if (!selected.contains(model_->items()[row].url)) continue;
            selection.select(model_->index(row), model_->index(row));
            if (first < 0) first = row;
        }
        // One call with all rows replaces the old selection; an empty set clears it.
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        if (first >= 0) scrollTo(model_->index(first));
        syncing_ = false;
    }
    // Replaces the pane's selection with the urls of the selected rows. syncing_ stops the pane's
    // answering signal from running showSelection, which would scroll the list under the user's
    // click.
    void takeSelection() {
        if (!pane_ || syncing_) return;
        syncing_ = true;
        QSet<QByteArray> urls;
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            if (index.row() < model_->items().size()) urls.insert(model_->items()[index.row()].url);
        pane_->setSelection(urls);
        syncing_ = false;
    }

    // Both may be deleted before this view, so they are tested again at each use.
    QPointer<PaneState> pane_;
    QPointer<BrowserState> state_;
    ItemsModel* model_;
    bool syncing_ = false;
};

// The pane's folder as a label; a text field while the window's address
// entry names the pane. Return enters a typed folder, Escape leaves.
class PathPlaceholder : public QWidget {
public:
    // Stacks the label and the field, with the label on top since it is added first. Without both
    // a pane and a state the label stays empty and nothing is connected. The closing update()
    // opens the field at once if the address entry already names this pane.
    explicit PathPlaceholder(const PartContext& ctx) : QWidget(ctx.parent), pane_(ctx.pane), state_(ctx.state) {
        setObjectName(QStringLiteral("placeholder.path"));
        auto* stack = new QStackedLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        label_ = new QLabel(this);
        label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        edit_ = new QLineEdit(this);
        edit_->setObjectName(QStringLiteral("placeholder.pathEdit"));
        stack->addWidget(label_);
        stack->addWidget(edit_);
        stack_ = stack;
        if (!pane_ || !state_) return;
        connect(pane_, &PaneState::currentChanged, this, [this] { update(); });
        connect(state_, &BrowserState::addressEditPaneChanged, this, [this] { update(); });
        connect(edit_, &QLineEdit::returnPressed, this, [this] { enter(); });
        // QLineEdit has no signal for Escape, so its key presses are watched here.
        edit_->installEventFilter(this);
        update();
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == edit_ && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            leave();
            // Handled here, so Escape goes neither to the field nor on to a surrounding dialog or
            // window.
            return true;
        }
        return QWidget::eventFilter(object, event);
    }

private:
    // With no address entry open, the comparison with the pane's id fails and the label shows.
    bool editing() const { return state_ && pane_ && state_->addressEditPane() == pane_->id(); }
    // Renews the label's path and puts the label or the field on top. It runs for a change of
    // folder as well as of the address entry.
    void update() {
        if (!pane_) return;
        const QString path = QFile::decodeName(pane_->current());
        label_->setText(path);
        if (editing()) {
            // The field is filled only when it opens. A folder change during typing renews the
            // hidden label and leaves the typed text alone.
            if (stack_->currentWidget() != edit_) {
                edit_->setText(path);
                stack_->setCurrentWidget(edit_);
                // After the switch, as the field has to be the page on show to take the keys;
                // selecting all lets typing replace the path.
                edit_->setFocus(Qt::OtherFocusReason);
                edit_->selectAll();
            }
        } else {
            stack_->setCurrentWidget(label_);
        }
    }
    // Trims the text and goes there if it names an existing folder. Empty text, a file or a
    // missing path goes nowhere, but the field closes in each case.
    void enter() {
        if (!pane_ || !state_) return;
        const QByteArray typed = QFile::encodeName(edit_->text().trimmed());
        if (!typed.isEmpty() && QFileInfo(QFile::decodeName(typed)).isDir())
            state_->goTo(PathResolution::toFolder(standardizedFolder(typed)), pane_);
        leave();
    }
    // Clears the address entry only while it names this pane, so an entry that has moved to
    // another pane stays open. The label returns through addressEditPaneChanged and update().
    void leave() {
        if (editing()) state_->setAddressEditPane(std::nullopt);
    }

    QPointer<PaneState> pane_;
    QPointer<BrowserState> state_;
    QStackedLayout* stack_;
    QLabel* label_;
    QLineEdit* edit_;
};

// The active pane's filter text; takes the focus whenever the window asks.
// A sheet with its title and a close button that clears the window's flag.
QDialog* sheetPlaceholder(const PartContext& ctx, const QString& title, std::function<void(BrowserState&)> clear) {
    auto* dialog = new QDialog(ctx.parent);
    dialog->setObjectName(QStringLiteral("placeholder.sheet"));
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(title, dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    layout->addWidget(buttons);
    // The Close button has the reject role, so it ends the dialog the same way as Escape and leads
    // to finished below.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The dialog may outlive the window's state, so the handler keeps a QPointer and skips `clear`
    // once the state is gone.
    QPointer<BrowserState> state = ctx.state;
    QObject::connect(dialog, &QDialog::finished, dialog, [state, clear] {
        if (state && clear) clear(*state);
    });
    return dialog;
}

// Gives a bare widget with an object name, such as placeholder.sidebar, by which it can be found.
QWidget* emptyPart(const PartContext& ctx, const char* name) {
    auto* w = new QWidget(ctx.parent);
    w->setObjectName(QStringLiteral("placeholder.") + QLatin1String(name));
    return w;
}

QLabel* centredLabel(const PartContext& ctx, const char* name, const QString& text) {
    auto* label = new QLabel(text, ctx.parent);
    label->setObjectName(QStringLiteral("placeholder.") + QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // The palette's placeholder colour follows the theme, so the message stays dimmer than
    // ordinary text in light and dark.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

// Builds a new widget at each call, with ctx.parent as its parent. The switch has no default, so a
// compiler can warn when a new WindowPart lacks a case.
QWidget* WindowParts::placeholder(WindowPart part, const PartContext& ctx) {
    switch (part) {
        case WindowPart::listView: return new ItemsPlaceholder(ctx, false);
        case WindowPart::iconView: return new ItemsPlaceholder(ctx, true);
        case WindowPart::pathBar: return new PathPlaceholder(ctx);
        case WindowPart::emptyView: return centredLabel(ctx, "empty", Lq("这个文件夹是空的"));
        case WindowPart::errorView:
            return centredLabel(ctx, "error",
                                Lq("无法读取「%@」", ctx.pane ? folderDisplayName(ctx.pane->current()) : QString()));
        case WindowPart::goToSheet:
            return sheetPlaceholder(ctx, Lq("前往文件夹"), [](BrowserState& s) { s.setShowGoTo(false); });
        case WindowPart::batchRenameSheet:
            return sheetPlaceholder(ctx, Lq("批量改名"), [](BrowserState& s) { s.setShowBatchRename(false); });
        case WindowPart::connectServerSheet:
            return sheetPlaceholder(ctx, Lq("连接服务器"), [](BrowserState& s) { s.setShowConnectServer(false); });
        // An empty `clear`: closing this sheet changes nothing in the state.
        case WindowPart::onboardingSheet: return sheetPlaceholder(ctx, QStringLiteral("Brindlex"), {});
        case WindowPart::sidebar: return emptyPart(ctx, "sidebar");
        case WindowPart::tabBar: return emptyPart(ctx, "tabBar");
        // The search views are registered by the search itself.
        case WindowPart::searchField: return emptyPart(ctx, "searchField");
        case WindowPart::searchBar: return emptyPart(ctx, "searchBar");
        case WindowPart::searchResults: return emptyPart(ctx, "searchResults");
        case WindowPart::searchStatus: return emptyPart(ctx, "searchStatus");
        case WindowPart::rightPane: return emptyPart(ctx, "rightPane");
        case WindowPart::actionPane: return emptyPart(ctx, "actionPane");
        case WindowPart::agentButton: return emptyPart(ctx, "agentButton");
        case WindowPart::firstWinBanner: return emptyPart(ctx, "firstWinBanner");
        case WindowPart::brainStatus: return emptyPart(ctx, "brainStatus");
        case WindowPart::taskIndicator: return emptyPart(ctx, "taskIndicator");
        case WindowPart::taskSheetHost: return emptyPart(ctx, "taskSheetHost");
    }
    // Reached only by a value outside the enum; it keeps the result from being null.
    return emptyPart(ctx, "part");
}

// Makes a button that steps once on a click and, when there are entries, carries a menu of them.
QWidget* WindowParts::placeholderHistoryButton(const HistoryButtonSpec& spec, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // Only the fallback arrow depends on this: a name such as go-previous gives the back arrow,
    // one without "previous" the forward arrow.
    const bool back = spec.iconName.contains(QLatin1String("previous"));
    button->setIcon(glyphIcon(spec.iconName.toLatin1().constData(),
                               back ? QStyle::SP_ArrowBack : QStyle::SP_ArrowForward));
    button->setEnabled(spec.enabled);
    // Copied, because `spec` is a reference that may be gone by the time of the click.
    auto step = spec.step;
    QObject::connect(button, &QToolButton::clicked, button, [step] {
        if (step) step();
    });
    if (!spec.entries.isEmpty()) {
        auto* menu = new QMenu(button);
        int k = 0;
        for (const QByteArray& url : spec.entries) {
            // Fixed for each entry, counted from 1: for the entries A, B and C, choosing C calls
            // jump(3). Capturing k itself would tie each action to a variable that has ended.
            const int steps = ++k;
            auto jump = spec.jump;
            menu->addAction(folderDisplayName(url), button, [jump, steps] {
                if (jump) jump(steps);
            });
        }
        button->setMenu(menu);
        // A short click still steps; the menu opens when the button is held down.
        button->setPopupMode(QToolButton::DelayedPopup);
    }
    return button;
}

}  // namespace brindlex
