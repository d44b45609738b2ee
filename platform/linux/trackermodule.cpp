// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop search module: the query on the service through
// libtracker-sparql (trackerfunctions.h).
#include <memory>
#include <stop_token>

#include <gio/gio.h>
#include <libtracker-sparql/tracker-sparql.h>

#include "trackerfunctions.h"

namespace platform::metasearch {

namespace {

// Gives an empty string for a null URL and for one GLib can't turn into a local file name, such as
// an http address. search() drops empty results. GLib allocates the path, so it is copied and
// freed here.
std::string pathOfUrl(const char* url) {
    if (!url) return {};
    gchar* path = g_filename_from_uri(url, nullptr, nullptr);
    if (!path) return {};
    std::string out(path);
    g_free(path);
    return out;
}

TrackerOutcome search(const TrackerQuery& query, const std::string& text, std::stop_token stop) {
    TrackerOutcome out;
    GError* error = nullptr;
    GPtr<GCancellable> cancellable(g_cancellable_new());
    // Declared after cancellable, so it is destroyed first; its destructor waits for a callback
    // running on another thread, which keeps the raw pointer valid. A stop requested before this
    // line cancels at once.
    std::stop_callback onStop(stop, [c = cancellable.get()] { g_cancellable_cancel(c); });
    GPtr<TrackerSparqlConnection> conn(tracker_sparql_connection_bus_new(kService, nullptr, nullptr, &error));
    if (!conn) {
        out.error = takeError(error);
        return out;
    }
    GPtr<TrackerSparqlStatement> stmt(
        tracker_sparql_connection_query_statement(conn.get(), text.c_str(), cancellable.get(), &error));
    if (!stmt) {
        out.error = takeError(error);
        return out;
    }
    for (std::size_t i = 0; i < query.words.size(); ++i) {
        gchar* lowered = g_utf8_strdown(query.words[i].c_str(), -1);
        // The names w0, w1 and so on must match the ~w0, ~w1 that trackerQueryText writes. That
        // text lower-cases the file name, so a word bound with capitals would match nothing.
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
    // The call returns false both at the end of the rows and on failure; only error tells them
    // apart. After a failure the paths read so far stay in out.paths, but answered is not set.
    while (tracker_sparql_cursor_next(cursor.get(), cancellable.get(), &error)) {
        std::string path = pathOfUrl(tracker_sparql_cursor_get_string(cursor.get(), 0, nullptr));
        if (!path.empty()) out.paths.push_back(std::move(path));
    }
    if (error) {
        out.error = takeError(error);
        return out;
    }
    tracker_sparql_cursor_close(cursor.get());
    out.answered = true;
    return out;
}

}  // namespace

}  // namespace platform::metasearch

extern "C" __attribute__((visibility("default"))) const void* brindlex_tracker_functions() {
    // Static, because the caller keeps using the pointer after this function returns.
    static const platform::metasearch::TrackerFunctions table{platform::metasearch::kTrackerAbi,
                                                              &platform::metasearch::search};
    return &table;
}
