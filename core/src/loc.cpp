// SPDX-License-Identifier: GPL-3.0-or-later
// Localisation: the interface language, its table, the strings-file parser
// and the formatting of "%@" and "%lld" arguments.
//
// Language and table are replaced together under one lock, so L may run on
// any thread. The revision moves on the main thread when the application has
// installed its hooks, at once otherwise.
#include "brindlex/loc.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/defaults.h"
#include "platform/fs.h"
#include "platform/pathtext.h"
#include "platform/text.h"
#include "platform/xdgpaths.h"

namespace brindlex {
namespace fs = std::filesystem;

// ---- formatting ----

namespace {

// Looks up interface text by key, fills in its arguments and decides which language's table is in
// force. A key doubles as its own text in the source language, so a lookup that finds nothing
// returns the key, and a missing table still leaves usable text. The language comes from the
// stored override, then the stored preference list, then the locale variables, and loadTable reads
// its file through StringsParser. refresh swaps in both language and table, then raises the
// revision, and the changed hook, if set, receives the new number.
std::string argText(const LocArg& a) {
    if (const auto* s = std::get_if<std::string>(&a.value)) return *s;
    return std::to_string(std::get<long long>(a.value));
}

}  // namespace

// An argument is written according to its own type, not the letter in the placeholder: a string
// given for %lld appears as it is. A percent sign that begins no known placeholder is kept, so
// "50% off" comes out unchanged.
std::string formatLocalized(std::string_view f, const std::vector<LocArg>& args) {
    std::string out;
    out.reserve(f.size() + 16);
    size_t next = 0;
    size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // %[n$](@|[l|ll|q|z|h|hh]?(d|i|u))
        size_t j = i + 1;
        size_t position = 0;
        size_t k = j;
        while (k < f.size() && std::isdigit(static_cast<unsigned char>(f[k]))) ++k;
        // Digits count as a position when a dollar sign follows them. Otherwise j stays in front
        // of the digits, so a width such as %5d matches nothing and is copied as it stands.
        if (k > j && k < f.size() && f[k] == '$') {
            position = static_cast<size_t>(std::atoll(std::string(f.substr(j, k - j)).c_str()));
            j = k + 1;
        }
        bool matched = false;
        size_t end = j;
        if (j < f.size() && f[j] == '@') {
            matched = true;
            end = j + 1;
        } else {
            size_t m = j;
            // The two-letter lengths are tried first, or %lld would stop after one l and not
            // match. compare needs no bounds check: m is at most f.size(), where it compares an
            // empty piece.
            if (f.compare(m, 2, "ll") == 0 || f.compare(m, 2, "hh") == 0) m += 2;
            else if (m < f.size() && (f[m] == 'l' || f[m] == 'q' || f[m] == 'z' || f[m] == 'h')) m += 1;
            if (m < f.size() && (f[m] == 'd' || f[m] == 'i' || f[m] == 'u')) {
                matched = true;
                end = m + 1;
            }
        }
        if (!matched) {
            out += c;
            ++i;
            continue;
        }
        // Positions count from 1 and do not advance next: with the arguments a and b, "%2$@ %@"
        // gives "b a".
        size_t index = position ? position - 1 : next++;
        // A placeholder without an argument is copied whole, so too few arguments show up in the
        // text instead of failing. Surplus arguments are ignored.
        if (index < args.size()) out += argText(args[index]);
        else out.append(f.substr(i, end - i));
        i = end;
    }
    return out;
}

// ---- the strings-file format ----

namespace {

// Reads the entries in one pass. p_ is the offset of the next unread byte; t_ is a view, so the
// caller's text must outlive the parser. The first syntax error drops the entries read so far, so
// the caller gets a full table or an error.
class StringsParser {
public:
    explicit StringsParser(std::string_view t) : t_(t) {
        if (t_.size() >= 3 && t_.compare(0, 3, "\xEF\xBB\xBF") == 0) p_ = 3;
    }

    Result<Loc::Table> parse() {
        Loc::Table table;
        while (true) {
            if (!skipSpace()) return fail();
            // The end of the text is accepted here, between entries; once a key has been read it
            // is an error.
            if (p_ >= t_.size()) break;
            std::string key, value;
            if (!token(key)) return fail();
            if (!skipSpace()) return fail();
            if (p_ < t_.size() && t_[p_] == ';') {
                // "key"; stands for "key" = "key";
                ++p_;
                table[key] = key;
                continue;
            }
            if (p_ >= t_.size() || t_[p_] != '=') return fail();
            ++p_;
            if (!skipSpace()) return fail();
            if (!token(value)) return fail();
            if (!skipSpace()) return fail();
            if (p_ >= t_.size() || t_[p_] != ';') return fail();
            ++p_;
            // Assignment lets the later entry win when a key occurs twice.
            table[std::move(key)] = std::move(value);
        }
        return table;
    }

private:
    // Only the line is named: this runs while the shared Loc is being made,
    // so it must not look anything up itself.
    Error fail() const {
        const auto end = t_.begin() + static_cast<long>(std::min(p_, t_.size()));
        const size_t line = 1 + static_cast<size_t>(std::count(t_.begin(), end, '\n'));
        return Error::decode("Localizable.strings:" + std::to_string(line));
    }

