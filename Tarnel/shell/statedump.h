// SPDX-License-Identifier: GPL-3.0-or-later
// The developer setting "BrindlexStateDump": a JSON snapshot of every main
// window (its slots with their tabs, folders and selection, the layout, the
// active slot and the status) written to the named file after each change,
// so that tests can follow the program from outside. The file is replaced
// atomically; changes within one event-loop turn give one write.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTimer>

namespace brindlex {

class BrowserState;

class StateDump {
public:
    explicit StateDump(QString file);
    // Writes the snapshot soon (once per burst of changes).
    void schedule();
    // The snapshot of the windows now.
    static QByteArray snapshot(const QList<const BrowserState*>& windows);

private:
    void write();
    QString file_;
    QTimer timer_;
};

}  // namespace brindlex
