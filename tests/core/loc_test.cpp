// SPDX-License-Identifier: GPL-3.0-or-later
// Localisation: the strings-file parser, argument formatting, the choice of
// language, the tables and the revision hooks.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "brindlex/loc.h"
#include "brindlex/result.h"
#include "platform/defaults.h"
#include "support.h"

using namespace brindlex;

namespace {

// Restores the environment and the language keys after each test.
class LocTest : public ::testing::Test {
protected:
    // Every test starts with one language source, LANG, set to Chinese. The variables that rank
    // above it and both stored keys are removed, so neither the machine's settings nor an earlier
    // test decides.
    void SetUp() override {
        ::unsetenv("LANGUAGE");
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "zh_CN.UTF-8", 1);
        auto& d = platform::Defaults::standard();
        d.remove(Loc::overrideKey);
        d.remove("AppleLanguages");
    }
    // Hooks are removed before the refresh, because those of a test capture its local variables,
    // which are gone by now. The refresh then loads the language again from the restored settings.
    void TearDown() override {
        SetUp();
        Loc::shared().setMainThreadHooks({});
        Loc::shared().refresh();
    }
};

}  // namespace

TEST(StringsFile, ParsesQuotedPairsCommentsAndEscapes) {
    // The text begins with a byte order mark, which must not become part of the first key. The
    // doubled backslashes are for C++; the parser itself sees escapes such as \n and \U4E2D.
    const std::string text =
        "\xEF\xBB\xBF/* area */\n"
        "\"a\" = \"A\";\n"
        "// line comment\n"
        "\"多行\\n\\t\\\"q\\\"\\\\\" = \"x\\ry\";\n"
        "\"u\" = \"\\U4E2D\\u6587 \\UD83D\\UDE00\";\n"
        "  \"spaced\"   =   \"v\" ;  /* trailing */\n"
        "bare_key = \"bare value\";\n"
        "\"a\" = \"second wins\";\n";
    auto t = Loc::parseStrings(text);
    ASSERT_TRUE(t.ok()) << t.error().description();
    EXPECT_EQ(t->at("a"), "second wins");
    EXPECT_EQ(t->at("多行\n\t\"q\"\\"), "x\ry");
    // The escapes D83D and DE00 are a UTF-16 surrogate pair and must be joined into one character,
    // not converted one by one.
    EXPECT_EQ(t->at("u"), "中文 😀");
    EXPECT_EQ(t->at("spaced"), "v");
    EXPECT_EQ(t->at("bare_key"), "bare value");
    // Six pairs give five entries, because the second "a" replaces the first.
    EXPECT_EQ(t->size(), 5u);
}

TEST(StringsFile, MalformedInputFails) {
    // In order: no semicolon, no equals sign, an open string, an open comment, no value, no key.
    // Each fails the whole parse instead of giving a partial table.
    for (const char* bad : {"\"a\" = \"A\"", "\"a\" \"A\";", "\"a\" = \"A;", "/* open", "\"a\" = ;", "= \"x\";"}) {
        auto t = Loc::parseStrings(bad);
        EXPECT_FALSE(t.ok()) << bad;
    }
    // Text without any pair is valid and not an error.
    EXPECT_TRUE(Loc::parseStrings("").ok());
    EXPECT_TRUE(Loc::parseStrings("/* only a comment */").ok());
}

