// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the English table whole: every key that the sources pass to L("…")
// must have an entry, and the table itself must parse without conflicting
// duplicates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "brindlex/loc.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = BRINDLEX_SOURCE_DIR;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Undoes the escapes a C++ string literal may hold in a key.
std::string unescapeLiteral(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            switch (c) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                default: out += c; break;
            }
        } else {
            out += s[i];
        }
    }
    return out;
}

struct KeyUse {
    std::string key;
    std::string where;
};

std::vector<KeyUse> keysInSources() {
    // L("…") and L("…", …), also when the call is qualified (brindlex::L),
    // the Qt side's Lq("…") and the keys kept to be shown later, LqKey("…").
    static const std::regex call(R"((?:^|[^A-Za-z0-9_])Lq?(?:Key)?\(\s*"((?:[^"\\]|\\.)*)\")");
    std::vector<KeyUse> uses;
    for (const char* top : {"core", "platform", "Tarnel", "tools"}) {
        fs::path dir = kSource / top;
        if (!fs::exists(dir)) continue;
        for (auto& e : fs::recursive_directory_iterator(dir)) {
            if (!e.is_regular_file()) continue;
            auto ext = e.path().extension().string();
            if (ext != ".cpp" && ext != ".h" && ext != ".hpp") continue;
            std::string text = readAll(e.path());
            for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
                std::string key = unescapeLiteral((*it)[1].str());
                if (key.empty()) continue;
                uses.push_back({key, fs::relative(e.path(), kSource).string()});
            }
        }
    }
    return uses;
}

fs::path englishTable() { return kSource / "resources" / "en.lproj" / "Localizable.strings"; }

}  // namespace

TEST(LocalisationTable, EnglishTableParses) {
    auto table = brindlex::Loc::parseStrings(readAll(englishTable()));
    ASSERT_TRUE(table.ok()) << table.error().description();
    EXPECT_FALSE(table->empty());
}

TEST(LocalisationTable, DuplicateKeysAgree) {
    // Parse entry by entry so that a key given twice with two texts shows up.
    std::string text = readAll(englishTable());
    std::map<std::string, std::string> seen;
    std::vector<std::string> conflicts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto entry = brindlex::Loc::parseStrings(line);
        if (!entry.ok()) continue;  // comments spanning lines and the like
        for (auto& [k, v] : *entry) {
            auto [it, fresh] = seen.emplace(k, v);
            if (!fresh && it->second != v) conflicts.push_back(k);
        }
    }
    EXPECT_TRUE(conflicts.empty()) << "keys with two different English texts: " << ::testing::PrintToString(conflicts);
}

TEST(LocalisationTable, EveryKeyUsedHasAnEnglishEntry) {
    auto table = brindlex::Loc::parseStrings(readAll(englishTable()));
    ASSERT_TRUE(table.ok());
    std::set<std::string> missing;
    for (auto& use : keysInSources()) {
        if (table->find(use.key) == table->end()) missing.insert(use.key + "    (" + use.where + ")");
    }
    std::string list;
    for (auto& m : missing) list += "\n  " + m;
    EXPECT_TRUE(missing.empty()) << "keys without an entry in resources/en.lproj/Localizable.strings:" << list;
}

