// SPDX-License-Identifier: GPL-3.0-or-later
// The whole-computer search ("这台电脑"): the query text built from the
// words and filters, and the session the pane search holds while it runs.
//
// A session is started once, delivers batches of found paths on the main
// thread (the last marked done) and can be stopped at any time; once
// stopped it never delivers again. What answers behind it (the sources) is
// the session's business; it names the sources that answered, for the
// status strip. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "search/searchfilters.h"

namespace brindlex {

// The query text of the words and filters (each word's stars removed, its
// backslashes doubled and its quotes escaped; a clause per word and per
// filter, joined by " && "), or nothing when there is nothing to search for.
std::optional<QString> spotlightQueryString(const QString& query, const SearchFilters& filters);

// What a session searches for.
struct SpotlightQuery {
    QStringList words;  // the query's words, as typed
    SearchFilters filters;
    bool includeHidden = false;
    QString text;       // spotlightQueryString's answer
};

class SpotlightSession {
public:
    using Results = std::function<void(QList<QByteArray> paths, bool done)>;
    virtual ~SpotlightSession() = default;
    virtual void start(const SpotlightQuery& query, int limit, Results onResults) = 0;
    virtual void stop() = 0;
    virtual bool stopped() const = 0;
    // The number of matches the sources reported at the last delivery.
    virtual long long totalAvailable() const = 0;
    // The texts of the sources that answered, for the status strip.
    virtual QStringList answeredSources() const = 0;
    // Whether only names were searched (no source looked inside files).
    virtual bool namesOnly() const = 0;
};

using SpotlightFactory = std::function<std::unique_ptr<SpotlightSession>()>;

}  // namespace brindlex
