// SPDX-License-Identifier: GPL-3.0-or-later
// QMimeDatabase lookups by file name.
#include "platform/mime.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>
#include <QXmlStreamReader>

#include "platform/xdgpaths.h"

namespace platform {

// Looks up MIME types by file name, without reading the file, and describes them in a chosen
// language. For a description, mimeDescriptionForExtension finds the type, commentsOf loads the
// translations from that type's XML file, and mimeLocalesOf gives the locale keys to try in order.
// The untranslated comment is the last resort.
QString mimeNameForFileName(const QString& fileName) {
    QMimeDatabase db;
    return db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
}

// Turns a language tag into locale keys, most specific first: "pt-BR" gives pt_BR, then pt.
// English gives an empty list because the untranslated comment is already English.
QStringList mimeLocalesOf(const QString& language) {
    const QStringList parts = language.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.first() == QLatin1String("en")) return {};
    const QString lang = parts.first();
    QStringList out;
    if (lang == QLatin1String("zh")) {
        // Each traditional Chinese locale falls back on the other before plain zh.
        if (parts.contains(QLatin1String("Hant")) || parts.contains(QLatin1String("TW")))
            out << QStringLiteral("zh_TW") << QStringLiteral("zh_HK");
        else if (parts.contains(QLatin1String("HK")))
            out << QStringLiteral("zh_HK") << QStringLiteral("zh_TW");
        else
            out << QStringLiteral("zh_CN");
    } else {
        // Only two-letter parts are taken as regions, so "sr-Latn-RS" gives sr_RS and sr, skipping
        // the script.
        for (const QString& p : parts.mid(1))
            if (p.size() == 2) out << lang + QLatin1Char('_') + p;
    }
    out << lang;
    return out;
}

namespace {

// The comments of a type's own file (<data dir>/mime/<type>.xml, written by
// update-mime-database with every translation), by xml:lang ("" for the
// untranslated English one); empty when no data folder holds the file.
QHash<QString, QString> commentsOf(const QString& typeName) {
    // The user's own data folder comes first, so its file wins over the system ones. The first
    // file with a comment is used alone; files are not merged.
    std::vector<std::filesystem::path> dirs{xdgDataHome()};
    for (const auto& d : xdgDataDirs()) dirs.push_back(d);
    for (const auto& d : dirs) {
        QFile f(QString::fromStdString((d / "mime").native()) + QLatin1Char('/') + typeName + QStringLiteral(".xml"));
        if (!f.open(QIODevice::ReadOnly)) continue;
        QHash<QString, QString> out;
        QXmlStreamReader xml(&f);
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("mime-type")) break;
            while (xml.readNextStartElement()) {
                if (xml.name() != QLatin1String("comment")) {
                    // Without the skip, the next read would descend into this element's children
                    // instead of moving to its sibling.
                    xml.skipCurrentElement();
                    continue;
                }
                const QString lang = xml.attributes().value(QStringLiteral("xml:lang")).toString();
                const QString text = xml.readElementText();
                // The first comment for a language is kept; a missing xml:lang gives the empty
                // key.
                if (!out.contains(lang)) out.insert(lang, text);
            }
        }
        if (!out.isEmpty()) return out;
    }
    return {};
}

}  // namespace

std::optional<QString> mimeDescriptionForExtension(const QString& extension, const QString& language) {
    if (extension.isEmpty()) return std::nullopt;
    QMimeDatabase db;
    // A made-up base name lets compound extensions match: "tar.gz" is looked up as "x.tar.gz".
    QMimeType t = db.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    // The default type means that no pattern matched, so it has no useful description.
    if (!t.isValid() || t.isDefault()) return std::nullopt;
    const QHash<QString, QString> comments = commentsOf(t.name());
    for (const QString& locale : mimeLocalesOf(language))
        if (const QString c = comments.value(locale); !c.isEmpty()) return c;
    if (const QString c = comments.value(QString()); !c.isEmpty()) return c;
    return std::nullopt;
}

// Also true when both names mean the same type; an unknown mimeName gives false.
bool mimeInherits(const QString& mimeName, const QString& parent) {
    QMimeDatabase db;
    QMimeType t = db.mimeTypeForName(mimeName);
    return t.isValid() && t.inherits(parent);
}

}  // namespace platform