    // Skips blanks and comments; false for an unterminated block comment.
    bool skipSpace() {
        while (p_ < t_.size()) {
            char c = t_[p_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++p_;
            } else if (c == '/' && p_ + 1 < t_.size() && t_[p_ + 1] == '*') {
                size_t e = t_.find("*/", p_ + 2);
                if (e == std::string_view::npos) return false;
                p_ = e + 2;
            } else if (c == '/' && p_ + 1 < t_.size() && t_[p_ + 1] == '/') {
                size_t e = t_.find('\n', p_ + 2);
                p_ = e == std::string_view::npos ? t_.size() : e + 1;
            } else {
                break;
            }
        }
        return true;
    }

    // The slash belongs to bare words, so two slashes start a comment only where skipSpace looks;
    // inside a word such as a//b they are part of it.
    static bool isBare(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' || c == ':' ||
               c == '/' || c == '-';
    }

    // Moves p_ only when all four digits are valid. After a failure v may hold a partial value and
    // must not be used.
    bool hex4(char32_t& v) {
        if (p_ + 4 > t_.size()) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = platform::hexDigitValue(t_[p_ + static_cast<size_t>(i)]);
            if (d < 0) return false;
            v = (v << 4) | static_cast<char32_t>(d);
        }
        p_ += 4;
        return true;
    }

    // Expects p_ on the first character of the token, so skipSpace has to run before it. A bare
    // word must have at least one character, whereas a quoted string may be empty and may contain
    // raw line breaks.
    bool token(std::string& out) {
        if (p_ >= t_.size()) return false;
        if (t_[p_] != '"') {
            size_t s = p_;
            while (p_ < t_.size() && isBare(t_[p_])) ++p_;
            if (p_ == s) return false;
            out.assign(t_.substr(s, p_ - s));
            return true;
        }
        ++p_;
        while (p_ < t_.size()) {
            char c = t_[p_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (p_ >= t_.size()) return false;
            char e = t_[p_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                case 'U':
                case 'u': {
                    char32_t v;
                    if (!hex4(v)) return false;
                    // Characters above U+FFFF come as two escapes: D83D followed by DE00 gives
                    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    if (v >= 0xD800 && v <= 0xDBFF && p_ + 1 < t_.size() && t_[p_] == '\\' &&
                        (t_[p_ + 1] == 'U' || t_[p_ + 1] == 'u')) {
                        size_t save = p_;
                        p_ += 2;
                        char32_t lo;
                        if (hex4(lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
                            v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
                        } else {
                            // The second escape is not a low half, so it is handed back for the
                            // loop to read by itself; the lone high half becomes U+FFFD below.
                            p_ = save;
                        }
                    }
                    if (v >= 0xD800 && v <= 0xDFFF) v = 0xFFFD;
                    platform::appendUtf8(out, v);
                    break;
                }
                default:
                    // Takes one to three octal digits: \101 goes 1, 8, 65 and gives the letter A.
                    if (e >= '0' && e <= '7') {
                        unsigned v = static_cast<unsigned>(e - '0');
                        for (int n = 0; n < 2 && p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '7'; ++n)
                            v = v * 8 + static_cast<unsigned>(t_[p_++] - '0');
                        out += static_cast<char>(v);
                    } else {
                        out += e;  // \" \\ \' and anything else stand for themselves
                    }
            }
        }
        return false;
    }

    std::string_view t_;
    size_t p_ = 0;
};

std::string lowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// "zh_CN.UTF-8@euro" -> "zh-cn"; empty for "C" and "POSIX".
std::string localeToLanguage(std::string v) {
    size_t cut = v.find_first_of(".@");
    if (cut != std::string::npos) v.resize(cut);
    if (v.empty() || v == "C" || v == "POSIX") return {};
    std::replace(v.begin(), v.end(), '_', '-');
    return lowerAscii(v);
}

}  // namespace

Result<Loc::Table> Loc::parseStrings(std::string_view text) { return StringsParser(text).parse(); }

// ---- Loc ----

const std::vector<std::string>& Loc::supported() {
    static const std::vector<std::string> list{"zh-Hans", "en"};
    return list;
}

Loc& Loc::shared() {
    static Loc* instance = new Loc();  // lives for the whole process
    return *instance;
}

// Nothing called from here may go through shared(), whose static is still being initialised at
// this point.
Loc::Loc() {
    language_ = chooseLanguage();
    table_ = loadTable(language_);
}

std::string Loc::language() const {
    std::lock_guard<std::mutex> g(lock_);
    return language_;
}

// Returns a copy, because refresh may replace the table as soon as the lock is released.
std::string Loc::string(std::string_view key) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = table_.find(key);
    return it == table_.end() ? std::string(key) : it->second;
}

