// SPDX-License-Identifier: GPL-3.0-or-later
// The four sample documents of the rename demo (an invoice, a paper, a
// payment receipt and an e-ticket) under the meaningless names downloads and
// scanners give, in the set of the interface language (exactly "en": the
// English set; any other: the Chinese set). PDFs have one US Letter page
// with a real text layer; a PDF that cannot be made is written as a .txt of
// the same text. Every file is written by an atomic replace beside its
// name, so a link planted under the name is replaced, never followed.
// Failures go unreported: the reading simply finds less to name. Main
// thread (the PDFs need the application's fonts).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace brindlex {

struct SampleDocument {
    QString fileName;  // "扫描件_001.pdf", "untitled.txt", ...
    QStringList lines;
    bool pdf = false;
    // The bytes of a text file: the lines joined by line feeds, UTF-8, no
    // final line feed.
    QByteArray text() const;
};

// The set of the interface language, in the order of the demo's rows.
QList<SampleDocument> sampleDocuments();

// Writes the set into the folder, in order, and returns the four paths.
QList<QByteArray> writeSampleDocuments(const QByteArray& folder);

// Writes one document as a one-page PDF; when the PDF cannot be made,
// writes the text under the name with its extension replaced by ".txt" and
// returns that path.
QByteArray writeSamplePDF(const QString& fileName, const QStringList& lines, const QByteArray& folder);

}  // namespace brindlex
