// SPDX-License-Identifier: GPL-3.0-or-later
// Word 97-2003 documents through catdoc ("-d utf-8 -w": UTF-8 output, no
// 72-column wrapping), started by the bounded runner: 10 s deadline, capped
// output, its own process group, so a crash or a hang of catdoc stays out of
// the application. Only OLE2 files go to it (catdoc prints any other file
// as raw text). A missing catdoc gives "".
#include <unistd.h>

#include "ai/extract/office/readers.h"
#include "platform/spawn.h"
#include "platform/text.h"

namespace brindlex::office {

bool isOle2(std::string_view head) { return head.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8); }

void readDoc(const SourceFile& file, std::size_t limit, std::stop_token stop, BudgetText& out) {
    static const auto catdoc = platform::findExecutable("catdoc");
    if (!catdoc) return;
    platform::RunOptions options;
    options.deadline = std::chrono::seconds(10);
    options.stop = stop;
    // Plenty for `limit` characters of any script, and bounded.
    options.outputCap = std::min<std::size_t>(std::size_t{64} << 20, limit * 16 + 4096);
    // catdoc reads the very file that was checked, as its standard input.
    if (::lseek(file.fd(), 0, SEEK_SET) < 0) return;
    options.inputFd = file.fd();
    const auto r = platform::runProcess(*catdoc, {"-d", "utf-8", "-w"}, options);
    if (r.err != 0 || r.timedOut || r.cancelled) return;
    out.append(platform::sanitizedUtf8(r.output));
}

}  // namespace brindlex::office
