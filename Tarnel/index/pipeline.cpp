// SPDX-License-Identifier: GPL-3.0-or-later
#include "index/pipeline.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "ai/progressthrottle.h"
#include "ai/readability.h"
#include "common/telemetry.h"
#include "index/indexstore.h"
#include "platform/fs.h"

namespace brindlex {

namespace fs = std::filesystem;

namespace {

bool startsWithAny(const std::string& path, const std::vector<std::string>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& p) { return !p.empty() && path.compare(0, p.size(), p) == 0; });
}

IndexedFile fromStatx(std::string path, const struct statx& sx) {
    IndexedFile f;
    f.path = std::move(path);
    if ((sx.stx_mask & STATX_SIZE) && sx.stx_size >= 1)
        f.size = static_cast<std::int64_t>(sx.stx_size);
    else if (sx.stx_mask & STATX_BLOCKS)
        f.size = static_cast<std::int64_t>(sx.stx_blocks) * 512;
    if (sx.stx_mask & STATX_MTIME)
        f.modified = static_cast<double>(sx.stx_mtime.tv_sec) + static_cast<double>(sx.stx_mtime.tv_nsec) / 1e9;
    return f;
}

// A transaction writes a segment into each full-text table, and the segments
// are merged again as they pile up, so larger batches make a cold pass
// faster: 1024 rows take a quarter less time than 128, and four times as
// many gain little more. Searches do not wait for a batch (they read the
// last commit on their own connection), and the pass's own reads run
// between two of its rows (indexstore.h).
constexpr std::size_t kBatchRows = 1024;
constexpr std::size_t kBatchBytes = 32u << 20;

constexpr unsigned kStatxMask = STATX_TYPE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME;

// Walks one folder tree below `top` (already resolved), collecting files.
void walk(const std::string& top, const std::vector<std::string>& excluded, std::stop_token stop,
          std::vector<IndexedFile>& out) {
    std::vector<std::string> folders{top};
    while (!folders.empty() && !stop.stop_requested()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;  // unreadable folders are passed over
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        std::vector<std::string> subfolders;
        while (dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == ".." || name[0] == '.') continue;  // hidden: a leading dot
            std::string path = folder + "/" + std::string(name);
            unsigned char type = e->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
            }
            if (isIgnoredFolder(fs::path(path))) continue;  // a skipped folder is not entered
            if (type == DT_DIR) {
                subfolders.push_back(std::move(path));
                continue;
            }
            if (startsWithAny(path, excluded)) continue;
            struct statx sx {};
            // Links are followed for their values: a link's target decides
            // whether the file changed. What cannot be examined is collected
            // all the same; the change test decides.
            if (::statx(fd, e->d_name, AT_STATX_SYNC_AS_STAT, kStatxMask, &sx) != 0) {
                out.push_back({std::move(path), 0, kUnknownModified});
                continue;
            }
            if ((sx.stx_mask & STATX_TYPE) && S_ISDIR(sx.stx_mode)) continue;  // a link to a folder is not entered
            out.push_back(fromStatx(std::move(path), sx));
        }
        ::closedir(dir);
        // Depth first, in the order the folder listed them.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) folders.push_back(std::move(*it));
    }
}

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string lowerExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext;
}

std::string describe(std::exception_ptr e) { return describeIndexError(e); }

}  // namespace

namespace ContentIndexPipeline {

std::vector<IndexedFile> enumerateFiles(const std::vector<std::string>& roots, const std::vector<std::string>& excluded,
                                        std::stop_token stop) {
    std::vector<IndexedFile> out;
    for (const std::string& root : roots) {
        if (stop.stop_requested()) break;
        const auto resolved = platform::realPath(root);
        if (!resolved) continue;  // nothing at the root
        struct stat st {};
        if (::stat(resolved->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (isIgnoredFolder(*resolved)) continue;
        walk(resolved->native(), excluded, stop, out);
    }
    return out;
}

std::optional<IndexedFile> examine(const std::string& path, bool* isFolder) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, kStatxMask, &sx) != 0) return std::nullopt;
    if (isFolder) *isFolder = (sx.stx_mask & STATX_TYPE) && S_ISDIR(sx.stx_mode);
    return fromStatx(path, sx);
}

std::vector<std::string> rootPaths(const std::vector<std::string>& roots) {
    std::vector<std::string> out;
    auto add = [&](const std::string& p) {
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    };
    for (const std::string& root : roots) {
        add(root);
        if (const auto r = platform::realPath(root)) add(r->native());
    }
    return out;
}

