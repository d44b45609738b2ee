// SPDX-License-Identifier: GPL-3.0-or-later
// The in-process model bridge against the library's own programs, on one
// random-weight Q4_K_M model with the 0.5B model's shapes and the real
// vocabulary, 4 threads on both sides:
//  1. prompt tokens per second on 700 tokens and generation tokens per second
//     on 64, against `llama-bench -p 700 -n 64 -t 4 -r 1`, five rounds that
//     take turns (goal: 0.95x or more);
//  2. 20 naming prompts sharing one instruction prefix: the prompt tokens the
//     warm calls decode and their prompt time, against `llama-completion`
//     reusing the prefix from a prompt cache (goal: 1.05x or less);
//  3. the first model load of a run through the runtime (its model check
//     included) against `lb_load` alone, the file checked in an earlier run,
//     and beside it the load of a file never checked (goal: 1.2x or less).
// The peers inherit this process's CPUs: run it under `taskset -c A-B` to
// give both sides the same cores. Each row prints the spread of its rounds.
#include "ai/llamabridge/llamabridge.h"
#include "ai/localllm.h"
#include "benchsupport.h"
#include "brindlex/loc.h"
#include "ggufwriter.h"

#include <llama.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include <sched.h>

namespace fs = std::filesystem;
using benchtools::Clock;
using benchtools::fixed;
using benchtools::ms;

