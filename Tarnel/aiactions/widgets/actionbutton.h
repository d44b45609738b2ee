// SPDX-License-Identifier: GPL-3.0-or-later
// ActionButton: the tile of the action pane. It paints its whole face, in
// one of two forms: wide (a row of symbol and bold label across its
// container) or tile (symbol above a small label, as wide as its grid
// cell), both in the tint over a tinted rounded face that deepens while the
// pointer is over it. `paneSymbol` gives the icon of a symbol name. Main thread.
#pragma once

#include <string_view>

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

namespace brindlex {

// The icon for one of the pane's symbol names: a freedesktop theme icon,
// else the style's icon of the nearest meaning.
QIcon paneSymbol(std::string_view symbol);
// Reads ahead on a worker the symbols the first window's pane shows whose
// theme pictures take long to scale (the hint's hand at 32 pixels is a
// 512-pixel PNG in Adwaita). Once the application and its icon theme are set.
void prefetchPaneSymbols();

// The pane's colours.
QColor panePurple();
QColor panePink();
QColor paneGreen();
QColor paneOrange();
QColor paneBlue();
QColor paneRed();

class ActionButton : public QAbstractButton {
    Q_OBJECT
public:
    ActionButton(std::string_view icon, const QString& label, const QColor& tint, bool hero, QWidget* parent = nullptr);

    // The label shown and read out (a screen reader reads the accessible name).
    void setLabel(const QString& label);
    // Enabled, or disabled with the reason as its tooltip.
    void setAvailable(bool available, const QString& reason);
    bool hero() const { return hero_; }
    bool hovered() const { return hover_; }
    QColor tint() const { return tint_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The label cut to `width` in `font`, kept until one of them changes:
    // the pane paints its tiles again whenever a card above them comes or goes.
    const QString& elided(const QFont& font, int width) const;

    QColor tint_;
    bool hero_;
    bool hover_ = false;
    mutable QString elided_, elidedFrom_, elidedFont_;
    mutable int elidedWidth_ = -1;
};

}  // namespace brindlex
