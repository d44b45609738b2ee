// SPDX-License-Identifier: GPL-3.0-or-later
// Column table, stored column choices and the drag operation over a folder.
#include "views/columns.h"

#include "windowactions/folderdrop.h"

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "platform/defaults.h"

namespace brindlex {

// Holds the fixed facts about the file table's columns, keeps the user's choices in a defaults
// store, and decides what a drag over a folder offers. The identifiers from rawValue name columns
// in the stored visibility, order and widths, so changing one cuts it off from values already
// stored. Stored data is checked on reading, and a malformed part counts as absent. A visibility
// change is announced through the shared notifier, a layout save is not, and displayOrder turns a
// loaded order into a complete one.
const std::vector<FileColumn>& allFileColumns() {
    static const std::vector<FileColumn> all = {
        FileColumn::accept, FileColumn::name, FileColumn::read, FileColumn::suggestion, FileColumn::confidence,
        FileColumn::location, FileColumn::snippet, FileColumn::size, FileColumn::kind, FileColumn::modified,
        FileColumn::date, FileColumn::added, FileColumn::tags};
    return all;
}

const std::vector<FileColumn>& userFileColumns() {
    static const std::vector<FileColumn> user = {FileColumn::size, FileColumn::kind, FileColumn::modified,
                                                 FileColumn::date, FileColumn::added, FileColumn::tags};
    return user;
}

bool isAIColumn(FileColumn c) {
    return c == FileColumn::accept || c == FileColumn::read || c == FileColumn::suggestion ||
           c == FileColumn::confidence;
}

QString rawValue(FileColumn c) {
    // Indexed by the enum value, so the texts must follow the declaration order of FileColumn:
    // size has value 7 and picks the eighth text.
    static const char* names[] = {"accept", "name",     "read",     "suggestion", "confidence", "location", "snippet",
                                  "size",   "kind",     "modified", "date",       "added",      "tags"};
    return QString::fromLatin1(names[int(c)]);
}

std::optional<FileColumn> fileColumnFromRaw(const QString& raw) {
    for (FileColumn c : allFileColumns())
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

QString title(FileColumn c) {
    switch (c) {
    case FileColumn::accept: return QString();
    case FileColumn::name: return Lq("名称");
    case FileColumn::read: return Lq("读到");
    case FileColumn::suggestion: return Lq("建议名");
    case FileColumn::confidence: return Lq("把握");
    case FileColumn::location: return Lq("位置");
    case FileColumn::snippet: return Lq("匹配内容");
    case FileColumn::size: return Lq("大小");
    case FileColumn::kind: return Lq("类型");
    case FileColumn::modified: return Lq("修改日期");
    case FileColumn::date: return Lq("创建日期");
    case FileColumn::added: return Lq("添加日期");
    case FileColumn::tags: return Lq("标签");
    }
    return QString();
}

const ColumnSpec& columnSpec(FileColumn c) {
    // Rows are also picked by enum value and must keep the declaration order. The last field is
    // false for the three date columns, so their first click sorts descending.
    static const ColumnSpec specs[] = {
        {28, 28, false, std::nullopt, true},        // accept
        {300, 150, true, SortKey::name, true},      // name
        {230, 100, true, std::nullopt, true},       // read
        {240, 120, true, std::nullopt, true},       // suggestion
        {64, 48, true, std::nullopt, true},         // confidence
        {220, 100, true, SortKey::location, true},  // location
        {260, 120, true, std::nullopt, true},       // snippet
        {78, 56, true, SortKey::size, true},        // size
        {100, 64, true, SortKey::kind, true},       // kind
        {140, 100, true, SortKey::modified, false}, // modified
        {140, 100, true, SortKey::date, false},     // date
        {140, 100, true, SortKey::added, false},    // added
        {80, 48, true, std::nullopt, true},         // tags
    };
    return specs[int(c)];
}

// Has to agree with the sort keys in columnSpec; otherwise a click on one header would sort by a
// key that is reported as belonging to another column.
FileColumn columnForSortKey(SortKey key) {
    switch (key) {
    case SortKey::name: return FileColumn::name;
    case SortKey::size: return FileColumn::size;
    case SortKey::kind: return FileColumn::kind;
    case SortKey::date: return FileColumn::date;
    case SortKey::modified: return FileColumn::modified;
    case SortKey::added: return FileColumn::added;
    case SortKey::location: return FileColumn::location;
    }
    return FileColumn::name;
}

namespace {
const char* kVisibilityKey = "fileTableColumnVisibility";
const char* kLayoutKey = "fileTableColumnLayout";

// The stored visibility, or empty when it is absent or any value is no Bool.
platform::Defaults::Json storedVisibility(const platform::Defaults& d) {
    auto dict = d.dictionary(kVisibilityKey);
    if (!dict || !dict->is_object()) return platform::Defaults::Json::object();
    // One bad value discards the whole dictionary, so every column falls back to its default, and
    // the next setColumnVisible stores a dictionary with just its own entry.
    for (const auto& [key, value] : dict->items())
        if (!value.is_boolean()) return platform::Defaults::Json::object();
    return *dict;
}
}  // namespace

// Only a reference is kept, so a store passed in must outlive this object.
ColumnStore::ColumnStore(platform::Defaults* defaults)
    : defaults_(defaults ? *defaults : platform::Defaults::standard()) {}

bool ColumnStore::defaultVisible(FileColumn c) {
    return c == FileColumn::size || c == FileColumn::kind || c == FileColumn::modified;
}

bool ColumnStore::isColumnVisible(FileColumn c) const {
    const auto dict = storedVisibility(defaults_);
    const std::string id = rawValue(c).toStdString();
    // A stored false counts as a choice; the default applies only when the column has no entry.
    if (dict.contains(id)) return dict[id].get<bool>();
    return defaultVisible(c);
}

void ColumnStore::setColumnVisible(FileColumn c, bool visible) {
    // Starts from the stored dictionary so that the choices for other columns survive the write.
    auto dict = storedVisibility(defaults_);
    dict[rawValue(c).toStdString()] = visible;
    defaults_.set(kVisibilityKey, dict);
    // Comes after the write, so that a table reading the store in response finds the new value.
    emit FileColumnsNotifier::shared().fileColumnsChanged();
}

// Order and widths are checked apart from each other: a malformed one stays empty in the result
// while the other is still loaded.
ColumnStore::Layout ColumnStore::loadColumnLayout() const {
    Layout layout;
    auto dict = defaults_.dictionary(kLayoutKey);
    if (!dict || !dict->is_object()) return layout;
    if (auto order = dict->find("order"); order != dict->end() && order->is_array()) {
        bool allText = true;
        // A single entry that is not text rejects the whole order, instead of yielding one with a
        // gap.
        for (const auto& v : *order) allText = allText && v.is_string();
        if (allText)
            for (const auto& v : *order) layout.order << QString::fromStdString(v.get<std::string>());
    }
    if (auto widths = dict->find("widths"); widths != dict->end() && widths->is_object()) {
        bool allNumbers = true;
        for (const auto& [k, v] : widths->items()) allNumbers = allNumbers && v.is_number();
        if (allNumbers)
            for (const auto& [k, v] : widths->items()) layout.widths.insert(QString::fromStdString(k), v.get<double>());
    }
    return layout;
}

void ColumnStore::saveColumnLayout(const QStringList& order, const QHash<QString, double>& widths) {
    // Created explicitly as an array, and the widths as an object, so that empty arguments are
    // still stored as the types loadColumnLayout accepts.
    platform::Defaults::Json o = platform::Defaults::Json::array();
    for (const QString& id : order) o.push_back(id.toStdString());
    platform::Defaults::Json w = platform::Defaults::Json::object();
    for (auto it = widths.begin(); it != widths.end(); ++it) w[it.key().toStdString()] = it.value();
    // Replaces both parts together, so the caller must pass the full order and all widths to keep
    // them.
    defaults_.set(kLayoutKey, platform::Defaults::Json{{"order", o}, {"widths", w}});
}

QList<FileColumn> displayOrder(const QStringList& stored) {
    QList<FileColumn> order(allFileColumns().begin(), allFileColumns().end());
    // Counts the places already filled from the stored order; skipped identifiers do not advance
    // it. For "size", "name", size moves from 7 to 0, then name, pushed to 2, moves to 1, and the
    // other columns follow in declaration order.
    int target = 0;
    for (const QString& id : stored) {
        auto c = fileColumnFromRaw(id);
        if (!c) continue;
        const int at = int(order.indexOf(*c));
        if (at != target) order.move(at, target);
        ++target;
    }
    auto mentioned = [&](FileColumn c) { return stored.contains(rawValue(c)); };
    auto placeAfter = [&](FileColumn x, FileColumn y) {
        // Removal comes before the lookup of y, because taking out an x that stood ahead of y
        // shifts y down by one.
        order.removeOne(x);
        order.insert(order.indexOf(y) + 1, x);
    };
    // These three already stand in their places in the declaration order, so they need moving only
    // when stored identifiers may have pushed them away.
    if (!stored.isEmpty()) {
        if (!mentioned(FileColumn::accept)) order.move(order.indexOf(FileColumn::accept), 0);
        if (!mentioned(FileColumn::read)) placeAfter(FileColumn::read, FileColumn::name);
        if (!mentioned(FileColumn::confidence)) placeAfter(FileColumn::confidence, FileColumn::suggestion);
    }
    // Runs for an empty stored order too, which therefore gives accept, name, location, snippet,
    // read, suggestion, confidence, then size and the rest as declared.
    if (!mentioned(FileColumn::location)) placeAfter(FileColumn::location, FileColumn::name);
    // Follows location when that was just placed after name; if the user's order has location
    // somewhere else, snippet stays beside name.
    if (!mentioned(FileColumn::snippet))
        placeAfter(FileColumn::snippet, mentioned(FileColumn::location) ? FileColumn::name : FileColumn::location);
    return order;
}

FileColumnsNotifier& FileColumnsNotifier::shared() {
    // Created on first use and never deleted, so the reference stays valid for objects destroyed
    // late at exit.
    static FileColumnsNotifier* notifier = new FileColumnsNotifier;
    return *notifier;
}

std::optional<DropMode> dropOperation(Qt::KeyboardModifiers modifiers, const QList<QByteArray>& paths,
                                      const QByteArray& into, FileActions& actions) {
    const QByteArray dest = standardizedPath(into);
    std::optional<QByteArray> first;
    for (const QByteArray& p : paths) {
        const QByteArray s = standardizedPath(p);
        // Passes over the folder itself and what already lies directly in it: over /a, both /a and
        // /a/b are skipped, while /c/d or /a/b/c is taken.
        if (s == dest || parentPath(s) == dest) continue;
        first = p;
        break;
    }
    if (!first) return std::nullopt;
    // The first path that would move decides for the whole drag. Any decision other than copy is
    // offered as move.
    return actions.resolveDropMode(*first, into, forcedDropChoice(modifiers)) == DropMode::copy ? DropMode::copy : DropMode::move;
}

}  // namespace brindlex
