// SPDX-License-Identifier: GPL-3.0-or-later
// A hit of the analysis cache against a bare stat(2) of the same path: the
// cache checks a file with one stat and a map look-up, so a hit should cost
// little more than the stat (goal: 1.3x or less). One run; the median of
// 21 rounds of 20,000 calls each.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "ai/cache/scenariocache.h"
#include "benchsupport.h"

using benchtools::Clock;
using benchtools::fixed;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    // A path of ordinary depth, with a few hundred other entries stored.
    const std::filesystem::path dir = std::filesystem::path(tmp.path().toStdString()) / "Documents" / "报告" / "2024";
    std::filesystem::create_directories(dir);
    brindlex::ScenarioCache::Options o;
    o.compute = [](const std::string& path, const std::string&, bool, std::stop_token) {
        brindlex::ScenarioAnalysis a;
        a.text = "text of " + path;
        a.src = "text";
        return std::optional(a);
    };
    std::vector<brindlex::ScenarioCache::Job> jobs;
    o.runInBackground = [&](brindlex::ScenarioCache::Job j) { jobs.push_back(std::move(j)); };
    o.postToMain = [&](brindlex::ScenarioCache::Job j) { jobs.push_back(std::move(j)); };
    brindlex::ScenarioCache cache(o);
    std::string target;
    for (int i = 0; i < 300; ++i) {
        const std::string p = (dir / ("季度报告-" + std::to_string(i) + ".pdf")).string();
        std::ofstream(p) << "x";
        cache.analysis(p, "qwen2.5:7b", false, false, [](auto) {});
        while (!jobs.empty()) {
            auto run = std::move(jobs);
            jobs.clear();
            for (auto& j : run) j();
        }
        if (i == 150) target = p;
    }
    if (!cache.cachedAnalysis(target, "qwen2.5:7b")) {
        std::cerr << "no hit\n";
        return 1;
    }
    constexpr int kCalls = 20000;
    std::vector<double> statNs, hitNs;
    volatile long long sink = 0;
    for (int round = 0; round < 21; ++round) {
        auto t0 = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            struct ::stat st;
            sink = sink + (::stat(target.c_str(), &st) == 0 ? st.st_size : 0);
        }
        statNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kCalls);
        t0 = Clock::now();
        for (int i = 0; i < kCalls; ++i) sink = sink + (cache.cachedAnalysis(target, "qwen2.5:7b") ? 1 : 0);
        hitNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kCalls);
    }
    const double s = benchtools::median(statNs), h = benchtools::median(hitNs);
    std::cout << "bare stat(2):      " << fixed(s) << " ns\n"
              << "cache hit:         " << fixed(h) << " ns\n"
              << "ratio (goal <= 1.3): " << fixed(h / s) << "x\n";
    return 0;
}
