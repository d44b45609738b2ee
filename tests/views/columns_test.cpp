// SPDX-License-Identifier: GPL-3.0-or-later
// Columns, stored column choices and the drag operation over a folder.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "platform/defaults.h"
#include "support.h"
#include "views/columns.h"

using namespace brindlex;
using namespace vxtest;

namespace {
// Gives the raw identifiers in the order received, so a whole column order can be joined and
// compared as one string.
QStringList ids(const QList<FileColumn>& order) {
    QStringList out;
    for (FileColumn c : order) out << rawValue(c);
    return out;
}
}  // namespace

// The lookup from a raw value is exact: "Name" differs from "name" only in case and gives no
// column, as does the empty string. The closing loop checks the round trip for each column in
// allFileColumns(), so a stored identifier leads back to the column that wrote it.
TEST(FileColumn, RawValuesAndTitles) {
    EXPECT_EQ(fileColumnFromRaw("name"), FileColumn::name);
    EXPECT_EQ(fileColumnFromRaw("Name"), std::nullopt);
    EXPECT_EQ(fileColumnFromRaw(""), std::nullopt);
    EXPECT_EQ(title(FileColumn::accept), "");
    EXPECT_EQ(title(FileColumn::modified), "修改日期");
    for (FileColumn c : allFileColumns()) EXPECT_EQ(fileColumnFromRaw(rawValue(c)), c);
}

// A stored position wins over the default one, and columns absent from the stored list are still
// placed. In the third case accept stays third, as stored, instead of moving to the front. In the
// last, read follows the added snippet, so location, stored right after name, ends up two places
// further on.
TEST(FileColumn, DisplayOrderFromStoredLayouts) {
    struct Case { QStringList stored; QString expected; };
    const Case cases[] = {
        {{}, "accept,name,location,snippet,read,suggestion,confidence,size,kind,modified,date,added,tags"},
        // An older layout without the AI and search columns.
        {{"name", "suggestion", "size", "kind", "modified", "date", "added", "tags"},
         "accept,name,location,snippet,read,suggestion,confidence,size,kind,modified,date,added,tags"},
        // An identifier that names no column leaves no gap.
        {{"kind", "bogus", "name", "accept", "read", "suggestion", "confidence", "location", "snippet", "size",
          "modified", "date", "added", "tags"},
         "kind,name,accept,read,suggestion,confidence,location,snippet,size,modified,date,added,tags"},
        // Location stored, snippet not: the snippet goes after the name.
        {{"size", "name", "location"},
         "accept,size,name,snippet,read,location,suggestion,confidence,kind,modified,date,added,tags"},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(displayOrder(c.stored)).join(','), c.expected) << c.stored.join(',').toStdString();
}

TEST(ColumnStore, VisibilityAndLayout) {
    // Declared before the defaults, so the folder outlives the object whose file lies in it.
    QTemporaryDir dir;
    platform::Defaults defaults(std::filesystem::path(dir.path().toStdString()) / "d.json");
    ColumnStore store(&defaults);
    for (FileColumn c : userFileColumns())
        EXPECT_EQ(store.isColumnVisible(c), c == FileColumn::size || c == FileColumn::kind || c == FileColumn::modified);

    // A dictionary with a value that is not a Bool counts as empty.
    defaults.set("fileTableColumnVisibility", {{"kind", false}, {"date", "yes"}});
    // The stored false for kind is not honoured, because "yes" for date voids the whole dictionary
    // and kind falls back to its visible default.
    EXPECT_TRUE(store.isColumnVisible(FileColumn::kind));
    QSignalSpy changed(&FileColumnsNotifier::shared(), &FileColumnsNotifier::fileColumnsChanged);
    store.setColumnVisible(FileColumn::tags, true);
    EXPECT_EQ(changed.count(), 1);
    // The write starts from the dictionary as read, here empty, so neither kind nor date survives
    // beside tags.
    EXPECT_EQ(defaults.dictionary("fileTableColumnVisibility")->dump(), R"({"tags":true})");

    store.saveColumnLayout({"name", "size"}, {{"size", 10.0}, {"name", 320.0}});
    const auto layout = store.loadColumnLayout();
    EXPECT_EQ(layout.order, (QStringList{"name", "size"}));
    EXPECT_EQ(layout.widths.value("size"), 10.0);
    // Widths that are not numbers are dropped; the order still applies.
    defaults.set("fileTableColumnLayout", {{"order", {"kind"}}, {"widths", {{"kind", "wide"}}}});
    EXPECT_EQ(store.loadColumnLayout().order, QStringList{"kind"});
    EXPECT_TRUE(store.loadColumnLayout().widths.isEmpty());
    defaults.set("fileTableColumnLayout", {{"order", {"kind", 3}}});
    // One entry that is not a string empties the whole order, including the valid "kind" before
    // it.
    EXPECT_TRUE(store.loadColumnLayout().order.isEmpty());
}

// Sources already in the target folder, or the target itself, are passed over without consulting
// the actions; if none is left, there is no operation. With /x/a.txt and /y/b.txt dropped on /x,
// only /y/b.txt is consulted. Control wins when Shift is held too.
TEST(DropOperation, Cases) {
    RecordingActions actions;
    struct Case { Qt::KeyboardModifiers mods; QList<QByteArray> paths; QByteArray into; std::optional<DropMode> out;
                  QList<QByteArray> consulted; };
    const Case cases[] = {
        {Qt::NoModifier, {"/x/a.txt"}, "/x", std::nullopt, {}},
        {Qt::NoModifier, {"/x"}, "/x", std::nullopt, {}},
        {Qt::NoModifier, {"/x/a.txt", "/y/b.txt"}, "/x", DropMode::move, {"/y/b.txt"}},
        {Qt::ControlModifier | Qt::ShiftModifier, {"/y/b.txt"}, "/x", DropMode::copy, {"/y/b.txt"}},
        {Qt::ShiftModifier, {"/y/b.txt"}, "/x/", DropMode::move, {"/y/b.txt"}},
    };
    for (const Case& c : cases) {
        // The recorder is shared by the cases, so paths from an earlier case would otherwise count
        // in the next comparison.
        actions.resolvedSources.clear();
        EXPECT_EQ(dropOperation(c.mods, c.paths, c.into, actions), c.out);
        EXPECT_EQ(actions.resolvedSources, c.consulted);
    }
    // Without modifiers the result follows the actions' automatic answer: changing it to copy
    // turns the same kind of drop into a copy.
    actions.automaticAnswer = DropMode::copy;
    EXPECT_EQ(dropOperation(Qt::NoModifier, {"/y/b"}, "/x", actions), DropMode::copy);
}
