// SPDX-License-Identifier: GPL-3.0-or-later
// The pane search's views (widgets over PaneSearch; they keep no search
// state of their own):
//  - PaneSearchField: the query field of the window's active pane, with its
//    icon and clear button; Return hands the focus to the file table with
//    the first result selected, Esc leaves the search;
//  - PaneSearchBar: the scope as checkable buttons, or a pop-up when the
//    row does not fit, the kind, date and size menus, "清除条件" and the
//    exit button; where even the pop-up's row does not fit, the menus and
//    "清除条件" go into one "筛选" menu; absent while there is nothing to
//    show;
//  - SearchResultsArea: a stack of the pane's file table (the results), the
//    content index's off view, the scope's introduction, the spinner, a
//    failure and the empty result;
//  - SearchStatusStrip: where the search runs, the count, "显示更多", the
//    sources that answered the whole-computer search, the index's state and
//    "退出搜索".
// Main thread.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include "search/searchfilters.h"

class QLabel;
class QMenu;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace brindlex {

class BrowserState;
class ContentIndex;
class PaneSearch;
class PaneState;
class WindowParts;

// The texts of a scope: its short title and the field's prompt.
QString searchScopeTitle(SearchScope scope);
QString searchScopePrompt(SearchScope scope);
QString searchKindTitle(SearchKind kind);
QString searchAgeTitle(SearchAge age);
QString searchSizeTitle(long long megabytes);
// The size choices of the bar, in megabytes.
const QList<long long>& searchSizeChoices();

class PaneSearchField : public QLineEdit {
    Q_OBJECT
public:
    PaneSearchField(BrowserState& state, QWidget* parent = nullptr);
    // 210 wide where the row has room; narrower down to its minimum.
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void bind();
    void refresh();
    PaneState* pane() const;

    QPointer<BrowserState> state_;
    QPointer<PaneState> pane_;
    QList<QMetaObject::Connection> links_;
    QAction* icon_ = nullptr;
};

class PaneSearchBar : public QWidget {
    Q_OBJECT
public:
    PaneSearchBar(BrowserState& state, QWidget* parent = nullptr);
    // Whether the scope shows as buttons (false: the pop-up); for tests.
    bool showsScopeButtons() const;
    QComboBox* scopePopup() const { return popup_; }
    QToolButton* scopeButton(SearchScope s) const;
    QToolButton* kindMenu() const { return kind_; }
    QToolButton* ageMenu() const { return age_; }
    QToolButton* sizeMenu() const { return size_; }
    QPushButton* clearButton() const { return clear_; }
    QToolButton* exitButton() const { return exit_; }
    // The button that holds the filters where the row has no room for them.
    QToolButton* filtersButton() const { return filters_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void bind();
    void refresh();
    void fitScope();
    void fillFilters(QMenu* menu);
    PaneSearch* search() const;

    QPointer<BrowserState> state_;
    QPointer<PaneState> pane_;
    QList<QMetaObject::Connection> links_;
    QWidget* row_ = nullptr;
    QWidget* buttons_ = nullptr;
    QList<QToolButton*> scopeButtons_;
    QComboBox* popup_ = nullptr;
    QToolButton* kind_ = nullptr;
    QToolButton* age_ = nullptr;
    QToolButton* size_ = nullptr;
    QPushButton* clear_ = nullptr;
    QToolButton* exit_ = nullptr;
    QWidget* divider_ = nullptr;
    QToolButton* filters_ = nullptr;
    bool clearShown_ = false;
    bool refreshing_ = false;
};

class SearchResultsArea : public QStackedWidget {
    Q_OBJECT
public:
    enum class Page { results, off, intro, searching, failed, empty };
    // `table` lists the results (the pane's file view); `offView` is shown
    // while the content index is off.
    SearchResultsArea(PaneState& pane, QWidget* table, QWidget* offView, QWidget* parent = nullptr);
    Page page() const { return page_; }
    QString headline() const;
    QString detail() const;

private:
    void refresh();

    struct Message {
        QWidget* widget;
        QLabel* icon;
        QLabel* headline;
        QLabel* detail;
    };
    static Message messagePage(QWidget* parent, const char* name, bool spinner);

    QPointer<PaneState> pane_;
    Page page_ = Page::results;
    QList<Message> pages_;  // intro, searching, failed, empty
};

class SearchStatusStrip : public QWidget {
    Q_OBJECT
public:
    SearchStatusStrip(PaneState& pane, ContentIndex* index, QWidget* parent = nullptr);
    QString summary() const;
    QString indexState() const;
    QString sources() const;
    QPushButton* moreButton() const { return more_; }
    QPushButton* exitButton() const { return exit_; }

private:
    void refresh();

    QPointer<PaneState> pane_;
    QPointer<ContentIndex> index_;
    QProgressBar* spinner_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* more_ = nullptr;
    QLabel* sources_ = nullptr;
    QLabel* index_state_ = nullptr;
    QPushButton* exit_ = nullptr;
};

// Registers the four as the window's search parts.
void registerSearchParts(WindowParts& parts);

}  // namespace brindlex
