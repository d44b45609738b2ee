// SPDX-License-Identifier: GPL-3.0-or-later
// RightPaneHost: lays out a window's browser area and its right pane side
// by side, the pane as wide as the width rule (inspector/rightpanewidth.h)
// makes of the stored "rightPaneWidth", and a 1 px separator between them.
// A splitter cannot keep that rule, so the host places its children
// itself. Over the separator lies a 9 px strip that takes the drag of the
// pane's left edge; every step of a drag stores the new width. A hidden
// pane leaves the layout together with its separator; its width stays
// stored. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>

namespace brindlex {

class ViewPrefsModel;

class RightPaneResizer : public QWidget {
    Q_OBJECT
public:
    static constexpr int hitWidth = 9;
    RightPaneResizer(ViewPrefsModel& prefs, QWidget* parent);
    // The pane's laid-out width and the host's width, set by the host.
    void setGeometryOfPane(double width, double available);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ViewPrefsModel& prefs_;
    double width_ = 0;
    double available_ = 0;
    bool dragging_ = false;
    double startWidth_ = 0;
    double startX_ = 0;
};

class RightPaneHost : public QWidget {
    Q_OBJECT
public:
    // Takes both widgets as its children.
    RightPaneHost(ViewPrefsModel& prefs, QWidget* browser, QWidget* pane, QWidget* parent = nullptr);

    QWidget* browser() const { return browser_; }
    QWidget* pane() const { return pane_; }
    RightPaneResizer* resizer() const { return resizer_; }
    // The pane's width in the current layout; 0 while it is hidden.
    int paneWidth() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    ViewPrefsModel& prefs_;
    QPointer<QWidget> browser_;
    QPointer<QWidget> pane_;
    RightPaneResizer* resizer_;
};

}  // namespace brindlex
