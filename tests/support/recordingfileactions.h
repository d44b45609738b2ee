// SPDX-License-Identifier: GPL-3.0-or-later
// FileActions that record every call as one line ("name arg arg") and do
// nothing, for the tests of the windows, the views and the engine's helpers.
#pragma once

#include <optional>
#include <vector>

#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "browser/filelister.h"
#include "browser/records.h"
#include "windowactions/fileactions.h"

namespace testing_support {

using namespace brindlex;

// Records every call as one line: "name arg arg".
class RecordingFileActions : public FileActions {
public:
    // Action calls land here in order, while queries such as canPaste and resolveDropMode add no
    // line, so a test can compare the whole list with the actions it expects.
    QStringList calls;
    QHash<QString, QList<AppEntry>> appsByExtension;  // lower-case extension -> apps
    // Keys must be lower case, because the lookup lowers the path's extension first. A key with an
    // empty value still counts as a default; only a missing key means there is none.
    QHash<QString, QString> defaultByExtension;
    // Answers resolveDropMode only for DropMode::automatic; an explicit mode passes through
    // unchanged.
    DropMode automaticAnswer = DropMode::move;
    // Keeps the raw bytes, unlike the lines in calls, which pass through UTF-8 decoding.
    QList<QByteArray> resolvedSources;
    bool pasteable = true;
    QSet<FileCommand> unavailable;  // commands reported unavailable
    bool linksPossible = true;

    bool available(FileCommand c) override { return !unavailable.contains(c); }
    // An available command gives a null string, so this always agrees with available().
    QString unavailableReason(FileCommand c) override {
        return unavailable.contains(c) ? QStringLiteral("unavailable") : QString();
    }

