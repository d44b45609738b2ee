// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/widgets/thumb.h"

#include <QFile>
#include <QPainter>

#include "views/widgets/filecelldelegate.h"

namespace brindlex {

// Draws a file's image once one has arrived and its icon until then. setItem stores the facts
// about the file and setUrl starts over for it; the request itself waits for the first show, so a
// widget never shown asks for nothing.
Thumb::Thumb(ThumbnailCache* cache, QWidget* parent) : QWidget(parent), cache_(cache) {}

QSize Thumb::sizeHint() const { return QSize(int(size_), int(size_)); }

void Thumb::setItem(const QByteArray& url, double size, bool thumbnail, bool isDir, bool isPackage, bool isLink) {
    size_ = size;
    thumbnail_ = thumbnail;
    isDir_ = isDir;
    isPackage_ = isPackage;
    isLink_ = isLink;
    setFixedSize(int(size), int(size));
    // Comes last because it may call load at once, which reads the size and flags set above.
    setUrl(url);
}

void Thumb::setUrl(const QByteArray& url) {
    if (url == url_ && requests_.requests() > 0) return;
    url_ = url;
    // Nothing of the previous file may stay on screen.
    img_ = QImage();
    requests_.reset();
    update();
    if (shown_) load();
}

void Thumb::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events return each time the widget is shown again; only the first one loads.
    if (!shown_) {
        shown_ = true;
        load();
    }
}

void Thumb::load() {
    if (!thumbnail_) return;
    requests_.ask(cache_, url_, isDir_, size_, 2.0, this, [this](const QImage& image) {
        img_ = image;
        update();
    });
}

void Thumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect frame = rect();
    if (!img_.isNull()) {
        QSizeF s = img_.deviceIndependentSize();
        // A 200 x 100 image in a 64 square becomes 64 x 32 and is drawn 16 down from the top.
        s.scale(frame.size(), Qt::KeepAspectRatio);
        const QRectF target((frame.width() - s.width()) / 2, (frame.height() - s.height()) / 2, s.width(), s.height());
        p.drawImage(target, img_);
        return;
    }
    itemIcon(QFile::decodeName(url_), isDir_ || isPackage_, isLink_).paint(&p, frame);
}

}  // namespace brindlex
