// SPDX-License-Identifier: GPL-3.0-or-later
// Dates, identifiers and the JSON forms of the core's records, with strict
// readers: a missing required key, a wrong type, an unknown kind or a
// malformed UUID or date fails the whole value; unknown keys are ignored.
#include "brindlex/records.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <sys/random.h>

#include <nlohmann/json.hpp>

#include "brindlex/loc.h"
#include "platform/isodate.h"
#include "platform/pathtext.h"
#include "platform/text.h"

namespace brindlex {
using nlohmann::json;

// Converts the core's records to JSON and back, and makes the dates, in whole seconds, and the
// identifiers they carry. Writing is a set of toJson overloads, in which plans, requests and
// transactions embed the form of their operations. Reading goes through Reader, which lets a
// function read its fields in a row and check ok() once before using them. Nested records are read
// after that check, and an error in one fails the record around it.
Date now() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

std::string formatDate(Date d) { return platform::formatIsoDate(d); }

std::optional<Date> parseDate(std::string_view s) { return platform::parseIsoDate(s); }

// getrandom may deliver fewer bytes than asked, hence the loop. If it fails or returns nothing,
// all 16 bytes are drawn afresh from std::random_device.
std::string newUUID() {
    unsigned char b[16];
    size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof b) {
        std::random_device rd;
        for (auto& c : b) c = static_cast<unsigned char>(rd());
    }
    // Sets the marks of a random (version 4) UUID: the high half of byte 6 becomes 4 and the top
    // two bits of byte 8 become 10. So 0xAB in byte 6 turns into 0x4B, and 0xFF in byte 8 into
    // 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens ahead of bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, the shape
        // isUUID checks.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[b[i] >> 4];
        s += hex[b[i] & 15];
    }
    return s;
}

