// SPDX-License-Identifier: GPL-3.0-or-later
// QMimeDatabase lookups by file name.
#include "platform/mime.h"

#include <QMimeDatabase>
#include <QMimeType>

namespace platform {

QString mimeNameForFileName(const QString& fileName) {
    QMimeDatabase db;
    return db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
}

std::optional<QString> mimeDescriptionForExtension(const QString& extension) {
    if (extension.isEmpty()) return std::nullopt;
    QMimeDatabase db;
    QMimeType t = db.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    if (!t.isValid() || t.isDefault()) return std::nullopt;
    QString comment = t.comment();
    if (comment.isEmpty()) return std::nullopt;
    return comment;
}

bool mimeInherits(const QString& mimeName, const QString& parent) {
    QMimeDatabase db;
    QMimeType t = db.mimeTypeForName(mimeName);
    return t.isValid() && t.inherits(parent);
}

}  // namespace platform
