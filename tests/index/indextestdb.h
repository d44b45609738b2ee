// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh database in a temporary folder for each test, and small helpers
// over its raw connection.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "index/indexdb.h"
#include "platform/text.h"
#include "testfiles.h"

using namespace testfiles;

struct IndexFolder {
    std::filesystem::path dir = *makeTempFolder("/tmp/index-test-XXXXXX");
    std::filesystem::path file = dir / "content-index.sqlite";
    ~IndexFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

inline std::string scalar(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out = "<error>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out = t ? reinterpret_cast<const char*>(t) : "";
        } else if (rc == SQLITE_DONE) {
            out = "";
        }
    }
    sqlite3_finalize(st);
    return out;
}

inline bool integrityOk(sqlite3* db) {
    return sqlite3_exec(db, "INSERT INTO content_fts(content_fts) VALUES('integrity-check')", nullptr, nullptr,
                        nullptr) == SQLITE_OK &&
           sqlite3_exec(db, "INSERT INTO content_cjk(content_cjk) VALUES('integrity-check')", nullptr, nullptr,
                        nullptr) == SQLITE_OK &&
           scalar(db, "PRAGMA integrity_check") == "ok";
}

// Random strings of `n` characters drawn from the alphabet.
inline std::function<std::string(int)> randomText(std::mt19937& rng, std::u32string alphabet) {
    return [&rng, alphabet](int n) {
        std::u32string s;
        for (int i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
        return platform::encodeUtf8(s);
    };
}

inline brindlex::ContentIndexDocument makeDoc(const std::string& path, const std::string& text, double modified = 1000,
                                              std::int64_t size = 10, std::string ext = "txt") {
    brindlex::ContentIndexDocument d;
    d.path = path;
    const auto slash = path.rfind('/');
    d.name = path.substr(slash + 1);
    d.directory = path.substr(0, slash);
    d.extensionName = std::move(ext);
    d.modified = modified;
    d.size = size;
    d.source = "text";
    d.text = text;
    return d;
}
