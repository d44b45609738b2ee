// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a file with its default application.
//
// openWithDefault() hands the file's URL to QDesktopServices, which on Linux
// asks the desktop (the portal, or xdg-open, with the path as one argument:
// no shell). It never executes the file itself. Needs a QGuiApplication;
// main thread. The result says only whether the request could be handed on;
// what the application does with it is not seen.
#pragma once

#include <QByteArray>
#include <QUrl>

namespace platform {

// `path` is a local absolute path in the file system's bytes.
bool openWithDefault(const QByteArray& path);

// The URL handed to the desktop for `path`: a file URI percent-encoded from
// the path's bytes, so that a name that is not UTF-8 names that same file.
QUrl urlToOpen(const QByteArray& path);

}  // namespace platform
