// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnail cache: an LRU table and an in-flight map on the owner's thread,
// renderings on a small private pool whose results come back as queued calls.
#include "browser/thumbnailcache.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QMetaObject>

#include "browser/filelister.h"
#include "common/display.h"
#include "platform/thumbnails.h"

namespace brindlex {

// Answers a request from the LRU table at once, adds it to a rendering already under way for its
// key, or starts one on the pool. Pool threads leave the table and the in-flight map alone: they
// queue the image to finished, which stores it and answers the waiters. ThumbnailRequests sits on
// top and drops answers from before its last reset. The pool gets half the ideal thread count,
// held between 1 and 4, so 6 gives 3.
ThumbnailCache::ThumbnailCache(Generate generate, QObject* parent, std::size_t countLimit, std::uint64_t costLimit)
    : QObject(parent), generate_(std::move(generate)), cache_(countLimit, costLimit) {
    pool_.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
}

ThumbnailCache::~ThumbnailCache() {
    // Results posted to this object after this point are dropped with it.
    pool_.waitForDone();
}

QByteArray ThumbnailCache::key(const QByteArray& path, double size) {
    // Infinity and NaN become 0 because converting them to an integer is undefined.
    double whole = std::isfinite(size) ? std::trunc(size) : 0.0;
    return path + '|' + QByteArray::number(static_cast<qlonglong>(whole));
}

std::uint64_t ThumbnailCache::cost(const QImage& image) {
    std::uint64_t pixels = static_cast<std::uint64_t>(std::max(0, image.width())) *
                           static_cast<std::uint64_t>(std::max(0, image.height()));
    return std::max<std::uint64_t>(1, 4 * pixels);
}

QImage ThumbnailCache::quickLookThumbnail(const QByteArray& path, double size, double scale) {
    if (!std::isfinite(size) || size <= 0) return {};
    double s = std::isfinite(scale) ? std::max(1.0, scale) : 1.0;
    // Rounded up so a fraction is not lost: 33 points at scale 1.5 are 49.5, so 50 pixels.
    int pixels = static_cast<int>(std::ceil(size * s));
    QImage img = platform::makeThumbnail(path, pixels);
    if (!img.isNull()) img.setDevicePixelRatio(s);
    return img;
}

void ThumbnailCache::thumbnail(const QByteArray& path, double size, double scale, QObject* receiver, Handler done) {
    const QByteArray k = key(path, size);
    if (const QImage* hit = cache_.get(k)) {
        if (done) done(*hit);
        return;
    }
    // The flag remembers that a receiver was given, since a QPointer to a destroyed object looks
    // the same as one that was null from the start.
    Waiter w{QPointer<QObject>(receiver), receiver != nullptr, std::move(done)};
    auto it = inFlight_.find(k);
    if (it != inFlight_.end()) {
        it->push_back(std::move(w));
        return;
    }
    inFlight_[k].push_back(std::move(w));
    Generate gen = generate_;
    pool_.start([this, gen, path, size, scale, k] {
        QImage img = gen ? gen(path, size, scale) : QImage();
        QMetaObject::invokeMethod(this, [this, k, img] { finished(k, img); }, Qt::QueuedConnection);
    });
}

void ThumbnailCache::finished(const QByteArray& k, const QImage& image) {
    // The entry leaves the map before any handler runs, so a handler may ask for the same key
    // again without changing the list being walked.
    std::vector<Waiter> waiters = inFlight_.take(k);
    if (!image.isNull()) cache_.insert(k, image, cost(image));
    for (auto& w : waiters) {
        if (w.guarded && !w.receiver) continue;
        if (w.done) w.done(image);
    }
}

void ThumbnailCache::waitForRenderings() { pool_.waitForDone(); }

bool showsThumbnail(const QByteArray& path, bool isFolder) {
    if (isFolder || path.isEmpty()) return false;
    return thumbnailExtensions().contains(FileLister::pathExtension(QFile::decodeName(path)).toLower());
}

bool ThumbnailRequests::ask(ThumbnailCache* cache, const QByteArray& path, bool isFolder, double size, double scale,
                            QObject* receiver, std::function<void(const QImage& image)> shown) {
    if (!cache || !showsThumbnail(path, isFolder)) return false;
    ++requests_;
    std::shared_ptr<long long> current = generation_;
    // The lambda shares the counter, so it stays valid even if the ThumbnailRequests object goes
    // first. An answer asked for at 3 is dropped once reset has made it 4.
    cache->thumbnail(path, size, scale, receiver, [current, asked = *current, shown = std::move(shown)](const QImage& image) {
        if (*current != asked || image.isNull() || !shown) return;
        shown(image);
    });
    return true;
}

}  // namespace brindlex
