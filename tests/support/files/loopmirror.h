// SPDX-License-Identifier: GPL-3.0-or-later
// Starts tests/support/loopmirror.py on 127.0.0.1 for one test and stops it
// at the end; the request log is read back as JSON lines. No Qt.
#pragma once

#include "loopserver.h"

class LoopMirror : public LoopServer {
public:
    // `script`: the JSON list of per-request behaviours; `extra`: more options.
    LoopMirror(const std::filesystem::path& file, const std::filesystem::path& log, const std::string& script = "[]",
               const std::vector<std::string>& extra = {})
        : LoopServer(BRINDLEX_LOOPMIRROR, log, options(file, script, extra)) {}

    std::string url(const std::string& path = "/model.gguf") const { return base() + path; }

private:
    static std::vector<std::string> options(const std::filesystem::path& file, const std::string& script,
                                            const std::vector<std::string>& extra) {
        std::vector<std::string> o{"--file", file.string(), "--script", script};
        o.insert(o.end(), extra.begin(), extra.end());
        return o;
    }
};
