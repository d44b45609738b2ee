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
#include <QStringList>

namespace platform {

inline constexpr const char* kDefaultMimeName = "application/octet-stream";

// The MIME type name for a file name by its extension alone;
// kDefaultMimeName when no glob matches.
QString mimeNameForFileName(const QString& fileName);

// The description of the type that the extension names in `language` (a
// BCP 47 code such as "en" or "zh-Hans": the interface's language, never the
// system locale's), in English when the type has no text in that language;
// absent when no type is registered for the extension or its description
// cannot be read. The extension is given without its dot, in any letter case.
std::optional<QString> mimeDescriptionForExtension(const QString& extension, const QString& language);

// The shared-mime-info locale names that stand for a BCP 47 language, most
// specific first ("zh-Hans" gives zh_CN, zh; "en" and "" give none: English
// is the untranslated text).
QStringList mimeLocalesOf(const QString& language);

// Whether the type named `mimeName` is or inherits from `parent`.
bool mimeInherits(const QString& mimeName, const QString& parent);

}  // namespace platform
