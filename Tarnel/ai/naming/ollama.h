// SPDX-License-Identifier: GPL-3.0-or-later
// The local Ollama server over HTTP: whether it answers (its model list,
// 2 s), its model names (3 s), and one generation (180 s). The endpoint is
// used as written, the path appended; one that is not an http(s) URL with a
// host sends nothing (generations then go to the default endpoint). An
// answer over 4 MiB or not UTF-8 is no answer. Synchronous, for a worker;
// the stop token ends a request.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brindlex {

class OllamaClient {
public:
    static constexpr const char* kDefaultEndpoint = "http://127.0.0.1:11434";
    static constexpr int kDefaultPort = 11434;  // of kDefaultEndpoint
    static constexpr std::size_t kMaxAnswerBytes = 4u << 20;

    explicit OllamaClient(std::string endpoint, std::string defaultEndpoint = kDefaultEndpoint);
    // The "ollamaEndpoint" setting, else the default.
    static OllamaClient fromSettings();

    bool probe(std::stop_token stop = {}) const;
    std::vector<std::string> models(std::stop_token stop = {}) const;
    // The "response" text of a generation; none on any failure.
    std::optional<std::string> generate(const std::string& model, const std::string& prompt,
                                        std::stop_token stop = {}) const;

    // The request body of a generation, as sent.
    static std::string generateBody(const std::string& model, const std::string& prompt);
    std::string generateUrl() const;
    std::string tagsUrl() const;  // empty when the endpoint is not a URL

private:
    std::string endpoint_;
    std::string defaultEndpoint_;
};

}  // namespace brindlex
