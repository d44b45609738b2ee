// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/download/fetcher.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "brindlex/loc.h"
#include "platform/fs.h"
#include "platform/http.h"

namespace brindlex {

namespace {

namespace fs = std::filesystem;

// Downloads one model file from a list of mirrors, picking up where an earlier run stopped.
// fetch() orders the mirrors, runSource() works on one until it succeeds, is given up or must
// stop, and each FetchAttempt makes one HTTP request, appending to a partial file while hashing
// what it writes. finalize() compares the digest and moves the file into place. These steps share
// their state through the disk: the partial file, and a small record beside it that says where the
// bytes came from and, when the request pins no digest, what they should hash to.
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string describe(int err) { return std::strerror(err); }

// Lowercase only, because digests are later compared as plain text; publishedDigest() lowers its
// value before asking.
bool isLowerHexDigest(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

// Cuts the path first, then the user part, then the port: "mirror:8080/a" becomes "mirror:8080"
// and then "mirror". Any other scheme gives an empty host, which parsesAsUrl() takes as no URL.
std::string urlHost(std::string_view url) {
    std::size_t at;
    if (url.starts_with("https://")) at = 8;
    else if (url.starts_with("http://")) at = 7;
    else return {};
    std::string_view rest = url.substr(at);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto userinfo = rest.rfind('@'); userinfo != std::string_view::npos) rest = rest.substr(userinfo + 1);
    // An IPv6 host keeps its brackets, since its own colons would be taken for the port. With no
    // closing bracket, npos + 1 wraps to 0 and the host comes out empty.
    if (rest.starts_with("[")) return std::string(rest.substr(0, rest.find(']') + 1));
    return std::string(rest.substr(0, rest.find(':')));
}

namespace {

// A digest a mirror publishes is trusted only where no one between could
// have changed it: over HTTPS, or from this machine.
bool trustsPublishedDigest(std::string_view url) {
    if (url.starts_with("https://")) return true;
    const std::string host = urlHost(url);
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// The SHA-256 a hub names for its LFS file (X-Linked-ETag, quoted).
std::optional<std::string> publishedDigest(const platform::http::Response& r) {
    // The header may sit on an earlier answer than the last, so the whole chain is searched; a
    // value that is no digest does not end the search.
    for (const auto& headers : r.chain) {
        const auto it = headers.find("x-linked-etag");
        if (it == headers.end()) continue;
        std::string v = it->second;
        if (v.starts_with("W/")) v.erase(0, 2);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        for (char& c : v)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (isLowerHexDigest(v)) return v;
    }
    return std::nullopt;
}

std::optional<std::string> header(const platform::http::Headers& h, std::string_view name) {
    const auto it = h.find(name);
    if (it == h.end()) return std::nullopt;
    return it->second;
}

std::optional<std::int64_t> readInt64(std::string_view s) {
    std::size_t i = 0;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) i = 1;
    // Eighteen digits stay below the limit of a 64-bit integer, so the loop needs no overflow
    // check. Longer input, a lone sign or an empty string yields no value.
    if (i >= s.size() || s.size() - i > 18) return std::nullopt;
    std::int64_t v = 0;
    for (std::size_t k = i; k < s.size(); ++k) {
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
        v = v * 10 + (s[k] - '0');
    }
    return s[0] == '-' ? -v : v;
}

bool defaultSleep(double seconds, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock<std::mutex> lock(m);
    // The predicate stays false, so only the time or a stop request ends the wait; nobody notifies
    // this local variable.
    cv.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; });
    return !stop.stop_requested();
}

bool parsesAsUrl(const std::string& url) { return !urlHost(url).empty(); }

void removeFolderIfEmpty(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
}

}  // namespace

// ---- Partial file and resume record