// Every text with a count reads right in English for one and for two: a
// count of one takes the entry written for one.
TEST(LocalisationTable, CountTextsReadRightForOneAndTwo) {
    auto table = brindlex::Loc::parseStrings(readAll(englishTable()));
    ASSERT_TRUE(table.ok());
    brindlex::Loc::shared().installForRendering("en", *table);
    struct Case {
        const char* key;
        std::vector<brindlex::LocArg> before;  // the arguments ahead of the count
        std::string one, two;
    } cases[] = {
        {"%lld 字节", {}, "1 byte", "2 bytes"},
        {"共 %lld 项", {}, "1 item", "2 items"},
        {"%lld 项", {}, "1 item", "2 items"},
        {"%lld 个保持原样", {}, "1 kept as it is", "2 kept as they are"},
        {"有 %lld 项没有完成", {}, "1 item was not completed", "2 items were not completed"},
        {"正在等待 %lld 个文件任务结束…", {}, "Waiting for 1 file task to end…", "Waiting for 2 file tasks to end…"},
        {"还有 %lld 个文件任务没完成", {}, "1 file task is not finished yet", "2 file tasks are not finished yet"},
        {"%@（另有 %lld 项同样无法处理）", {"x"}, "x (1 more item could not be handled either)",
         "x (2 more items could not be handled either)"},
        {"已复制 %lld 项", {}, "Copied 1 item", "Copied 2 items"},
        {"已剪切 %lld 项", {}, "Cut 1 item", "Cut 2 items"},
        {"已粘贴 %lld 项", {}, "Pasted 1 item", "Pasted 2 items"},
        {"已移动 %lld 项", {}, "Moved 1 item", "Moved 2 items"},
        {"已拷贝 %lld 项", {}, "Copied 1 item", "Copied 2 items"},
        {"已重复 %lld 项", {}, "Duplicated 1 item", "Duplicated 2 items"},
        {"已移到废纸篓 %lld 项", {}, "Moved 1 item to the Trash", "Moved 2 items to the Trash"},
        {"选中 %lld 项", {}, "1 item selected", "2 items selected"},
        {"已创建 %lld 个符号链接", {}, "Created 1 symbolic link", "Created 2 symbolic links"},
        {"已制作 %lld 个替身", {}, "Made 1 alias", "Made 2 aliases"},
        {"已拖入 %lld 项", {}, "Dropped in 1 item", "Dropped in 2 items"},
        {"有 %lld 项的标签没设置成功", {}, "Tags could not be set on 1 item", "Tags could not be set on 2 items"},
        {"应用到全部（还有 %lld 个冲突）", {}, "Apply to all (1 more conflict)", "Apply to all (2 more conflicts)"},
        {"%@（共 %lld 个任务）", {"Copying"}, "Copying (1 task)", "Copying (2 tasks)"},
        {"已放回原处 %lld 项", {}, "Put back 1 item", "Put back 2 items"},
        {"有 %lld 项无法放回原处", {}, "1 item cannot be put back", "2 items cannot be put back"},
        {"要永久删除废纸篓中的 %lld 项吗？", {}, "Permanently delete the item in the Trash?",
         "Permanently delete the 2 items in the Trash?"},
        {"打开 %lld 项的方式", {}, "Open 1 Item With", "Open 2 Items With"},
    };
    for (const Case& c : cases) {
        for (long long n : {1LL, 2LL}) {
            std::vector<brindlex::LocArg> args = c.before;
            args.emplace_back(n);
            EXPECT_EQ(brindlex::Loc::shared().string(c.key, args), n == 1 ? c.one : c.two) << c.key;
        }
    }
    // Texts with two counts read for any number.
    EXPECT_EQ(brindlex::L("已撤销 %lld 项，%lld 项跳过（%@）", 1, 1, "x"), "Undone: 1, skipped: 1 (x)");
    EXPECT_EQ(brindlex::L("已取消撤销：撤回了 %lld 项，其余 %lld 项可以继续撤销", 1, 2),
              "Undo cancelled: 1 reverted, 2 can still be undone");
    brindlex::Loc::shared().installForRendering("zh-Hans");
}

// A count text added later gets its one-item entry too: every English text
// with one count followed by a plural word ("%lld files indexed") has the
// entry a count of one takes ("1 file indexed").
TEST(LocalisationTable, EveryPluralCountTextHasItsOneItemEntry) {
    auto table = brindlex::Loc::parseStrings(readAll(englishTable()));
    ASSERT_TRUE(table.ok());
    const std::regex plural(R"(%lld (?:[A-Za-z-]+ )?[A-Za-z]+s\b)");
    for (const auto& [key, value] : *table) {
        const size_t at = key.find("%lld");
        if (at == std::string::npos || key.find("%lld", at + 1) != std::string::npos) continue;
        if (!std::regex_search(value, plural)) continue;
        const std::string one = key.substr(0, at) + "1" + key.substr(at + 4);
        EXPECT_TRUE(table->count(one)) << "no entry for one: \"" << one << "\" (\"" << value << "\")";
    }
}