    void open(const QByteArray& p) override { calls << "open " + p; }
    // The application comes before the paths, the reverse of the parameters: "openWith app /a,/b".
    void openWith(const QList<QByteArray>& p, const QString& app) override { calls << "openWith " + app + " " + join(p); }
    void chooseApplicationAndOpen(const QList<QByteArray>& p) override { calls << "choose " + join(p); }
    // The path is decoded and its extension lowered before the lookup, so a name ending in ".ZIP"
    // finds the apps under "zip". An unknown extension gives an empty list.
    QList<AppEntry> applicationsToOpen(const QByteArray& path) override {
        return appsByExtension.value(FileLister::pathExtension(QFile::decodeName(path)).toLower());
    }
    std::optional<QString> defaultApplication(const QByteArray& path) override {
        const QString ext = FileLister::pathExtension(QFile::decodeName(path)).toLower();
        if (!defaultByExtension.contains(ext)) return std::nullopt;
        return defaultByExtension.value(ext);
    }
    void reveal(const QList<QByteArray>& p) override { calls << "reveal " + join(p); }
    void openFolder(const QByteArray& f) override { calls << "openFolder " + f; }
    void openInTerminal(const QByteArray& f) override { calls << "terminal " + f; }
    void copySelection(BrowserState&) override { calls << "copySelection"; }
    void cutSelection(BrowserState&) override { calls << "cutSelection"; }
    void paste(BrowserState&, bool asMove) override { calls << (asMove ? "pasteAsMove" : "paste"); }
    void undo(BrowserState&) override { calls << "undo"; }
    // Counts each read instead of logging it, so tests can check how often the name is asked for
    // without extra lines in calls.
    QString undoableName() override {
        ++undoNameReads;
        return nextUndoName;
    }
    QString nextUndoName;
    int undoNameReads = 0;
    bool canPaste() override { return pasteable; }
    void duplicateSelection(BrowserState&) override { calls << "duplicate"; }
    // The style is logged as its enum number, so reordering PathCopyStyle changes the lines that
    // tests expect.
    void copyPaths(BrowserState&, PathCopyStyle s) override { calls << "copyPaths " + QString::number(int(s)); }
    void moveToTrash(BrowserState&, const QList<QByteArray>& p) override { calls << "trash " + join(p); }
    void emptyTrash(BrowserState&) override { calls << "emptyTrash"; }
    void newFolder(BrowserState&) override { calls << "newFolder"; }
    void newFolderWithSelection(BrowserState&) override { calls << "newFolderWithSelection"; }
    bool canMakeLinks(BrowserState&) override { return linksPossible; }
    void newFile(BrowserState&, NewFileKind k) override { calls << "newFile " + QString::number(int(k)); }
    void compress(BrowserState&, const QList<QByteArray>& p) override { calls << "compress " + join(p); }
    void extract(BrowserState&, const QByteArray& a) override { calls << "extract " + a; }
    void createLinks(BrowserState&, const QList<QByteArray>& p, bool s) override {
        calls << QString(s ? "symlink " : "alias ") + join(p);
    }
    void revealOriginal(BrowserState&, const FileItem& i) override { calls << "revealOriginal " + i.url; }
    void putBack(BrowserState&, const QList<QByteArray>& p) override { calls << "putBack " + join(p); }
    void setTags(BrowserState&, const QString& tag, const QList<QByteArray>& p) override {
        calls << "setTags " + tag + " " + join(p);
    }
    void rename(BrowserState&, const FileItem& i, const QString& n) override { calls << "rename " + i.url + " " + n; }
    // The line holds the mode's number, the destination and then the sources, as in "drop N /dst
    // /a,/b" with N the number of the mode.
    void drop(BrowserState&, const QList<QByteArray>& p, const QByteArray& into, DropMode m) override {
        calls << "drop " + QString::number(int(m)) + " " + into + " " + join(p);
    }
    // The source is recorded even when the mode is explicit and needs no resolving. The
    // destination plays no part in the answer.
    DropMode resolveDropMode(const QByteArray& source, const QByteArray&, DropMode mode) override {
        resolvedSources << source;
        return mode == DropMode::automatic ? automaticAnswer : mode;
    }
    // Keeps what the line in calls leaves out: that line holds only the number of entries, so
    // tests read sources, targets or modes from here.
    struct Transfer {
        std::vector<TransferEntry> entries;
        TransferMode mode;
    };
    std::vector<Transfer> transfers;
    int recoveries = 0;
    // Each call adds one element to transfers and one line to calls, so the nth "transfer" line
    // belongs to the nth element. Two entries give "transfer 2".
    void transfer(const std::vector<TransferEntry>& entries, TransferMode mode) override {
        transfers.push_back({entries, mode});
        calls << "transfer " + QString::number(int(entries.size()));
    }
    // Only the counter moves; a recovery never shows up in calls.
    void recoverParkedItems() override { ++recoveries; }

    // By the name's extension: "zip", "gz" and "7z" are archives.
    std::optional<QString> archiveKind(const FileItem& item) override {
        // The lowered extension is also the answer, so "A.ZIP" gives "zip".
        const QString ext = FileLister::pathExtension(item.name).toLower();
        if (ext == "zip" || ext == "gz" || ext == "7z") return ext;
        return std::nullopt;
    }
    // The component "Trash" of ".local/share/Trash".
    std::optional<int> trashIndex(const QList<QByteArray>& c) override {
        // The bound keeps c[i + 2] inside the list, and a list of fewer than three components
        // never enters the loop. For home, u, .local, share, Trash, files the match is at i = 2
        // and the answer is 4. The first match wins.
        for (int i = 0; i + 2 < c.size(); ++i)
            if (c[i] == ".local" && c[i + 1] == "share" && c[i + 2] == "Trash") return i + 2;
        return std::nullopt;
    }

    // Commas inside a path are not escaped, so "a,b" reads like two paths. An empty list gives an
    // empty string, which leaves a line such as "trash " with its trailing space.
    static QString join(const QList<QByteArray>& p) {
        QStringList s;
        for (const QByteArray& b : p) s << QString::fromUtf8(b);
        return s.join(',');
    }
};

}  // namespace testing_support