// The document of a file that needs indexing; nothing when the stop came
// during extraction.
std::optional<ContentIndexDocument> extractDocument(const IndexedFile& file, int& budget, std::stop_token stop,
                                                    const PipelineHooks& hooks) {
    std::optional<Telemetry::FlowTimer> timer;
    if (budget >= 1) timer.emplace(Telemetry::Flow::extract);
    const ExtractionResult got = hooks.extract ? hooks.extract(file.path, stop) : extractTextForIndex(file.path, stop);
    if (stop.stop_requested()) return std::nullopt;
    if (timer) {
        std::optional<Telemetry::Reason> reason;
        if (got.text.empty()) reason = got.src == "metadata" ? Telemetry::Reason::unsupported : Telemetry::Reason::empty;
        timer->finish(!got.text.empty(), reason);
        --budget;
    }
    ContentIndexDocument doc;
    doc.path = file.path;
    doc.name = fileName(file.path);
    doc.directory = folderOf(file.path);
    doc.extensionName = lowerExtension(doc.name);
    doc.modified = file.modified;
    doc.size = file.size;
    doc.source = got.src;
    // Cut and paired here, beside the writer rather than on its thread.
    doc.text = ContentIndexDatabase::cutText(got.text, doc.extensionName);
    doc.textPairs = cjkPairsOf(doc.text);
    return doc;
}

bool indexFile(const IndexedFile& file, IndexStore& store, int& budget, std::stop_token stop,
               const PipelineHooks& hooks) {
    const bool needs = store.call([&](ContentIndexDatabase& db) {
        return db.needsIndexing(file.path, file.modified, file.size);
    });
    if (!needs) return false;
    const auto doc = extractDocument(file, budget, stop, hooks);
    if (!doc) return false;
    store.call([&](ContentIndexDatabase& db) { db.upsert(*doc); });
    return true;
}

PassOutcome runFullPass(const std::vector<std::string>& roots, const std::vector<std::string>& excluded,
                        IndexStore& store, std::stop_token stop, const PipelineHooks& hooks) {
    // The walk runs to its end even when the pass is cancelled, so that it
    // never leaves a half-read folder behind; it is quick next to extraction.
    const std::vector<IndexedFile> files = enumerateFiles(roots, excluded);
    std::unordered_set<std::string> seen;
    seen.reserve(files.size());
    int budget = 200;
    ProgressThrottle throttle;
    std::optional<std::string> lastError;
    const std::size_t total = files.size();
    // Rows are written a batch at a time, one transaction each (a full-text
    // table writes a segment per transaction, which dominates when every
    // file is a transaction of its own). A batch that fails is written
    // again row by row, so that one bad row costs only its own file.
    //
    // A batch is written on the database thread while the next one is
    // extracted here; the change test of the files after a batch is made
    // before the batch is handed over, so that it does not wait for it.
    std::vector<ContentIndexDocument> batch;
    std::size_t batchBytes = 0;
    std::shared_ptr<std::vector<ContentIndexDocument>> writing;
    std::future<void> written;
    auto settle = [&] {
        if (!writing) return;
        try {
            written.get();
        } catch (...) {
            for (const ContentIndexDocument& doc : *writing) {
                try {
                    store.call([&](ContentIndexDatabase& db) { db.upsert(doc); });
                } catch (...) {
                    lastError = describe(std::current_exception());
                }
            }
        }
        writing.reset();
    };
    auto flush = [&](bool wait) {
        settle();
        if (!batch.empty()) {
            writing = std::make_shared<std::vector<ContentIndexDocument>>(std::move(batch));
            batch.clear();
            batchBytes = 0;
            // Only the job holds the promise: a job the store drops breaks it.
            auto done = std::make_shared<std::promise<void>>();
            written = done->get_future();
            store.post(
                [docs = writing, done](ContentIndexDatabase& db) {
                    db.upsertMany(*docs);
                    done->set_value();
                },
                [done](std::exception_ptr e) { done->set_exception(e); });
        }
        if (wait) settle();
    };
    // 1 needs indexing, 0 unchanged, 2 the change test failed, -1 not tested.
    std::vector<int> needs(total, -1);
    std::unordered_map<std::size_t, std::string> errors;
    // The change test of the next files in one call on the database thread;
    // an error there is each file's error.
    auto test = [&](std::size_t from) {
        if (from >= total || needs[from] != -1) return;
        const std::size_t until = std::min(total, from + kBatchRows);
        std::fill(needs.begin() + static_cast<std::ptrdiff_t>(from), needs.begin() + static_cast<std::ptrdiff_t>(until),
                  2);
        try {
            store.callReading([&](ContentIndexDatabase& db) {
                for (std::size_t k = from; k < until; ++k) {
                    try {
                        needs[k] = db.needsIndexing(files[k].path, files[k].modified, files[k].size) ? 1 : 0;
                    } catch (const ContentIndexError& e) {
                        if (e.damaged()) throw;
                        errors[k] = e.description();
                    }
                }
            });
        } catch (...) {
            const std::string message = describe(std::current_exception());
            for (std::size_t k = from; k < until; ++k)
                if (needs[k] == 2) errors[k] = message;
        }
    };
    for (std::size_t i = 0; i < total; ++i) {
        if (stop.stop_requested()) {
            flush(true);
            return {true, lastError, false, 0};
        }
        seen.insert(files[i].path);
        test(i);
        if (needs[i] == 1) {
            if (auto doc = extractDocument(files[i], budget, stop, hooks)) {
                batchBytes += doc->text.size();
                batch.push_back(std::move(*doc));
            }
        } else if (needs[i] == 2) {
            if (const auto e = errors.find(i); e != errors.end() && !e->second.empty()) lastError = e->second;
        }
        errors.erase(i);
        if (i + 1 == total) {
            flush(true);
        } else if (batch.size() >= kBatchRows || batchBytes >= kBatchBytes) {
            test(i + 1);
            flush(false);
        }
        const std::size_t processed = i + 1;
        const double fraction = static_cast<double>(processed) / static_cast<double>(total);
        const auto now = hooks.now ? hooks.now() : std::chrono::steady_clock::now();
        if (throttle.shouldReport(fraction, processed == total, now) && hooks.progress) {
            std::int64_t count = 0;
            try {
                count = store.callReading([](ContentIndexDatabase& db) { return db.count(); });
            } catch (...) {
                count = 0;
            }
            hooks.progress(fraction, count);
        }
    }
    if (stop.stop_requested()) return {true, lastError, false, 0};
    try {
        const auto paths = rootPaths(roots);
        const std::int64_t count = store.call([&](ContentIndexDatabase& db) {
            db.prune(paths, seen);
            return db.count();
        });
        return {false, lastError, false, count};
    } catch (...) {
        return {false, describe(std::current_exception()), true, 0};
    }
}

