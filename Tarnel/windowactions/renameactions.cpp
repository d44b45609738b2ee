// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/renameactions.h"

#include <QFile>

#include "browser/pathutil.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "fileops/batch.h"
#include "fileops/tasks/renametask.h"
#include "windowactions/windowtaskhost.h"

namespace brindlex {

// Checks names typed by the user, then starts a rename or hands on a filing request. rename and
// commitRename both trim the text, judge it with checkNewName and pass an accepted name to run,
// which starts the engine's task. They differ in that rename explains a rejected name in the
// status line, while commitRename just closes the inline edit. fileInto has planFiling build the
// destination below the active folder and gives the result to the `filing` hook.
QString trimmedName(const QString& name) { return name.trimmed(); }

// Expects a name that is already trimmed: a name of blanks alone would otherwise pass the empty
// test. The comparison is exact, so changing only the case, "a" to "A", counts as a new name.
NameVerdict checkNewName(const QByteArray& item, const QString& trimmed) {
    // NUL would end the name early in the system call: another name.
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char(':')) ||
        trimmed.contains(QChar(0)))
        return NameVerdict::invalid;
    if (trimmed == QFile::decodeName(lastComponent(item))) return NameVerdict::unchanged;
    return NameVerdict::ok;
}

std::variant<FilingRequest, QString> planFiling(const QByteArray& file, const std::optional<QString>& name,
                                                const QString& folderText, const QByteArray& activeFolder) {
    FilingRequest r;
    r.file = file;
    r.activeFolder = activeFolder;
    r.destination = activeFolder;
    r.folderText = folderText;
    // Empty parts are skipped, so "a//b/" files into a/b below the active folder, and an empty
    // text leaves the active folder itself as the destination.
    for (const QString& part : folderText.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QByteArray bytes = QFile::encodeName(part);
        // Each part is checked in its encoded form before it joins the path. The first bad one
        // ends the plan with a message, and nothing has been created by then.
        if (!FileOps::isOneComponent(bytes)) return Lq("「%@」不能用作文件夹名", part);
        r.destination = childPath(r.destination, bytes);
    }
    // An empty name counts as no name and leaves r.name unset.
    if (name && !name->isEmpty()) {
        if (!FileOps::isOneComponent(QFile::encodeName(*name))) return Lq("「%@」不能用作文件名", *name);
        r.name = name;
    }
    return r;
}

RenameActions::RenameActions(BrowserState& window) : window_(&window) {}

void RenameActions::rename(const QByteArray& item, const QString& newName) {
    if (!window_) return;
    const QString name = trimmedName(newName);
    switch (checkNewName(item, name)) {
    case NameVerdict::invalid:
        window_->setStatus(Lq("名字不合法（不能含 / 或 :）"));
        return;
    case NameVerdict::unchanged:
        window_->setStatus(Lq("已经是这个名字了"));
        return;
    case NameVerdict::ok:
        run(item, name, false);
    }
}

void RenameActions::commitRename() {
    if (!window_ || !window_->editingRename()) return;
    const QByteArray item = *window_->editingRename();
    const QString name = trimmedName(window_->renameText());
    // Item and text are read before this call, because it clears the optional that holds the item.
    // The edit closes whatever the verdict.
    window_->setEditingRename(std::nullopt);
    // An invalid or unchanged name is dropped without a status.
    if (checkNewName(item, name) == NameVerdict::ok) run(item, name, true);
}

void RenameActions::run(const QByteArray& item, const QString& name, bool quiet) {
    if (window_) renameTask(WindowTaskHost::of(*window_), item, name, quiet);
}

void RenameActions::fileInto(const QByteArray& file, const std::optional<QString>& name, const QString& folderText) {
    if (!window_) return;
    PaneState* pane = window_->activePane();
    if (!pane) return;
    auto planned = planFiling(file, name, folderText, pane->current());
    if (auto* refusal = std::get_if<QString>(&planned)) {
        window_->setStatus(Lq("归档失败：%@", *refusal));
        return;
    }
    // Without a `filing` hook, a valid plan has no effect.
    if (filing) filing(*window_, std::get<FilingRequest>(planned));
}

}  // namespace brindlex
