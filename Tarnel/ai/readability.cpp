// SPDX-License-Identifier: GPL-3.0-or-later
// The readability rules.
#include "ai/readability.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

namespace brindlex {

namespace {

using Set = std::unordered_set<std::string_view>;

// Decides from the path text alone whether an item is left alone, without touching the disk. Fixed
// tables of extensions, file names and folder names are built at first use and then only read. The
// file test and the folder test each try the item's own name first and then walk every component
// of the path, so an item deep inside a skipped tree is caught too. The tables hold views of
// string literals, which live as long as the program.
const Set& codeExtensions() {
    static const Set s = {"py", "pyc", "pyi", "pyx", "js", "mjs", "cjs", "ts", "tsx", "jsx", "vue", "svelte",
                          "swift", "go", "rs", "java", "kt", "kts", "scala", "groovy", "c", "cc", "cpp", "cxx",
                          "h", "hh", "hpp", "m", "mm", "rb", "php", "pl", "pm", "lua", "r", "jl", "dart", "ex",
                          "exs", "erl", "hs", "clj", "elm", "sh", "bash", "zsh", "fish", "bat", "cmd", "ps1",
                          "sql", "graphql", "gql", "proto", "xml", "xsd", "css", "scss", "sass", "less", "styl",
                          "toml", "lock", "gradle", "cmake", "mk", "xcconfig", "podspec", "gemspec", "bazel",
                          "bzl", "gyp", "gypi"};
    return s;
}

const Set& packageExtensions() {
    static const Set s = {"app", "framework", "bundle", "plugin", "xcodeproj", "xcworkspace", "xcarchive",
                          "playground", "photoslibrary", "musiclibrary", "tvlibrary", "imovielibrary",
                          "fcpbundle", "logicx", "band", "sparsebundle", "kext", "dsym", "appex", "prefpane",
                          "saver", "wdgt", "qlgenerator", "mdimporter"};
    return s;
}

// Entries must be lower case, because the name is lower-cased before the lookup: "Makefile" is
// found as "makefile".
const Set& developerFileNames() {
    static const Set s = {"makefile", "dockerfile", "cmakelists.txt", "rakefile", "gemfile", "podfile",
                          "brewfile", "procfile", "vagrantfile", "jenkinsfile", ".gitignore", ".dockerignore"};
    return s;
}

// These are compared in exact case, so "Pods" matches and "pods" does not; an entry must be
// spelled as it is on disk.
const Set& skippedFolderNames() {
    static const Set s = {"node_modules", ".git", ".svn", ".hg", "venv", ".venv", "env", ".env", "virtualenv",
                          "site-packages", "__pycache__", ".build", "build", "dist", "target", ".next", ".nuxt",
                          "out", "vendor", "Pods", "Carthage", "DerivedData", ".gradle", ".idea", ".vscode",
                          "obj", ".tox", "coverage", ".pytest_cache", ".mypy_cache", ".cargo", ".dart_tool",
                          "cmake-build-debug", "cmake-build-release", "bower_components", ".terraform"};
    return s;
}

// The first entry has no dot, so it matches a folder called "Applications" and also one called "My
// Applications".
constexpr std::string_view skippedFolderSuffixes[] = {"Applications", ".app", ".framework", ".xcodeproj",
                                                      ".xcworkspace", ".playground", ".xcarchive"};

std::string lower(std::string s) {
    // Taking each byte as unsigned matters: tolower is undefined for the negative values that
    // bytes of non-ASCII names can have as plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The extension without its dot, as the system names it ("" for ".env" and "a.").
std::string extensionOf(const std::string& name) {
    // The last dot counts, so "a.tar.gz" gives "gz". A dot at the very start or end gives no
    // extension.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

bool anyComponentSkipped(const std::filesystem::path& p) {
    // The walk includes the last component, so a plain file named "build" is skipped just like
    // anything below a folder of that name.
    for (const auto& c : p)
        if (skippedFolderNames().count(c.native())) return true;
    return false;
}

}  // namespace

bool isIgnoredFile(const std::filesystem::path& file) {
    const std::string name = file.filename().native();
    // The name is empty for a path that ends in a slash, hence the test before its first character
    // is read.
    if (!name.empty() && name[0] == '.') return true;
    const std::string ext = lower(extensionOf(name));
    // The extension is lower-cased first, so "MAIN.CPP" is matched by "cpp".
    if (!ext.empty() && (codeExtensions().count(ext) || packageExtensions().count(ext))) return true;
    // Linux has no packages: the package flag never holds.
    if (developerFileNames().count(lower(name))) return true;
    return anyComponentSkipped(file);
}

bool isIgnoredFolder(const std::filesystem::path& folder) {
    const std::string name = folder.filename().native();
    if (!name.empty() && name[0] == '.') return true;
    if (anyComponentSkipped(folder)) return true;
    // Every component is tested, not just the last, so "/x/Foo.app/Contents" is skipped because of
    // "Foo.app". The size test in the loop keeps the subtraction from wrapping round when a
    // component is shorter than the suffix.
    for (const auto& c : folder) {
        const std::string& s = c.native();
        for (std::string_view suffix : skippedFolderSuffixes)
            if (s.size() >= suffix.size() && std::string_view(s).substr(s.size() - suffix.size()) == suffix)
                return true;
    }
    return false;
}

}  // namespace brindlex
