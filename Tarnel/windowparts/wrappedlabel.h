// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QHash>
#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QSizePolicy>
#include <QString>
#include <QWidget>

namespace brindlex {

// A label that wraps its words, with the height QLabel gives at each width,
// but found cheaply: a page's layout asks every label for its height at four
// or five widths while a window opens, and QLabel lays the whole text out
// again for each. Here a text that fits on one line at its preferred width
// has that line's height at every width from there up, and other answers are
// kept per width until the text, font or margins change.
//
// selectOnPointer(): the text is selectable by mouse, but a wrapping label
// becomes so only when the pointer first enters it. A selectable label lays
// its text out as a whole document, several times dearer than plain text,
// and draws it the same; a label that does not wrap is made selectable when
// first shown, since there the two draw a little differently.
//
// setBreaksLongWords(): a word of plain text wider than the label (a file
// name with no space in it) is broken where its line ends, as the rest is
// wrapped at its words. Only a label that holds such a word lays its text
// out itself, once per text and width, for its height, its painting and the
// mouse's selection; every other text is measured and drawn by QLabel.
class WrappedLabel : public QLabel {
public:
    explicit WrappedLabel(const QString& text = {}, QWidget* parent = nullptr);
    ~WrappedLabel() override;
    int heightForWidth(int width) const override;
    // While breaking long words, a word wider than the label does not make
    // the label's minimum as wide: the label's column keeps its width.
    QSize minimumSizeHint() const override;
    void setBreaksLongWords(bool breaks);
    void selectOnPointer();

protected:
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Broken;
    void becomeSelectable();
    // Whether the text is laid out here at this width of the contents: a
    // plain text that wraps, with a word wider than that.
    bool breaksAt(int width) const;
    // The text laid out at this width of the contents.
    const Broken& brokenAt(int width) const;
    // Where the layout starts in the label, and the position at `point`.
    QPointF brokenOrigin(const Broken& broken) const;
    int positionAt(QPointF point) const;
    // True when the mouse selects in the label's own layout.
    bool selectsHere() const;
    QString selection() const;
    void select(int anchor, int position);
    void copy() const;
    bool selectOnPointer_ = false;
    bool breaksLongWords_ = false;
    mutable std::unique_ptr<Broken> broken_;
    mutable int anchor_ = 0, position_ = 0;
    bool pressed_ = false;
    mutable QHash<int, int> heights_;
    mutable QString text_;
    mutable QMargins margins_;
    mutable bool measured_ = false;
    mutable bool oneLine_ = false;
    mutable QSize hint_;
};

// Holds a label whose text changes often (the name of the file a user moves
// to) in place of that label in a layout. A label tells its layout of every
// new text, and the layout then places the whole page again; here a text
// that leaves the label's size hints, its policy and its height at every
// width the layout asked the same only redraws the label.
class LabelBox : public QWidget {
public:
    // Takes `label` as its child.
    explicit LabelBox(QLabel* label, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Tells the layout when the label measures otherwise than it last told.
    void retell();

    QLabel* label_;
    // What the layout was given since it was last told: the size hints and
    // the heights by width.
    mutable QSize hint_, minimum_;
    mutable QHash<int, int> heights_;
};

}  // namespace brindlex
