// SPDX-License-Identifier: GPL-3.0-or-later
// PreviewPane: the right pane's preview mode. 140 ms after the active
// pane's selection (or its listing) last changed it resolves a
// PreviewTarget and, when that differs from what it shows, shows it: a
// placeholder for nothing, a file too large to preview unasked (with
// "仍然预览") or a file elsewhere; a folder's icon with its measured size;
// up to four of several items fanned out (their thumbnails, through the
// window's ThumbnailCache, else their icons) with their count and total; or the
// file's FilePreview, which stays while one file follows another. Main
// thread.
#pragma once

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include "browser/foldersizeservice.h"
#include "browser/thumbnailcache.h"
#include "inspector/previewtarget.h"

class QLabel;
class QVBoxLayout;

namespace brindlex {

class BrowserState;
class ElidedLabel;
class FilePreview;
class PaneState;

class PreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPane(BrowserState& state, QWidget* parent = nullptr);
    ~PreviewPane() override;

    const PreviewTarget& target() const { return target_; }
    // How many times a settled selection was resolved (tests).
    int resolutions() const { return resolutions_; }
    FilePreview* filePreview() const { return file_; }
    // The texts of a placeholder, a folder or a summary (tests).
    QStringList lines() const;
    // The picture of several items, while they are shown (tests).
    QPixmap fanPicture() const;
    void force(const QByteArray& path);

    static constexpr int settleMs = 140;

    // Opens or closes the preview window for the files (the window's preview
    // hook; set once at start-up). While unset a file's bar has no button.
    static inline std::function<void(const QList<QByteArray>&)> toggleQuickLook;

signals:
    void targetChanged();

private:
    void follow();
    void resolve();
    void showTarget();
    void paintFan();
    QWidget* placeholder(const QIcon& icon, const QString& title, const QStringList& lines,
                         const QString& actionTitle = {}, std::function<void()> action = {});

    BrowserState& state_;
    QPointer<PaneState> pane_;
    QList<QMetaObject::Connection> paneConnections_;
    QTimer settle_;
    PreviewTarget target_;
    QSet<QByteArray> forced_;
    int resolutions_ = 0;
    QVBoxLayout* body_;
    QPointer<QWidget> content_;
    FilePreview* file_ = nullptr;
    QPointer<ElidedLabel> fileName_;  // the file's name in the bar under it
    QStringList lines_;
    FolderSizeTicketPtr ticket_;
    quint64 folderRun_ = 0;
    // The several items' picture: the items drawn, their thumbnails so far.
    QPointer<QLabel> fanPicture_;
    QList<QByteArray> fanUrls_;
    QList<bool> fanFolders_;
    QList<QImage> fanImages_;
    ThumbnailRequests fanRequests_;
};

}  // namespace brindlex
