// SPDX-License-Identifier: GPL-3.0-or-later
// Path keys: the one text by which the application compares and indexes the
// paths of items (table rows, selections, folder sizes, recents, sidebar,
// drops). Some systems give /var, /tmp and /etc a second spelling below
// /private; the key folds it away so both spellings compare equal:
//   /private/var/folders/x -> /var/folders/x, /private/tmp -> /tmp,
//   /private/varx, /private/Users/x, /private and /var/x stay as they are.
// Paths are not standardised or resolved. Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace brindlex {

// For a path in the file system's bytes (the form FileItem::url uses).
QByteArray pathKey(const QByteArray& path);
// For a path as text.
QString pathKey(const QString& path);

}  // namespace brindlex
