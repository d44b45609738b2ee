// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis of one file: a file with nothing to read (empty, a FIFO, a
// device) is analysed as reading it would, without being opened; a file
// with text and a document folder are read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "ai/extract/extract.h"
#include "ai/naming/analyzefile.h"
#include "testfiles.h"

using namespace brindlex;

namespace {

// What the analysis gave before files with nothing to read were told apart:
// the extraction, then the recogniser with the file's date read after it.
ScenarioAnalysis readingIt(const std::filesystem::path& file) {
    ExtractionResult extracted = extractText(file, false);
    auto probe = std::make_shared<ModelSlotProbe>();
    ScenarioAnalysis a;
    a.match = recognizeScenario(file, extracted.text, extracted.src, "m", RecognizerCall{{}, {}, probe});
    a.text = std::move(extracted.text);
    a.src = std::move(extracted.src);
    a.modelSlotMissing = probe->missed();
    return a;
}

}  // namespace

TEST(AnalyzeFile, AFileWithNothingToReadIsAnalysedAsReadingItWould) {
    const auto root = testfiles::makeTempFolder("/tmp/brindlex-analyse-XXXXXX");
    ASSERT_TRUE(root);
    // Every kind of extension the extraction tells apart, names that some
    // kinds claim by their name alone, and none.
    const std::vector<std::string> names = {
        "a.txt",       "a.MD",          "a.pdf",          "a.PNG",        "a.jpeg",       "a.heic",
        "a.docx",      "a.doc",         "a.rtf",          "a.odt",        "a.html",       "a.pages",
        "a.rtfd",      "a.webarchive",  "a.zip",          "a.tar.gz",     "README",       ".bashrc",
        "setup.exe",   "installer.dmg", "安装包.zip",     "Screenshot 2024.png",          "账单.pdf",
        "statement.pdf", "微信图片.jpg", "a.csv",         "a.json"};
    // A date the birth time does not share, so that the file's date is
    // seen to come from the same field as before.
    const timespec old[2] = {{978307200, 0}, {978307200, 0}};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::filesystem::path empty = *root / ("empty " + name);
        testfiles::put(empty, "");
        ASSERT_EQ(::utimensat(AT_FDCWD, empty.c_str(), old, 0), 0);
        const std::filesystem::path fifo = *root / ("fifo " + name);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::filesystem::path device = *root / ("device " + name);
        std::filesystem::create_symlink("/dev/null", device);
        const std::filesystem::path written = *root / ("written " + name);
        testfiles::put(written, "Invoice Number 4711\nBill To: Example Ltd\nAmount Due 120.00\n");
        // A folder is read where its name says it is a document (an .rtfd).
        const std::filesystem::path folder = *root / ("folder " + name);
        std::filesystem::create_directory(folder);
        testfiles::put(folder / "TXT.rtf", "{\\rtf1\\ansi Invoice Number 4711, Amount Due 120.00, Bill To Example Ltd}");
        for (const auto& file : {empty, fifo, device, written, folder}) {
            SCOPED_TRACE(file.filename().string());
            const std::optional<ScenarioAnalysis> analysed = analyzeFile(file, "m", false, {}, {});
            ASSERT_TRUE(analysed);
            EXPECT_EQ(*analysed, readingIt(file));
        }
    }
    std::filesystem::remove_all(*root);
}
