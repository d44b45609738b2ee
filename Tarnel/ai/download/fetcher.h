// SPDX-License-Identifier: GPL-3.0-or-later
// The resumable download of one model file across mirrors, for a worker:
// the partial file and its resume record beside the target, one HTTP
// attempt that streams into the partial file and a running SHA-256, and the
// loop that resumes, retries, restarts, checks the digest and installs.
//
// Invariants:
//  - downloaded data is never used unchecked: the file is renamed into
//    place only after its whole digest matched (the pinned one, else the one
//    the mirror published over HTTPS or loopback, recorded beside the
//    partial); a mirror that publishes none when none is pinned is given
//    up before any byte of its body;
//  - a kill at any moment leaves the old target or a resumable partial:
//    the partial is opened O_NOFOLLOW, the record is replaced atomically,
//    and installing fsyncs the partial, renames it over the target and
//    fsyncs the folder (the old model stays until the new one is in place);
//  - a mirror cannot fill the disk: a total above `needBytes`, or a body
//    running past it, is refused before that byte is written.
// Standard C++; the callbacks run on the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sha256.h"

namespace brindlex {

struct ModelFetchRequest {
    std::vector<std::string> urls;  // mirrors in order of preference
    std::string sha256;             // pinned digest (64 lower-case hex), or empty: the mirror's
    std::filesystem::path target;
    std::int64_t needBytes = 0;     // no mirror may send more; 0: no limit
};

namespace ModelFetcher {

// The resume record ("<name>.meta" in ".partial").
struct Meta {
    std::string source;
    std::optional<std::string> etag, lastModified;
    std::optional<std::int64_t> total;
    std::optional<std::string> sha256;  // the digest the mirror published, when none was pinned
    bool operator==(const Meta&) const = default;
};

struct Resume {
    std::int64_t offset = 0;
    platform::Sha256 hasher;
    std::optional<std::string> etag, lastModified, sha256;
};

std::filesystem::path partialFolder(const ModelFetchRequest& r);
std::filesystem::path partialPath(const ModelFetchRequest& r);
std::filesystem::path metaPath(const ModelFetchRequest& r);
// The partial file's length; 0 when missing, unreadable or not a regular file.
std::int64_t partialSize(const ModelFetchRequest& r);
std::optional<Meta> readMeta(const ModelFetchRequest& r);
// errno, 0 on success.
int writeMeta(const Meta& meta, const ModelFetchRequest& r);
bool hasResumablePartial(const ModelFetchRequest& r);
void clearPartial(const ModelFetchRequest& r);
// The state after the first `count` bytes of the file, and how many were hashed.
std::optional<std::pair<platform::Sha256, std::int64_t>> hashPrefix(const std::filesystem::path& file, std::int64_t count);
std::optional<Resume> loadResume(const ModelFetchRequest& r, const std::string& source);

enum class FinalizeKind { ok, mismatch, failed };
struct FinalizeResult {
    FinalizeKind kind = FinalizeKind::failed;
    std::string message;
};
// `expected` is the digest to check against (the pinned or the recorded one).
FinalizeResult finalize(const ModelFetchRequest& r, const platform::Sha256& hasher, const std::string& expected,
                        const std::function<void()>& onVerifying);

struct Config {
    std::vector<double> retryDelays{1.0, 3.0, 8.0};
    double idleTimeout = 30.0;
    // Waits the seconds unless the stop token is set first; false when stopped.
    std::function<bool(double seconds, std::stop_token)> sleep;
};

struct Callbacks {
    std::function<void(int source, std::int64_t resumedBytes)> onStart;
    std::function<void(std::int64_t bytes, std::int64_t total)> onProgress;
    std::function<void()> onVerifying;
    std::function<void(int source, const std::string& code)> onSourceFailed;  // "http", "network", "mismatch", "sha256"
};

struct Outcome {
    enum class Kind { ok, failed, cancelled };
    Kind kind = Kind::failed;
    int source = -1;
    std::int64_t bytes = 0;
    std::string message;
};

Outcome fetch(const ModelFetchRequest& request, const Config& config, const Callbacks& callbacks, std::stop_token stop);

}  // namespace ModelFetcher

// The host of an http(s) URL ("[::1]" for an IPv6 literal); empty for any
// other text.
std::string urlHost(std::string_view url);

// Lets a progress report through at 0.005 of the total or after a second,
// and always when forced.
struct ProgressThrottle {
    double lastFraction = -1.0;
    double lastAt = -1e18;  // seconds on a monotonic clock
    bool shouldEmit(std::int64_t done, std::int64_t total, double now, bool force);
};

// "bytes 0-99/2104932768" -> (0, 2104932768); "bytes */100" -> (-1, 100);
// a total of "*" gives none.
std::optional<std::pair<std::int64_t, std::optional<std::int64_t>>> parseContentRange(std::optional<std::string_view> header);

// One GET from one mirror, resumed at an offset when there is a resume point.
class FetchAttempt {
public:
    enum class EndKind { http, unsatisfiable, network, io, finished, mismatch, cancelled, noDigest };
    struct End {
        EndKind kind = EndKind::network;
        long status = 0;                      // http
        std::optional<std::int64_t> total;    // unsatisfiable
        std::string message;                  // network, io
    };

    FetchAttempt(std::string url, const ModelFetchRequest& req, std::optional<ModelFetcher::Resume> resume, double idleTimeout,
                 std::function<void(std::int64_t, std::int64_t)> onProgress);
    End run(std::stop_token stop);

    const platform::Sha256& hasher() const { return hasher_; }
    std::int64_t offset() const { return offset_; }
    std::int64_t bytesThisAttempt() const { return bytesThisAttempt_; }
    std::int64_t resumedFrom() const { return resumedFrom_; }
    // The digest the finished file must have (pinned, recorded or published).
    const std::string& expectedDigest() const { return expected_; }

private:
    std::optional<std::string> openPartialAt(std::int64_t start);

    std::string url_;
    const ModelFetchRequest& req_;
    std::optional<ModelFetcher::Resume> resume_;
    double idleTimeout_;
    std::function<void(std::int64_t, std::int64_t)> onProgress_;
    int fd_ = -1;
    platform::Sha256 hasher_;
    std::optional<std::int64_t> total_;
    std::optional<End> pendingEnd_;
    ProgressThrottle throttle_;
    std::int64_t offset_ = 0;
    std::int64_t bytesThisAttempt_ = 0;
    std::int64_t resumedFrom_ = 0;
    std::string expected_;
};

}  // namespace brindlex
