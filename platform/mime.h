// SPDX-License-Identifier: GPL-3.0-or-later
// File kinds from shared-mime-info through QMimeDatabase.
//
// Listings only ever match by file name (extension globs), never by content,
// so that a folder of thousands of files is not read; the inspector may ask
// for content sniffing separately. QMimeDatabase is thread-safe, so every
// function here may run on any thread.
#pragma once

#include <optional>

#include <QString>

namespace platform {

inline constexpr const char* kDefaultMimeName = "application/octet-stream";

// The MIME type name for a file name by its extension alone;
// kDefaultMimeName when no glob matches.
QString mimeNameForFileName(const QString& fileName);

// The localised description of the type that the extension names (in the
// language of the default QLocale), or absent when no type is registered for
// it. The extension is given without its dot, in any letter case.
std::optional<QString> mimeDescriptionForExtension(const QString& extension);

// Whether the type named `mimeName` is or inherits from `parent`.
bool mimeInherits(const QString& mimeName, const QString& parent);

}  // namespace platform
