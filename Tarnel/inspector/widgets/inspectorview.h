// SPDX-License-Identifier: GPL-3.0-or-later
// InspectorView: the right pane's information mode. It follows the
// selection of the window's active pane and shows an empty state when
// nothing is selected, GetInfoView for the one selected item (the same
// view, and its model, while one single selection follows another), or,
// for two or more, a summary: how many items, their total size (files
// at once, folders measured one after another) and how many there are of
// each kind. Main thread.
#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "browser/foldersizeservice.h"
#include "browserstate/selectedpaths.h"

class QLabel;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;

namespace brindlex {

class BrowserState;
class FileActions;
class GetInfoView;
class PaneState;

// What the summary measures folders with: the folder-size service and
// whether a folder may be measured (network volumes only when the user
// allowed it). Tests give their own.
struct FolderMeasuring {
    FolderSizeService* service = nullptr;  // null: the shared service
    std::function<bool(const QByteArray& folder)> canMeasure;  // empty: browser's canMeasure
};

class InspectorView : public QWidget {
    Q_OBJECT
public:
    InspectorView(BrowserState& state, FileActions* actions, QWidget* parent = nullptr, FolderMeasuring measuring = {});
    // The one item's view while one item is selected.
    GetInfoView* getInfo() const { return getInfo_; }
    ~InspectorView() override;

    enum class Shown { empty, single, several };
    Shown shown() const { return shown_; }
    // The texts shown, top to bottom (tests and the state dump).
    QStringList lines() const;
    // The summary's total and the folders it still waits for.
    qint64 total() const { return total_; }
    int pendingFolders() const { return pending_; }

private:
    void follow();
    void refresh();
    void showSingle(const QByteArray& url);
    void showSeveral();
    void startMeasuring();
    void measureNext(quint64 run);
    void showTotal();
    void stopMeasuring();

    BrowserState& state_;
    FolderMeasuring measuring_;
    QPointer<PaneState> pane_;
    QList<QMetaObject::Connection> paneConnections_;
    Shown shown_ = Shown::empty;
    QStackedWidget* stack_;
    QWidget* empty_;
    QLabel* emptyText_;
    FileActions* actions_;
    GetInfoView* getInfo_ = nullptr;
    // Several.
    QWidget* several_;
    QWidget* severalPage_;
    QLabel* count_;
    QLabel* totalText_;
    QProgressBar* busy_;
    QLabel* busyText_;
    QVBoxLayout* kindRows_;
    SelectedPaths measuredSelection_;
    QList<FileItem> toMeasure_;
    qint64 total_ = 0;
    int pending_ = 0;
    quint64 run_ = 0;
    FolderSizeTicketPtr ticket_;
};

}  // namespace brindlex