namespace {

fs::path benchModel() {
    const fs::path dir = BENCH_MODEL_DIR;
    const fs::path out = dir / "qwen2.5-0.5b-shapes-random-q4_k_m.gguf";
    std::error_code ec;
    if (fs::is_regular_file(out, ec)) return out;
    fs::create_directories(dir);
    std::cout << "writing the benchmark model (once, about half a minute)…" << std::endl;
    const auto start = Clock::now();
    testmodels::Recipe recipe;
    recipe.random = true;
    recipe.seed = 11;
    recipe.shape = {24, 896, 14, 2, 4864};
    recipe.wideStd = 0.05f;
    recipe.narrowStd = 0.02f;
    const fs::path f32 = dir / "model-f32.gguf.tmp";
    std::string error = testmodels::writeModel(f32, recipe);
    if (error.empty()) error = testmodels::quantizeQ4KM(f32, dir / "model.gguf.tmp");
    fs::remove(f32, ec);
    if (!error.empty()) {
        std::cerr << "bench_localmodel: " << error << "\n";
        return {};
    }
    fs::rename(dir / "model.gguf.tmp", out);
    std::cout << "  written in " << fixed(ms(Clock::now() - start) / 1000) << " s, "
              << fs::file_size(out) / 1000000 << " MB" << std::endl;
    return out;
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a peer (stdout and stderr together) and returns what it printed.
std::optional<std::string> capture(const std::vector<std::string>& argv) {
    std::string cmd;
    for (const auto& a : argv) cmd += quoted(a) + " ";
    cmd += "2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (::pclose(p) != 0) return std::nullopt;
    return out;
}

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Generation {
    int32_t n;
    int32_t truncated;
    int32_t decoded;
    double seconds;
};

Generation generate(lb_handle* h, const std::string& prompt, int maxTokens) {
    std::vector<char> out(4096);
    const auto start = Clock::now();
    const int32_t n = lb_generate(h, prompt.c_str(), nullptr, maxTokens, out.data(), static_cast<int32_t>(out.size()),
                                  nullptr, nullptr);
    return {n, lb_last_truncated(h), lb_last_prompt_decoded(h), secondsOf(Clock::now() - start)};
}

void printRatio(const std::string& what, double ours, double peer, const std::string& goal) {
    std::cout << "  " << what << ": ours " << fixed(ours) << ", peer " << fixed(peer) << ", ratio "
              << fixed(peer > 0 ? ours / peer : 0) << "x (goal " << goal << ")" << std::endl;
}

// The median of each side's per-round rates, and the spread of the rounds'
// own ratios (ours over the peer's of the same round).
void printRounds(const std::string& what, const std::vector<double>& ours, const std::vector<double>& peer,
                 const std::string& goal) {
    printRatio(what, benchtools::median(ours), benchtools::median(peer), goal);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < peer.size(); ++i)
        if (peer[i] > 0) ratios.push_back(ours[i] / peer[i]);
    if (ratios.empty()) return;
    auto range = [](const std::vector<double>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return fixed(*lo) + "–" + fixed(*hi);
    };
    std::cout << "    rounds: ours " << range(ours) << ", peer " << range(peer) << ", ratio " << range(ratios) << "x"
              << std::endl;
}

// The CPUs this process may run on; its children inherit them.
int allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// One round of the peer: its own warm-up, then one timed run of each test.
struct PeerRates {
    double prompt = 0;
    double generation = 0;
};

PeerRates peerRound(const fs::path& peer, const fs::path& model) {
    PeerRates rates;
    const auto out =
        capture({peer.string(), "-m", model.string(), "-p", "700", "-n", "64", "-t", "4", "-r", "1", "-o", "json"});
    if (!out || out->find('[') == std::string::npos) return rates;
    try {
        const auto json = nlohmann::json::parse(out->substr(out->find('[')));
        for (const auto& row : json) {
            if (row.value("n_prompt", 0) == 700) rates.prompt = row.value("avg_ts", 0.0);
            if (row.value("n_gen", 0) == 64) rates.generation = row.value("avg_ts", 0.0);
        }
    } catch (const std::exception&) {
    }
    return rates;
}

// Both sides take turns, the one that goes first alternating, so a change
// of the machine's load falls on both alike.
void speed(const fs::path& model, lb_handle* h) {
    std::string p700;
    for (int i = 0; i < 700; ++i) p700 += "<|im_start|>";  // one token each, no content marker
    const fs::path peer = fs::path(BENCH_PEER_DIR) / "llama-bench";
    const bool havePeer = fs::exists(peer);
    std::vector<double> pp, tg, peerPp, peerTg;
    auto ours = [&] {
        generate(h, p700, 0);  // a warm-up of its own, as the peer has in each round
        pp.push_back(700 / generate(h, p700, 0).seconds);
        const double one = generate(h, "<|im_start|>", 0).seconds;
        const Generation g = generate(h, "<|im_start|>", 64);
        if (g.truncated != 1) std::cout << "  (the answer ended before 64 tokens)" << std::endl;
        tg.push_back(64 / (g.seconds - one));
    };
    auto theirs = [&] {
        if (!havePeer) return;
        const PeerRates r = peerRound(peer, model);
        peerPp.push_back(r.prompt);
        peerTg.push_back(r.generation);
    };
    benchtools::inTurns(ours, theirs);
    std::cout << "prompt and generation speed, tokens/s (4 threads on " << allowedCpus()
              << " CPUs; median of 5 alternating rounds)" << std::endl;
    const bool peerRead = !peerPp.empty() && std::all_of(peerPp.begin(), peerPp.end(), [](double v) { return v > 0; });
    if (!peerRead) {
        std::cout << "  llama-bench missing or unreadable: run scripts/dev bench" << std::endl;
        peerPp.assign(pp.size(), 0);
        peerTg.assign(tg.size(), 0);
    }
    printRounds("prompt, 700 tokens", pp, peerPp, ">= 0.95x");
    printRounds("generation, 64 tokens", tg, peerTg, ">= 0.95x");
}

void naming(const fs::path& model) {
    brindlex::Loc::shared().installForRendering("zh-Hans");
    const std::string question = "这份文件的标题是什么？只回答标题。";
    const char* files[] = {"发票 上海某某印刷有限公司 金额 1,280.00 元 开票日期 2026-11-03",
                           "Quarterly report Q3 2026, revenue and outlook for the printing division",
                           "会议纪要：第四季度预算评审，参会人员：张三、李四",
                           "Boarding pass Shanghai PVG to Munich MUC flight LH729 seat 34A",
                           "银行对账单 2026年10月 账户尾号 8812 期末余额 12,004.55",
                           "Lease agreement for the flat at Hauptstrasse 5, term 24 months",
                           "论文：基于检索增强的文档分类方法研究 摘要",
                           "Installer for the scanner driver version 4.2.1 for Linux",
                           "身份证复印件 仅用于办理宽带业务",
                           "Payment confirmation: transfer of 300.00 EUR to the landlord",
                           "体检报告 2026年度 姓名 王五 检查项目 血常规",
                           "Paper: a survey of small language models for on-device naming",
                           "合同 软件开发服务 甲方 乙方 合同金额 五万元",
                           "Screenshot of the settings window with the model status card",
                           "火车票 北京南 至 上海虹桥 G1 次 二等座",
                           "Invoice 2026-0042 from the cloud hosting provider, total 49.00 USD",
                           "工资条 2026年11月 实发金额 9,876.00",
                           "Meeting notes: design review of the watch agent popover",
                           "快递单 顺丰 运单号 SF1234567890",
                           "Tax statement 2025 with the annual summary of income"};
    std::vector<std::string> prompts;
    for (const char* f : files) prompts.push_back(LocalLLM::chatPrompt(question, f, false));
    const std::string prefix = prompts[0].substr(0, prompts[0].find("内容片段：\n") + std::string("内容片段：\n").size());

    lb_handle* h = lb_load(model.c_str(), 2048, -1);
    if (!h) return;
    generate(h, prefix + "warm", 0);  // caches the prefix, like the start-up warm-up
    const int32_t prefixTokens = lb_cache_slot_tokens(h, 0);

    // What follows the prefix: the file text without special tokens, then
    // the assistant header with them.
    llama_model_params vp = llama_model_default_params();
    vp.vocab_only = true;
    llama_model* vocabModel = llama_model_load_from_file(model.c_str(), vp);
    const llama_vocab* vocab = vocabModel ? llama_model_get_vocab(vocabModel) : nullptr;
    auto count = [&](const std::string& text, bool special) {
        return vocab ? -llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()), nullptr, 0, false, special)
                     : 0;
    };
    const std::string header = "<|im_end|>\n<|im_start|>assistant\n";

    long oursTokens = 0;
    double oursSeconds = 0;
    int exact = 0;
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        const Generation g = generate(h, prompts[i], 0);
        oursTokens += g.decoded;
        oursSeconds += g.seconds;
        const std::string content = files[i];
        if (g.decoded == count(content, false) + count(header, true)) ++exact;
    }
    if (vocabModel) llama_model_free(vocabModel);
    lb_free(h);

    const fs::path peer = fs::path(BENCH_PEER_DIR) / "llama-completion";
    long peerTokens = 0;
    double peerMs = 0;
    bool peerOk = fs::exists(peer);
    const fs::path dir = fs::path(BENCH_MODEL_DIR);
    const fs::path cache = dir / "prompt-cache.bin";
    const fs::path promptFile = dir / "prompt.txt";
    auto runPeer = [&](const std::string& prompt, bool readOnly) -> std::optional<std::string> {
        std::ofstream(promptFile, std::ios::binary | std::ios::trunc) << prompt;
        std::vector<std::string> argv = {peer.string(), "-m", model.string(), "-f", promptFile.string(), "-no-cnv",
                                         "-n", "1", "-t", "4", "-c", "2048", "--prompt-cache", cache.string(),
                                         "--temp", "0", "--no-warmup"};
        if (readOnly) argv.push_back("--prompt-cache-ro");
        return capture(argv);
    };
    if (peerOk) {
        fs::remove(cache);
        peerOk = runPeer(prefix + "warm", false).has_value();
        const std::regex line(R"(prompt eval time =\s*([0-9.]+) ms /\s*([0-9]+) tokens)");
        for (std::size_t i = 0; peerOk && i < prompts.size(); ++i) {
            const auto out = runPeer(prompts[i], true);
            std::smatch m;
            if (!out || !std::regex_search(*out, m, line)) {
                peerOk = false;
                break;
            }
            peerMs += std::stod(m[1]);
            peerTokens += std::stol(m[2]);
        }
    }
    std::cout << "20 naming prompts sharing a " << prefixTokens << "-token prefix (warm)" << std::endl;
    std::cout << "  warm calls that decoded exactly the tokens after the prefix: " << exact << " of " << prompts.size()
              << std::endl;
    if (!peerOk) std::cout << "  llama-completion missing or unreadable: run scripts/dev bench" << std::endl;
    printRatio("prompt tokens decoded", static_cast<double>(oursTokens), static_cast<double>(peerTokens), "<= 1.05x");
    printRatio("prompt time, ms", oursSeconds * 1000, peerMs, "<= 1.05x");
}

