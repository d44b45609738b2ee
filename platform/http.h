// SPDX-License-Identifier: GPL-3.0-or-later
// One blocking HTTP GET (or a POST of a body) for a worker, streamed to the
// caller's callbacks, over libcurl. No event loop: the stop token and the idle limit are
// checked about once a second, idle or not.
//
// Invariants:
//  - http and https only, for the request and every redirect; TLS
//    verification stays on; no content coding is asked for, so the body
//    arrives as the server stores it;
//  - the caller's headers are sent again on every redirect;
//  - the caller sees the final response's status and headers before any
//    byte of its body, and may refuse it; the headers of every response of
//    the redirect chain are kept (a hub names a file's digest on the first);
//  - a loopback host is never reached through a proxy (libcurl would send
//    127.0.0.1 through http_proxy);
//  - nothing is logged.
// Any thread; each call is independent.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

// Header names lower-cased; the last value of a name wins.
using Headers = std::map<std::string, std::string, std::less<>>;

struct Response {
    long status = 0;                 // 0 when the answer was not HTTP
    Headers headers;                 // of the final response
    std::vector<Headers> chain;      // of every response, the redirects first
};

struct Request {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    double idleTimeoutSeconds = 30;  // longest wait for the next byte
    double totalTimeoutSeconds = 0;  // longest the whole request may take; 0: no limit
    std::optional<std::string> body; // present: a POST of these bytes
    long maxRedirects = 10;
    std::stop_token stop;
};

struct Callbacks {
    // The final response, before its body; false refuses it (the transfer ends
    // as refused, no body byte is delivered).
    std::function<bool(const Response&)> onResponse;
    // A piece of the body; false ends the transfer as refused.
    std::function<bool(std::string_view)> onData;
};

enum class Result {
    completed,   // the body arrived as announced
    refused,     // a callback said no
    cancelled,   // the stop token was set
    shortBody,   // the connection closed before the announced length
    timedOut,    // nothing arrived for the idle limit
    badAnswer,   // not HTTP, a redirect loop or a redirect to another protocol
    failed,      // any other transfer error (DNS, TLS, a refused connection)
};

struct Outcome {
    Result result = Result::failed;
    std::string error;  // a short description for failed, shortBody, timedOut
};

Outcome get(const Request& request, const Callbacks& callbacks);

// Whether libcurl's URL parser takes the text as an http or https URL with
// a host.
bool isHttpUrl(const std::string& url);

// Whether a TCP connection to 127.0.0.1:`port` is refused (nothing listens
// there): a request to that address would fail to connect. Answers without
// the HTTP library, so asking never opens the content module.
bool loopbackRefuses(int port);

}  // namespace platform::http
