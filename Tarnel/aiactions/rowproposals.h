// SPDX-License-Identifier: GPL-3.0-or-later
// RowProposals: the rename proposals written into a window's rows, each
// with the model it was asked of and the file's stamp when it was read, so
// that a later request for the same file under the same model takes the
// row's proposal instead of asking the naming service again. A proposal
// holds while the row still shows it (the user has not edited or cleared
// it) and the file keeps its stamp. One per window, owned by it. Main thread.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <QByteArray>
#include <QObject>

#include "ai/cache/scenariocache.h"
#include "browser/records.h"

namespace brindlex {

class BrowserState;

class RowProposals : public QObject {
    Q_OBJECT
public:
    // The window's record, made on first use.
    static RowProposals& of(BrowserState& window);

    // `p` was written into the row of `p.url`, asked of `model` for the
    // file as it was at `stamp`.
    void record(const Proposal& p, const std::string& model, const FileStamp& stamp);
    // The row's proposal when `row` still shows it, it was asked of `model`
    // and the file still has the stamp it was read at.
    std::optional<Proposal> current(const FileItem& row, const std::string& model) const;

    // The stamp of `path` as the window's analysis cache read it, else as
    // it is now; none when the file cannot be read.
    static std::optional<FileStamp> analysedStamp(const BrowserState& window, const QByteArray& path);

    static constexpr std::size_t kCapacity = 400;

private:
    explicit RowProposals(QObject* parent);

    struct Entry {
        Proposal proposal;
        std::string model;
        FileStamp stamp;
    };
    std::map<QByteArray, Entry> entries_;
};

}  // namespace brindlex
