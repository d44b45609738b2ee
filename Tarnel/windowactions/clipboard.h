// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard actions of a window on files: Copy and Cut put file URLs on
// the clipboard (Cut also marks them for a later move), Copy Path writes the
// selection's paths in one of four styles, Paste copies or moves the
// clipboard's files into the active folder (it moves what this window or
// another program cut, and then empties the clipboard, as the desktop's
// file managers do), Duplicate copies the selection beside itself. Paste and Duplicate run as transfers. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "fileops/fileactiontypes.h"

namespace brindlex {

class BrowserState;

// The clipboard as the actions see it; SystemPasteboard is the desktop's.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual void writeFiles(const std::vector<QByteArray>& paths, bool cut) = 0;
    virtual void writeText(const QString& text) = 0;
    // The file paths on the clipboard; empty when it holds none.
    virtual std::vector<QByteArray> readFiles() = 0;
    // Whether a program (this one or another) cut the files on it.
    virtual bool readCut() = 0;
    // Empties the clipboard.
    virtual void clear() = 0;
};
class SystemPasteboard : public Pasteboard {
public:
    void writeFiles(const std::vector<QByteArray>& paths, bool cut) override;
    void writeText(const QString& text) override;
    std::vector<QByteArray> readFiles() override;
    bool readCut() override;
    void clear() override;
};

// One line per path, joined with a line feed. `home` is the user's home
// folder. The quoted style single-quotes for POSIX shells: inside single
// quotes nothing expands ("$", "`", "\" and, in interactive shells, "!"),
// and a single quote is written as '\''.
QString copyPathText(PathCopyStyle style, const std::vector<QByteArray>& paths, const QByteArray& home);

struct ClipboardActions {
    BrowserState& window;
    Pasteboard& pasteboard;
    // Saves clipboard content that is not files (image, text) as a new file
    // in the active folder; filled in by the new-document actions.
    std::function<void()> pasteContent;

    void copySelection();
    void cutSelection();
    void copyPaths(PathCopyStyle style);
    void paste(bool asMove);
    void duplicateSelection();
};

}  // namespace brindlex