namespace ModelFetcher {

// Inside the target's own folder, so that finalize() can rename instead of copying. For a target
// a.bin it holds a.bin and a.bin.meta.
fs::path partialFolder(const ModelFetchRequest& r) { return r.target.parent_path() / ".partial"; }
fs::path partialPath(const ModelFetchRequest& r) { return partialFolder(r) / r.target.filename(); }
fs::path metaPath(const ModelFetchRequest& r) {
    return partialFolder(r) / (r.target.filename().string() + ".meta");
}

std::int64_t partialSize(const ModelFetchRequest& r) {
    struct stat st {};
    if (::lstat(partialPath(r).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return st.st_size;
}

std::optional<Meta> readMeta(const ModelFetchRequest& r) {
    struct stat st {};
    if (::lstat(partialPath(r).c_str(), &st) != 0) return std::nullopt;
    std::string text;
    if (!platform::readFile(metaPath(r), text, 65536, platform::Links::refuse)) return std::nullopt;
    // With exceptions off, broken JSON comes back as a discarded value, which is no object. An
    // absent optional field is accepted, but one of the wrong type rejects the whole record, and
    // the download then starts over.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("source") || !j["source"].is_string()) return std::nullopt;
    Meta m;
    m.source = j["source"].get<std::string>();
    auto optString = [&](const char* key, std::optional<std::string>& out) {
        if (!j.contains(key)) return true;
        if (!j[key].is_string()) return false;
        out = j[key].get<std::string>();
        return true;
    };
    if (!optString("etag", m.etag) || !optString("lastModified", m.lastModified) || !optString("sha256", m.sha256))
        return std::nullopt;
    if (j.contains("total")) {
        if (!j["total"].is_number_integer()) return std::nullopt;
        m.total = j["total"].get<std::int64_t>();
    }
    if (m.sha256 && !isLowerHexDigest(*m.sha256)) return std::nullopt;
    return m;
}

int writeMeta(const Meta& meta, const ModelFetchRequest& r) {
    if (auto made = platform::mkdirs(partialFolder(r)); !made) return made.err;
    nlohmann::json j;
    j["source"] = meta.source;
    if (meta.etag) j["etag"] = *meta.etag;
    if (meta.lastModified) j["lastModified"] = *meta.lastModified;
    if (meta.total) j["total"] = *meta.total;
    if (meta.sha256) j["sha256"] = *meta.sha256;
    return platform::replaceAtomically(metaPath(r), j.dump()).err;
}

bool hasResumablePartial(const ModelFetchRequest& r) { return partialSize(r) >= 1 && readMeta(r).has_value(); }

void clearPartial(const ModelFetchRequest& r) {
    std::error_code ec;
    ::unlink(partialPath(r).c_str());
    ::unlink(metaPath(r).c_str());
    removeFolderIfEmpty(partialFolder(r));
}

// Returns the hash state with the number of bytes it covers, which may be below `count`: after a
// read error or an early end, the bytes read so far still count. Asked for 10 bytes of a 6-byte
// file, it gives 6.
std::optional<std::pair<platform::Sha256, std::int64_t>> hashPrefix(const fs::path& file, std::int64_t count) {
    platform::Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    platform::Sha256 state;
    std::int64_t remaining = count;
    std::string buf(std::size_t{4} << 20, '\0');
    std::int64_t at = 0;
    while (remaining >= 1) {
        const auto want = static_cast<unsigned long>(std::min<std::int64_t>(remaining, static_cast<std::int64_t>(buf.size())));
        const long n = platform::fsSyscalls().pread(fd.get(), buf.data(), want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        state.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        remaining -= n;
        at += n;
    }
    return std::make_pair(std::move(state), count - remaining);
}

std::optional<Resume> loadResume(const ModelFetchRequest& r, const std::string& source) {
    const auto meta = readMeta(r);
    // Another mirror may hold a different build of the file, so bytes are continued only from the
    // URL they came from.
    if (!meta || meta->source != source) return std::nullopt;
    const std::int64_t size = partialSize(r);
    if (size < 1) return std::nullopt;
    if (meta->total && *meta->total < size) {
        clearPartial(r);
        return std::nullopt;
    }
    auto hashed = hashPrefix(partialPath(r), size);
    if (!hashed || hashed->second < 1) return std::nullopt;
    Resume out;
    // The offset is what was actually hashed, not the file size. openPartialAt() later cuts off
    // anything beyond it, so hash and file match.
    out.offset = hashed->second;
    out.hasher = std::move(hashed->first);
    out.etag = meta->etag;
    out.lastModified = meta->lastModified;
    out.sha256 = meta->sha256;
    return out;
}

FinalizeResult finalize(const ModelFetchRequest& r, const platform::Sha256& hasher, const std::string& expected,
                        const std::function<void()>& onVerifying) {
    if (onVerifying) onVerifying();
    // The hash was built before this call, so the file is not read again here. An empty expected
    // digest counts as a mismatch, not as a check to skip.
    if (expected.empty() || hasher.hex() != expected) return {FinalizeKind::mismatch, {}};
    auto failed = [](int err) { return FinalizeResult{FinalizeKind::failed, L("落地失败：%@", describe(err))}; };
    const fs::path folder = r.target.parent_path();
    if (auto made = platform::mkdirs(folder); !made) return failed(made.err);
    {
        platform::Fd fd(::open(partialPath(r).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) return failed(errno);
        // The data is flushed before the rename; otherwise a power cut could leave the final name
        // on incomplete contents. On failure the partial file and its record remain, so a later
        // fetch can finish without downloading again.
        if (platform::fsSyscalls().fsync(fd.get()) != 0) return failed(errno);
    }
    // Over the old file in one step: a failed move leaves the old model.
    if (platform::fsSyscalls().renameat(AT_FDCWD, partialPath(r).c_str(), AT_FDCWD, r.target.c_str()) != 0)
        return failed(errno);
    // Flushing the folder makes the new name itself last through a crash. The file is already in
    // place by now, so a failure here is not reported.
    if (platform::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.valid())
        (void)platform::fsSyscalls().fsync(dir.get());
    ::unlink(metaPath(r).c_str());
    removeFolderIfEmpty(partialFolder(r));
    return {FinalizeKind::ok, {}};
}

}  // namespace ModelFetcher

// ---- Progress and ranges

bool ProgressThrottle::shouldEmit(std::int64_t done, std::int64_t total, double now, bool force) {
    if (total < 1) return false;
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    // Stays quiet while the gain is under half a percent and less than a second has passed; either
    // alone is enough to report. For 2000 bytes the step is 10. The stored values move only on a
    // report, so small steps add up.
    if (!force && fraction - lastFraction < 0.005 && now - lastAt < 1.0) return false;
    lastFraction = fraction;
    lastAt = now;
    return true;
}

std::optional<std::pair<std::int64_t, std::optional<std::int64_t>>> parseContentRange(std::optional<std::string_view> h) {
    if (!h || !h->starts_with("bytes ")) return std::nullopt;
    std::string_view rest = h->substr(6);
    std::vector<std::string_view> pieces;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        if (!piece.empty()) pieces.push_back(piece);
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    if (pieces.size() != 2) return std::nullopt;
    const std::optional<std::int64_t> total = readInt64(pieces[1]);
    if (pieces[0] == "*") return std::make_pair(std::int64_t{-1}, total);
    const auto start = readInt64(pieces[0].substr(0, pieces[0].find('-')));
    if (!start) return std::nullopt;
    return std::make_pair(*start, total);
}

// ---- One attempt

FetchAttempt::FetchAttempt(std::string url, const ModelFetchRequest& req, std::optional<ModelFetcher::Resume> resume,
                           double idleTimeout, std::function<void(std::int64_t, std::int64_t)> onProgress)
    : url_(std::move(url)), req_(req), resume_(std::move(resume)), idleTimeout_(idleTimeout), onProgress_(std::move(onProgress)) {}

std::optional<std::string> FetchAttempt::openPartialAt(std::int64_t start) {
    if (auto made = platform::mkdirs(ModelFetcher::partialFolder(req_)); !made) return describe(made.err);
    const fs::path path = ModelFetcher::partialPath(req_);
    const int fd = platform::fsSyscalls().openat(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno == ELOOP ? path.filename().string() : describe(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return path.filename().string();
    }
    // Cuts the file to the bytes the hash covers, 0 for a fresh start, and moves the write
    // position to the end, so that onData can simply append.
    if (::ftruncate(fd, start) != 0 || ::lseek(fd, 0, SEEK_END) < 0) {
        // Saved first, because close() may change errno.
        const int err = errno;
        ::close(fd);
        return describe(err);
    }
    fd_ = fd;
    // A resumed download keeps the hash state that was put in `hasher_` before this call.
    if (start == 0) hasher_ = platform::Sha256();
    offset_ = start;
    return std::nullopt;
}

FetchAttempt::End FetchAttempt::run(std::stop_token stop) {
    platform::http::Request request;
    request.url = url_;
    request.idleTimeoutSeconds = idleTimeout_;
    request.stop = stop;
    // A compressed body would upset the byte counts, the ranges and the digest, which all refer to
    // the file itself.
    request.headers.emplace_back("Accept-Encoding", "identity");
    if (resume_) {
        request.headers.emplace_back("Range", "bytes=" + std::to_string(resume_->offset) + "-");
        // With If-Range a server sends 206 when the file is unchanged and 200 with the whole file
        // when it is not; onResponse handles both.
        if (const auto& v = resume_->etag ? resume_->etag : resume_->lastModified) request.headers.emplace_back("If-Range", *v);
    }
    // Records why the attempt ends and returns false, which the callbacks pass on to stop the
    // transfer. run() looks at this record before the transfer's own outcome.
    auto end = [&](EndKind kind, long status = 0) {
        End e;
        e.kind = kind;
        e.status = status;
        pendingEnd_ = e;
        return false;
    };
    auto tooLarge = [&](std::optional<std::int64_t> total) { return req_.needBytes > 0 && total && *total > req_.needBytes; };

    platform::http::Callbacks callbacks;
    callbacks.onResponse = [&](const platform::http::Response& r) -> bool {
        if (r.status == 0) return end(EndKind::http);
        std::optional<std::string> etag = header(r.headers, "etag");
        if (etag && etag->starts_with("W/")) etag.reset();  // weak tags never validate a range
        const std::optional<std::string> lastModified = header(r.headers, "last-modified");
        std::optional<std::string> published;
        if (req_.sha256.empty() && trustsPublishedDigest(url_)) published = publishedDigest(r);
        const std::optional<std::string> recorded = resume_ ? resume_->sha256 : std::nullopt;
        if (r.status == 206 || r.status == 200) {
            // The pinned digest wins, then the one published now, then the recorded one. The
            // recorded digest holds just for a 206: a 200 may carry a different file from the one
            // it was noted for.
            if (!req_.sha256.empty()) expected_ = req_.sha256;
            else if (published) expected_ = *published;
            else if (recorded && r.status == 206) expected_ = *recorded;
            if (expected_.empty()) return end(EndKind::noDigest);
        }
        ModelFetcher::Meta meta;
        meta.source = url_;
        if (req_.sha256.empty()) meta.sha256 = expected_;
        if (r.status == 206) {
            if (!resume_) return end(EndKind::mismatch);
            const auto range = parseContentRange(header(r.headers, "content-range"));
            // A start other than the one asked for would leave a gap or repeat bytes, for instance
            // 900 when 1000 bytes are held.
            if (!range || range->first != resume_->offset) return end(EndKind::mismatch);
            if (resume_->etag && etag && *resume_->etag != *etag) return end(EndKind::mismatch);
            if (published && recorded && *published != *recorded) return end(EndKind::mismatch);
            if (tooLarge(range->second)) return end(EndKind::mismatch);
            total_ = range->second;
            hasher_ = resume_->hasher;
            if (auto failed = openPartialAt(range->first)) {
                // end() goes first, as it creates the record that the message is put in.
                end(EndKind::io);
                pendingEnd_->message = *failed;
                return false;
            }
            resumedFrom_ = offset_;
            meta.etag = resume_->etag ? resume_->etag : etag;
            meta.lastModified = resume_->lastModified ? resume_->lastModified : lastModified;
        } else if (r.status == 200) {
            if (const auto length = header(r.headers, "content-length"))
                if (const auto n = readInt64(*length); n && *n > 0) total_ = *n;
            if (tooLarge(total_)) return end(EndKind::mismatch);
            if (auto failed = openPartialAt(0)) {
                end(EndKind::io);
                pendingEnd_->message = *failed;
                return false;
            }
            meta.etag = etag;
            meta.lastModified = lastModified;
        } else if (r.status == 416) {
            end(EndKind::unsatisfiable);
            // The total lets runSource() tell a file that is already complete from an offset that
            // no longer fits.
            if (const auto range = parseContentRange(header(r.headers, "content-range"))) pendingEnd_->total = range->second;
            return false;
        } else {
            return end(EndKind::http, r.status);
        }
        // Written before any body bytes are taken, so an interruption later on leaves a record to
        // resume from.
        meta.total = total_;
        (void)ModelFetcher::writeMeta(meta, req_);  // without it only the resume is lost
        if (total_ && *total_ > 0) {
            throttle_.lastFraction = static_cast<double>(offset_) / static_cast<double>(*total_);
            throttle_.lastAt = monotonicSeconds();
            if (onProgress_) onProgress_(offset_, *total_);
        }
        return true;
    };
    callbacks.onData = [&](std::string_view bytes) -> bool {
        if (fd_ < 0 || pendingEnd_) return false;
        const auto n = static_cast<std::int64_t>(bytes.size());
        // Checked before writing, so that the partial file does not grow past the limit or the
        // announced size.
        if ((req_.needBytes > 0 && offset_ + n > req_.needBytes) || (total_ && offset_ + n > *total_))
            return end(EndKind::mismatch);
        if (const auto wrote = platform::writeAll(fd_, bytes); !wrote) {
            end(EndKind::io);
            pendingEnd_->message = describe(wrote.err);
            return false;
        }
        // Hash and offset move only after the write succeeded, so both cover the same bytes of the
        // file.
        hasher_.update(bytes);
        offset_ += n;
        bytesThisAttempt_ += n;
        if (total_ && throttle_.shouldEmit(offset_, *total_, monotonicSeconds(), offset_ >= *total_) && onProgress_)
            onProgress_(offset_, *total_);
        return true;
    };

    const platform::http::Outcome got = platform::http::get(request, callbacks);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (pendingEnd_) return *pendingEnd_;
    using R = platform::http::Result;
    End e;
    switch (got.result) {
        case R::completed:
            // A body that ended cleanly but short is treated as a lost connection, so runSource()
            // can try again and resume at the new offset.
            if (total_ && offset_ != *total_) {
                e.kind = EndKind::network;
                e.message = L("网络连接中断了");
            } else {
                e.kind = EndKind::finished;
            }
            return e;
        case R::cancelled: e.kind = EndKind::cancelled; return e;
        case R::badAnswer: e.kind = EndKind::http; return e;
        case R::shortBody: e.kind = EndKind::network; e.message = L("网络连接中断了"); return e;
        case R::timedOut: e.kind = EndKind::network; e.message = L("下载源长时间没有响应"); return e;
        case R::refused:
        case R::failed: break;
    }
    e.kind = EndKind::network;
    e.message = L("网络连接失败：%@", got.error);
    return e;
}

// ---- The loop across mirrors

namespace ModelFetcher {

namespace {

enum class SourceKind { ok, next, stop, cancelled };
struct SourceOutcome {
    SourceKind kind;
    std::int64_t bytes = 0;
    std::string message;
};

std::string httpMessage(long status) { return L("下载源返回错误（HTTP %lld）", static_cast<long long>(status)); }

SourceOutcome runSource(const ModelFetchRequest& req, int i, const std::string& source, const Config& config,
                        const Callbacks& cb, std::stop_token stop, bool& started) {
    int failures = 0;
    // One restart from byte 0 is shared by all the causes below: a wrong digest, a refused range,
    // and an answer that does not fit the request.
    bool restarted = false;
    const std::size_t n = config.retryDelays.size();
    auto sleep = config.sleep ? config.sleep : defaultSleep;
    auto failed = [&](const char* code) {
        if (cb.onSourceFailed) cb.onSourceFailed(i, code);
    };
    // After a transient failure: whether to try the source again (after the wait).
    auto retry = [&](std::int64_t gained) -> std::optional<bool> {
        double wait = 0;
        // Any gain clears the failure count, so a mirror that breaks off often but gives bytes
        // each time is not given up here.
        if (gained >= 1) {
            failures = 0;
            wait = n == 0 ? 0 : config.retryDelays[0];
        } else {
            ++failures;
            // With delays 1, 3 and 9, the first failure without gain waits 1, the second waits 3
            // and the third gives up, so the 9 is not used. Fewer than two delays allow no second
            // try.
            if (n < 2 || failures >= static_cast<int>(n)) return false;
            wait = config.retryDelays[std::min<std::size_t>(n - 1, static_cast<std::size_t>(std::max(failures - 1, 0)))];
        }
        if (wait > 0 && !sleep(wait, stop)) return std::nullopt;
        return true;
    };
    // A finished file whose digest did not match: once more from byte 0, or the next source.
    auto afterMismatch = [&](bool freshDownload) -> std::optional<SourceOutcome> {
        failed("sha256");
        clearPartial(req);
        // If the file came in one piece, this mirror would most likely send the same bytes again,
        // so the next one is tried. A resumed file may be spoilt by its older part, so it earns
        // one restart.
        if (freshDownload || restarted) return SourceOutcome{SourceKind::next, 0, L("校验失败（sha256 不匹配）")};
        restarted = true;
        return std::nullopt;
    };
    auto finalizeWith = [&](const platform::Sha256& hasher, const std::string& expected, std::int64_t bytes,
                            bool freshDownload) -> std::optional<SourceOutcome> {
        const FinalizeResult f = finalize(req, hasher, expected, cb.onVerifying);
        if (f.kind == FinalizeKind::ok) return SourceOutcome{SourceKind::ok, bytes, {}};
        // Trouble with the local disk would meet every mirror, so the whole fetch ends.
        if (f.kind == FinalizeKind::failed) return SourceOutcome{SourceKind::stop, 0, f.message};
        return afterMismatch(freshDownload);
    };

    for (;;) {
        if (stop.stop_requested()) return {SourceKind::cancelled, 0, {}};
        // Read anew on each round, since the last attempt may have added bytes or cleared the
        // file.
        std::optional<Resume> resume = loadResume(req, source);
        if (!started) {
            if (cb.onStart) cb.onStart(i, resume ? resume->offset : 0);
            started = true;
        }
        const std::string pinnedOrRecorded = !req.sha256.empty() ? req.sha256 : resume && resume->sha256 ? *resume->sha256 : "";
        if (resume) {
            const auto meta = readMeta(req);
            // All the bytes are already here, for example after an earlier move failed, so the
            // digest is checked without a request. A mismatch clears the file, and the next round
            // starts at byte 0.
            if (meta && meta->total && *meta->total == resume->offset && !pinnedOrRecorded.empty()) {
                if (auto out = finalizeWith(resume->hasher, pinnedOrRecorded, *meta->total, false)) return *out;
                continue;
            }
        }
        // Taken now, because `resume` is moved into the attempt below.
        const std::int64_t resumeOffset = resume ? resume->offset : 0;
        FetchAttempt attempt(source, req, std::move(resume), config.idleTimeout, cb.onProgress);
        const FetchAttempt::End e = attempt.run(stop);
        switch (e.kind) {
            case FetchAttempt::EndKind::finished:
                if (auto out = finalizeWith(attempt.hasher(), attempt.expectedDigest(), attempt.offset(), attempt.resumedFrom() < 1))
                    return *out;
                continue;
            case FetchAttempt::EndKind::http:
                // Timeouts, rate limits and server errors tend to pass, so the same mirror is
                // tried again; other statuses move on to the next.
                if (e.status == 408 || e.status == 429 || (e.status >= 500 && e.status <= 599)) {
                    const auto again = retry(attempt.bytesThisAttempt());
                    if (!again) return {SourceKind::cancelled, 0, {}};
                    if (*again) continue;
                } else if (e.status == 404 || e.status == 410) {
                    // The mirror no longer has the file, so its bytes cannot be continued; a
                    // partial file recorded for another source is left alone.
                    if (const auto meta = readMeta(req); meta && meta->source == source) clearPartial(req);
                }
                failed("http");
                return {SourceKind::next, 0, e.status ? httpMessage(e.status) : L("下载源的回答无法使用")};
            case FetchAttempt::EndKind::network: {
                const auto again = retry(attempt.bytesThisAttempt());
                if (!again) return {SourceKind::cancelled, 0, {}};
                if (*again) continue;
                failed("network");
                return {SourceKind::next, 0, e.message};
            }
            case FetchAttempt::EndKind::unsatisfiable:
                // Holding 500 bytes and told that the total is 500, the range was refused because
                // nothing is missing, so the file is verified instead. The state is loaded again
                // because the first copy went into the attempt.
                if (resumeOffset >= 1 && e.total && *e.total == resumeOffset && !pinnedOrRecorded.empty()) {
                    const auto again = loadResume(req, source);
                    if (again) {
                        if (auto out = finalizeWith(again->hasher, pinnedOrRecorded, *e.total, false)) return *out;
                        continue;
                    }
                }
                clearPartial(req);
                if (!restarted) {
                    restarted = true;
                    continue;
                }
                failed("http");
                return {SourceKind::next, 0, httpMessage(416)};
            case FetchAttempt::EndKind::mismatch:
                clearPartial(req);
                if (!restarted) {
                    restarted = true;
                    continue;
                }
                failed("mismatch");
                return {SourceKind::next, 0, L("所有下载源都失败")};
            case FetchAttempt::EndKind::noDigest:  // nothing of its body is taken
                failed("http");
                return {SourceKind::next, 0, L("下载源没有公布文件的校验值")};
            case FetchAttempt::EndKind::io: return {SourceKind::stop, 0, L("临时文件保存失败：%@", e.message)};
            case FetchAttempt::EndKind::cancelled: return {SourceKind::cancelled, 0, {}};
        }
    }
}

}  // namespace

Outcome fetch(const ModelFetchRequest& request, const Config& config, const Callbacks& callbacks, std::stop_token stop) {
    if (auto made = platform::mkdirs(partialFolder(request)); !made)
        return {Outcome::Kind::failed, -1, 0, L("临时文件保存失败：%@", describe(made.err))};
    std::optional<std::string> preferred;
    const auto meta = readMeta(request);
    // A partial file is kept only while its mirror is still in the list; otherwise loadResume()
    // would refuse it for every URL.
    if (meta && std::find(request.urls.begin(), request.urls.end(), meta->source) != request.urls.end() &&
        partialSize(request) >= 1) {
        preferred = meta->source;
    } else {
        clearPartial(request);
        (void)platform::mkdirs(partialFolder(request));
    }
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(request.urls.size()); ++i) order.push_back(i);
    if (preferred) {
        const auto it = std::find(request.urls.begin(), request.urls.end(), *preferred);
        const int first = static_cast<int>(it - request.urls.begin());
        // The list holds indexes into `request.urls`, so callbacks and the outcome name a mirror
        // by its original place. With three mirrors and the third preferred, the order becomes 2,
        // 0, 1.
        std::erase(order, first);
        order.insert(order.begin(), first);
    }
    std::string lastMessage = L("所有下载源都失败");
    for (int i : order) {
        if (stop.stop_requested()) return {Outcome::Kind::cancelled, -1, 0, {}};
        const std::string& url = request.urls[static_cast<std::size_t>(i)];
        if (!parsesAsUrl(url)) continue;
        bool started = false;
        const SourceOutcome s = runSource(request, i, url, config, callbacks, stop, started);
        switch (s.kind) {
            case SourceKind::ok: return {Outcome::Kind::ok, i, s.bytes, {}};
            // Each failed mirror overwrites the message, so the caller gets the reason of the last
            // one tried.
            case SourceKind::next: lastMessage = s.message; break;
            case SourceKind::stop: return {Outcome::Kind::failed, -1, 0, s.message};
            case SourceKind::cancelled: return {Outcome::Kind::cancelled, -1, 0, {}};
        }
    }
    return {Outcome::Kind::failed, -1, 0, lastMessage};
}

}  // namespace ModelFetcher

}  // namespace brindlex
