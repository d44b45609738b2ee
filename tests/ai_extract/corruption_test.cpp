// SPDX-License-Identifier: GPL-3.0-or-later
// Every committed office fixture, truncated at many points and with bits
// flipped (a fixed seed, so a failure repeats): the readers must return
// valid UTF-8 within the budget, quickly, and never crash.
#include <chrono>
#include <random>

#include <gtest/gtest.h>

#include "ai/extract/extract.h"
#include "platform/text.h"
#include "support.h"

namespace brindlex {
namespace {

using namespace extract_test;

// Damages each office fixture in 39 ways, writes each variant to disk under its own extension and
// runs it through both extraction entry points. The naming text must keep its source and its
// length limit, and both texts must be valid UTF-8. The time limit covers all runs together.
TEST(Corruption, TruncatedAndBitFlippedOfficeFixtures) {
    TempDir dir;
    std::mt19937 random(20261226);
    const auto started = std::chrono::steady_clock::now();
    int runs = 0;
    for (const char* ext : {"docx", "odt", "rtf", "doc", "html"}) {
        const std::string good = testfiles::slurp(std::filesystem::path(AI_EXTRACT_FIXTURES) / (std::string("office.") + ext));
        ASSERT_FALSE(good.empty()) << ext;
        std::vector<std::string> variants;
        // Fifteen prefixes, from one sixteenth to fifteen sixteenths: a file of 1600 bytes at cut
        // 5 keeps 500. The whole file is left out.
        for (int cut = 1; cut < 16; ++cut) variants.push_back(good.substr(0, good.size() * cut / 16));
        for (int i = 0; i < 24; ++i) {
            std::string flipped = good;
            // One to sixteen flips; two of them may hit the same bit and cancel out.
            const int flips = 1 + static_cast<int>(random() % 16);
            for (int f = 0; f < flips; ++f) {
                const std::size_t at = random() % flipped.size();
                flipped[at] = static_cast<char>(flipped[at] ^ (1 << (random() % 8)));
            }
            variants.push_back(std::move(flipped));
        }
        for (std::size_t v = 0; v < variants.size(); ++v) {
            // A failure then names the extension and variant, which with the fixed seed is enough
            // to find the bytes again.
            SCOPED_TRACE(std::string(ext) + " variant " + std::to_string(v));
            const auto path = dir / (std::string("damaged.") + ext);
            testfiles::put(path, variants[v]);
            const auto naming = extractText(path, false);
            EXPECT_EQ(naming.src, "office");
            EXPECT_TRUE(platform::isValidUtf8(naming.text));
            EXPECT_LE(platform::graphemeCount(naming.text), kNamingTextLimit);
            EXPECT_TRUE(platform::isValidUtf8(extractTextForIndex(path).text));
            ++runs;
        }
    }
    // 15 prefixes and 24 flipped copies make 39 for each of five extensions, 195 in all; a skipped
    // variant would show here.
    EXPECT_EQ(runs, 5 * 39);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

}  // namespace
}  // namespace brindlex
