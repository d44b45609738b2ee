// SPDX-License-Identifier: GPL-3.0-or-later
// Test program of text extraction: one QGuiApplication for all tests and the
// helpers of support.h.

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <unistd.h>

#include "ai/extract/office/sourcefile.h"
#include "platform/spawn.h"
#include "support.h"

namespace extract_test {

namespace {
// Runs the extraction tests in a scratch home and supplies their fixtures: folders that clean up
// after themselves, PDFs with text or scanned pages, and PNGs of text lines. The environment is
// set before the application object and before the first test, so the code under test finds the
// private paths. The other helpers run peer programs and even out white space, so that two outputs
// can be compared by their words.
int gCounter = 0;

// Sized in pixels, so the text has the same size on an image and on a PDF page whatever the device
// resolution.
QFont fixtureFont(int pixelSize) {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixelSize);
    return font;
}
}  // namespace

TempDir::TempDir() {
    // The process id keeps test programs running at the same time apart, the counter keeps the
    // folders of one process apart.
    path_ = std::filesystem::path(AI_EXTRACT_TEST_SCRATCH) / (std::to_string(::getpid()) + "-" + std::to_string(++gCounter));
    // Process ids come round again, so a folder left by a killed run may have this name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload does not throw for a failed removal, which in a destructor would end
    // the program.
    std::filesystem::remove_all(path_, ec);
}

void writePdf(const std::filesystem::path& p, const std::vector<PdfPage>& pages, const QString& title) {
    QPdfWriter writer(QString::fromStdString(p.string()));
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(48, 48, 48, 48), QPageLayout::Point);
    // At 72 dots per inch one unit is one point, so the sizes below are points on the page.
    writer.setResolution(72);
    if (!title.isEmpty()) writer.setTitle(title);
    QPainter painter(&writer);
    const QRect area = painter.viewport().adjusted(0, 0, -96, -96);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The writer already has its first page open; a new page before index 0 would put a blank
        // one in front.
        if (i > 0) writer.newPage();
        if (pages[i].scan) {
            // 200 dpi bitmap of the page area, drawn as an image.
            const double f = 200.0 / 72.0;
            QImage img(static_cast<int>(area.width() * f), static_cast<int>(area.height() * f), QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter ip(&img);
            // 16 points at 200 dpi: 16 × 200 / 72 is 44.4, cut to 44 pixels. The page then holds a
            // picture and no text layer, so its words can be had through recognition only.
            ip.setFont(fixtureFont(static_cast<int>(16 * f)));
            ip.setPen(Qt::black);
            ip.drawText(img.rect(), Qt::TextWordWrap, pages[i].text);
            // Painting on the image has to end before the image is drawn on the page.
            ip.end();
            painter.drawImage(area, img);
        } else {
            painter.setFont(fixtureFont(12));
            painter.drawText(area, Qt::TextWordWrap, pages[i].text);
        }
    }
    painter.end();
}

// Each line takes two font sizes of height and the image is 30 wide: two lines at 40 pixels give
// 1200 × 200, with baselines at 80 and 160. Lines are not wrapped, so text running past the right
// edge is cut off.
void writeTextPng(const std::filesystem::path& p, const QStringList& lines, int pixelSize) {
    const int lineHeight = pixelSize * 2;
    QImage img(pixelSize * 30, lineHeight * static_cast<int>(lines.size()) + pixelSize, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    painter.setFont(fixtureFont(pixelSize));
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QPoint(pixelSize, lineHeight * (i + 1)), lines[i]);
    painter.end();
    img.save(QString::fromStdString(p.string()), "PNG");
}

// Passes kPatientOcr as the deadline. A recognition that runs out of time gives empty text, which
// a test would take for a wrong result.
brindlex::ExtractionHooks patientHooks() {
    brindlex::ExtractionHooks hooks;
    hooks.recognize = [](const platform::GrayImage& image, std::stop_token stop) {
        return brindlex::recognizeText(image, stop, kPatientOcr);
    };
    return hooks;
}

// An empty string when the program is not found, which the tests use to skip.
std::string programPath(const std::string& name) {
    const auto found = platform::findExecutable(name);
    return found ? found->string() : std::string();
}

std::string runForOutput(const std::string& program, const std::vector<std::string>& args, int* exitCode) {
    // A peer program on a loaded machine can take minutes (tesseract took
    // over a minute at load 80): the deadline only stops a hung one.
    platform::RunOptions options;
    options.deadline = std::chrono::seconds(300);
    const auto r = platform::runProcess(program, args, options);
    // Callers that do not care about the exit status may pass null.
    if (exitCode) *exitCode = r.exitStatus;
    return r.output;
}

// A run of white space becomes one space, written when the next other character arrives. So "  a
// \n b " gives "a b": nothing is written at the start, since out is still empty, or at the end,
// since no character follows.
std::string normalizedSpace(const std::string& s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string trimmed(const std::string& s) { return std::string(brindlex::trimmedText(s)); }

// For comparing two recognitions that split lines or words differently but read the same
// characters.
std::string withoutSpace(const std::string& s) {
    std::string out;
    for (char c : normalizedSpace(s))
        if (c != ' ') out += c;
    return out;
}

}  // namespace extract_test

int main(int argc, char** argv) {
    // A private home: nothing the tests read or write touches the user's.
    const std::filesystem::path home = std::filesystem::path(AI_EXTRACT_TEST_SCRATCH) / ("home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    qputenv("HOME", QByteArray::fromStdString(home.string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / "config").string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home / "data").string()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((home / "cache").string()));
    qputenv("BRINDLEX_HOME", QByteArray::fromStdString((home / "base").string()));
    // Read when QGuiApplication is constructed, so it has to come first; the tests then need no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    // A failed removal is ignored, so that it cannot change the result of the tests.
    std::filesystem::remove_all(home, ec);
    return rc;
}
