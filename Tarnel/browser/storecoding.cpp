// SPDX-License-Identifier: GPL-3.0-or-later
// JSON forms of the Store records (nlohmann ordered_json keeps the key order).
#include "browser/storecoding.h"

#include <cmath>

#include "browser/pathutil.h"
#include <nlohmann/json.hpp>

namespace brindlex::StoreCoding {

namespace {

using Json = nlohmann::ordered_json;
using Seconds = std::chrono::duration<double>;

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr long long kReferenceEpoch = 978307200;

std::string utf8(const QString& s) { return s.toStdString(); }
// get() throws when the value is not a string, so callers test is_string() first.
QString text(const Json& j) { return QString::fromStdString(j.get<std::string>()); }

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<Json> parse(std::string_view t) {
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // and no decoder needs a try block.
    Json j = Json::parse(t.begin(), t.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// The member `key` when present and not null.
const Json* member(const Json& obj, const char* key) {
    auto it = obj.find(key);
    // Null is treated as missing: a required key set to null makes its reader fail, while an
    // optional one such as "viewMode" simply stays unset.
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

bool readString(const Json& obj, const char* key, QString& out) {
    const Json* v = member(obj, key);
    if (!v || !v->is_string()) return false;
    out = text(*v);
    return true;
}

bool readInteger(const Json& v, qint64& out) {
    if (v.is_number_integer()) {
        // is_number_integer() is true for unsigned values as well, and one above INT64_MAX would
        // turn negative in the conversion below.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
        out = v.get<std::int64_t>();
        return true;
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // Whole numbers written as floats are accepted: 3.0 gives 3, while 3.5 is refused. The
        // bound of 9.0e18 lies below 2^63, about 9.22e18, so the cast cannot overflow.
        if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e18) return false;
        out = static_cast<qint64>(d);
        return true;
    }
    return false;
}

bool readInteger(const Json& obj, const char* key, qint64& out) {
    const Json* v = member(obj, key);
    return v && readInteger(*v, out);
}

bool readDate(const Json& obj, const char* key, Date& out) {
    const Json* v = member(obj, key);
    if (!v || !v->is_number()) return false;
    double s = v->get<double>();
    // The bound keeps the conversion in range: 8.0e9 plus the epoch offset is about 8.98e9
    // seconds, which still fits a signed 64-bit count of nanoseconds (about 9.22e9 seconds).
    if (!std::isfinite(s) || std::fabs(s) > 8.0e9) return false;
    out = fromReferenceSeconds(s);
    return true;
}

bool readBool(const Json& obj, const char* key, bool& out) {
    const Json* v = member(obj, key);
    if (!v || !v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
}

bool readStrings(const Json& v, QStringList& out) {
    if (!v.is_array()) return false;
    out.clear();
    for (const Json& e : v) {
        // One element that is not a string fails the whole list. `out` may then be partly filled,
        // so callers must drop it on false.
        if (!e.is_string()) return false;
        out.append(text(e));
    }
    return true;
}

bool readStrings(const Json& obj, const char* key, QStringList& out) {
    const Json* v = member(obj, key);
    return v && readStrings(*v, out);
}

// Folders of the session: the file system's bytes, in the lossless path
// text (valid UTF-8 paths as they are).
bool readPaths(const Json& v, QList<QByteArray>& out) {
    // Reverses paths(): pathBytes() undoes the pathText() applied when writing, so the folder
    // names survive byte for byte.
    QStringList texts;
    if (!readStrings(v, texts)) return false;
    out.clear();
    for (const QString& t : texts) out.append(pathBytes(t));
    return true;
}

Json paths(const QList<QByteArray>& list) {
    Json a = Json::array();
    for (const QByteArray& p : list) a.push_back(utf8(pathText(p)));
    return a;
}

Json strings(const QStringList& list) {
    Json a = Json::array();
    for (const QString& s : list) a.push_back(utf8(s));
    return a;
}

Json recentJson(const Store::Recent& r) {
    // Keys are written in the order of these assignments, so moving a line changes the file's
    // layout.
    Json j = Json::object();
    j["path"] = utf8(r.path);
    j["last"] = toReferenceSeconds(r.last);
    j["hits"] = static_cast<std::int64_t>(r.hits);
    return j;
}

Json viewJson(const Store::FView& v) {
    Json j = Json::object();
    j["sortKey"] = utf8(v.sortKey);
    j["asc"] = v.asc;
    j["last"] = toReferenceSeconds(v.last);
    // Left out when unset, which viewFrom() reads back as unset.
    if (v.viewMode) j["viewMode"] = utf8(*v.viewMode);
    return j;
}

std::optional<Store::FView> viewFrom(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    Store::FView v;
    if (!readString(j, "sortKey", v.sortKey) || !readBool(j, "asc", v.asc) || !readDate(j, "last", v.last))
        return std::nullopt;
    if (const Json* m = member(j, "viewMode")) {
        // A view mode may be absent, but one of the wrong type rejects the entry, and
        // decodeFolderViews() then rejects the whole file.
        if (!m->is_string()) return std::nullopt;
        v.viewMode = text(*m);
    }
    return v;
}

}  // namespace

double toReferenceSeconds(Date d) {
    auto since1970 = std::chrono::duration_cast<Seconds>(d.time_since_epoch()).count();
    // The start of 2001-01-02 UTC is 978393600 seconds after 1970, so it is stored as 86400;
    // earlier dates than 2001 become negative.
    return since1970 - static_cast<double>(kReferenceEpoch);
}

Date fromReferenceSeconds(double s) {
    auto since1970 = Seconds(s + static_cast<double>(kReferenceEpoch));
    // A double holds present-day times to about a quarter of a microsecond and the cast truncates,
    // so a date may not come back exact to the last tick.
    return Date(std::chrono::duration_cast<Date::duration>(since1970));
}

std::string encode(const QList<Store::Recent>& recents) {
    Json a = Json::array();
    for (const auto& r : recents) a.push_back(recentJson(r));
    return dump(a);
}

std::string encode(const QHash<QString, Store::FView>& views) {
    Json o = Json::object();
    // QHash has no fixed iteration order, so equal contents may be written with their folders in a
    // different order.
    for (auto it = views.constBegin(); it != views.constEnd(); ++it) o[utf8(it.key())] = viewJson(it.value());
    return dump(o);
}

std::string encode(const Store::Session& s) {
    Json j = Json::object();
    j["panes"] = paths(s.panes);
    j["layout"] = utf8(s.layout);
    j["active"] = static_cast<std::int64_t>(s.active);
    // "tabs" and "tabActive" are written only when set. An empty list is still written, as [], and
    // decodes as an empty list rather than as absent.
    if (s.tabs) {
        Json t = Json::array();
        for (const QList<QByteArray>& slot : *s.tabs) t.push_back(paths(slot));
        j["tabs"] = t;
    }
    if (s.tabActive) {
        Json t = Json::array();
        for (qint64 i : *s.tabActive) t.push_back(static_cast<std::int64_t>(i));
        j["tabActive"] = t;
    }
    return dump(j);
}

std::string encode(const Store::SidebarPrefs& p) {
    Json j = Json::object();
    // The names go out in the order given; nothing is sorted here.
    j["collapsed"] = strings(p.collapsed);
    return dump(j);
}

std::string encode(const Store::FavoritesFile& f) {
    Json j = Json::object();
    j["items"] = strings(f.items);
    return dump(j);
}

std::optional<QList<Store::Recent>> decodeRecents(std::string_view t) {
    auto j = parse(t);
    if (!j || !j->is_array()) return std::nullopt;
    QList<Store::Recent> out;
    for (const Json& e : *j) {
        // Decoding is all or nothing: a single bad record discards the list, and Store::load()
        // then starts with no recents. Keys that are not asked for are ignored.
        if (!e.is_object()) return std::nullopt;
        Store::Recent r;
        if (!readString(e, "path", r.path) || !readDate(e, "last", r.last) || !readInteger(e, "hits", r.hits))
            return std::nullopt;
        out.append(r);
    }
    return out;
}

std::optional<QHash<QString, Store::FView>> decodeFolderViews(std::string_view t) {
    auto j = parse(t);
    if (!j || !j->is_object()) return std::nullopt;
    QHash<QString, Store::FView> out;
    for (auto it = j->begin(); it != j->end(); ++it) {
        auto v = viewFrom(it.value());
        if (!v) return std::nullopt;
        out.insert(QString::fromStdString(it.key()), *v);
    }
    return out;
}

std::optional<Store::Session> decodeSession(std::string_view t) {
    auto j = parse(t);
    if (!j || !j->is_object()) return std::nullopt;
    Store::Session s;
    const Json* panes = member(*j, "panes");
    // These three keys are required, while the two below may be missing.
    if (!panes || !readPaths(*panes, s.panes) || !readString(*j, "layout", s.layout) ||
        !readInteger(*j, "active", s.active))
        return std::nullopt;
    if (const Json* tabs = member(*j, "tabs")) {
        if (!tabs->is_array()) return std::nullopt;
        QList<QList<QByteArray>> all;
        for (const Json& slot : *tabs) {
            QList<QByteArray> list;
            // A slot that is not a list of strings rejects the whole session, not just its tabs;
            // s.tabs is set only after every slot has been read.
            if (!readPaths(slot, list)) return std::nullopt;
            all.append(list);
        }
        s.tabs = all;
    }
    if (const Json* ta = member(*j, "tabActive")) {
        if (!ta->is_array()) return std::nullopt;
        QList<qint64> all;
        for (const Json& v : *ta) {
            qint64 i;
            if (!readInteger(v, i)) return std::nullopt;
            all.append(i);
        }
        s.tabActive = all;
    }
    return s;
}

std::optional<Store::SidebarPrefs> decodeSidebarPrefs(std::string_view t) {
    auto j = parse(t);
    if (!j || !j->is_object()) return std::nullopt;
    Store::SidebarPrefs p;
    if (!readStrings(*j, "collapsed", p.collapsed)) return std::nullopt;
    return p;
}

std::optional<Store::FavoritesFile> decodeFavorites(std::string_view t) {
    auto j = parse(t);
    if (!j || !j->is_object()) return std::nullopt;
    Store::FavoritesFile f;
    // An empty array succeeds, which lets Store::load() tell an emptied list from an unreadable
    // file.
    if (!readStrings(*j, "items", f.items)) return std::nullopt;
    return f;
}

std::optional<QStringList> decodePins(std::string_view t) {
    auto j = parse(t);
    if (!j) return std::nullopt;
    QStringList out;
    // The pins are a bare array without an enclosing object; readStrings() itself refuses anything
    // that is not an array.
    if (!readStrings(*j, out)) return std::nullopt;
    return out;
}

}  // namespace brindlex::StoreCoding
