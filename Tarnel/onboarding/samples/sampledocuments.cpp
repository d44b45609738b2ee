// SPDX-License-Identifier: GPL-3.0-or-later
#include "onboarding/samples/sampledocuments.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "brindlex/loc.h"
#include "platform/fs.h"

namespace brindlex {

namespace {

// Produces the demo's files: a list of texts is chosen by language, and each entry is written as
// plain text or as a PDF. A PDF is drawn completely in memory and its character map is patched
// there before the bytes go to disk. If drawing fails, the same lines are written as text under
// another extension, so the returned path can differ from the listed name. Write results are
// dropped, so a returned path does not prove that the file exists.
QByteArray childPath(const QByteArray& folder, const QString& name) {
    return (folder.endsWith('/') ? folder : folder + '/') + QFile::encodeName(name);
}

// The sizes are passed explicitly because PDF bytes can contain zeros, where a C string would end.
void writeText(const QByteArray& path, const QByteArray& bytes) {
    (void)platform::replaceAtomically(std::string(path.constData(), static_cast<size_t>(path.size())),
                                      std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

const QStringList& paper() {
    // Both language sets share this list, so an edit here changes both.
    static const QStringList lines{
        QStringLiteral("Sparse Routing for Streaming Speech Models"),
        QStringLiteral("Mira Castellan, Tobiah Wrenfield, Oona Lisgar, Per Halvdan"),
        QStringLiteral("arXiv:2999.00017"),
        QStringLiteral("Abstract"),
        QStringLiteral("Streaming speech models spend most of their computation on frames that carry little new "
                       "information, so we route only the informative frames through the full network..."),
        QStringLiteral("References"),
        QStringLiteral("[1] ..."),
    };
    return lines;
}

// The flag closing each entry, not the file name, decides between PDF and text, so keep it in step
// with the extension.
QList<SampleDocument> chineseSet() {
    return {
        {QStringLiteral("扫描件_001.pdf"),
         {QStringLiteral("上海岚桐家居有限公司"), QStringLiteral("电子发票"), QStringLiteral("发票号码 26110000000204518"),
          QStringLiteral("开票日期：2026-06-18"), QStringLiteral("货物或应税劳务名称：橡木三层书柜"),
          QStringLiteral("价税合计（小写）¥1460.00"), QStringLiteral("纳税人识别号 91310000XXXXXXXX2B")},
         true},
        {QStringLiteral("下载 (3).pdf"), paper(), true},
        {QStringLiteral("新建文本文档.txt"),
         {QStringLiteral("青禾支付"), QStringLiteral("转账成功"), QStringLiteral("收款方：林顾问"),
          QStringLiteral("金额 ¥3200.00"), QStringLiteral("支付时间 2026-06-20 14:32")},
         false},
        {QStringLiteral("未命名.txt"),
         {QStringLiteral("电子客票行程单"), QStringLiteral("云雀航空 YL1501"), QStringLiteral("北京首都 — 上海虹桥"),
          QStringLiteral("出发日期 2026-07-03 08:25"), QStringLiteral("座位 12A")},
         false},
    };
}

// The fourth document is a PDF here but a text file in the Chinese set, so a position does not
// tell the kind.
QList<SampleDocument> englishSet() {
    return {
        {QStringLiteral("Scan_001.pdf"),
         {QStringLiteral("Lantree Home Goods LLC"), QStringLiteral("Invoice"),
          QStringLiteral("Invoice No. 26110000000204518"), QStringLiteral("Invoice Date: 2026-06-18"),
          QStringLiteral("Item: Oak Three-Shelf Bookcase"), QStringLiteral("Total USD $1,460.00"),
          QStringLiteral("Tax ID 91-3100000XXXXXXXX2B")},
         true},
        {QStringLiteral("download.pdf"), paper(), true},
        {QStringLiteral("untitled.txt"),
         {QStringLiteral("Payment Confirmation"), QStringLiteral("Transfer Successful"),
          QStringLiteral("Payee: Dana Whitlock"), QStringLiteral("Amount $3,200.00"),
          QStringLiteral("Paid at 2026-06-20 14:32")},
         false},
        {QStringLiteral("download (3).pdf"),
         {QStringLiteral("E-Ticket Itinerary"), QStringLiteral("Skylark Air YL1501"),
          QStringLiteral("San Francisco (SFO) — New York (JFK)"), QStringLiteral("Departure 2026-07-03 08:25"),
          QStringLiteral("Seat 12A")},
         true},
    };
}

// The PDF writer names each glyph in the text layer's map (ToUnicode) by the
// lowest code point the font gives that glyph. CJK fonts draw a Kangxi
// radical and its ideograph with one glyph, so "日" would be read back as
// "⽇" (U+2F47), and a search or the recogniser would not find the word.
// The radicals of the map become the ideographs they stand for; each entry
// keeps its four hexadecimal digits, so no offset of the file moves.
void mapRadicalsToIdeographs(QByteArray& pdf) {
    // The search sees plain bytes only: a map stored compressed would be passed over unchanged.
    qsizetype at = 0;
    while ((at = pdf.indexOf("begincmap", at)) >= 0) {
        const qsizetype end = pdf.indexOf("endcmap", at);
        if (end < 0) return;
        // Only destinations: the entries of "[...]" lists and the last
        // entry of each "beginbfchar" or single-code range line.
        for (qsizetype line = at; line < end;) {
            qsizetype next = pdf.indexOf('\n', line);
            // Clamped to the map's end, so a last line without a line feed is still handled and
            // the scan never runs past the map.
            if (next < 0 || next > end) next = end;
            const qsizetype open = pdf.indexOf('[', line);
            // In "<0003> <2F47>" the scan starts at the second "<", so the glyph number 0003 is
            // left alone. In "<0000> <0001> [<2F47> <0041>]" it starts at the bracket. A glyph
            // number may itself fall in the radical range, and changing it would break the
            // mapping.
            qsizetype from = open >= 0 && open < next ? open : pdf.lastIndexOf('<', next - 1);
            // With no "<" on this line, the backward search lands on an earlier line or finds
            // nothing; the line is then skipped.
            if (from < line) from = next;
            for (qsizetype i = from; i + 5 < next; ++i) {
                // Exactly four digits must stand between the brackets, so a longer destination
                // such as a surrogate pair is not touched.
                if (pdf[i] != '<' || pdf[i + 5] != '>') continue;
                bool ok = false;
                const uint code = pdf.mid(i + 1, 4).toUInt(&ok, 16);
                // The range covers the two adjacent Unicode blocks CJK Radicals Supplement and
                // Kangxi Radicals.
                if (!ok || code < 0x2E80 || code > 0x2FDF) continue;
                // Compatibility normalisation does the mapping: 2F47 becomes 65E5. A radical
                // without such a form comes back unchanged and is skipped below.
                const QString ideograph = QString(QChar(static_cast<char16_t>(code))).normalized(QString::NormalizationForm_KC);
                if (ideograph.size() != 1 || ideograph.at(0).unicode() == code) continue;
                // Four characters replace four, so the positions in next and end also stay valid
                // for the rest of the loop.
                pdf.replace(i + 1, 4, QByteArray::number(ideograph.at(0).unicode(), 16).rightJustified(4, '0').toUpper());
            }
            line = next + 1;
        }
        at = end;
    }
}

// The PDF's bytes, or empty when no page could be drawn.
QByteArray pdfBytes(const QString& text) {
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    {
        // This block ends the writer before the bytes are patched, since it writes into the same
        // array through the buffer. The painter is declared after the writer so that it is
        // destroyed first, on the early returns too.
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                         QMarginsF(48, 48, 48, 48), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer)) return {};
        QFont font = QGuiApplication::font();
        font.setPointSizeF(13);
        // No ligatures: "fi" drawn as one glyph reads back as "ﬁ".
        font.setStyleStrategy(QFont::PreferNoShaping);
        painter.setFont(font);
        // The page's printable area; what does not fit is cut, never a
        // second page.
        const QRect area = writer.pageLayout().paintRectPixels(writer.resolution()).translated(
            -writer.pageLayout().paintRectPixels(writer.resolution()).topLeft());
        // The painter's origin is the corner of the printable area, so the rectangle was moved to
        // start at 0,0; otherwise the 48 point margins would count twice.
        painter.setClipRect(area);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        // A failed end gives empty bytes rather than a partial PDF, which sends the caller to its
        // text fallback.
        if (!painter.end()) return {};
    }
    mapRadicalsToIdeographs(out);
    return out;
}

}  // namespace

QByteArray SampleDocument::text() const { return lines.join(QLatin1Char('\n')).toUtf8(); }

QList<SampleDocument> sampleDocuments() { return Loc::shared().language() == "en" ? englishSet() : chineseSet(); }

QByteArray writeSamplePDF(const QString& fileName, const QStringList& lines, const QByteArray& folder) {
    const QString text = lines.join(QLatin1Char('\n'));
    const QByteArray bytes = pdfBytes(text);
    if (bytes.isEmpty()) {
        const int dot = static_cast<int>(fileName.lastIndexOf(QLatin1Char('.')));
        // "Scan_001.pdf" gives "Scan_001.txt"; a name without a dot, or with its only dot in
        // front, keeps all of it and gains ".txt". Names in one set must differ before the
        // extension, or this fallback could replace another sample.
        const QString txtName = (dot > 0 ? fileName.left(dot) : fileName) + QStringLiteral(".txt");
        const QByteArray path = childPath(folder, txtName);
        writeText(path, text.toUtf8());
        return path;
    }
    const QByteArray path = childPath(folder, fileName);
    writeText(path, bytes);
    return path;
}

QList<QByteArray> writeSampleDocuments(const QByteArray& folder) {
    QList<QByteArray> out;
    for (const SampleDocument& d : sampleDocuments()) {
        if (d.pdf) {
            // Keeps the path really written, which ends in ".txt" after a fallback; use it instead
            // of joining the folder and fileName.
            out.append(writeSamplePDF(d.fileName, d.lines, folder));
        } else {
            const QByteArray path = childPath(folder, d.fileName);
            writeText(path, d.text());
            out.append(path);
        }
    }
    return out;
}

}  // namespace brindlex
