// SPDX-License-Identifier: GPL-3.0-or-later
// User defaults: a typed key-value store kept as one JSON object in
// $XDG_CONFIG_HOME/Brindlex/defaults.json, plus the launch-argument domain.
//
// Values keep their JSON type (bool, number, text, list, dictionary); dates
// are {"$date": "YYYY-MM-DDTHH:MM:SSZ"} and data {"$data": "<base64>"}.
// A typed getter returns absent when the stored value has another type.
// Invariants:
//  - values live in memory under one lock, so any thread may read;
//  - writes are coalesced by one writer thread into an atomic replace of the
//    file (temp + fsync + rename); flush() waits until everything is on disk;
//  - the launch-argument domain ("-key value" pairs) overlays reads and is
//    never saved;
//  - a read-only store (bx, brindlex-mcp) never writes the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

class Defaults {
public:
    using Json = nlohmann::json;
    using Date = std::chrono::sys_seconds;

    // The process's standard store at $XDG_CONFIG_HOME/Brindlex/defaults.json
    // (the location is read when the store is first used).
    static Defaults& standard();
    // Makes the standard store read-only; call before its first use (bx and
    // brindlex-mcp do, so they never write the application's file).
    static void setStandardReadOnly(bool readOnly);

    // A store over an explicit file; for tests and for the read-only tools.
    explicit Defaults(std::filesystem::path file, bool readOnly = false);
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    std::filesystem::path file() const;
    bool readOnly() const;
    // Re-reads the file (tools call it before reading the language keys).
    void reload();

    // Raw value (launch arguments first, then the stored value), or absent.
    std::optional<Json> value(const std::string& key) const;
    bool contains(const std::string& key) const;

    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;  // accepts integers
    std::optional<std::string> text(const std::string& key) const;
    std::optional<std::vector<std::string>> texts(const std::string& key) const;
    std::optional<Json> dictionary(const std::string& key) const;
    std::optional<Date> date(const std::string& key) const;
    std::optional<std::string> data(const std::string& key) const;  // raw bytes

    void set(const std::string& key, Json value);
    void setBool(const std::string& key, bool v) { set(key, Json(v)); }
    void setNumber(const std::string& key, double v) { set(key, Json(v)); }
    void setInteger(const std::string& key, std::int64_t v) { set(key, Json(v)); }
    void setText(const std::string& key, const std::string& v) { set(key, Json(v)); }
    void setTexts(const std::string& key, const std::vector<std::string>& v) { set(key, Json(v)); }
    void setDate(const std::string& key, Date v);
    void setData(const std::string& key, const std::string& bytes);
    void remove(const std::string& key);

    // Waits until every change made so far is on disk.
    void flush();

    // The launch-argument domain: "-key value" pairs of argv ("--x" options
    // are not keys). A value that parses as JSON is that value; YES and NO are
    // booleans; anything else is text.
    void setLaunchArguments(const std::vector<std::string>& argv);
    void clearLaunchArguments();
    // The value the command line gave the key, or absent (the stored value
    // is not looked at).
    std::optional<Json> launchArgument(const std::string& key) const;

    // Per-key change callbacks, called on the thread that made the change.
    // The returned token removes the callback when released.
    using Token = std::shared_ptr<void>;
    [[nodiscard]] Token observe(const std::string& key, std::function<void()> callback);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace platform
