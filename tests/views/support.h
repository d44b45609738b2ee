// SPDX-License-Identifier: GPL-3.0-or-later
// Test doubles of the file views: file actions that record their calls, a
// folder-size driver that records its requests, a table surface with fixed
// 22-point rows, and a window with one pane whose items a test sets.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "browser/records.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "windowactions/fileactions.h"
#include "recordingfileactions.h"
#include "views/filetablemodel.h"

#include <ostream>

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vxtest {

using namespace brindlex;

bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 3000);
void settle(int ms = 10);

FileItem file(const QByteArray& folder, const QString& name, qint64 size = 0);
FileItem folder(const QByteArray& parent, const QString& name);
QList<FileItem> files(const QByteArray& folder, const QStringList& names);
// "file 0.txt" ... "file <count - 1>.txt", the number padded with zeros to `digits`.
QStringList numberedNames(int count, int digits);
QStringList names(const QList<FileItem>& items);

// File actions that record their calls (tests/support).
using RecordingActions = testing_support::RecordingFileActions;

class RecordingSizes : public TableFolderSizes {
public:
    int resets = 0;
    QList<QList<QByteArray>> requests;
    void reset() override { ++resets; }
    void requestSizes(PaneState&, bool, bool, const QList<QByteArray>& folders) override { requests << folders; }
};

// A table of 22-point rows, 440 points high (20 rows visible).
class FakeSurface : public FileTableSurface {
public:
    explicit FakeSurface(FileTableCoordinator* c) : c_(c) {}
    bool hasCoordinator() const override { return true; }
    PaneState* pane() const override { return c_->pane(); }
    const QList<FileItem>& rows() const override { return c_->items(); }
    std::optional<int> row(const QByteArray& url) const override { return c_->row(url); }
    QRectF visibleRect() const override { return QRectF(0, top, 600, height); }
    std::pair<int, int> rowsInRect(const QRectF& r) const override;
    QRectF rectOfRow(int row) const override { return QRectF(0, row * kRow, 600, kRow); }
    bool hasScrollView() const override { return true; }
    void scrollToY(double y) override { top = std::max(0.0, y); }
    void scrollRowToVisible(int row) override;
    bool isEditing() const override { return editing; }
    void setColumnHidden(FileColumn c, bool hidden) override { hiddenWrites << qMakePair(c, hidden); }
    void showSortIndicator(std::optional<std::pair<FileColumn, bool>> i) override { indicator = i; ++indicatorWrites; }
    void openNameEditor(int row) override { editorRows << row; }

    static constexpr double kRow = 22;
    double top = 0;
    double height = 440;
    bool editing = false;
    QList<QPair<FileColumn, bool>> hiddenWrites;
    std::optional<std::pair<FileColumn, bool>> indicator;
    int indicatorWrites = 0;
    QList<int> editorRows;
    QList<int> scrolledTo;

private:
    FileTableCoordinator* c_;
};

// A window with one pane at the folder, over listing services that list
// nothing from disk and a fixed home; its search runs nothing.
std::unique_ptr<BrowserState> makeWindow(const QByteArray& home, const QByteArray& folder, PaneState** pane);

// A window with one pane at /data/a and a coordinator on a fake surface.
struct Rig {
    Rig();
    ~Rig();
    std::unique_ptr<BrowserState> window;
    PaneState* pane = nullptr;
    RecordingActions actions;
    std::shared_ptr<RecordingSizes> sizes = std::make_shared<RecordingSizes>();
    std::unique_ptr<FileTableCoordinator> coordinator;
    std::unique_ptr<FakeSurface> surface;
    QByteArray home = "/home/u";
    // Shows the items in the pane's folder (or another) and refreshes.
    void show(const QList<FileItem>& items, const QByteArray& folder = {});
};

}  // namespace vxtest
