// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/naming/ollama.h"

#include <nlohmann/json.hpp>

#include "platform/defaults.h"
#include "platform/http.h"
#include "platform/text.h"

namespace brindlex {

namespace {

using Json = nlohmann::json;

// Each request runs through one blocking helper, which gathers the status and body of a single
// HTTP exchange under a time limit and a size limit. The probe, the model list and the generation
// build their URL from the stored endpoint, hand it to that helper and judge what comes back. A
// failure at any step becomes false, an empty list or no value, so callers never see its cause.
// The client holds just its two endpoint strings and changes neither in a request, so no call
// depends on an earlier one.
struct Answer {
    long status = 0;
    std::string body;
    bool ok = false;  // completed, within the size limit
};

Answer fetch(const std::string& url, std::optional<std::string> body, double seconds, std::stop_token stop) {
    platform::http::Request r;
    r.url = url;
    r.body = std::move(body);
    // The two model-list requests pass no body and so get no content type; a generation passes its
    // JSON here.
    if (r.body) r.headers.emplace_back("Content-Type", "application/json");
    r.totalTimeoutSeconds = seconds;
    r.idleTimeoutSeconds = seconds;
    r.maxRedirects = 0;
    r.stop = stop;
    Answer a;
    bool tooBig = false;
    platform::http::Callbacks cb;
    cb.onResponse = [&](const platform::http::Response& response) {
        a.status = response.status;
        return true;
    };
    cb.onData = [&](std::string_view piece) {
        // The size is tested before the append, so the body never grows past the limit: exactly
        // 4194304 bytes still pass, one more sets the flag and keeps the piece out. The flag makes
        // the answer count as failed whatever outcome the transfer then reports.
        if (a.body.size() + piece.size() > OllamaClient::kMaxAnswerBytes) {
            tooBig = true;
            return false;
        }
        a.body.append(piece);
        return true;
    };
    const auto outcome = platform::http::get(r, cb);
    a.ok = outcome.result == platform::http::Result::completed && !tooBig && platform::isValidUtf8(a.body);
    return a;
}

}  // namespace

OllamaClient::OllamaClient(std::string endpoint, std::string defaultEndpoint)
    : endpoint_(std::move(endpoint)), defaultEndpoint_(std::move(defaultEndpoint)) {}

OllamaClient OllamaClient::fromSettings() {
    return OllamaClient(platform::Defaults::standard().text("ollamaEndpoint").value_or(kDefaultEndpoint));
}

namespace {
// The endpoint and the URL made of it both parse as http(s) with a host
// ("http://" alone would make "http:///api/tags").
bool usable(const std::string& endpoint, const std::string& url) {
    return platform::http::isHttpUrl(endpoint) && platform::http::isHttpUrl(url);
}
}  // namespace

std::string OllamaClient::tagsUrl() const {
    const std::string url = endpoint_ + "/api/tags";
    return usable(endpoint_, url) ? url : std::string();
}

std::string OllamaClient::generateUrl() const {
    const std::string url = endpoint_ + "/api/generate";
    // Unlike the model list, a generation always gets a URL: an unusable endpoint is replaced by
    // the default one, which is not tested again.
    return usable(endpoint_, url) ? url : defaultEndpoint_ + "/api/generate";
}

bool OllamaClient::probe(std::stop_token stop) const {
    // No server on the default endpoint is the common case, and the refused
    // connection says so without loading the HTTP library.
    if (endpoint_ == kDefaultEndpoint && platform::http::loopbackRefuses(kDefaultPort)) return false;
    const std::string url = tagsUrl();
    if (url.empty()) return false;
    const Answer a = fetch(url, std::nullopt, 2, stop);
    return a.ok && a.status == 200;
}

std::vector<std::string> OllamaClient::models(std::stop_token stop) const {
    const std::string url = tagsUrl();
    if (url.empty()) return {};
    const Answer a = fetch(url, std::nullopt, 3, stop);
    if (!a.ok || a.status != 200) return {};
    // With exceptions switched off, malformed JSON gives a discarded value, which is not an object
    // and so ends in the empty list.
    const Json j = Json::parse(a.body, nullptr, false);
    if (!j.is_object()) return {};
    const auto list = j.find("models");
    if (list == j.end() || !list->is_array()) return {};
    std::vector<std::string> names;
    for (const Json& entry : *list) {
        // An entry that is not an object rejects the whole list, while an object without a text
        // name is just passed over: [{"name":"a"},{"size":1}] gives "a", but [{"name":"a"},3]
        // gives nothing.
        if (!entry.is_object()) return {};
        const auto name = entry.find("name");
        if (name != entry.end() && name->is_string()) names.push_back(name->get<std::string>());
    }
    return names;
}

std::string OllamaClient::generateBody(const std::string& model, const std::string& prompt) {
    // The ordered type writes the keys in the order they are set here; the plain one would sort
    // them.
    nlohmann::ordered_json body;
    body["model"] = model;
    body["prompt"] = prompt;
    body["stream"] = false;
    body["format"] = "json";
    body["options"] = {{"temperature", 0.2}};
    // The replace handler turns invalid UTF-8 in the prompt into U+FFFD; the default handler would
    // throw.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> OllamaClient::generate(const std::string& model, const std::string& prompt,
                                                  std::stop_token stop) const {
    const Answer a = fetch(generateUrl(), generateBody(model, prompt), 180, stop);
    if (!a.ok) return std::nullopt;  // the status is not looked at
    const Json j = Json::parse(a.body, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    // Since the status is ignored, an error answer is turned away here, for having no text under
    // this key.
    const auto response = j.find("response");
    if (response == j.end() || !response->is_string()) return std::nullopt;
    return response->get<std::string>();
}

}  // namespace brindlex
