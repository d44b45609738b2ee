// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar of a window: collapsible sections of favourites, recent
// folders, cloud folders, locations (the connect button and the volumes)
// and tags, then the Trash. A click on a row makes it the keyboard row and
// opens its folder in the active pane (a favourite that is gone reports
// itself instead) or toggles its tag filter; the arrows, Return, Escape and
// Tab work from the keyboard. Files dropped on a folder row go to
// FileActions::drop; folders dropped on the favourites header become
// favourites. The snapshot is refreshed when shown, every 30 s, and when the
// volumes, the active folder or the favourites change.
#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "navigation/sidebarmodel.h"
#include "navigation/sidebarnav.h"

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace brindlex {

class CollaborationStore;
class FileActions;
class Store;
class SidebarRow;

class Sidebar : public QWidget {
    Q_OBJECT
public:
    // `collaboration` defaults to the process's store.
    Sidebar(BrowserState& state, FileActions& actions, Store& store, CollaborationStore* collaboration = nullptr,
            QWidget* parent = nullptr);

    SidebarModel& model() { return model_; }
    // The rows shown, by id (for tests and the keyboard outline).
    SidebarRow* row(const QString& id) const;
    QStringList rowIds() const;
    QStringList sectionTitles() const;
    QWidget* sectionHeader(SidebarSection section) const;
    const std::optional<QString>& keyboardRow() const { return kbRow_; }
    // Gives the sidebar the focus with the row `id` as its keyboard row (a
    // screen reader's focus request).
    void focusRow(const QString& id);
    // The rows the keyboard walks, in display order, without collapsed ones.
    QList<SidebarNavEntry> keyboardEntries();
    bool handleKey(SidebarKey key);

    // How a row's menu is shown; the default pops it up at the pointer.
    std::function<void(QMenu*)> presentMenu;
    // Finds the active pane's table for Escape and Tab.
    std::function<QWidget*(const PaneState* pane)> findTable;

    // Authorises the active pane's folder for collaboration; failures (also a
    // path that is not UTF-8, which workspaces.json cannot name) go to the
    // collaboration store's lastError.
    void grantCurrentFolder();
    // Whether the collaboration section is shown (the user default
    // "showAICollaboration", read at every rebuild).
    bool showsCollaboration() const;

    static constexpr int refreshIntervalMs = 30000;
    // A folder's cloud title: the part before the first "-", "Google Drive"
    // for "GoogleDrive".
    static QString cloudTitle(const QByteArray& folder);
    // While a drag is over a row or a header the rows are not laid out anew
    // (a new snapshot, a mount) so the drop still lands; they are afterwards.
    void setDragInside(bool inside);
    bool rebuildHeld() const { return rebuildHeld_; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void rebuild();
    void requestRefresh();
    void watchActivePane();
    void rowClicked(const QString& id);
    void addHeader(SidebarSection section, const QString& title);
    SidebarRow* addRow(const QString& id, const QString& title, const QString& icon, const QByteArray& folder,
                       bool acceptsDrops);
    void makeFavoriteRow(SidebarRow* row, const QByteArray& path, int index);
    QToolButton* addButton(const QString& title, const QString& icon, std::function<void()> action);
    // Folders become favourites at the index; paths that are not UTF-8 are
    // refused with a status text.
    void addFavoritesAt(const QList<QByteArray>& folders, int index);
    void dropOnFavoritesHeader(QDropEvent* e);
    void updateHighlight();

    BrowserState& state_;
    FileActions& actions_;
    Store& store_;
    CollaborationStore& collaboration_;
    SidebarModel model_;
    QVBoxLayout* list_;
    QList<SidebarRow*> rows_;
    QHash<SidebarSection, QWidget*> headers_;
    QStringList titles_;
    std::optional<QString> kbRow_;
    QTimer refreshTimer_;
    QPointer<PaneState> watchedPane_;
    QList<QMetaObject::Connection> paneConnections_;
    bool rebuildQueued_ = false;
    bool dragInside_ = false, rebuildHeld_ = false;
};

// One row of the sidebar. To assistive technology it is a button named by
// its title, focusable (the keyboard row of the sidebar is its focus), whose
// press action opens it and whose menu action shows its context menu.
class SidebarRow : public QWidget {
    Q_OBJECT
public:
    SidebarRow(const QString& id, const QString& title, const QString& icon, QWidget* parent);
    QString id() const { return id_; }
    QString title() const { return title_; }
    bool isDimmed() const { return dimmed_; }
    void setDimmed(bool dimmed);
    void setSymbol(const QIcon& icon);
    void setKeyboardHighlight(bool on);
    bool keyboardHighlight() const { return highlight_; }
    void setChecked(bool checked);
    bool isChecked() const { return checked_; }
    // What a click does (nothing without onClick) and the context menu.
    void activate();
    void showMenu();

    std::function<void()> onClick;
    std::function<void(QMenu*)> fillMenu;
    std::function<void(QDropEvent*)> onDrop;
    // Whether a drag over the row would be taken (default: files).
    std::function<bool(QDropEvent*)> onHover;
    // A favourite row starts a favourite drag when moved while pressed.
    std::optional<QByteArray> favoritePath;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QString id_, title_;
    void hover(QDropEvent* e);
    bool dimmed_ = false, highlight_ = false, hot_ = false, checked_ = false, pressed_ = false;
    QPoint pressAt_;
    QLabel* image_;
    QLabel* text_;
    QLabel* check_;
};

}  // namespace brindlex
