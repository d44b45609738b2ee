// SPDX-License-Identifier: GPL-3.0-or-later
// Localisation: every user-facing text is written in Simplified Chinese where
// it is used and passes through L, which returns it in the interface language.
// The Chinese text is the key; the "en" table maps it to English.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brindlex/result.h"

namespace brindlex {

// One argument of L: "%@" takes a text, "%lld" a 64-bit integer.
struct LocArg {
    std::variant<std::string, long long> value;
    LocArg(std::string s) : value(std::move(s)) {}
    LocArg(const char* s) : value(std::string(s)) {}
    LocArg(std::string_view s) : value(std::string(s)) {}
    LocArg(const std::filesystem::path& p) : value(p.string()) {}
    LocArg(long long n) : value(n) {}
    LocArg(long n) : value(static_cast<long long>(n)) {}
    LocArg(int n) : value(static_cast<long long>(n)) {}
    LocArg(unsigned n) : value(static_cast<long long>(n)) {}
    LocArg(unsigned long n) : value(static_cast<long long>(n)) {}
    LocArg(unsigned long long n) : value(static_cast<long long>(n)) {}
};

// Fills "%@" and "%lld" (also "%1$@" style positions and "%%") from args in order.
std::string formatLocalized(std::string_view format, const std::vector<LocArg>& args);

class Loc {
public:
    using Table = std::map<std::string, std::string, std::less<>>;

    static constexpr const char* overrideKey = "appLanguageOverride";
    static constexpr const char* sourceLanguage = "zh-Hans";
    static const std::vector<std::string>& supported();

    // Created on first use; chooses the language and loads its table.
    static Loc& shared();

    std::string language() const;
    std::string string(std::string_view key) const;
    std::string string(std::string_view key, const std::vector<LocArg>& args) const;

    // The stored override when it names a supported language.
    std::optional<std::string> overrideLanguage() const;
    // Stores a supported code under "appLanguageOverride" and ["code"] under
    // "AppleLanguages"; anything else removes both. Then refresh().
    void setOverride(const std::optional<std::string>& code);
    // Chooses the language anew, loads its table, swaps both under the lock
    // and bumps the revision on the main thread.
    void refresh();
    // Installs a caller's language and table without choosing or loading.
    void installForRendering(const std::string& language, Table table = {});

    std::uint64_t revision() const { return revision_.load(); }

    // The application connects the revision to its main thread: `isMain` tells
    // whether the caller is on it, `post` runs a function there later, and
    // `changed` is called on the main thread after every bump. Without hooks
    // (bx, brindlex-mcp, tests) the bump happens at once on the caller's thread.
    struct MainThreadHooks {
        std::function<bool()> isMain;
        std::function<void(std::function<void()>)> post;
        std::function<void(std::uint64_t revision)> changed;
    };
    void setMainThreadHooks(MainThreadHooks hooks);

    // The pieces of the algorithm, exposed for tests.
    static std::string chooseLanguage();
    static std::string systemLanguage(const std::vector<std::string>& preferred);
    // Preferred languages: "AppleLanguages" from the defaults, else LANGUAGE
    // (split at ":"), LC_ALL, LC_MESSAGES, LANG ("zh_CN.UTF-8" -> "zh-cn";
    // "C" and "POSIX" skipped).
    static std::vector<std::string> preferredLanguages();
    static Table loadTable(const std::string& language);
    // <dir of the resolved executable>/<lang>.lproj/Localizable.strings, then
    // <dir>/../share/brindlex/<lang>.lproj/Localizable.strings.
    static std::optional<std::filesystem::path> tableURL(const std::string& language);
    // Parses the strings-file format ("key" = "value"; with comments and escapes).
    static Result<Table> parseStrings(std::string_view text);

private:
    Loc();
    void bumpRevision();

    // Refreshing runs in passes, one at a time, so a pass that read older
    // settings cannot swap in after a newer one. A caller needs a pass that
    // begins after its call: it runs one itself when none is running, and
    // otherwise waits for the next one (which any waiting caller may start).
    // So callers share passes, and none waits for more than the pass running
    // and the one after it, however many threads keep refreshing. No lock is
    // taken to wait or to leave, so busy refreshers cannot keep a caller out.
    // The state is (passes done) * 2, plus 1 while a pass runs.
    std::atomic<std::uint64_t> refreshState_{0};
    mutable std::mutex lock_;
    std::string language_;
    Table table_;
    std::atomic<std::uint64_t> revision_{0};
    std::mutex hooksLock_;
    MainThreadHooks hooks_;
};

inline std::string L(std::string_view key) { return Loc::shared().string(key); }

template <class... Args>
std::string L(std::string_view key, Args&&... args) {
    return Loc::shared().string(key, std::vector<LocArg>{LocArg(std::forward<Args>(args))...});
}

}  // namespace brindlex