namespace {

// A count of one may have its own entry: "已复制 1 项" beside "已复制 %lld 项",
// for languages whose nouns change with the number. Answers that key, and
// the arguments without the count, when the key's only integer placeholder
// is filled with 1 and no positional placeholder is used.
std::optional<std::pair<std::string, std::vector<LocArg>>> singularForm(std::string_view key,
                                                                       const std::vector<LocArg>& args) {
    static constexpr std::string_view count = "%lld";
    const std::size_t at = key.find(count);
    if (at == std::string_view::npos || key.find(count, at + count.size()) != std::string_view::npos) return {};
    if (key.find('$') != std::string_view::npos) return {};
    std::size_t before = 0;  // placeholders ahead of the count
    // Finds the argument that belongs to the count: in "%@: %lld" one %@ stands ahead, so it is
    // args[1].
    for (std::size_t i = key.find("%@"); i != std::string_view::npos && i < at; i = key.find("%@", i + 2)) ++before;
    if (before >= args.size()) return {};
    const long long* n = std::get_if<long long>(&args[before].value);
    if (!n || *n != 1) return {};
    std::string one(key.substr(0, at));
    one += '1';
    one += key.substr(at + count.size());
    // The count now stands in the key as a digit, so its argument must go or it would shift those
    // behind it: "%lld / %@" with 1 and x becomes "1 / %@" with x alone.
    std::vector<LocArg> rest(args);
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(before));
    return std::make_pair(std::move(one), std::move(rest));
}

}  // namespace

// Without arguments the text is returned unformatted, so a doubled percent sign stays doubled. The
// lock taken for the singular entry must end before string(key) is called, which locks the same
// non-recursive mutex.
std::string Loc::string(std::string_view key, const std::vector<LocArg>& args) const {
    if (args.empty()) return string(key);
    if (auto one = singularForm(key, args)) {
        std::lock_guard<std::mutex> g(lock_);
        auto it = table_.find(one->first);
        if (it != table_.end()) return formatLocalized(it->second, one->second);
    }
    return formatLocalized(string(key), args);
}

namespace {

bool isSupported(const std::string& code) {
    const auto& s = Loc::supported();
    return std::find(s.begin(), s.end(), code) != s.end();
}

platform::Defaults& languageDefaults() {
    auto& d = platform::Defaults::standard();
    // A read-only store belongs to a tool: the application may have changed
    // the file since, so read it again.
    if (d.readOnly()) d.reload();
    return d;
}

}  // namespace

std::optional<std::string> Loc::overrideLanguage() const {
    auto v = platform::Defaults::standard().text(overrideKey);
    if (v && isSupported(*v)) return v;
    return std::nullopt;
}

// An unsupported code clears the override just as an absent one does. AppleLanguages has to go
// with it, since preferredLanguages reads it and it would still steer the choice. The store is
// changed before refresh, which reads the language from it.
void Loc::setOverride(const std::optional<std::string>& code) {
    auto& d = platform::Defaults::standard();
    if (code && isSupported(*code)) {
        d.setText(overrideKey, *code);
        d.setTexts("AppleLanguages", {*code});
    } else {
        d.remove(overrideKey);
        d.remove("AppleLanguages");
    }
    refresh();
}

void Loc::refresh() {
    // The low bit says that a pass is running and the bits above count finished passes: 6 is three
    // done and idle, 7 is three done with the fourth running. From 6 this call needs pass 4; from
    // 7 it needs pass 5, as the running pass may have read the store before the caller changed it.
    std::uint64_t state = refreshState_.load();
    // The first pass that begins from now on: the one after the running one,
    // or the next one when none runs.
    const std::uint64_t needed = (state >> 1) + (state & 1) + 1;
    while ((state >> 1) < needed) {
        if (state & 1) {
            refreshState_.wait(state);  // until the running pass ends
            state = refreshState_.load();
            continue;
        }
        // A failed exchange loads the current value into state, and the loop judges again: another
        // call may have started or even finished the needed pass.
        if (!refreshState_.compare_exchange_weak(state, state | 1)) continue;
        // This call runs pass (state >> 1) + 1.
        std::string lang = chooseLanguage();
        // The file is read before lock_ is taken, so lookups on other threads wait for the swap
        // alone.
        Table table = loadTable(lang);
        {
            std::lock_guard<std::mutex> g(lock_);
            language_ = std::move(lang);
            table_ = std::move(table);
        }
        // Counts the pass and clears the running bit in one step: 7 becomes 8. A plain store is
        // enough because no other call changes the value while the bit is set.
        state = ((state >> 1) + 1) << 1;
        refreshState_.store(state);
        refreshState_.notify_all();
    }
    // Reached by each call, including one whose needed pass was run by another thread.
    bumpRevision();
}

