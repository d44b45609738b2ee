// SPDX-License-Identifier: GPL-3.0-or-later
// The content benches' corpus: English and Chinese text files of 8-48 KB,
// with rare words ("zephyrine0".."zephyrine6") and a rare CJK run (麒麟瑞雪)
// planted in a few files so that some queries have few hits. bench_index
// and bench_search's content row use the same generator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "benchsupport.h"

namespace benchtools {

inline const char* const kWords[] = {"report", "budget", "quarter", "meeting", "design", "market", "server", "client",
                              "invoice", "travel", "summary", "project", "review", "policy", "network", "storage",
                              "release", "contract", "schedule", "customer", "analysis", "revenue", "planning",
                              "research"};
inline const char32_t kHan[] = U"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处理府研质";

struct Corpus {
    std::vector<fs::path> files;
    std::uint64_t bytes = 0;
};

// English and Chinese files; rare words and CJK pairs are planted in a few
// files so that some queries have few hits.
inline Corpus makeCorpus(const fs::path& root, std::uint64_t totalBytes, std::mt19937& rng) {
    Corpus c;
    const std::u32string han(kHan);
    int folder = 0;
    while (c.bytes < totalBytes) {
        const fs::path dir = root / ("d" + std::to_string(folder++ / 200));
        fs::create_directories(dir);
        const std::size_t size = 8192 + rng() % (40 * 1024);
        const bool chinese = rng() % 3 == 0;
        std::string text;
        text.reserve(size + 64);
        const std::size_t i = c.files.size();
        if (i % 997 == 0) text += "zephyrine" + std::to_string(i % 7) + " ";
        if (i % 1009 == 0) text += "麒麟瑞雪 ";
        while (text.size() < size) {
            if (chinese) {
                std::u32string s;
                for (int k = 0; k < 20; ++k) s += han[rng() % han.size()];
                s += U'。';
                for (char32_t ch : s) {
                    if (ch < 0x800) {
                        text += static_cast<char>(0xC0 | (ch >> 6));
                        text += static_cast<char>(0x80 | (ch & 0x3F));
                    } else {
                        text += static_cast<char>(0xE0 | (ch >> 12));
                        text += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
                        text += static_cast<char>(0x80 | (ch & 0x3F));
                    }
                }
            } else {
                text += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
                text += rng() % 12 == 0 ? ".\n" : " ";
            }
        }
        const fs::path file = dir / ("f" + std::to_string(i) + (chinese ? "-zh.txt" : ".txt"));
        std::ofstream(file, std::ios::binary) << text;
        c.files.push_back(file);
        c.bytes += text.size();
    }
    return c;
}

}  // namespace benchtools
