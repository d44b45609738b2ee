// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPixmap>
#include <QScrollBar>

class QAbstractScrollArea;

namespace brindlex {

// A scroll bar that keeps the last few pictures it drew. The style takes
// about half a millisecond to draw a tall bar, and a page whose height goes
// back and forth as its cards come and go (the action pane, for every file
// the user moves to) shows the same few pictures again and again. A picture
// is kept by everything the style draws it from: the size, where the slider
// is, whether the value is at an end, the state and the palette. While the
// pointer is over the bar or a button is held, the bar is drawn as usual.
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

private:
    struct Picture {
        QByteArray key;
        QPixmap pixmap;
    };
    QList<Picture> pictures_;  // the most recent first
};

}  // namespace brindlex
