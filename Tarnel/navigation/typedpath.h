// SPDX-License-Identifier: GPL-3.0-or-later
// Where a typed location leads. Accepts what people paste from other
// programs and terminals: blanks around it, a pair of enclosing quotes, a
// file:// URL (escapes decoded to bytes, so %E9 stays the byte 0xE9), a
// leading "~" or "~user", paths relative to the pane's folder, and blanks
// escaped with a backslash as a shell writes them. Pure functions over the
// file system; any thread (resolveTypedPath looks at the disk: not on the main
// thread, where a share that does not answer would hang the window).
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "browserstate/pathresolution.h"

namespace brindlex {

// Trims blanks and line breaks, removes one pair of enclosing quotes, and
// turns a file URL into its path bytes. Anything else is the text's UTF-8.
QByteArray normalizeTypedPath(const QString& text);
// The absolute, standardised path one reading stands for: "~", "~/…" and
// "~user/…" expanded (an unknown user leaves the text as it is), relative
// readings taken under `base`. Looks at nothing on disk.
QByteArray expandTypedPath(const QByteArray& reading, const QByteArray& base,
                           const std::optional<QByteArray>& home = std::nullopt);
// The typed text resolved: the literal reading first, then the one with
// "\ " unescaped; links are followed. notFound carries the literal reading.
PathResolution resolveTypedPath(const QString& text, const QByteArray& base,
                                const std::optional<QByteArray>& home = std::nullopt);

}  // namespace brindlex