ApplyResult applyChanges(const std::map<std::string, std::uint32_t>& changes, const std::vector<std::string>& excluded,
                         IndexStore& store, std::stop_token stop, const PipelineHooks& hooks) {
    ApplyResult result;
    int budget = 0;  // change application reports no extraction
    auto keepFirst = [&](std::exception_ptr e) {
        if (!result.error) result.error = describe(e);
    };
    auto removeSubtree = [&](const std::string& path) {
        try {
            store.call([&](ContentIndexDatabase& db) { db.removeSubtree(path); });
            ++result.removed;
            return true;
        } catch (...) {
            keepFirst(std::current_exception());
            return false;
        }
    };
    for (const auto& [changed, flags] : changes) {  // a std::map walks in ascending byte order
        if (stop.stop_requested()) break;
        std::string path = changed;
        bool isFolder = false;
        std::optional<IndexedFile> values = examine(path, &isFolder);
        if (!values) {
            removeSubtree(path);
            continue;
        }
        if (const auto parent = platform::realPath(folderOf(path))) {
            const std::string canonical = (parent->native() == "/" ? std::string() : parent->native()) + "/" +
                                          fileName(path);
            if (canonical != path) {
                if (!removeSubtree(path)) continue;
                path = canonical;
                values->path = canonical;
            }
        }
        if (isFolder) {
            if (!(flags & (IndexEvent::itemCreated | IndexEvent::itemRenamed))) continue;
            for (const IndexedFile& f : enumerateFiles({path}, excluded, stop)) {
                if (stop.stop_requested()) break;
                try {
                    if (indexFile(f, store, budget, stop, hooks)) ++result.indexed;
                } catch (...) {
                    keepFirst(std::current_exception());
                    break;  // the folder's remaining files wait for a later pass
                }
            }
            continue;
        }
        if (startsWithAny(path, excluded)) continue;
        try {
            if (indexFile(*values, store, budget, stop, hooks)) ++result.indexed;
        } catch (...) {
            keepFirst(std::current_exception());
        }
    }
    return result;
}

}  // namespace ContentIndexPipeline

}  // namespace brindlex
