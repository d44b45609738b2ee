// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/trackersearch.h"

#include <memory>
#include <mutex>
#include <stop_token>

#include <gio/gio.h>

#include "platform/metasearch.h"
#include "platform/programmodule.h"
#include "trackerfunctions.h"

namespace platform::metasearch {

namespace {

// The function-local static is built once, on the first call, even with several threads calling;
// later calls ask the same module object for its table.
const TrackerFunctions* trackerModule() {
    static platform::ProgramModule module("desktop search module", kTrackerModuleName, kTrackerEntryName, kTrackerAbi,
                                          "the desktop search service is not asked");
    return static_cast<const TrackerFunctions*>(module.table());
}

}  // namespace

bool trackerRunning() {
    GError* error = nullptr;
    GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        takeError(error);
        return false;
    }
    // NameHasOwner is answered by the bus itself, so asking does not start the service. The wait
    // is limited to 250 ms, and a timeout counts as not running, like any other failure.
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

bool trackerModuleOpens() { return trackerModule() != nullptr; }

// Two words, content and a limit of 50 give two groups joined by UNION, the first filtering on ~w0
// && ~w1 and the second matching ~fts, then LIMIT 50. The search words never enter the text; they
// are bound later as parameters. With no words and no content the WHERE would be empty, which
// trackerSearch rules out beforehand.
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
    // Asked before the module is opened, so its libraries are not loaded when no service could
    // answer. No error text is set in this case.
    if (!trackerRunning()) return out;
    const TrackerFunctions* module = trackerModule();
    if (!module) {
        out.error = "the desktop search module " + std::string(kTrackerModuleName) + " could not be loaded";
        return out;
    }
    const std::string text = trackerQueryText(query.words.size(), !query.contentExpression.empty(), query.limit);
    out = module->search(query, text, stop);
    // Hidden paths are dropped after the service applied LIMIT, so fewer than query.limit paths
    // can come back even when more visible ones match.
    if (!query.includeHidden)
        std::erase_if(out.paths, [](const std::string& path) { return hasHiddenComponent(path); });
    return out;
}

}  // namespace platform::metasearch
