// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/undointent.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "brindlex/core.h"
#include "fileops/undojournal.h"
#include "platform/fs.h"

namespace brindlex {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Logs a running task's item starts and finishes in a file of its own, and later turns logs left
// behind by dead tasks into ordinary journal entries. begin creates and locks the file, workers
// call starting before and finished after an item, and close deletes the file once the journal has
// the entry. recoverInterruptedTasks uses the lock to tell a running task from a dead one, reads
// the lines with readIntent and passes the result to UndoJournal::record. The descriptor is shared
// by the workers and guarded by lock_.
std::string str(const QByteArray& b) { return journalPath(b); }
QByteArray bytes(const json& j) { return journalPathFrom(j); }

// dump() throws on text that is not valid UTF-8. The empty result makes append() skip the line and
// begin() give up.
std::string dumpLine(const json& j) {
    try {
        return j.dump() + '\n';
    } catch (const json::exception&) {
        return {};
    }
}

json actionJson(const FileAction& a) {
    // Reuses the journal's pair format and adds the kind; actionFrom reads the same keys back.
    json j = pairToJson(UndoPair{a.from, a.to, a.identity, a.size, a.mtime, a.tagsBefore, a.tagsAfter});
    j["kind"] = undoKindName(a.kind).toStdString();
    return j;
}

FileAction actionFrom(const json& j) {
    auto kind = undoKindFromName(j.at("kind").get<std::string>());
    // Thrown so that readIntent skips the whole line, as it does for a missing key.
    if (!kind) throw std::runtime_error("kind");
    const UndoPair p = pairFromJson(j);
    FileAction a = FileAction::make(*kind, p.from, p.to, p.identity);
    a.size = p.size;
    a.mtime = p.mtime;
    a.tagsBefore = p.tagsBefore;
    a.tagsAfter = p.tagsAfter;
    return a;
}

// The keys must stay those the journal's identityFrom reads, because pairFromJson decodes this
// object.
json identityJson(const FileIdentity& id) { return json{{"dev", id.device}, {"ino", id.inode}}; }

struct Started {
    QByteArray from, to;
    std::optional<FileIdentity> identity;
};

// What one intent file says.
struct Intent {
    QString id, name;
    UndoKind kind = UndoKind::move;
    std::vector<FileAction> actions;
    std::vector<Started> unfinished;  // started, never said done
};

std::optional<Intent> readIntent(int fd) {
    std::string all;
    char buf[65536];
    for (;;) {
        // The offset is the number of bytes read so far, so the descriptor's own position does not
        // matter. With full reads, a file of 70,000 bytes takes 65,536, then 4,464, then 0, which
        // ends the loop.
        const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(all.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    Intent intent;
    bool header = false;
    std::vector<Started> started;
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t end = all.find('\n', pos);
        // A last line without its newline is still tried; if it was cut short, parsing fails and
        // the catch below skips it.
        if (end == std::string::npos) end = all.size();
        const std::string_view line(all.data() + pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        try {
            const json j = json::parse(line);
            // The first line that is not empty has to be a valid header. Without an id and a kind
            // the rest could not be recorded.
            if (!header) {
                auto kind = undoKindFromName(j.at("kind").get<std::string>());
                if (!kind) return std::nullopt;
                intent.id = QString::fromStdString(j.at("id").get<std::string>());
                intent.name = QString::fromStdString(j.at("name").get<std::string>());
                intent.kind = *kind;
                header = true;
            } else if (j.contains("start")) {
                const json& s = j.at("start");
                const UndoPair p = pairFromJson(s);
                started.push_back(Started{p.from, p.to, p.identity});
            } else if (j.contains("done")) {
                // Gathered apart from intent.actions, so a line that fails half-way adds none of
                // its actions and its item stays unfinished.
                std::vector<FileAction> done;
                for (const json& a : j.at("done")) done.push_back(actionFrom(a));
                // The item that said it was done no longer counts as unfinished.
                const QByteArray item = bytes(j.at("item"));
                std::erase_if(started, [&](const Started& s) { return s.from == item; });
                intent.actions.insert(intent.actions.end(), done.begin(), done.end());
            }
        } catch (const std::exception&) {
            if (!header) return std::nullopt;  // a torn line counts for nothing
        }
    }
    // An empty id is refused because record() would replace it with a new one, and the check
    // against recording twice would fail.
    if (!header || intent.id.isEmpty()) return std::nullopt;
    intent.unfinished = std::move(started);
    return intent;
}

// An item whose rename happened but whose "done" line the kill prevented:
// its destination is the very object its source was.
bool movedUnrecorded(const Started& s) {
    if (!s.identity) return false;
    // A rename within a file system keeps device and inode: if the source was inode 41, the
    // destination must now be 41 and the source gone. A copy has another inode, and a hard link
    // leaves the source in place.
    const std::optional<FileIdentity> at = fileIdentityOf(s.to);
    return at && *at == *s.identity && !fileIdentityOf(s.from);
}

}  // namespace

fs::path intentFolder(const UndoJournal& journal) { return journal.file().parent_path() / "undo-intents"; }

UndoIntent::UndoIntent(QString id, fs::path file, int fd) : id_(std::move(id)), file_(std::move(file)), fd_(fd) {}

UndoIntent::~UndoIntent() {
    // Not closed: the task never finished its record, and the next start
    // recovers it. The lock goes with the descriptor.
    if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<UndoIntent> UndoIntent::begin(UndoJournal& journal, const QString& name, UndoKind kind) {
    const fs::path folder = intentFolder(journal);
    if (!platform::mkdirs(folder, 0700).ok()) return nullptr;
    const std::string id = newUUID();
    const fs::path file = folder / (id + ".jsonl");
    // O_CLOEXEC matters for the lock too: a child program that inherited the descriptor would keep
    // the file locked after this process died.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    // If a recovery in another program locked the new file just after it was created, this gives
    // up at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        ::unlink(file.c_str());
        return nullptr;
    }
    const std::int64_t ts =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string header = dumpLine(json{
        {"v", 1}, {"id", id}, {"name", name.toStdString()}, {"kind", undoKindName(kind).toStdString()}, {"ts", ts}});
    // The header must be on disk before the first item changes.
    if (header.empty() || !platform::appendLine(file, header).ok() || ::fdatasync(fd) != 0) {
        ::close(fd);
        ::unlink(file.c_str());
        return nullptr;
    }
    // The constructor is private, so std::make_shared cannot be used.
    return std::shared_ptr<UndoIntent>(new UndoIntent(QString::fromStdString(id), file, fd));
}

void UndoIntent::append(const std::string& line) {
    if (line.empty()) return;
    // One write(2) to a descriptor opened with O_APPEND: lines of several
    // workers never interleave, and none waits for another. A lost line only
    // makes the recovery shorter.
    std::shared_lock<std::shared_mutex> g(lock_);
    // After close() the old number may belong to another open file. The shared lock keeps close()
    // from running between this check and the write.
    if (fd_ < 0) return;
    (void)!::write(fd_, line.data(), line.size());
}

void UndoIntent::starting(const QByteArray& source, const QByteArray& destination) {
    json s{{"from", str(source)}, {"to", str(destination)}};
    // Must be read before the item is moved, as movedUnrecorded later compares it with what is at
    // the destination.
    if (auto id = fileIdentityOf(source)) s["identity"] = identityJson(*id);
    append(dumpLine(json{{"start", s}}));
}

// Call it even with no actions: the line also takes the item off the unfinished list. `source`
// must be the same path given to starting(), since readIntent matches the two.
void UndoIntent::finished(const QByteArray& source, const std::vector<FileAction>& actions) {
    json a = json::array();
    for (const FileAction& action : actions) a.push_back(actionJson(action));
    append(dumpLine(json{{"item", str(source)}, {"done", a}}));
}

void UndoIntent::close() {
    // Waits for appends in progress. The file is then unlinked before the descriptor is closed, so
    // its name is gone before anyone else can get the lock.
    std::unique_lock<std::shared_mutex> g(lock_);
    if (fd_ < 0) return;
    ::unlink(file_.c_str());
    ::close(fd_);
    // Turns later appends, a second close() and the destructor's close into no-ops.
    fd_ = -1;
}

int recoverInterruptedTasks(UndoJournal& journal) {
    const fs::path folder = intentFolder(journal);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".jsonl") files.push_back(it->path());
    if (files.empty()) return 0;
    std::set<QString> known;
    // Takes in all decodable entries, undone ones too. A task killed after its entry was recorded
    // but before close() is thus recognised, and its file is just removed.
    for (const UndoJournalEntry& e : journal.readAllEntries()) known.insert(e.id);
    int recorded = 0;
    for (const fs::path& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        struct ::stat st;
        // A task still running holds its lock; a file its task removed
        // while we opened it is gone.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        std::optional<Intent> intent = readIntent(fd);
        bool keep = false;
        if (intent && !known.count(intent->id)) {
            std::vector<FileAction> actions = intent->actions;
            // For other kinds, an item without a "done" line is left out.
            if (intent->kind == UndoKind::move || intent->kind == UndoKind::trash)
                for (const Started& s : intent->unfinished)
                    if (movedUnrecorded(s)) actions.push_back(FileAction::make(intent->kind, s.from, s.to));
            if (auto compact = compactActions(actions, intent->kind)) {
                std::optional<std::vector<UndoStep>> steps;
                // Left unset when empty, because record() writes a version 3 entry as soon as
                // steps are given.
                if (!compact->steps.empty()) steps = compact->steps;
                // Passing the intent's id lets the next start recognise the entry if this process
                // dies before the unlink below.
                if (journal.record(intent->name, compact->kind, compact->pairs, steps, std::nullopt, {}, intent->id))
                    ++recorded;
                else
                    keep = true;  // the journal could not be written: try again next time
            }
        }
        if (!keep) ::unlink(file.c_str());
        ::close(fd);
    }
    return recorded;
}

}  // namespace brindlex
