// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QScrollBar>
#include <QSize>

class QAbstractScrollArea;
class QStyleOptionSlider;

namespace brindlex {

// A scroll bar that keeps the last few pictures it drew. The style takes
// about half a millisecond to draw a tall bar, and a page whose height goes
// back and forth as its cards come and go (the action pane, for every file
// the user moves to) shows the same few pictures again and again. A picture
// is kept by everything the style draws it from: the size, where the slider
// is, whether the value is at an end, the state and the palette. While the
// pointer is over the bar or a button is held, the bar is drawn as usual.
// A new value that leaves that picture as it is on screen (far in a long
// range the slider stays on its pixels from one row to the next) draws
// nothing, so a scroll of the view does not repaint its bar and whatever
// lies under it.
class CachedScrollBar : public QScrollBar {
public:
    explicit CachedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Puts a cached bar in the place of the area's bar of that orientation.
    // An item view's own links to its bar (the scroll actions, the value
    // that fetches more rows) come along to the new bar.
    static CachedScrollBar* install(QAbstractScrollArea* area, Qt::Orientation orientation);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void sliderChange(SliderChange change) override;

private:
    // Whether the bar is drawn as usual rather than from the store.
    bool drawnAsUsual() const;
    // What the picture of the bar in its state is kept by.
    struct PictureKey {
        QSize size;
        qreal ratio = 1;
        QRect slider;
        int state = 0;
        int orientation = 0;
        int direction = 0;
        bool upsideDown = false;
        bool atMinimum = false;
        bool atMaximum = false;
        bool empty = false;
        qint64 palette = 0;
        bool operator==(const PictureKey&) const = default;
    };
    PictureKey pictureKey(QStyleOptionSlider& option) const;

    struct Picture {
        PictureKey key;
        QPixmap pixmap;
    };
    QList<Picture> pictures_;             // the most recent first
    std::optional<PictureKey> shownKey_;  // of the picture on screen; none: drawn as usual
};

}  // namespace brindlex
