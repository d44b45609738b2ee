// SPDX-License-Identifier: GPL-3.0-or-later
// The typed user-defaults store (see platform/defaults.h).
//
// Design notes:
//  1. Values live in one JSON object under one mutex; every getter copies out.
//  2. One writer thread, started on the first change, saves snapshots of the
//     object. Changes made while a save runs are folded into the next one,
//     so a burst of changes costs one or two saves. Each save is an atomic
//     replace, so a reader in another process sees a whole file.
//  3. flush() waits until the generation of the last change is saved.
//  4. A read-only store keeps changes in memory only and never starts the
//     writer.
//  5. Observers are kept apart from the values, behind their own mutex and a
//     shared pointer, so a token released after the store is gone is harmless.
#include "platform/defaults.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/fs.h"
#include "platform/isodate.h"
#include "platform/xdgpaths.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// Keeps typed settings in memory as one JSON object and writes them to a file from a background
// thread. A change goes into the object under the lock and raises a generation number; the writer
// saves a snapshot and records which generation it covered, and flush and reload wait on that
// record. Reads look at the launch arguments first and the stored values second, and the typed
// getters return nothing when the type does not fit. Observers are called after the lock is
// released, on the thread that made the change.
std::atomic<bool>& standardReadOnlyFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

const char* b64chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const std::string& in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    while (i + 2 < in.size()) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += b64chars[(v >> 18) & 63];
        out += b64chars[(v >> 12) & 63];
        out += b64chars[(v >> 6) & 63];
        out += b64chars[v & 63];
        i += 3;
    }
    // One or two bytes are left over. A single "M" (0x4D) gives the digits 19 and 16, so "TQ==";
    // two bytes give three digits and one '='.
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += b64chars[(v >> 18) & 63];
        out += b64chars[(v >> 12) & 63];
        out += (i + 1 < in.size()) ? b64chars[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(const std::string& in) {
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    size_t pad = 0;
    for (char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') { ++pad; continue; }
        else if (c == '\n' || c == '\r' || c == ' ') continue;
        else return std::nullopt;
        // Once padding has begun, only more padding or line breaks and spaces may follow.
        if (pad) return std::nullopt;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        // Each digit adds 6 bits and a byte is taken as soon as 8 are there. "TQ==" brings 12
        // bits: one byte, 0x4D, and 4 spare bits that are dropped. Old bits shifted out at the top
        // of acc have already been used.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    if (pad > 2) return std::nullopt;
    return out;
}

// Dates and binary data have no JSON type of their own, so they are stored as an object with
// exactly one key, "$date" or "$data", and a string. A second key makes it an ordinary dictionary.
bool isWrapper(const Defaults::Json& v, const char* key) {
    return v.is_object() && v.size() == 1 && v.contains(key) && v[key].is_string();
}

// Gives a command-line word its type: YES and NO become booleans, valid JSON such as 42 or [1,2]
// is taken as such, and the rest stays text. The word null stays text too, so a launch value is
// never a JSON null.
Defaults::Json launchValue(const std::string& text) {
    if (text == "YES") return Defaults::Json(true);
    if (text == "NO") return Defaults::Json(false);
    Defaults::Json parsed = Defaults::Json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && !parsed.is_null()) return parsed;
    return Defaults::Json(text);
}

struct Observers {
    std::mutex m;
    std::uint64_t next = 1;
    std::map<std::string, std::map<std::uint64_t, std::function<void()>>> byKey;
};

}  // namespace

struct Defaults::Impl {
    fs::path file;
    bool readOnly = false;

    // Guards the values, the launch arguments, the stop flag and both generation numbers; the two
    // conditions wait on it.
    mutable std::mutex m;
    Json values = Json::object();
    std::map<std::string, Json> launch;

    std::condition_variable wake;
    std::condition_variable saved;
    std::thread writer;
    bool stop = false;
    // Counts changes, while savedGeneration holds the count that the last finished save covered.
    // They are equal when nothing is waiting to be written.
    std::uint64_t generation = 0;
    std::uint64_t savedGeneration = 0;

    std::shared_ptr<Observers> observers = std::make_shared<Observers>();

    // A file that is missing, over 64 MiB, malformed or not a JSON object reads as an empty store,
    // so loading reports no error.
    Json readFileValues() const {
        std::string text;
        if (!readFile(file, text, 64ull << 20)) return Json::object();
        Json parsed = Json::parse(text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) return Json::object();
        return parsed;
    }

