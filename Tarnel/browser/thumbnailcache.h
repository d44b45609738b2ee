// SPDX-License-Identifier: GPL-3.0-or-later
// ThumbnailCache: the thumbnails a window's file views show, so that scrolling
// back and forth, or one file shown in two panes, does not render twice, and
// so that simultaneous requests for one thumbnail share one rendering. One per
// window (BrowserState keeps it for its lifetime).
//
// Invariants:
//  - the cache object belongs to the thread that made it (the main thread);
//    its table and its in-flight map are only touched there;
//  - key of a request: the path, "|", and the size in points with the
//    fraction dropped (64.2 and 64.9 share a key; the scale is not part of it);
//  - at most one rendering per key at a time: a request for a key that is
//    being rendered joins it; renderings run on the cache's own thread pool,
//    in parallel with each other;
//  - at most 400 images and 64 MiB of pixel data, counted at 4 bytes per
//    pixel (least recently used evicted first); an absent result is never
//    stored, so the next request renders again;
//  - a requester that went away (its receiver object destroyed) is not
//    called, but the rendering still finishes and is stored.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include "platform/lrucache.h"

namespace brindlex {

class ThumbnailCache;

// Whether a view shows a file's thumbnail rather than its icon: a file, not a
// folder, whose extension is one of the thumbnail extensions. The icon grid,
// the thumbnail tile and the preview's several-item picture all follow it.
bool showsThumbnail(const QByteArray& path, bool isFolder);

// The thumbnail requests of one place on screen that shows one file at a
// time (a tile, a picture of a selection). An answer reaches `shown` only
// while nothing newer was asked there: `reset()` when the place shows
// another file drops every answer still coming for the one before. The
// receiver guards the call as in ThumbnailCache::thumbnail. Main thread.
class ThumbnailRequests {
public:
    // Asks `cache` (may be null: nothing is asked) for the file's thumbnail
    // when it shows one; `shown` runs with a non-null image only. Returns
    // whether it asked.
    bool ask(ThumbnailCache* cache, const QByteArray& path, bool isFolder, double size, double scale,
             QObject* receiver, std::function<void(const QImage& image)> shown);
    void reset() { ++*generation_; }
    int requests() const { return requests_; }

private:
    std::shared_ptr<long long> generation_ = std::make_shared<long long>(0);
    int requests_ = 0;
};

// One window's thumbnail cache (see the file comment).
class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kCountLimit = 400;
    static constexpr std::uint64_t kCostLimit = 64ull * 1024 * 1024;

    // Renders a thumbnail of the file at `path` that fits a square of `size`
    // points at `scale`; runs on a pool thread; a null image means none.
    using Generate = std::function<QImage(const QByteArray& path, double size, double scale)>;
    using Handler = std::function<void(const QImage& image)>;

    explicit ThumbnailCache(Generate generate = &ThumbnailCache::quickLookThumbnail, QObject* parent = nullptr,
                            std::size_t countLimit = kCountLimit, std::uint64_t costLimit = kCostLimit);
    ~ThumbnailCache() override;

    // Asks for a thumbnail; `done` runs on the cache's thread with the image
    // (null when none): before this call returns when the image is cached,
    // else when the rendering it started or joined has finished. `receiver`
    // (may be null) guards `done`: when it has been destroyed, `done` is
    // skipped.
    void thumbnail(const QByteArray& path, double size, double scale, QObject* receiver, Handler done);

    static QByteArray key(const QByteArray& path, double size);
    // 4 x pixel width x pixel height, at least 1.
    static std::uint64_t cost(const QImage& image);
    // The default renderer: the freedesktop thumbnail cache when its entry is
    // fresh, else the image decoded scaled on read; the scale is raised to at
    // least 1, and the image's device pixel ratio is that scale.
    static QImage quickLookThumbnail(const QByteArray& path, double size, double scale);

    std::size_t count() const { return cache_.count(); }
    std::uint64_t totalCost() const { return cache_.totalCost(); }
    bool isInFlight(const QByteArray& key) const { return inFlight_.contains(key); }
    // Waits until every running rendering has finished (for tests and teardown).
    void waitForRenderings();

private:
    // A requester waiting for a rendering.
    struct Waiter {
        QPointer<QObject> receiver;
        bool guarded = false;
        Handler done;
    };
    void finished(const QByteArray& key, const QImage& image);

    Generate generate_;
    platform::LruCache<QByteArray, QImage> cache_;
    QHash<QByteArray, std::vector<Waiter>> inFlight_;
    QThreadPool pool_;
};

}  // namespace brindlex
