// SPDX-License-Identifier: GPL-3.0-or-later
// The window's renaming of one item (with a name the caller has, or at the
// end of the inline rename) and the filing of a file into a folder below the
// active folder. Names are checked on the main thread; the rename is the
// engine's file task. The filing work itself is a port that the AI actions
// fill. Holds the window weakly. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <variant>

#include <QByteArray>
#include <QPointer>
#include <QString>

#include "browserstate/browserstate.h"

namespace brindlex {

// What a new name for `item` is, after trimming white space at both ends.
enum class NameVerdict { ok, invalid, unchanged };
NameVerdict checkNewName(const QByteArray& item, const QString& trimmed);
QString trimmedName(const QString& name);

// One filing: the file, where it goes, under which name.
struct FilingRequest {
    QByteArray file;
    QByteArray activeFolder;  // the destination must stay inside it
    QByteArray destination;   // activeFolder followed by the folder text's parts
    std::optional<QString> name;
    QString folderText;
};

// The filing of `file` into the folder text below `activeFolder`, or the
// reason it is refused: a part or a name that is ".", "..", or holds "/" or
// NUL.
std::variant<FilingRequest, QString> planFiling(const QByteArray& file, const std::optional<QString>& name,
                                                const QString& folderText, const QByteArray& activeFolder);

class RenameActions {
public:
    explicit RenameActions(BrowserState& window);

    // Renames the item; every outcome goes into the status text.
    void rename(const QByteArray& item, const QString& newName);
    // Ends the inline rename and renames; only failures are told.
    void commitRename();
    // Files the file into the folder text below the active folder,
    // optionally under a new name; a refusal is the status "归档失败：%@".
    void fileInto(const QByteArray& file, const std::optional<QString>& name, const QString& folderText);

    // The filing work (the AI actions' performFiling).
    std::function<void(BrowserState&, const FilingRequest&)> filing;

private:
    void run(const QByteArray& item, const QString& name, bool quiet);

    QPointer<BrowserState> window_;
};

}  // namespace brindlex
