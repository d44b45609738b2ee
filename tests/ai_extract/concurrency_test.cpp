// SPDX-License-Identifier: GPL-3.0-or-later
// Several extractions at once on worker threads (one recogniser per thread,
// one poppler document per call) give the same results as one at a time.
#include <thread>

#include <gtest/gtest.h>

#include "ai/extract/extract.h"
#include "brindlex/loc.h"
#include "platform/ocr.h"
#include "support.h"

namespace brindlex {
namespace {

using namespace extract_test;

// Extracts an image, a PDF with a scanned page and an office file on one thread, then does the
// same on four threads at once and compares. Each worker goes through the files twice, so
// recognisers and documents are also used again on a thread that has already worked. Results are
// compared as whole values, source included.
TEST(Concurrency, WorkerThreadsAgreeWithOneThread) {
    if (platform::installedOcrLanguages({"chi_sim", "eng"}).size() != 2) GTEST_SKIP() << "no language data";
    TempDir dir;
    writeTextPng(dir / "a.png", {QStringLiteral("发票号码 20241226"), QStringLiteral("Total due 88.00")});
    writePdf(dir / "b.pdf", {{QStringLiteral("A short page of text for the index.")}, {QString(), true}});
    std::filesystem::copy_file(std::filesystem::path(AI_EXTRACT_FIXTURES) / "office.docx", dir / "c.docx");
    const std::vector<std::filesystem::path> files = {dir / "a.png", dir / "b.pdf", dir / "c.docx"};
    std::vector<ExtractionResult> expected;
    const ExtractionHooks hooks = patientHooks();
    for (const auto& f : files) expected.push_back(extractTextForIndex(f, {}, hooks));
    ASSERT_FALSE(expected[0].text.empty());

    // Sized before the threads start: each worker appends to its own element, so no lock is
    // needed.
    std::vector<std::vector<ExtractionResult>> got(4);
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < got.size(); ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round)
                for (const auto& f : files) got[t].push_back(extractTextForIndex(f, {}, hooks));
        });
    for (auto& w : workers) w.join();
    for (const auto& results : got) {
        ASSERT_EQ(results.size(), 2 * files.size());
        // Both rounds keep the file order, so with three files result 4 is compared with expected
        // 1, the PDF.
        for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], expected[i % files.size()]);
    }
}

}  // namespace
}  // namespace brindlex
