// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/fileinfomodel.h"

#include <QPointer>
#include <QThreadPool>

#include "common/mainthread.h"

namespace brindlex {

// Gathers one item's details in stages: load() clears the old results and runs the basic loader on
// the pool, then basicArrived() takes the answer on the main thread and starts a media load or a
// folder measurement where one applies. Each callback carries the generation it was started with
// and compares it before storing anything, so a late answer to an earlier load() changes nothing.
// The workers get copies of the loaders and test the QPointer only on the main thread, so the
// model may be destroyed while they run.
QThreadPool& FileInfoModel::pool() {
    static QThreadPool* p = makeLifetimePool("brindlex.inspector", 2);
    return *p;
}

FileInfoModel::FileInfoModel(QObject* parent) : QObject(parent) {
    loadBasic = [](const QByteArray& path) { return loadBasicInfo(path); };
    loadMedia = [](const QByteArray& path) { return loadMediaInfo(path); };
    measureAllowed = [](const QByteArray& path) { return canMeasure(path); };
}

FileInfoModel::~FileInfoModel() {
    if (ticket_) ticket_->cancel();
}

void FileInfoModel::setSnapshot(std::optional<FileInfoSnapshot> value) {
    if (snapshot_ == value) return;
    snapshot_ = std::move(value);
    emit snapshotChanged();
}

void FileInfoModel::setFolder(std::optional<FolderMeasure> value) {
    if (folder_ == value) return;
    folder_ = value;
    emit folderChanged();
}

void FileInfoModel::setFolderUnavailable(bool value) {
    if (folderUnavailable_ == value) return;
    folderUnavailable_ = value;
    emit folderUnavailableChanged();
}

void FileInfoModel::setMedia(std::optional<MediaInfo> value) {
    if (media_ == value) return;
    media_ = std::move(value);
    emit mediaChanged();
}

void FileInfoModel::load(const QByteArray& path, std::optional<Date> modified) {
    const qint64 g = ++generation_;
    emit generationChanged();
    // The generation is already raised here, so a callback that cancel() might set off counts as
    // stale.
    if (ticket_) {
        FolderSizeTicketPtr ticket = std::move(ticket_);
        ticket->cancel();
    }
    setSnapshot(std::nullopt);
    setFolder(std::nullopt);
    setFolderUnavailable(false);
    setMedia(std::nullopt);
    QPointer<FileInfoModel> self = this;
    BasicLoader basic = loadBasic;
    MeasureAllowed allowed = measureAllowed;
    pool().start([self, g, path, modified, basic, allowed] {
        FileInfoSnapshot snap = basic(path);
        // Asked on the worker, and only for folders and packages; an empty measureAllowed counts
        // as a refusal and ends in folderUnavailable.
        const bool may = (snap.isDirectory || snap.isPackage) && allowed && allowed(path);
        postToMain([self, g, snap = std::move(snap), may, modified]() mutable {
            if (self) self->basicArrived(g, std::move(snap), may, modified);
        });
    });
}

void FileInfoModel::basicArrived(qint64 g, FileInfoSnapshot snap, bool allowed, std::optional<Date> modified) {
    if (g != generation_) return;
    // The path and the flags are taken before the snapshot is moved away below.
    const QByteArray path = snap.url;
    const bool folderLike = snap.isDirectory || snap.isPackage;
    const bool media = !folderLike && snap.isAudioVisual() && !snap.isOnline;
    const Date date = modified ? *modified : snap.modified.value_or(kDistantPast);
    setSnapshot(std::move(snap));
    QPointer<FileInfoModel> self = this;
    if (!folderLike) {
        if (!media || !loadMedia) return;
        MediaLoader loader = loadMedia;
        pool().start([self, g, path, loader] {
            std::optional<MediaInfo> info = loader(path);
            postToMain([self, g, info = std::move(info)]() mutable {
                if (self && g == self->generation_) self->setMedia(std::move(info));
            });
        });
        return;
    }
    if (!allowed) {
        setFolderUnavailable(true);
        return;
    }
    FolderSizeService& sizes = service ? *service : FolderSizeService::shared();
    // measure() may answer before it returns. The callback has then already reset ticket_, and
    // storing the ticket afterwards would keep a finished one; the flag is shared because the
    // callback can outlive this call.
    auto answered = std::make_shared<bool>(false);
    FolderSizeTicketPtr ticket = sizes.measure(path, date, [self, g, answered](std::optional<FolderMeasure> m) {
        *answered = true;
        if (!self || g != self->generation_) return;
        self->ticket_.reset();
        self->setFolder(m);
        self->setFolderUnavailable(!m);
    });
    if (!*answered) ticket_ = std::move(ticket);
}

}  // namespace brindlex
