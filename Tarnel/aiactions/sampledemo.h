// SPDX-License-Identifier: GPL-3.0-or-later
// Naming the files of the rename demo (the sample documents, or files
// dropped on an empty pane) and renaming the ticked ones: the window's
// analysis cache reads each file in turn, and a file whose content gives a
// name other than its own becomes a ticked DemoItem; applying renames the
// ticked items in place as one file task with one undo entry. Main thread;
// the window is held weakly, so a closed window ends a reading at its next
// file.
#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

namespace brindlex {

class BrowserState;

// One proposed rename of the demo.
struct DemoItem {
    QUuid id;
    QByteArray url;      // the file as it is now
    QString oldName;     // its current name
    QString newName;     // the proposal, extension included
    QString recognized;  // what was read in the file
    bool accept = true;
    bool operator==(const DemoItem&) const = default;
};

// At most this many files of one list are read.
inline constexpr int sampleDemoFileLimit = 12;

// The proposals for the files, in their order; `done` runs once on the main
// thread (never when the window has gone), with an empty list when nothing
// could be named.
void prepareSampleDemo(BrowserState& window, const QList<QByteArray>& urls,
                       std::function<void(QList<DemoItem>)> done);

// Renames the accepted items ("正在重命名"); with none, nothing happens.
void applyDemoRenames(BrowserState& window, const QList<DemoItem>& items);

}  // namespace brindlex
