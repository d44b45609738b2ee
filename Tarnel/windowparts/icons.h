// SPDX-License-Identifier: GPL-3.0-or-later
// The window's icons: a freedesktop theme icon, else the style's standard
// icon of the same meaning, so that a desktop without an icon theme still
// shows every button; and the few icons drawn here (pane layouts, status
// dots).
#pragma once

#include <QColor>
#include <QIcon>
#include <QStyle>

#include "browser/records.h"

namespace brindlex {

// The application's accent colour (sRGB 21, 95, 190), shared by every view
// that uses it; brandColor is its older name.
inline QColor accentBlue() { return QColor(21, 95, 190); }
inline QColor brandColor() { return accentBlue(); }
// `color` at `alpha` (0 to 1).
inline QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

// Drawn faded while its button is disabled (icon themes' own disabled forms
// are often indistinguishable from the enabled ones).
QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback);
// Reads the theme's picture of `name` for a `side`-pixel square on a worker,
// for the themedIcon made later, when the theme has it only as one PNG far
// larger than that (Adwaita's 512-pixel full-colour icons): decoding and
// scaling it down would otherwise hold up the first window. The pixels are
// the theme engine's own: the file, premultiplied, scaled smoothly. Call it
// once the application exists and its icon theme is set, before the icon is
// made; the icon waits for the worker only if it is asked before it is done.
void prefetchThemedSide(const char* name, int side);
QIcon fadedWhenDisabled(const QIcon& icon);
// A one-colour glyph for the navigation buttons (back, forward, up,
// reload): the theme's symbolic icon (else its full-colour one, else the
// style's) drawn in the palette's button text colour, and at a third of it
// while disabled, so that an enabled button never looks like a disabled
// one whatever the theme's own shading.
QIcon glyphIcon(const char* name, QStyle::StandardPixmap fallback);
// A frame split as the layout splits the window.
QIcon layoutIcon(PaneLayout layout);
// A filled circle `diameter` pixels wide.
QIcon dotIcon(const QColor& color, int diameter = 7);
// A filled grey circle with a white cross: clears what it stands beside.
QIcon clearMarkIcon();

}  // namespace brindlex
