// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/runtool.h"

#include <fcntl.h>

#include "common/loctext.h"
#include "platform/fs.h"
#include "platform/spawn.h"

namespace brindlex {

ToolResult runTool(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& workingFolder, int outputFd, FileTaskControl* control) {
    platform::RunOptions options;
    options.workingDirectory = workingFolder;
    // Nothing of the tool's standard output passes through the program.
    platform::Fd devNull;
    if (outputFd < 0) devNull = platform::Fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    options.outputFd = outputFd >= 0 ? outputFd : devNull.get();
    options.outputCap = 0;
    // Names are bytes to the tools; a UTF-8 locale lets them take the UTF-8
    // names that archives record, whatever locale the program runs in.
    // LANGUAGE would still translate their messages (gettext reads it in
    // C.UTF-8 too): cleared, so the engine can tell what a message says.
    options.environment = {"LC_ALL=C.UTF-8", "LANGUAGE="};
    if (control) options.cancelCheck = [control] { return control->isCancelled(); };
    const platform::RunResult r = platform::runProcess(program, args, options);
    ToolResult result;
    if (r.err != 0) {
        result.message = posixMessage(r.err);
        return result;
    }
    result.cancelled = r.cancelled;
    if (r.exited) result.status = r.exitStatus;
    else if (r.signal != 0) result.status = 128 + r.signal;
    result.message = QString::fromStdString(r.lastErrorLine);
    for (const std::string& line : r.errorLines) result.lines << QString::fromStdString(line);
    return result;
}

FileOpError toolError(int status, const QString& message, bool cancelled) {
    if (cancelled) return FileOpError::cancelled();
    if (!message.isEmpty()) return FileOpError::failed(Lq("%@（退出码 %lld）", message, static_cast<long long>(status)));
    return FileOpError::failed(Lq("工具退出码 %lld", static_cast<long long>(status)));
}

}  // namespace brindlex