// Checks the shape alone: either letter case passes, and the version digit is not looked at, so
// identifiers not made by newUUID are accepted too.
bool isUUID(std::string_view t) {
    if (t.size() != 36) return false;
    for (size_t i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (t[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(t[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view opKindText(OpKind k) {
    switch (k) {
        case OpKind::move: return "move";
        case OpKind::rename: return "rename";
        case OpKind::mkdir: return "mkdir";
    }
    // Covers a value that matches no case, for which the function would otherwise end without
    // returning anything.
    return "move";
}

std::optional<OpKind> opKindFromText(std::string_view t) {
    if (t == "move") return OpKind::move;
    if (t == "rename") return OpKind::rename;
    if (t == "mkdir") return OpKind::mkdir;
    return std::nullopt;
}

// ---- writing ----

json toJson(const Workspace& w) {
    return json{{"id", w.id}, {"name", w.name}, {"path", w.path}, {"createdAt", formatDate(w.createdAt)}};
}

// A path that is not UTF-8 cannot stand in "from" or "to" as it is: those
// keep its readable form (bytes that are no UTF-8 written as U+FFFD, as
// earlier versions wrote it), and "fromPath" or "toPath" beside it keep
// every byte, in the state files' lossless path text.
json toJson(const BrindlexOperation& o) {
    // The json value holds the raw bytes, and its own dump() throws by default on a string that is
    // not UTF-8. Such a record therefore has to be written with writePretty or writeCompact, which
    // sanitise strings first.
    json j{{"id", o.id}, {"kind", std::string(opKindText(o.kind))}, {"to", o.to}};
    if (!platform::isValidUtf8(o.to)) j["toPath"] = platform::losslessPathText(o.to);
    if (o.from) {
        j["from"] = *o.from;
        if (!platform::isValidUtf8(*o.from)) j["fromPath"] = platform::losslessPathText(*o.from);
    }
    return j;
}

namespace {
json operationsJson(const std::vector<BrindlexOperation>& ops) {
    // Starting from an explicit array makes an empty list [] and not null, which Reader would take
    // for a missing field.
    json a = json::array();
    for (const auto& o : ops) a.push_back(toJson(o));
    return a;
}
}  // namespace

json toJson(const PlanRequest& r) {
    return json{{"schemaVersion", r.schemaVersion}, {"workspaceID", r.workspaceID},
                {"operations", operationsJson(r.operations)}};
}

json toJson(const Plan& p) {
    return json{{"id", p.id}, {"workspace", toJson(p.workspace)}, {"createdAt", formatDate(p.createdAt)},
                {"operations", operationsJson(p.operations)}};
}

json toJson(const Transaction& t) {
    return json{{"id", t.id},         {"planID", t.planID},
                {"workspaceID", t.workspaceID}, {"status", t.status},
                {"createdAt", formatDate(t.createdAt)}, {"operations", operationsJson(t.operations)}};
}

json toJson(const FileEntry& e) {
    json j{{"path", e.path}, {"name", e.name}, {"kind", e.kind}};
    // An absent size or date leaves its key out, and fileEntryFromJson reads a missing key back as
    // absent.
    if (e.size) j["size"] = *e.size;
    if (e.modifiedAt) j["modifiedAt"] = formatDate(*e.modifiedAt);
    return j;
}

// ---- reading ----

namespace {

// A field reader for one record; the first failure is kept and every later
// read is skipped.
class Reader {
public:
    // Keeps a reference, so j must outlive the reader, and the pointers that field and array hand
    // out point into it. A value that is not an object fails here, which keeps field from
    // searching it.
    Reader(const json& j, const char* record) : j_(j), record_(record) {
        if (!j_.is_object()) fail("", L("应为对象"));
    }

    bool ok() const { return !error_; }
    const Error& error() const { return *error_; }

    // A JSON null counts as missing. A null pointer from an optional read can mean either an
    // absent value or an earlier failure, and ok() tells the two apart.
    const json* field(const char* key, bool optional) {
        if (error_) return nullptr;
        auto it = j_.find(key);
        if (it == j_.end() || it->is_null()) {
            if (!optional) fail(key, L("缺少此项"));
            return nullptr;
        }
        return &*it;
    }

    std::string text(const char* key) {
        const json* v = field(key, false);
        if (!v) return {};
        if (!v->is_string()) { fail(key, L("应为文本")); return {}; }
        return v->get<std::string>();
    }

    std::optional<std::string> optionalText(const char* key) {
        const json* v = field(key, true);
        if (!v) return std::nullopt;
        if (!v->is_string()) { fail(key, L("应为文本")); return std::nullopt; }
        return v->get<std::string>();
    }

    std::optional<std::int64_t> integer(const char* key, bool optional) {
        const json* v = field(key, optional);
        if (!v) return std::nullopt;
        // Unsigned is tested first because is_number_integer is true for it as well. A value above
        // INT64_MAX falls through to the failure below instead of wrapping to a negative number.
        if (v->is_number_unsigned()) {
            auto u = v->get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
        } else if (v->is_number_integer()) {
            return v->get<std::int64_t>();
        } else if (v->is_number_float()) {
            double d = v->get<double>();
            // A float passes if it has no fraction: 3.0 gives 3, while 3.5 fails. The bounds are
            // tested first because converting a double outside the range of int64_t is undefined;
            // NaN fails them too.
            if (d >= -9.2e18 && d <= 9.2e18 && static_cast<double>(static_cast<std::int64_t>(d)) == d)
                return static_cast<std::int64_t>(d);
        }
        fail(key, L("应为整数"));
        return std::nullopt;
    }

    std::optional<Date> date(const char* key, bool optional) {
        const json* v = field(key, optional);
        if (!v) return std::nullopt;
        if (!v->is_string()) { fail(key, L("应为日期")); return std::nullopt; }
        auto d = parseDate(v->get_ref<const std::string&>());
        if (!d) fail(key, L("日期格式无效"));
        return d;
    }

    std::string uuid(const char* key) {
        std::string s = text(key);
        if (error_) return {};
        if (!isUUID(s)) { fail(key, L("不是有效的 UUID")); return {}; }
        // Upper case is the form newUUID writes, so one identifier spelled in different cases
        // becomes the same text.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
        return s;
    }

    const json* array(const char* key) {
        const json* v = field(key, false);
        if (!v) return nullptr;
        if (!v->is_array()) { fail(key, L("应为数组")); return nullptr; }
        return v;
    }

    // The message names record and key, such as Plan.createdAt; an empty key, as the constructor
    // passes, names the record alone.
    void fail(const std::string& key, const std::string& what) {
        if (error_) return;
        std::string where = record_;
        if (!key.empty()) where += "." + key;
        error_ = Error::decode(where + "：" + what);
    }

    void adopt(const Error& e) {
        if (!error_) error_ = e;
    }

private:
    const json& j_;
    std::string record_;
    std::optional<Error> error_;
};

// Gives all operations in their order or the first error, never a partial list.
Result<std::vector<BrindlexOperation>> operationsFrom(const json& a) {
    std::vector<BrindlexOperation> ops;
    ops.reserve(a.size());
    for (const auto& e : a) {
        auto op = operationFromJson(e);
        if (!op) return op.error();
        ops.push_back(std::move(op.value()));
    }
    return ops;
}

}  // namespace

Result<Workspace> workspaceFromJson(const json& j) {
    Reader r(j, "Workspace");
    Workspace w;
    w.id = r.text("id");
    w.name = r.text("name");
    w.path = r.text("path");
    auto d = r.date("createdAt", false);
    if (!r.ok()) return r.error();
    // A required date is empty only when a failure was recorded, which the check above has ruled
    // out. The other readers rely on the same rule when they dereference what integer, field and
    // array returned.
    w.createdAt = *d;
    return w;
}

Result<BrindlexOperation> operationFromJson(const json& j) {
    Reader r(j, "BrindlexOperation");
    BrindlexOperation o;
    o.id = r.uuid("id");
    std::string kind = r.text("kind");
    if (r.ok()) {
        auto k = opKindFromText(kind);
        if (!k) r.fail("kind", L("未知的操作类型"));
        else o.kind = *k;
    }
    o.from = r.optionalText("from");
    o.to = r.text("to");
    const std::optional<std::string> fromPath = r.optionalText("fromPath");
    const std::optional<std::string> toPath = r.optionalText("toPath");
    if (!r.ok()) return r.error();
    // The lossless form replaces the readable one, in which bytes may have been lost. It counts
    // even when "from" itself is absent.
    if (fromPath) o.from = platform::losslessPathBytes(*fromPath);
    if (toPath) o.to = platform::losslessPathBytes(*toPath);
    return o;
}

Result<PlanRequest> planRequestFromJson(const json& j) {
    Reader r(j, "PlanRequest");
    PlanRequest p;
    auto v = r.integer("schemaVersion", false);
    p.workspaceID = r.text("workspaceID");
    const json* ops = r.array("operations");
    if (!r.ok()) return r.error();
    // Any integer is accepted as the version here; plan() is what insists on 1.
    p.schemaVersion = *v;
    auto list = operationsFrom(*ops);
    if (!list) return list.error();
    p.operations = std::move(list.value());
    return p;
}

Result<Plan> planFromJson(const json& j) {
    Reader r(j, "Plan");
    Plan p;
    p.id = r.text("id");
    const json* ws = r.field("workspace", false);
    auto d = r.date("createdAt", false);
    const json* ops = r.array("operations");
    // After a failure ws and ops may be null, so they are dereferenced only past this line. A
    // fault in the plan's own fields is thus reported ahead of one inside the workspace or the
    // operations.
    if (!r.ok()) return r.error();
    auto w = workspaceFromJson(*ws);
    if (!w) return w.error();
    p.workspace = std::move(w.value());
    p.createdAt = *d;
    auto list = operationsFrom(*ops);
    if (!list) return list.error();
    p.operations = std::move(list.value());
    return p;
}

// Follows the order of planFromJson, but holds the workspace as an identifier and takes status as
// any text, without comparing it to a list.
Result<Transaction> transactionFromJson(const json& j) {
    Reader r(j, "Transaction");
    Transaction t;
    t.id = r.text("id");
    t.planID = r.text("planID");
    t.workspaceID = r.text("workspaceID");
    t.status = r.text("status");
    auto d = r.date("createdAt", false);
    const json* ops = r.array("operations");
    if (!r.ok()) return r.error();
    t.createdAt = *d;
    auto list = operationsFrom(*ops);
    if (!list) return list.error();
    t.operations = std::move(list.value());
    return t;
}

Result<FileEntry> fileEntryFromJson(const json& j) {
    Reader r(j, "FileEntry");
    FileEntry e;
    e.path = r.text("path");
    e.name = r.text("name");
    e.kind = r.text("kind");
    // Both fields may be missing, but a value of the wrong type still fails the entry.
    e.size = r.integer("size", true);
    e.modifiedAt = r.date("modifiedAt", true);
    if (!r.ok()) return r.error();
    return e;
}

// The outer value is an array, which Reader would refuse, so its type is checked here. One faulty
// workspace fails the whole list.
Result<std::vector<Workspace>> workspacesFromJson(const json& j) {
    if (!j.is_array()) return Error::decode("workspaces：" + L("应为数组"));
    std::vector<Workspace> out;
    out.reserve(j.size());
    for (const auto& e : j) {
        auto w = workspaceFromJson(e);
        if (!w) return w.error();
        out.push_back(std::move(w.value()));
    }
    return out;
}

// Turns the library's exceptions into an error value. Text left after the first complete value is
// an error too, so the input must be exactly one document.
Result<json> parseJson(std::string_view text) {
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        return Error::decode(e.what());
    }
}

}  // namespace brindlex
