// SPDX-License-Identifier: GPL-3.0-or-later
// The action pane's small pieces: plain-text labels (a name or a reason is
// never read as markup), their inks, the tinted rounded cards and the
// symbols beside a line. Main thread.
#pragma once

#include <string_view>

#include <QBoxLayout>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QMargins>
#include <QProgressBar>

namespace brindlex::pane {

QLabel* plainLabel(const QString& text, QWidget* parent, double scale = 1.0, bool bold = false);
void setInk(QLabel* label, const QColor& color);
// The window text at the opacity of secondary and of tertiary text.
QColor secondary(const QWidget* w);
QColor tertiary(const QWidget* w);
// A card: its rows (a QVBoxLayout) on the tint at `alpha` behind a rounded face.
QFrame* card(QWidget* parent, const QColor& tint, double alpha, int radius, QMargins margins, int spacing,
             const char* name);
// The busy bar beside a card's "reading" line. It animates for as long as
// a lookup runs; each frame repaints its own few pixels (it paints the card's
// face behind itself) rather than the card and the page under it.
QProgressBar* busyBar(QWidget* parent);
QLabel* symbolLabel(std::string_view symbol, int size, QWidget* parent);
// A divider, then a section's heading in the secondary ink.
void addSection(QBoxLayout* rows, const QString& heading, QWidget* page);

}  // namespace brindlex::pane
