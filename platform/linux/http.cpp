// SPDX-License-Identifier: GPL-3.0-or-later
// platform::http::get over libcurl's easy interface: the header callback
// gathers each response's headers (a status line starts a new one), the
// first body write hands the final response to the caller, and the
// progress callback checks the stop token and the time since the last byte.
#include "platform/http.h"

#include <chrono>
#include <mutex>

#include <curl/curl.h>

namespace platform::http {

namespace {

using Clock = std::chrono::steady_clock;

// Both get() and isHttpUrl() come through here, so whichever runs first does libcurl's global
// setup. call_once makes threads that arrive together wait until that setup has finished.
void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Changes only ASCII letters, so the result doesn't depend on the locale. Bytes outside A to Z
// pass through as they are.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return std::string(s);
}

// The state of one get() call, living on its stack. libcurl hands its address back to all three
// callbacks as `user`. The flags record why a callback stopped the transfer, which libcurl's own
// result code can't tell.
struct Transfer {
    CURL* curl = nullptr;
    const Request* request = nullptr;
    const Callbacks* callbacks = nullptr;
    Response response;
    bool delivered = false;  // the final response was handed over
    bool refused = false;
    bool cancelled = false;
    bool timedOut = false;
    // Set afresh by each header line and body block. onProgress measures idle time from here, so
    // connecting counts as idle from the moment the Transfer is made.
    Clock::time_point lastByte = Clock::now();

    // Hands over the final response once; false when the caller refused it.
    bool deliver() {
        // Later calls return the first decision, so onWrite can call this for every block while
        // the caller sees onResponse once.
        if (delivered) return !refused;
        delivered = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        // With redirects the chain holds one header map for each response. The last belongs to the
        // response whose body follows.
        if (!response.chain.empty()) response.headers = response.chain.back();
        if (callbacks->onResponse && !callbacks->onResponse(response)) refused = true;
        return !refused;
    }
};

// libcurl calls this once for each complete header line, the closing blank line included. That one
// has no colon and changes nothing.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    t->lastByte = Clock::now();
    if (line.starts_with("HTTP/")) {
        t->response.chain.emplace_back();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && !t->response.chain.empty()) {
        // "Content-Type: text/html\r\n" is stored as "content-type" with the value "text/html", so
        // lookups must use lower-case names. A name repeated within one response keeps its last
        // value.
        t->response.chain.back()[lower(std::string(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
    }
    return size * count;
}

// libcurl doesn't pass on the body of a redirect it follows, so the first call here already
// belongs to the final response.
size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->lastByte = Clock::now();
    if (!t->deliver()) return CURL_WRITEFUNC_ERROR;
    if (t->callbacks->onData && !t->callbacks->onData(std::string_view(data, size * count))) {
        // Set by hand because deliver() has accepted the response by now. Without it get() would
        // report the write error as a plain failure.
        t->refused = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return size * count;
}

// libcurl also calls this while no data moves, which is what lets a stalled transfer be stopped. A
// non-zero return aborts it.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->request->stop.stop_requested()) {
        t->cancelled = true;
        return 1;
    }
    const std::chrono::duration<double> idle = Clock::now() - t->lastByte;
    if (idle.count() > t->request->idleTimeoutSeconds) {
        t->timedOut = true;
        return 1;
    }
    return 0;
}

}  // namespace

Outcome get(const Request& request, const Callbacks& callbacks) {
    initOnce();
    Transfer t;
    t.request = &request;
    t.callbacks = &callbacks;
    t.curl = curl_easy_init();
    if (!t.curl) return {Result::failed, "curl_easy_init"};
    curl_slist* headers = nullptr;
    // curl_slist_append copies the string, so the temporary may go away at once.
    for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // Without this libcurl would wait a second for "100 Continue" on some proxies.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(t.curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(t.curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirect targets are held to the same two schemes, so a server can't send the transfer on to
    // file: or ftp:.
    curl_easy_setopt(t.curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(t.curl, CURLOPT_MAXREDIRS, request.maxRedirects);
    // Keeps libcurl from using signals for timeouts, which isn't sound in a program with several
    // threads.
    curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.idleTimeoutSeconds * 1000));
    curl_easy_setopt(t.curl, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(t.curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(t.curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(t.curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(t.curl, CURLOPT_XFERINFODATA, &t);
    // The progress callback is off by default. Without this line neither the stop token nor the
    // idle limit would take effect.
    curl_easy_setopt(t.curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(t.curl, CURLOPT_USERAGENT, "Brindlex");
    curl_easy_setopt(t.curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    if (request.totalTimeoutSeconds > 0)
        curl_easy_setopt(t.curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeoutSeconds * 1000));
    if (request.body) {
        curl_easy_setopt(t.curl, CURLOPT_POST, 1L);
        // libcurl keeps the pointer and doesn't copy the body, so request.body must stay unchanged
        // until the transfer ends. The explicit size below lets it contain zero bytes.
        curl_easy_setopt(t.curl, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(t.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }

    const CURLcode code = curl_easy_perform(t.curl);
    Outcome out;
    // The flags come before the code: an abort from a callback reaches here only as a general
    // libcurl error and would otherwise end up as Result::failed.
    if (t.cancelled) out.result = Result::cancelled;
    else if (t.refused) out.result = Result::refused;
    else if (t.timedOut) out = {Result::timedOut, "timed out"};
    else if (code == CURLE_OPERATION_TIMEDOUT && request.totalTimeoutSeconds > 0) out = {Result::timedOut, curl_easy_strerror(code)};
    else if (code == CURLE_OK) {
        // onWrite never ran if there was no body, so the response is handed over here. After a
        // body, deliver() just repeats the earlier answer.
        out.result = t.deliver() ? Result::completed : Result::refused;  // an empty body is still a response
    } else if (code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_TOO_MANY_REDIRECTS) {
        out = {Result::badAnswer, curl_easy_strerror(code)};
    } else if (code == CURLE_PARTIAL_FILE) {
        out = {Result::shortBody, curl_easy_strerror(code)};
    } else {
        out = {Result::failed, curl_easy_strerror(code)};
    }
    // The list must outlive the transfer, since libcurl only keeps a pointer to it.
    curl_slist_free_all(headers);
    curl_easy_cleanup(t.curl);
    return out;
}

// Needs a scheme as well as a host: with flags 0 libcurl guesses no scheme, so "example.org/a" is
// turned down.
bool isHttpUrl(const std::string& url) {
    initOnce();
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = false;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host) {
            const std::string sc = lower(scheme);
            ok = sc == "http" || sc == "https";
        }
        // Both pointers start as null and curl_free accepts null, so this holds whichever lookup
        // failed.
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok;
}

}  // namespace platform::http
