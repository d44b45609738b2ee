// SPDX-License-Identifier: GPL-3.0-or-later
// Measures text extraction side by side with the programs users would reach
// for, on documents drawn here (Qt's PDF writer, libzip), and prints each
// ratio (ours / peer; the goal in brackets):
//  - the index reading of a 30-page PDF against `pdftotext FILE -` [<= 1.1];
//  - the naming reading of it against `pdftotext -f 1 -l 2` plus the last
//    page [<= 1.1];
//  - recognition of 20 page images against `tesseract IMG stdout -l
//    chi_sim+eng`, one run per page [<= 1.0], its time and its CPU;
//  - docx against docx2txt and odt against odt2txt [<= 1.0], doc against
//    plain catdoc and against catdoc with the reader's own arguments [<= 1.1];
//  - naming a 60 MiB log against naming a 60 KiB one [constant time: ~1].
// Each figure is the median of several warm runs. A missing peer skips its line.
// Usage: bench_extract [--dir DIR] [--keep] [runs]
#include <cstdio>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <zip.h>

#include "ai/extract/extract.h"
#include "benchsupport.h"

using namespace brindlex;
using benchtools::Clock;
using benchtools::fixed;
using benchtools::ms;
namespace fs = std::filesystem;

namespace {

const QString kParagraph = QStringLiteral(
    "季度报告：北方仓库的发货量在十月和十一月上升，退货降到三年来的最低水平。Deliveries rose in October and "
    "November, while returns fell to their lowest level in three years; the night shift now handles most freight. ");

QFont benchFont(int px) {
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPixelSize(px);
    return f;
}

void writePdf(const fs::path& p, int pages) {
    QPdfWriter writer(QString::fromStdString(p.string()));
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setResolution(72);
    QPainter painter(&writer);
    const QRect area = painter.viewport().adjusted(48, 48, -48, -48);
    painter.setFont(benchFont(11));
    for (int i = 0; i < pages; ++i) {
        if (i) writer.newPage();
        painter.drawText(area, Qt::TextWordWrap, QStringLiteral("Page %1\n").arg(i + 1) + kParagraph.repeated(8));
    }
}

void writePageImage(const fs::path& p, int page) {
    QImage img(1700, 900, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    painter.setFont(benchFont(34));
    painter.setPen(Qt::black);
    painter.drawText(img.rect().adjusted(60, 60, -60, -60), Qt::TextWordWrap,
                     QStringLiteral("第 %1 页 ").arg(page) + kParagraph.repeated(2));
    painter.end();
    img.save(QString::fromStdString(p.string()), "PNG");
}

void writeZip(const fs::path& p, const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    zip_t* za = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) return;
    for (const auto& [name, data] : entries)
        zip_file_add(za, name.c_str(), zip_source_buffer(za, data.data(), data.size(), 0), ZIP_FL_OVERWRITE);
    zip_close(za);
}

// A docx and an odt of about 50,000 characters.
void writeOfficeDocuments(const fs::path& docx, const fs::path& odt) {
    const std::string para = kParagraph.toStdString();
    std::string w = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                    "wordprocessingml/2006/main\"><w:body>";
    std::string o = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
                    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>";
    for (int i = 0; i < 280; ++i) {
        w += "<w:p><w:r><w:t>" + para + "</w:t></w:r></w:p>";
        o += "<text:p>" + para + "</text:p>";
    }
    w += "</w:body></w:document>";
    o += "</office:text></office:body></office:document-content>";
    writeZip(docx, {{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"}, {"word/document.xml", w}});
    writeZip(odt, {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", o}});
}

double medianOf(int runs, const std::function<void()>& fn) {
    fn();  // warm-up
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        fn();
        samples.push_back(ms(Clock::now() - t));
    }
    return benchtools::median(samples);
}

// The user and system CPU time `fn` costs the process (RUSAGE_SELF) or the
// children it waits for (RUSAGE_CHILDREN).
double cpuMs(int who, const std::function<void()>& fn) {
    auto total = [who] {
        rusage u{};
        ::getrusage(who, &u);
        return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1000.0 +
               (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1000.0;
    };
    const double before = total();
    fn();
    return total() - before;
}

void report(const char* what, double ours, std::optional<double> peer, const char* peerName, const char* goal) {
    if (!peer) {
        std::printf("%-34s %9s ms   (%s not available)\n", what, fixed(ours).c_str(), peerName);
        return;
    }
    std::printf("%-34s %9s ms   %-28s %9s ms   ratio %s  [goal %s]\n", what, fixed(ours).c_str(), peerName,
                fixed(*peer).c_str(), fixed(ours / *peer).c_str(), goal);
}

std::optional<std::string> peer(const char* name) {
    const auto p = benchtools::onPath(name);
    return p ? std::optional<std::string>(p->string()) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchtools::Scratch scratch(argc, argv);
    int runs = 5;
    for (int i = 1; i < argc; ++i)
        if (std::atoi(argv[i]) > 0) runs = std::atoi(argv[i]);
    const fs::path root = scratch.root();

    // PDF: index and naming against pdftotext.
    const fs::path pdf = root / "thirty.pdf";
    writePdf(pdf, 30);
    const double index = medianOf(runs, [&] { extractTextForIndex(pdf); });
    const double naming = medianOf(runs, [&] { extractText(pdf, false); });
    std::optional<double> pdftotextAll, pdftotextNaming;
    if (auto p = peer("pdftotext")) {
        pdftotextAll = benchtools::medianRun({*p, pdf.string(), "/dev/null"}, runs);
        auto first = benchtools::medianRun({*p, "-f", "1", "-l", "2", pdf.string(), "/dev/null"}, runs);
        auto last = benchtools::medianRun({*p, "-f", "30", "-l", "30", pdf.string(), "/dev/null"}, runs);
        if (first && last) pdftotextNaming = *first + *last;
    }
    report("index, 30-page PDF", index, pdftotextAll, "pdftotext", "<= 1.1");
    report("naming, 30-page PDF", naming, pdftotextNaming, "pdftotext pages 1-2 + 30", "<= 1.1");

    // Recognition of 20 page images, one process per page for the peer.
    std::vector<fs::path> images;
    for (int i = 1; i <= 20; ++i) {
        images.push_back(root / ("page-" + std::to_string(i) + ".png"));
        writePageImage(images.back(), i);
    }
    const int ocrRuns = std::max(1, runs / 2);
    const double ocr = medianOf(ocrRuns, [&] {
        for (const auto& img : images) extractTextForIndex(img);
    });
    // The CPU of one more pass over the pages, every thread counted.
    const double ocrCpu = cpuMs(RUSAGE_SELF, [&] {
        for (const auto& img : images) extractTextForIndex(img);
    });
    std::optional<double> tesseract, tesseractCpu;
    if (auto p = peer("tesseract")) {
        double sum = 0;
        bool ok = true;
        for (const auto& img : images) {
            auto t = benchtools::medianRun({*p, img.string(), "stdout", "-l", "chi_sim+eng"}, ocrRuns);
            if (!t) ok = false;
            else sum += *t;
        }
        if (ok) tesseract = sum;
        tesseractCpu = cpuMs(RUSAGE_CHILDREN, [&] {
            for (const auto& img : images) (void)benchtools::medianRun({*p, img.string(), "stdout", "-l", "chi_sim+eng"}, 1);
        });
    }
    report("recognition, 20 page images", ocr, tesseract, "tesseract -l chi_sim+eng", "<= 1.0");
    report("recognition CPU, 20 page images", ocrCpu, tesseractCpu, "tesseract -l chi_sim+eng", "<= 1.0");

    // Office documents.
    const fs::path docx = root / "report.docx", odt = root / "report.odt";
    writeOfficeDocuments(docx, odt);
    const fs::path doc = fs::path(AI_EXTRACT_FIXTURES) / "office.doc";
    const double docxOurs = medianOf(runs, [&] { extractTextForIndex(docx); });
    const double odtOurs = medianOf(runs, [&] { extractTextForIndex(odt); });
    const double docOurs = medianOf(runs, [&] { extractTextForIndex(doc); });
    std::optional<double> docx2txt, odt2txt, catdoc, catdocUtf8;
    if (auto p = peer("docx2txt")) docx2txt = benchtools::medianRun({*p, docx.string(), "-"}, runs);
    if (auto p = peer("odt2txt")) odt2txt = benchtools::medianRun({*p, odt.string()}, runs);
    if (auto p = peer("catdoc")) {
        catdoc = benchtools::medianRun({*p, doc.string()}, runs);
        catdocUtf8 = benchtools::medianRun({*p, "-d", "utf-8", "-w", doc.string()}, runs);
    }
    report("docx, 50,000 characters", docxOurs, docx2txt, "docx2txt", "<= 1.0");
    report("odt, 50,000 characters", odtOurs, odt2txt, "odt2txt", "<= 1.0");
    report("doc (fixture)", docOurs, catdoc, "catdoc", "<= 1.1");
    // The same with the arguments the reader passes (UTF-8 output, no wrap):
    // what is left of the ratio is the reader's own share.
    report("doc (fixture)", docOurs, catdocUtf8, "catdoc -d utf-8 -w", "<= 1.1");

    // Naming a big log reads only what it needs.
    const fs::path small = root / "small.log", big = root / "big.log";
    {
        std::string line = kParagraph.toStdString() + "\n";
        std::ofstream s(small, std::ios::binary), b(big, std::ios::binary);
        for (std::size_t n = 0; n < (60u << 10); n += line.size()) s << line;
        for (std::size_t n = 0; n < (60u << 20); n += line.size()) b << line;
    }
    const double smallLog = medianOf(runs * 4, [&] { extractText(small, false); });
    const double bigLog = medianOf(runs * 4, [&] { extractText(big, false); });
    report("naming, 60 MiB log", bigLog, smallLog, "naming, 60 KiB log", "~1");
    return 0;
}
