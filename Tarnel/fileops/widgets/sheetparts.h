// SPDX-License-Identifier: GPL-3.0-or-later
// Small pieces the task views share: a one-line label that cuts its text
// where asked (middle for names, head for folder paths), the text sizes and
// muted colours of captions, the frame of a sheet and its warning mark.
#pragma once

#include <QLabel>
#include <QString>

class QDialog;
class QVBoxLayout;

namespace brindlex {

// A one-line label that elides its text to its width.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    // The whole text's width (a layout that ignores it lets the label shrink).
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    Qt::TextElideMode mode_;
    QString full_;
};

enum class TextStyle { headline, callout, caption, caption2 };
enum class TextTone { primary, secondary, tertiary };
// Gives the label the size and colour of a text style.
void styleText(QWidget* label, TextStyle style, TextTone tone = TextTone::primary);
// Makes the dialog a window-modal sheet of the width, its content one
// column inset by 20 points with the spacing given; the column.
QVBoxLayout* sheetColumn(QDialog* sheet, int width, int spacing);
// The orange warning mark at the given size in pixels.
QLabel* warningMark(int size, QWidget* parent);

}  // namespace brindlex
