// SPDX-License-Identifier: GPL-3.0-or-later
// The naming service: asks a language model about a file's text, with the
// backend chosen per call. The full naming question goes to the Ollama
// server when it answered its last probe (and only there: a failed request
// is no answer); otherwise one short naming question goes to the other
// backends, and its answer counts only when the file's text holds it. A
// short question goes to the Ollama server when it answers, else to the
// system model, else to the built-in model.
//
// Text from the file never reaches an Ollama prompt as a chat marker
// ("<|", "|>" are written apart); grounding looks at the original text.
// Synchronous, for workers; several questions may run at once; the
// backends are injectable.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ai/naming/named.h"
#include "ai/naming/proposal.h"

namespace brindlex {

struct NamingBackends {
    // The reachability refresh; default: the process-wide one.
    std::function<bool(std::stop_token)> ollamaReachable;
    // One Ollama generation: model, prompt -> the response text.
    std::function<std::optional<std::string>(const std::string& model, const std::string& prompt, std::stop_token)>
        ollamaGenerate;
    // The system model; default: none here.
    std::function<std::optional<std::string>(const std::string& question, const std::string& content, std::stop_token)>
        systemModel;
    // The built-in model's short answer; default: the shared LocalLLM.
    std::function<std::optional<std::string>(const std::string& question, const std::string& content, std::stop_token)>
        builtIn;
    // Whether the interface language is English; default: the current one.
    std::function<bool()> english;

    // The Ollama client of the settings, the process-wide reachability, the
    // shared built-in model.
    static NamingBackends standard();
};

class NamingService {
public:
    explicit NamingService(NamingBackends backends = NamingBackends::standard());

    std::optional<Named> nameFromContent(const NamingQuestion& question, std::stop_token stop = {}) const;
    std::optional<std::string> askModel(const std::string& question, const std::string& content,
                                        const std::string& model, std::stop_token stop = {}) const;

    static std::string fullNamingPrompt(const NamingQuestion& question, bool english);
    static std::string shortPrompt(const std::string& question, const std::string& content);
    static std::string fallbackNamingQuestion(bool english);
    // "<|" and "|>" written apart.
    static std::string withoutChatMarkers(std::string_view text);

private:
    NamingBackends b_;
};

// Installs the HTTP probe of the settings' endpoint into the process-wide
// reachability (the application does it once at start).
void installOllamaProbe();

}  // namespace brindlex
