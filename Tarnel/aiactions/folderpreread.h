// SPDX-License-Identifier: GPL-3.0-or-later
// The folder pre-read: with "preReadEnabled" on, the files of the folder
// the active pane has just listed are analysed in the background, one after
// another, into the window's analysis cache, so that selecting one later
// shows what it is at once. Only the analysis runs (no name is proposed);
// a recognised kind is reported once, as a selection would.
//
// A run takes its list when it starts: the listed files that are no folders,
// not left alone by the readability rules and not analysed yet. Before each
// file it looks, on the main thread, whether it still counts: the window and
// the pane it listed must still be there (a closed window or tab ends it)
// and the window's pre-read generation must be the one it started with (a
// later listing of the active pane starts a run of its own). The file in
// hand is finished and kept in the cache. Its analyses take the cache's
// background lane, so the selection's own lookups never wait behind them.
// Main thread.
#pragma once

#include <functional>
#include <string>

namespace brindlex {

class BrowserState;

struct FolderPreReadOptions {
    // Default: the "preferredModel" setting, else "qwen2.5:7b"; read when
    // the list is made and again before each file.
    std::function<std::string()> model;
};

// Starts a run over the active pane's listing for the window's current
// pre-read generation (what BrowserState::preRead hands on).
void preReadFolder(BrowserState& window, const FolderPreReadOptions& options = {});
// Makes the window's pre-read hook start those runs.
void installFolderPreRead(BrowserState& window, FolderPreReadOptions options = {});

}  // namespace brindlex
