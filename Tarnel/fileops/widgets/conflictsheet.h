// SPDX-License-Identifier: GPL-3.0-or-later
// The sheet that answers a window's name-conflict question: one conflict at a
// time, the incoming item above the existing one, and the answers that make
// sense for the pair. It decides nothing itself: each button answers the
// request, and a finished request is cleared from the window's sheets, which closes
// the sheet. A sheet that goes away unanswered stops the request, so the
// waiting transfer never hangs on it. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "fileops/records.h"
#include "fileops/tasksheetstate.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace brindlex {

class ConflictRequest;

// The icon of an item for the sheets (a QIcon in the variant), or nothing.
using SheetIconLookup = std::function<QVariant(const QByteArray& path, bool isDir, bool isPackage)>;

// Merging is offered only for two plain folders (no packages).
bool offersMerge(const FileConflict& conflict);
// The incoming item's date against the existing one's: "较新", "较旧", or
// "日期相同" when a date is missing or they lie less than 2 s apart.
QString conflictDateBadge(const FileConflict& conflict);
// An item's line under its name: "文件夹", "零字节" or its size, then
// " · 修改于 <date>" when it has a usable date.
QString conflictItemDetails(bool isDir, std::int64_t size, const std::optional<QDateTime>& date);

class FileConflictSheet : public QDialog {
    Q_OBJECT
public:
    FileConflictSheet(FileTaskSheets& sheets, std::shared_ptr<ConflictRequest> request, QWidget* parent,
                      SheetIconLookup icons = {});
    ~FileConflictSheet() override;

    const std::shared_ptr<ConflictRequest>& request() const { return request_; }
    bool applyToAll() const;

    // The buttons, for the window's keys and for tests.
    QPushButton* stopButton() const { return stop_; }
    QPushButton* replaceButton() const { return replace_; }
    QPushButton* mergeButton() const { return merge_; }
    QPushButton* skipButton() const { return skip_; }
    QPushButton* keepBothButton() const { return keepBoth_; }
    QCheckBox* applyToAllSwitch() const { return applyAll_; }

    // Any way the sheet goes without an answer (its window closing, the
    // window manager's close) stops the request.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void answer(ConflictChoice choice);
    void stopRequest();
    // Once: stops the request when unanswered and clears it from the window.
    void leave();
    const FileConflict* current() const;

    QPointer<FileTaskSheets> sheets_;
    SheetIconLookup icons_lookup_;
    std::shared_ptr<ConflictRequest> request_;
    bool left_ = false;

    QLabel* title_ = nullptr;
    QLabel* position_ = nullptr;
    QWidget* cards_[2] = {nullptr, nullptr};
    QLabel* icons_[2] = {nullptr, nullptr};
    QLabel* names_[2] = {nullptr, nullptr};
    QLabel* details_[2] = {nullptr, nullptr};
    QLabel* folders_[2] = {nullptr, nullptr};
    QLabel* badge_ = nullptr;
    QLabel* explanation_ = nullptr;
    QCheckBox* applyAll_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* replace_ = nullptr;
    QPushButton* merge_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* keepBoth_ = nullptr;
};

}  // namespace brindlex
