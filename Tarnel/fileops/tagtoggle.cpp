// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/tagtoggle.h"

#include <algorithm>
#include <cerrno>

#include "common/loctext.h"
#include "platform/xattr.h"

namespace brindlex {

namespace {

// Switches one tag on or off for a list of items and returns an undo action for each item written
// and a failure for each other one. toggleTag() reads an item's list, passes it through
// toggledTags() and writes the result back. Every item is judged by its own tags, so in a mixed
// selection some gain the tag while others lose it. The lists stay byte strings on that path;
// shownTags() converts them for the undo action alone.
QStringList shownTags(const std::vector<std::string>& tags) {
    QStringList out;
    for (const std::string& t : tags) out << QString::fromStdString(t);
    return out;
}

FileFailure failureFor(const QByteArray& item, QString reason) {
    return FileFailure{item, std::move(reason), std::nullopt, true};
}

}  // namespace

// Toggling a in {a, b, a} gives {b}; toggling it again gives {b, a}, so a second toggle need not
// restore the first list.
std::vector<std::string> toggledTags(const std::vector<std::string>& before, const std::string& tag) {
    std::vector<std::string> after;
    const bool had = std::find(before.begin(), before.end(), tag) != before.end();
    for (const std::string& t : before)
        if (t != tag) after.push_back(t);
    if (!had) after.push_back(tag);
    return after;
}

QString tagFailureReason(int err, bool unsupported) {
    if (unsupported) return Lq("这个项目不能带标签（文件系统或项目类型不支持）");
    return errorMessage(FileOpError::posix(err));
}

TagToggleResult toggleTag(const QString& tag, const std::vector<QByteArray>& items) {
    TagToggleResult result;
    const std::string name = tag.toStdString();
    for (const QByteArray& item : items) {
        // Tags are stored as one comma-separated list, so a name with a comma would read back as
        // two tags. The test sits inside the loop so that every item gets its own failure.
        if (name.empty() || name.find(',') != std::string::npos || name.find('\0') != std::string::npos) {
            result.failures.push_back(failureFor(item, Lq("标签名不能为空，也不能含有逗号")));
            continue;
        }
        const std::filesystem::path path(item.toStdString());
        platform::TagsResult before = platform::readTags(path);
        if (!before.ok()) {
            result.failures.push_back(failureFor(item, tagFailureReason(before.err, before.unsupported())));
            continue;
        }
        const std::vector<std::string> after = toggledTags(before.tags, name);
        const platform::XattrResult written = platform::writeTags(path, after);
        if (!written.ok()) {
            result.failures.push_back(failureFor(item, tagFailureReason(written.err, written.unsupported())));
            continue;
        }
        // Built after the write succeeded, so undo never covers an item that was left unchanged.
        FileAction action = FileAction::make(UndoKind::tags, item, item);
        action.tagsBefore = shownTags(before.tags);
        action.tagsAfter = shownTags(after);
        result.actions.push_back(std::move(action));
    }
    return result;
}

}  // namespace brindlex
