// SPDX-License-Identifier: GPL-3.0-or-later
// FileInfoModel: the information of one item, loaded in stages: the basic
// snapshot on the inspector's own pool ("brindlex.inspector", so that a
// hung network mount stalls nothing but the inspector), then a plain audio
// or video file's media details, or a folder's measured size. Every load
// raises `generation`; a result of an older load is dropped. Main thread;
// each property signals only on a real change.
#pragma once

#include <functional>
#include <optional>

#include <QObject>

#include "browser/foldersize.h"
#include "browser/foldersizeservice.h"
#include "inspector/fileinfo.h"

class QThreadPool;

namespace brindlex {

class FileInfoModel : public QObject {
    Q_OBJECT
public:
    using BasicLoader = std::function<FileInfoSnapshot(const QByteArray& path)>;
    using MediaLoader = std::function<std::optional<MediaInfo>(const QByteArray& path)>;
    using MeasureAllowed = std::function<bool(const QByteArray& path)>;

    explicit FileInfoModel(QObject* parent = nullptr);
    ~FileInfoModel() override;

    const std::optional<FileInfoSnapshot>& snapshot() const { return snapshot_; }
    const std::optional<FolderMeasure>& folder() const { return folder_; }
    bool folderUnavailable() const { return folderUnavailable_; }
    const std::optional<MediaInfo>& media() const { return media_; }
    qint64 generation() const { return generation_; }

    // A changed copy after a tag toggle.
    void setSnapshot(std::optional<FileInfoSnapshot> value);

    // Starts loading `path`; `modified` is the date the caller's listing has.
    void load(const QByteArray& path, std::optional<Date> modified);

    // Replaceable loaders (they run on the pool) and services (tests).
    BasicLoader loadBasic;
    MediaLoader loadMedia;  // empty: no media details
    MeasureAllowed measureAllowed;
    FolderSizeService* service = nullptr;  // null: the shared service

    static QThreadPool& pool();

signals:
    void snapshotChanged();
    void folderChanged();
    void folderUnavailableChanged();
    void mediaChanged();
    void generationChanged();

private:
    void basicArrived(qint64 g, FileInfoSnapshot snap, bool allowed, std::optional<Date> modified);
    void setFolder(std::optional<FolderMeasure> value);
    void setFolderUnavailable(bool value);
    void setMedia(std::optional<MediaInfo> value);

    std::optional<FileInfoSnapshot> snapshot_;
    std::optional<FolderMeasure> folder_;
    bool folderUnavailable_ = false;
    std::optional<MediaInfo> media_;
    qint64 generation_ = 0;
    FolderSizeTicketPtr ticket_;
};

}  // namespace brindlex
