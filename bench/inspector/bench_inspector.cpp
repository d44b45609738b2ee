// SPDX-License-Identifier: GPL-3.0-or-later
// The preview against its peers, one run side by side, median of five:
//   a 40-megapixel JPEG: FilePreview in a pane-sized view (340 × 600), from
//   the path being set to the first painted frame, against
//   `convert photo.jpg -resize 340x600 out.png` and against the same with
//   `-define jpeg:size=680x1200` (ImageMagick's own decoding hint);
//   the first page of a 50-page PDF against `pdftoppm -f 1 -l 1 -r DPI`
//   at the resolution our page was drawn at.
// Prints each time and the ratios.
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "inspector/widgets/filepreview.h"

using namespace brindlex;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double runPeer(const QString& program, const QStringList& args) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e6;
}

// From setting the path until the view has painted what it shows.
double ours(FilePreview& view, const QByteArray& path, FilePreview::Shown want) {
    view.setPath("/");  // something else first, so that the path is new
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    QElapsedTimer t;
    t.start();
    view.setPath(path);
    QEventLoop loop;
    QObject::connect(&view, &FilePreview::shownChanged, &loop, [&] {
        if (view.shown() == want || view.shown() == FilePreview::Shown::other || view.shown() == FilePreview::Shown::placeholder)
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    view.repaint();
    const double ms = t.nsecsElapsed() / 1e6;
    if (view.shown() != want) std::fprintf(stderr, "the preview showed no %s\n", want == FilePreview::Shown::image ? "image" : "page");
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    const QString pdf = dir.filePath(QStringLiteral("fifty.pdf"));
    {
        QImage big(7300, 5480, QImage::Format_RGB32);
        QPainter p(&big);
        QLinearGradient g(0, 0, big.width(), big.height());
        g.setColorAt(0, Qt::darkBlue);
        g.setColorAt(1, Qt::yellow);
        p.fillRect(big.rect(), g);
        for (int i = 0; i < 200; ++i) p.drawEllipse(QPoint((i * 977) % big.width(), (i * 631) % big.height()), 120, 80);
        p.end();
        if (!big.save(photo, "JPEG", 85)) return 1;
    }
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter p(&writer);
        for (int i = 0; i < 50; ++i) {
            if (i) writer.newPage();
            QFont f = p.font();
            f.setPointSize(11);
            p.setFont(f);
            for (int line = 0; line < 60; ++line)
                p.drawText(300, 300 + line * 200, QStringLiteral("Page %1, line %2: the quick brown fox jumps over the lazy dog.").arg(i + 1).arg(line + 1));
        }
    }
    FilePreview view;
    view.resize(340, 600);
    view.show();

    const int rounds = 5;
    std::vector<double> ourJpeg, plain, hinted, ourPdf, poppler;
    for (int r = 0; r < rounds; ++r) {
        ourJpeg.push_back(ours(view, QFile::encodeName(photo), FilePreview::Shown::image));
        plain.push_back(runPeer(QStringLiteral("/usr/bin/convert"), {photo, "-resize", "340x600", dir.filePath("plain.png")}));
        hinted.push_back(runPeer(QStringLiteral("/usr/bin/convert"),
                                 {"-define", "jpeg:size=680x1200", photo, "-resize", "340x600", dir.filePath("hinted.png")}));
        ourPdf.push_back(ours(view, QFile::encodeName(pdf), FilePreview::Shown::pdf));
    }
    // The resolution our first page was drawn at: its width over the page's 595 points.
    const int dpi = std::max(1, int(std::lround(72.0 * view.imageSize().width() / 595.0)));
    for (int r = 0; r < rounds; ++r)
        poppler.push_back(runPeer(QStringLiteral("pdftoppm"), {"-f", "1", "-l", "1", "-r", QString::number(dpi), "-png", pdf,
                                                               dir.filePath("page")}));
    const double j = median(ourJpeg), c = median(plain), h = median(hinted), p = median(ourPdf), t = median(poppler);
    std::printf("40 MP JPEG: preview %.0f ms, convert -resize %.0f ms, with jpeg:size %.0f ms\n", j, c, h);
    std::printf("  ratio %.2f× plain convert (goal ≤ 0.15), %.2f× with the hint (goal ≤ 0.4)\n", j / c, j / h);
    std::printf("50-page PDF, first page at %d dpi: preview %.0f ms, pdftoppm %.0f ms\n", dpi, p, t);
    std::printf("  ratio %.2f× pdftoppm (goal ≤ 0.5)\n", p / t);
    return 0;
}
