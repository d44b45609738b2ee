// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/trackersearch.h"

#include <memory>
#include <mutex>
#include <stop_token>

#include <gio/gio.h>
#include <libtracker-sparql/tracker-sparql.h>

#include "platform/metasearch.h"

namespace platform::metasearch {

namespace {

constexpr const char* kService = "org.freedesktop.Tracker3.Miner.Files";

template <class T>
struct GUnref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

std::string takeError(GError* e) {
    std::string out = e && e->message ? e->message : "";
    if (e) g_error_free(e);
    return out;
}

std::string pathOfUrl(const char* url) {
    if (!url) return {};
    gchar* path = g_filename_from_uri(url, nullptr, nullptr);
    if (!path) return {};
    std::string out(path);
    g_free(path);
    return out;
}

}  // namespace

bool trackerRunning() {
    GError* error = nullptr;
    GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        takeError(error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kService),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 250, nullptr, &error);
    if (!reply) {
        takeError(error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

std::string trackerQueryText(std::size_t wordCount, bool withContent, std::size_t limit) {
    std::string names;
    for (std::size_t i = 0; i < wordCount; ++i) {
        if (i) names += " && ";
        names += "CONTAINS(LCASE(?name), ~w" + std::to_string(i) + ")";
    }
    std::string q = "SELECT DISTINCT ?url WHERE { ";
    if (wordCount > 0)
        q += "{ ?f a nfo:FileDataObject ; nfo:fileName ?name ; nie:url ?url . FILTER(" + names + ") } ";
    if (withContent) {
        if (wordCount > 0) q += "UNION ";
        q += "{ ?f a nfo:FileDataObject ; nie:url ?url . ?ie nie:isStoredAs ?f ; fts:match ~fts . } ";
    }
    q += "} LIMIT " + std::to_string(limit);
    return q;
}

TrackerOutcome trackerSearch(const TrackerQuery& query, std::stop_token stop) {
    TrackerOutcome out;
    if (query.words.empty() && query.contentExpression.empty()) return out;
    if (!trackerRunning()) return out;
    GError* error = nullptr;
    GPtr<GCancellable> cancellable(g_cancellable_new());
    std::stop_callback onStop(stop, [c = cancellable.get()] { g_cancellable_cancel(c); });
    GPtr<TrackerSparqlConnection> conn(tracker_sparql_connection_bus_new(kService, nullptr, nullptr, &error));
    if (!conn) {
        out.error = takeError(error);
        return out;
    }
    const std::string text = trackerQueryText(query.words.size(), !query.contentExpression.empty(), query.limit);
    GPtr<TrackerSparqlStatement> stmt(
        tracker_sparql_connection_query_statement(conn.get(), text.c_str(), cancellable.get(), &error));
    if (!stmt) {
        out.error = takeError(error);
        return out;
    }
    for (std::size_t i = 0; i < query.words.size(); ++i) {
        gchar* lowered = g_utf8_strdown(query.words[i].c_str(), -1);
        tracker_sparql_statement_bind_string(stmt.get(), ("w" + std::to_string(i)).c_str(), lowered);
        g_free(lowered);
    }
    if (!query.contentExpression.empty())
        tracker_sparql_statement_bind_string(stmt.get(), "fts", query.contentExpression.c_str());
    GPtr<TrackerSparqlCursor> cursor(tracker_sparql_statement_execute(stmt.get(), cancellable.get(), &error));
    if (!cursor) {
        out.error = takeError(error);
        return out;
    }
    while (tracker_sparql_cursor_next(cursor.get(), cancellable.get(), &error)) {
        std::string path = pathOfUrl(tracker_sparql_cursor_get_string(cursor.get(), 0, nullptr));
        if (path.empty()) continue;
        if (!query.includeHidden && hasHiddenComponent(path)) continue;
        out.paths.push_back(std::move(path));
    }
    if (error) {
        out.error = takeError(error);
        return out;
    }
    tracker_sparql_cursor_close(cursor.get());
    out.answered = true;
    return out;
}

}  // namespace platform::metasearch