    void writerLoop() {
        std::unique_lock<std::mutex> lk(m);
        while (true) {
            wake.wait(lk, [&] { return stop || generation > savedGeneration; });
            // Stopping alone does not end the loop: a change that is still unsaved gets its save
            // first.
            if (generation == savedGeneration && stop) return;
            const std::uint64_t target = generation;
            // The text is made under the lock, so it matches target exactly. Invalid UTF-8 is
            // replaced, because the default handling throws, and an exception leaving this thread
            // would end the program.
            const std::string bytes = values.dump(2, ' ', false, Json::error_handler_t::replace);
            // Disk work runs unlocked so that readers and setters need not wait for it.
            lk.unlock();
            mkdirs(file.parent_path(), 0700);
            replaceAtomically(file, bytes, 0600);  // a failed save is retried by the next change
            lk.lock();
            // Set to target and not to generation: a change made during the save has a higher
            // number and sends the loop round again. A failed save counts as well, so flush cannot
            // wait forever on a disk that refuses writes.
            savedGeneration = target;
            saved.notify_all();
        }
    }

    // Called with the lock held after a change of `values`.
    void scheduleSave() {
        if (readOnly) return;
        ++generation;
        if (!writer.joinable()) writer = std::thread([this] { writerLoop(); });
        wake.notify_one();
    }

    void notify(const std::string& key) {
        // The callbacks are copied out and run with no lock held, so they may read or set values,
        // observe, or drop their own token. A callback already copied can still run once after its
        // token is gone.
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> g(observers->m);
            auto it = observers->byKey.find(key);
            if (it != observers->byKey.end())
                for (auto& [id, fn] : it->second) calls.push_back(fn);
        }
        for (auto& fn : calls) fn();
    }
};

Defaults& Defaults::standard() {
    // The read-only flag is read once, when the store is first asked for; setStandardReadOnly has
    // no effect on it after that.
    static Defaults store(appConfigFolder() / "defaults.json", standardReadOnlyFlag().load());
    return store;
}

void Defaults::setStandardReadOnly(bool readOnly) { standardReadOnlyFlag() = readOnly; }

Defaults::Defaults(fs::path file, bool readOnly) : d(std::make_unique<Impl>()) {
    d->file = std::move(file);
    d->readOnly = readOnly;
    d->values = d->readFileValues();
}

Defaults::~Defaults() {
    {
        std::lock_guard<std::mutex> g(d->m);
        // Set under the lock, or the writer could check its condition, miss the flag and then
        // sleep through the wake-up.
        d->stop = true;
    }
    d->wake.notify_all();
    if (d->writer.joinable()) d->writer.join();
}

fs::path Defaults::file() const { return d->file; }
bool Defaults::readOnly() const { return d->readOnly; }

// Replaces the values with what the file holds now, without calling observers. In a read-only
// store the generation never moves, so the first pass succeeds and changes held only in memory are
// dropped.
void Defaults::reload() {
    while (true) {
        if (!d->readOnly) flush();
        std::uint64_t seen;
        {
            std::lock_guard<std::mutex> g(d->m);
            seen = d->generation;
            // Another change came in after the flush: wait for its save too.
            if (seen != d->savedGeneration && !d->readOnly) continue;
        }
        Json fresh = d->readFileValues();
        std::lock_guard<std::mutex> g(d->m);
        // A change made while the file was read is not in it yet: taking the
        // file now would drop that change from memory and from the next save.
        if (d->generation == seen) {
            d->values = std::move(fresh);
            return;
        }
    }
}

std::optional<Defaults::Json> Defaults::value(const std::string& key) const {
    std::lock_guard<std::mutex> g(d->m);
    auto l = d->launch.find(key);
    // A launch argument hides the stored value of the same key, also after that value is set or
    // removed.
    if (l != d->launch.end()) return l->second;
    auto it = d->values.find(key);
    if (it == d->values.end()) return std::nullopt;
    return *it;
}

bool Defaults::contains(const std::string& key) const { return value(key).has_value(); }

