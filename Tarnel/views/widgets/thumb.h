// SPDX-License-Identifier: GPL-3.0-or-later
// Thumb: a file's thumbnail or icon in a size x size square, centred and
// fitted keeping its aspect ratio. Thumbnails come only through the window's
// ThumbnailCache, only for the files showsThumbnail() names and only when allowed;
// until one arrives, and for every other file, the icon shows. Changing the
// file first drops the image of the previous one, and an answer for a file
// that is no longer shown is ignored. Main thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include "browser/thumbnailcache.h"

namespace brindlex {

class Thumb : public QWidget {
    Q_OBJECT
public:
    Thumb(ThumbnailCache* cache, QWidget* parent = nullptr);
    void setItem(const QByteArray& url, double size, bool thumbnail, bool isDir, bool isPackage, bool isLink);
    void setUrl(const QByteArray& url);
    const QImage& image() const { return img_; }
    const QByteArray& url() const { return url_; }
    int requests() const { return requests_.requests(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void load();
    QPointer<ThumbnailCache> cache_;
    QByteArray url_;
    double size_ = 16;
    bool thumbnail_ = false, isDir_ = false, isPackage_ = false, isLink_ = false;
    QImage img_;
    ThumbnailRequests requests_;
    bool shown_ = false;
};

}  // namespace brindlex
