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