std::optional<bool> Defaults::boolean(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> Defaults::integer(const std::string& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    // Unsigned must be tested first, since is_number_integer is true for it as well and the
    // conversion would turn values above INT64_MAX negative. A fraction such as 3.0 is not an
    // integer here.
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> Defaults::number(const std::string& key) const {
    auto v = value(key);
    // Whole numbers are accepted too, so a stored 3 reads as 3.0.
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<std::string> Defaults::text(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::vector<std::string>> Defaults::texts(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *v) {
        // One element that is not a string voids the whole list, so callers never get a shortened
        // one.
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

std::optional<Defaults::Json> Defaults::dictionary(const std::string& key) const {
    auto v = value(key);
    // Stored dates and data are objects underneath, and are kept from passing as dictionaries.
    if (!v || !v->is_object() || isWrapper(*v, "$date") || isWrapper(*v, "$data")) return std::nullopt;
    return v;
}

std::optional<Defaults::Date> Defaults::date(const std::string& key) const {
    auto v = value(key);
    if (!v || !isWrapper(*v, "$date")) return std::nullopt;
    return parseIsoDate((*v)["$date"].get<std::string>());
}

std::optional<std::string> Defaults::data(const std::string& key) const {
    auto v = value(key);
    if (!v || !isWrapper(*v, "$data")) return std::nullopt;
    return base64Decode((*v)["$data"].get<std::string>());
}

void Defaults::set(const std::string& key, Json value) {
    {
        std::lock_guard<std::mutex> g(d->m);
        auto it = d->values.find(key);
        // An equal value causes neither a save nor a call to observers. The comparison is with the
        // stored value, not with a launch argument that hides it.
        if (it != d->values.end() && *it == value) return;
        d->values[key] = std::move(value);
        d->scheduleSave();
    }
    d->notify(key);
}

void Defaults::setDate(const std::string& key, Date v) { set(key, Json{{"$date", formatIsoDate(v)}}); }

void Defaults::setData(const std::string& key, const std::string& bytes) {
    set(key, Json{{"$data", base64Encode(bytes)}});
}

void Defaults::remove(const std::string& key) {
    {
        std::lock_guard<std::mutex> g(d->m);
        if (d->values.erase(key) == 0) return;
        d->scheduleSave();
    }
    d->notify(key);
}

// Waits only for changes made before the call; later ones do not prolong it. It returns at once
// when nothing is pending, which includes a read-only store.
void Defaults::flush() {
    std::unique_lock<std::mutex> lk(d->m);
    const std::uint64_t target = d->generation;
    d->saved.wait(lk, [&] { return d->savedGeneration >= target; });
}

void Defaults::setLaunchArguments(const std::vector<std::string>& argv) {
    std::map<std::string, Json> domain;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        // Only "-key value" pairs count. From "app -limit 5 --verbose -x", limit becomes 5, "app"
        // and "--verbose" are passed over, and "-x" has no value and ends the loop.
        if (a.size() < 2 || a[0] != '-' || a[1] == '-') continue;
        if (i + 1 >= argv.size()) break;
        domain[a.substr(1)] = launchValue(argv[i + 1]);
        // The value is used up even when it starts with '-', so "-offset -5" gives offset the
        // number -5.
        ++i;
    }
    std::lock_guard<std::mutex> g(d->m);
    d->launch = std::move(domain);
}

std::optional<Defaults::Json> Defaults::launchArgument(const std::string& key) const {
    std::lock_guard<std::mutex> g(d->m);
    auto l = d->launch.find(key);
    if (l == d->launch.end()) return std::nullopt;
    return l->second;
}

void Defaults::clearLaunchArguments() {
    std::lock_guard<std::mutex> g(d->m);
    d->launch.clear();
}

// The callback stays registered for as long as the returned token lives, so the caller must keep
// it. Registering does not call it.
Defaults::Token Defaults::observe(const std::string& key, std::function<void()> callback) {
    std::shared_ptr<Observers> obs = d->observers;
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> g(obs->m);
        id = obs->next++;
        obs->byKey[key][id] = std::move(callback);
    }
    // The token holds the observer table weakly: it may outlive the store, and its release then
    // has nothing to remove.
    std::weak_ptr<Observers> weak = obs;
    return Token(new int(0), [weak, key, id](void* p) {
        delete static_cast<int*>(p);
        if (auto o = weak.lock()) {
            std::lock_guard<std::mutex> g(o->m);
            auto it = o->byKey.find(key);
            if (it != o->byKey.end()) {
                it->second.erase(id);
                if (it->second.empty()) o->byKey.erase(it);
            }
        }
    });
}

}  // namespace platform
