// SPDX-License-Identifier: GPL-3.0-or-later
// Files and text on the clipboard, in the forms other Linux programs read:
// "text/uri-list" (file URLs, one a line, CRLF), "text/plain" (the paths),
// "x-special/gnome-copied-files" ("copy" or "cut", then the URLs), which
// GNOME Files, Nemo, Caja and Thunar follow, and
// "application/x-kde-cutselection" ("1" for a cut), which KDE's programs
// follow; either marker makes a cut.
//
// Invariants:
//  - paths are bytes: a URL is "file://" and the path percent-encoded byte
//    by byte (all but unreserved characters and "/"), so a name that is not
//    UTF-8 survives the round trip;
//  - reading accepts only file URLs (host empty or "localhost").
#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

class QMimeData;

namespace platform {

// The program's own drag types: a sidebar favourite and a pane tab. Their
// payload is never read; a drop learns what was dragged from the record set
// when its drag began, and counts them only from a drag of this process.
inline constexpr char sidebarFavoriteMimeType[] = "application/x-brindlex-sidebar-favorite";
inline constexpr char paneTabMimeType[] = "application/x-brindlex-pane-tab";

// platform::fileUriOfPath and fileUriPath on byte arrays.
QByteArray fileUrl(const QByteArray& path);
// The path of a file URL; empty for any other URL.
QByteArray pathOfFileUrl(const QByteArray& url);
// A "text/uri-list" of the paths (one URL a line, CRLF) and the paths of
// one: blank lines, "#" comments and URLs that are not file URLs are passed
// over.
QByteArray uriList(const std::vector<QByteArray>& paths);
std::vector<QByteArray> uriListPaths(const QByteArray& list);

// A new QMimeData (the caller owns it) with the files; `cut` sets both cut
// markers.
QMimeData* filesMimeData(const std::vector<QByteArray>& paths, bool cut);
QMimeData* textMimeData(const QString& text);
// The file paths the data holds, in order; empty when it holds none.
std::vector<QByteArray> filePaths(const QMimeData* data);
// Whether the data carries the GNOME or the KDE cut marker.
bool isCut(const QMimeData* data);

// Encoded image data of any format Qt's image plugins read (TIFF through
// qt6-image-formats-plugins) re-encoded as PNG; empty when it cannot be
// decoded.
QByteArray pngFromImageData(const QByteArray& encoded);

// The system clipboard (needs a QGuiApplication; otherwise reads give
// nothing and writes are dropped). Takes ownership of `data`.
void setClipboardData(QMimeData* data);
const QMimeData* clipboardData();
// Empties the system clipboard (when this process owns it, it gives it up).
void clearClipboard();

}  // namespace platform