// Bypasses the store and refreshState_, so a later refresh replaces what is installed here.
void Loc::installForRendering(const std::string& language, Table table) {
    {
        std::lock_guard<std::mutex> g(lock_);
        language_ = language;
        table_ = std::move(table);
    }
    bumpRevision();
}

void Loc::setMainThreadHooks(MainThreadHooks hooks) {
    std::lock_guard<std::mutex> g(hooksLock_);
    hooks_ = std::move(hooks);
}

// The hooks are copied so that hooksLock_ is free while they run; a hook may then call
// setMainThreadHooks without a deadlock. Unless both isMain and post are set, the revision is
// raised on the calling thread.
void Loc::bumpRevision() {
    MainThreadHooks hooks;
    {
        std::lock_guard<std::mutex> g(hooksLock_);
        hooks = hooks_;
    }
    auto bump = [this, changed = hooks.changed] {
        std::uint64_t rev = revision_.fetch_add(1) + 1;
        if (changed) changed(rev);
    };
    if (!hooks.isMain || !hooks.post || hooks.isMain()) {
        bump();
    } else {
        hooks.post(bump);
    }
}

// languageDefaults has to come first: it may reload the store, which preferredLanguages then reads
// as well.
std::string Loc::chooseLanguage() {
    auto& d = languageDefaults();
    if (auto v = d.text(overrideKey); v && isSupported(*v)) return *v;
    return systemLanguage(preferredLanguages());
}

// The first entry that begins with zh or en decides, whatever region or script follows: fr-FR,
// zh-TW gives zh-Hans.
std::string Loc::systemLanguage(const std::vector<std::string>& preferred) {
    for (const auto& entry : preferred) {
        const std::string l = lowerAscii(entry);
        if (l.rfind("zh", 0) == 0) return "zh-Hans";
        if (l.rfind("en", 0) == 0) return "en";
    }
    return "en";
}

// A non-empty stored list hides the environment entirely. Otherwise LANGUAGE comes ahead of the
// three locale variables; a value such as C adds nothing, and repeats are dropped.
std::vector<std::string> Loc::preferredLanguages() {
    auto& d = platform::Defaults::standard();
    if (auto list = d.texts("AppleLanguages"); list && !list->empty()) return *list;
    std::vector<std::string> out;
    auto add = [&](const std::string& raw) {
        std::string l = localeToLanguage(raw);
        if (!l.empty() && std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
    };
    if (const char* v = std::getenv("LANGUAGE"); v && *v) {
        std::string s(v);
        size_t i = 0;
        // "zh_CN:en" is cut into the ranges 0 to 5 and 6 to 8; then i becomes 9 and the loop ends.
        // A trailing colon yields an empty piece, which add drops.
        while (i <= s.size()) {
            size_t j = s.find(':', i);
            if (j == std::string::npos) j = s.size();
            add(s.substr(i, j - i));
            i = j + 1;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name); v && *v) add(v);
    return out;
}

// A table beside the executable wins over the installed one. With the error_code overload a failed
// check counts as not found instead of throwing.
std::optional<fs::path> Loc::tableURL(const std::string& language) {
    const fs::path rel = fs::path(language + ".lproj") / "Localizable.strings";
    std::error_code ec;
    const fs::path exeDir = platform::executableFolder();
    if (!exeDir.empty()) {
        fs::path beside = exeDir / rel;
        if (fs::is_regular_file(beside, ec)) return beside;
        fs::path share = platform::installedShareFolder() / rel;
        if (fs::is_regular_file(share, ec)) return share;
    }
    return std::nullopt;
}

// A missing, unreadable or malformed file gives the same empty table as the source language:
// lookups then return their keys, and no error is reported.
Loc::Table Loc::loadTable(const std::string& language) {
    if (language == sourceLanguage) return {};
    auto url = tableURL(language);
    if (!url) return {};
    std::string text;
    if (!platform::readFile(*url, text, 16ull << 20)) return {};
    auto table = parseStrings(text);
    if (!table) return {};
    return std::move(table.value());
}

}  // namespace brindlex