// The first load of a run: a new runtime, as a new process has, with the
// check's record of an earlier run (or none), against the bridge alone.
void firstLoad(const fs::path& model) {
    const fs::path record = fs::path(BENCH_MODEL_DIR) / "model-checks";
    fs::remove(record);
    auto runtimeLoad = [&](bool withRecord) {
        LocalLLM::Options o;
        o.modelPath = [model] { return std::optional<fs::path>(model); };
        o.modelCheckProgram = BRINDLEX_MODELCHECK;
        if (withRecord) o.modelCheckRecord = record;
        const auto start = Clock::now();
        LocalLLM llm(o);
        const bool loaded = llm.ensureLoaded();
        const double t = ms(Clock::now() - start);
        return loaded ? t : -1.0;
    };
    auto bareLoad = [&] {
        const auto start = Clock::now();
        lb_handle* h = lb_load(model.c_str(), 2048, -1);
        const double t = ms(Clock::now() - start);
        if (h) lb_free(h);
        return h ? t : -1.0;
    };
    (void)runtimeLoad(true);  // the earlier run, which checks the file and records it
    std::vector<double> recorded, unchecked, bare;
    benchtools::inTurns([&] { recorded.push_back(runtimeLoad(true)); },
                        [&] {
                            bare.push_back(bareLoad());
                            unchecked.push_back(runtimeLoad(false));
                        });
    const double ours = benchtools::median(recorded), peer = benchtools::median(bare);
    std::cout << "the first model load of a run (median of 5, alternating)" << std::endl;
    std::cout << "  a file never checked (the check child maps it first): " << fixed(benchtools::median(unchecked))
              << " ms, " << fixed(benchtools::median(unchecked) / peer) << "x lb_load" << std::endl;
    if (ours < 0 || peer < 0) {
        std::cout << "  a load failed" << std::endl;
        return;
    }
    printRounds("first load, file checked in an earlier run, ms", recorded, bare, "<= 1.2x");
}

}  // namespace

int main() {
    const fs::path model = benchModel();
    if (model.empty()) return 1;
    lb_handle* h = lb_load(model.c_str(), 2048, -1);
    if (!h) {
        std::cerr << "bench_localmodel: cannot load " << model << "\n";
        return 1;
    }
    speed(model, h);
    lb_free(h);
    naming(model);
    firstLoad(model);
    return 0;
}