TEST(Formatting, Table) {
    struct Case {
        const char* format;
        std::vector<LocArg> args;
        const char* out;
    };
    // A placeholder without an argument stays visible as written, and so do an unknown one and a
    // lone percent sign, so a faulty translation never reads past the arguments. A number
    // placeholder also takes text, and %2$@ picks its argument by position.
    const std::vector<Case> cases = {
        {"目标已存在：%@", {"a.txt"}, "目标已存在：a.txt"},
        {"%lld 个项目", {42}, "42 个项目"},
        {"%@ 和 %@", {"甲", "乙"}, "甲 和 乙"},
        {"%2$@ before %1$@", {"one", "two"}, "two before one"},
        {"100%% of %lld", {7LL}, "100% of 7"},
        {"%d/%ld/%lu", {1, 2L, 3UL}, "1/2/3"},
        {"%@ missing %@", {"only"}, "only missing %@"},
        {"%x stays, %", {"a"}, "%x stays, %"},
        {"%lld as text", {"t"}, "t as text"},
        {"{product} %@", {"x"}, "{product} x"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatLocalized(c.format, c.args), c.out) << c.format;
}

TEST_F(LocTest, SystemLanguageTable) {
    struct Case {
        std::vector<std::string> preferred;
        const char* language;
    };
    // The first supported entry wins, not the best match: in the first row ja is passed over and
    // zh-Hant-TW is taken before en-US. Every Chinese variant leads to zh-Hans, letter case and
    // "_" do not matter, and with no match the answer is "en".
    const std::vector<Case> cases = {
        {{"ja-JP", "zh-Hant-TW", "en-US"}, "zh-Hans"},
        {{"ja-JP", "en-GB"}, "en"},
        {{"ja-JP"}, "en"},
        {{"EN-us"}, "en"},
        {{"zh-HK"}, "zh-Hans"},
        {{}, "en"},
        {{"fr-FR", "ZH_cn"}, "zh-Hans"},
    };
    for (const auto& c : cases) EXPECT_EQ(Loc::systemLanguage(c.preferred), c.language);
}

TEST_F(LocTest, PreferredLanguagesFromEnvironmentAndDefaults) {
    ::setenv("LANGUAGE", "fr_FR:zh_TW.UTF-8::C", 1);
    ::setenv("LC_ALL", "POSIX", 1);
    ::setenv("LC_MESSAGES", "de_DE.UTF-8@euro", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    // The variables are read in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. Empty parts, "C"
    // and "POSIX" are dropped, encoding and modifier are cut off, and the rest is written in lower
    // case with a hyphen: de_DE.UTF-8@euro gives de-de.
    EXPECT_EQ(Loc::preferredLanguages(), (std::vector<std::string>{"fr-fr", "zh-tw", "de-de", "en-us"}));
    // French is not supported, so zh-tw is the first usable entry, ahead of en-us.
    EXPECT_EQ(Loc::chooseLanguage(), "zh-Hans");

    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LC_ALL");
    EXPECT_EQ(Loc::chooseLanguage(), "en");
    ::setenv("LANG", "C", 1);
    EXPECT_TRUE(Loc::preferredLanguages().empty());
    EXPECT_EQ(Loc::chooseLanguage(), "en");

    // The stored list of the defaults wins over the environment.
    platform::Defaults::standard().setTexts("AppleLanguages", {"zh-Hans"});
    // A stored list is returned as it stands, with its capital letters, unlike the values taken
    // from the environment.
    EXPECT_EQ(Loc::preferredLanguages(), (std::vector<std::string>{"zh-Hans"}));
    EXPECT_EQ(Loc::chooseLanguage(), "zh-Hans");
}

TEST_F(LocTest, OverrideOnlyForSupportedLanguages) {
    auto& d = platform::Defaults::standard();
    ::setenv("LANG", "en_US.UTF-8", 1);
    // Written straight into the defaults, past setOverride, to stand for a stored code that is not
    // supported. Reading has to check it again and ignore it.
    d.setText(Loc::overrideKey, "fr");
    EXPECT_FALSE(Loc::shared().overrideLanguage().has_value());
    EXPECT_EQ(Loc::chooseLanguage(), "en");

    Loc::shared().setOverride(std::string("zh-Hans"));
    EXPECT_EQ(Loc::shared().overrideLanguage(), std::optional<std::string>("zh-Hans"));
    // The override is also stored as the preferred list, and the language changes at once without
    // a separate refresh.
    EXPECT_EQ(d.texts("AppleLanguages"), std::optional<std::vector<std::string>>({"zh-Hans"}));
    EXPECT_EQ(Loc::shared().language(), "zh-Hans");

    // An unsupported code removes both keys, exactly as no code does.
    Loc::shared().setOverride(std::string("fr"));
    EXPECT_FALSE(d.contains(Loc::overrideKey));
    EXPECT_FALSE(d.contains("AppleLanguages"));
    // With both keys gone the choice falls back to LANG, which this test set to English.
    EXPECT_EQ(Loc::shared().language(), "en");
}

TEST_F(LocTest, EnglishTableBesideTheExecutable) {
    auto url = Loc::tableURL("en");
    ASSERT_TRUE(url.has_value()) << "en.lproj is copied beside the test program";
    auto table = Loc::loadTable("en");
    EXPECT_EQ(table.at("路径越界：%@"), "Path leaves the workspace: %@");
    // The source texts are Chinese and serve as the keys themselves, so this language needs no
    // table.
    EXPECT_TRUE(Loc::loadTable("zh-Hans").empty());
    EXPECT_FALSE(Loc::tableURL("xx").has_value());

    Loc::shared().installForRendering("en", table);
    EXPECT_EQ(L("路径越界：%@", "../x"), "Path leaves the workspace: ../x");
    // A key that the table lacks is used as the text, and its arguments are still filled in.
    EXPECT_EQ(L("没有这个键：%@", "k"), "没有这个键：k");
    // Without arguments nothing is formatted.
    EXPECT_EQ(L("路径越界：%@"), "Path leaves the workspace: %@");

    // With the language "en" but no table, every text is its key.
    Loc::shared().installForRendering("en");
    EXPECT_EQ(Loc::shared().language(), "en");
    EXPECT_EQ(L("路径越界：%@", "x"), "路径越界：x");
}

// A count of one takes the key written with "1" when the table has it.
TEST_F(LocTest, ACountOfOneTakesItsOwnEntry) {
    Loc::shared().installForRendering("en", Loc::Table{
        {"已重复 %lld 项", "Duplicated %lld items"},
        {"已重复 1 项", "Duplicated 1 item"},
        {"%@ 中有 %lld 项", "%@ holds %lld items"},
        {"%@ 中有 1 项", "%@ holds 1 item"},
        {"已移动 %lld 项", "Moved %lld items"},
        {"显示 %lld 项，共 %lld 项", "Showing %lld of %lld items"},
    });
    struct Case {
        // The texts are produced while the array is initialised, so the English table must already
        // be installed at this point.
        std::string got, want;
    } cases[] = {
        {L("已重复 %lld 项", 1), "Duplicated 1 item"},
        {L("已重复 %lld 项", 2), "Duplicated 2 items"},
        {L("已重复 %lld 项", 0), "Duplicated 0 items"},
        {L("%@ 中有 %lld 项", "a", 1), "a holds 1 item"},
        {L("%@ 中有 %lld 项", "a", 3), "a holds 3 items"},
        {L("已移动 %lld 项", 1), "Moved 1 items"},  // no entry for one: the plain form
        {L("显示 %lld 项，共 %lld 项", 1, 1), "Showing 1 of 1 items"},  // two counts: left alone
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    // In the source language the key is the text either way.
    Loc::shared().installForRendering("zh-Hans");
    // There is no table here, so "1" simply replaces the placeholder in the key.
    EXPECT_EQ(L("已重复 %lld 项", 1), "已重复 1 项");
}

TEST_F(LocTest, CollaborationErrorsFollowTheLanguageCoreErrorsKeepTheirs) {
    Loc::shared().installForRendering("zh-Hans");
    // The three errors are made under Chinese and read again under English. This one keeps its
    // case and looks the text up when asked, so it follows the language; the core error below
    // receives text that L() has already translated, so it cannot change.
    const Error revoked = Error::collab(CollaborationError::workspaceRevoked);
    const Error core = Error::core(L("目标已存在：%@", "a"));
    const Error missing = Error::system(ENOENT, "/w/a");
    EXPECT_EQ(revoked.description(), "工作区授权已失效或路径已变更，操作未执行");
    Loc::shared().installForRendering("en", Loc::loadTable("en"));
    EXPECT_EQ(revoked.description(),
              "The workspace authorisation has been revoked or its path has changed; nothing was done");
    EXPECT_EQ(core.description(), "目标已存在：a");
    EXPECT_EQ(missing.description(), "File or folder not found: /w/a");
}

TEST_F(LocTest, SystemErrorTexts) {
    Loc::shared().installForRendering("zh-Hans");
    struct Case {
        int code;
        const char* text;
    };
    // EACCES and EPERM share one text; each of the others has its own.
    const Case cases[] = {
        {EEXIST, "已存在同名项目：/p"}, {ENOENT, "找不到文件或文件夹：/p"}, {EACCES, "没有权限：/p"},
        {EPERM, "没有权限：/p"},        {EXDEV, "无法跨磁盘移动：/p"},      {ENOTEMPTY, "文件夹不是空的：/p"},
        {ENOSPC, "磁盘空间不足：/p"},   {EROFS, "磁盘是只读的：/p"},        {ENAMETOOLONG, "名称过长：/p"},
    };
    for (const auto& c : cases) EXPECT_EQ(Error::system(c.code, "/p").description(), c.text);
    const std::string other = Error::system(ECONNRESET, "/p").description();
    // A code without its own text uses the general form. Just the beginning is compared, because
    // what follows in the brackets is not fixed here.
    EXPECT_EQ(other.rfind("操作失败：/p（", 0), 0u) << other;
}

TEST_F(LocTest, RevisionMovesOnTheMainThreadThroughTheHooks) {
    auto& loc = Loc::shared();
    std::vector<std::function<void()>> posted;
    std::vector<std::uint64_t> seen;
    const std::thread::id mainId = std::this_thread::get_id();
    // The hooks tell whether this is the main thread, hand a call over to it, and report a new
    // revision. Posting only collects the calls, so the test decides when the main thread gets to
    // run them.
    loc.setMainThreadHooks({[mainId] { return std::this_thread::get_id() == mainId; },
                            [&posted](std::function<void()> f) { posted.push_back(std::move(f)); },
                            [&seen](std::uint64_t r) { seen.push_back(r); }});
    // Checks are relative to this value, because the shared object has counted changes from
    // earlier tests.
    const std::uint64_t before = loc.revision();

    // On the main thread the bump happens at once.
    loc.installForRendering("zh-Hans");
    EXPECT_EQ(loc.revision(), before + 1);
    ASSERT_EQ(seen.size(), 1u);

    // From a background thread: the table is in place when refresh returns,
    // the revision moves only when the main thread runs the posted call.
    const auto table = Loc::loadTable("en");
    // The thread is joined at once, so the checks below see the state after the install has
    // returned but before the posted call has run.
    std::thread([&] { loc.installForRendering("en", table); }).join();
    EXPECT_EQ(L("路径越界：%@", "x"), "Path leaves the workspace: x");
    EXPECT_EQ(loc.revision(), before + 1);
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    EXPECT_EQ(loc.revision(), before + 2);
    EXPECT_EQ(seen.back(), before + 2);

    // Without hooks the bump is immediate on any thread.
    loc.setMainThreadHooks({});
    // No posted call is needed now, so the revision has already moved when the thread ends.
    std::thread([&] { loc.refresh(); }).join();
    EXPECT_EQ(loc.revision(), before + 3);
}

TEST_F(LocTest, LookupsFromManyThreadsWhileTheTableChanges) {
    const auto en = Loc::loadTable("en");
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    std::atomic<int> bad{0};
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                std::string s = L("路径越界：%@", "x");
                // A reader may meet the old or the new table, but never a mixture; any third text
                // is counted. The counter is atomic because four threads raise it.
                if (s != "路径越界：x" && s != "Path leaves the workspace: x") ++bad;
            }
        });
    // Language and table change together, back and forth 200 times, so that lookups keep falling
    // into a swap.
    for (int i = 0; i < 200; ++i) Loc::shared().installForRendering(i % 2 ? "en" : "zh-Hans", i % 2 ? en : Loc::Table{});
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(LocTest, RefreshOnAnotherThreadNeverUndoesANewerOverride) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> refreshers;
    for (int t = 0; t < 3; ++t)
        refreshers.emplace_back([&] {
            while (!stop) Loc::shared().refresh();
        });
    // Used by this thread alone, so it needs no atomic. Counting gives one failure at the end
    // instead of up to 2,000.
    int wrong = 0;
    for (int i = 0; i < 2000; ++i) {
        // The code changes in every round, so a refresh that still carries the previous override
        // would put back the other language and be noticed.
        const std::string code = i % 2 ? "en" : "zh-Hans";
        Loc::shared().setOverride(code);
        // Every refresh that swaps in from now on has read the new override.
        if (Loc::shared().language() != code) ++wrong;
    }
    // The refreshers loop until this is set, so it has to come before the joins.
    stop = true;
    for (auto& t : refreshers) t.join();
    EXPECT_EQ(wrong, 0);
}
