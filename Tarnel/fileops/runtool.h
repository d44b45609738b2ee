// SPDX-License-Identifier: GPL-3.0-or-later
// Running a system tool for a file task: runTool hands the program its
// arguments (no shell), an optional working folder and an optional
// descriptor for its standard output (else /dev/null), blocks until the tool
// has ended, and returns its status, the last line it wrote to standard
// error and whether the task's cancel flag stopped it. It is the subprocess
// runner of platform/spawn.h with the task's control as its cancel check:
// the tool reads /dev/null as standard input (it never waits for an answer),
// leads its own process group, and on cancel the whole group gets SIGTERM,
// then SIGKILL 3 s later. The tool runs in the C.UTF-8 locale (archive
// member names recorded as UTF-8 are then always readable to it) with
// LANGUAGE cleared, so its messages are untranslated and can be read.
// Worker threads only, never the main thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "fileops/filetaskcontrol.h"
#include "fileops/records.h"

namespace brindlex {

struct ToolResult {
    // The exit status; 128 + the signal for a tool that a signal ended; -1
    // when it did not start.
    int status = -1;
    // The last line of standard error (at most 300 characters), "" when it
    // wrote nothing; the reason when the tool did not start.
    QString message;
    // The last lines of standard error (at most 16, message the last).
    QStringList lines;
    // The task's control asked for the cancel and the tool was signalled.
    bool cancelled = false;
    bool succeeded() const { return status == 0 && !cancelled; }
};

// `outputFd` < 0: standard output goes to /dev/null. Without a control the
// run cannot be cancelled.
ToolResult runTool(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& workingFolder = {}, int outputFd = -1,
                   FileTaskControl* control = nullptr);

// The engine's error for a run that did not succeed: cancelled, else
// "message（退出码 n）", else "工具退出码 n".
FileOpError toolError(int status, const QString& message, bool cancelled);
inline FileOpError toolError(const ToolResult& r) { return toolError(r.status, r.message, r.cancelled); }

}  // namespace brindlex
