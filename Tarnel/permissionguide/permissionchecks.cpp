// SPDX-License-Identifier: GPL-3.0-or-later
#include "permissionguide/permissionchecks.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/spawn.h"
#include "platform/syslog.h"
#include "platform/xdgpaths.h"

namespace brindlex {

// Answers whether a permission is granted, first through a child process and, if that yields
// nothing, in this one. defaultPermissionCheck joins the two: runLivePermissionCheck starts an
// executable with the kind's name and parseProbeOutput reads the reply, while isPermissionGranted
// is the fallback. permissionProbeKind picks a kind out of such an argument list. The log tag and
// the replaceable disk check come from one settings object shared by the process.
std::string_view permissionKindName(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::accessibility: return "accessibility";
        case PermissionKind::screenRecording: return "screenRecording";
        case PermissionKind::inputMonitoring: return "inputMonitoring";
        case PermissionKind::microphone: return "microphone";
        case PermissionKind::fullDiskAccess: return "fullDiskAccess";
        case PermissionKind::systemAudioCapture: return "systemAudioCapture";
    }
    return {};
}

const std::vector<PermissionKind>& allPermissionKinds() {
    static const std::vector<PermissionKind> all{PermissionKind::accessibility,   PermissionKind::screenRecording,
                                                 PermissionKind::inputMonitoring, PermissionKind::microphone,
                                                 PermissionKind::fullDiskAccess,  PermissionKind::systemAudioCapture};
    return all;
}

std::optional<PermissionKind> permissionProbeKind(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    // The pointers borrow from `args`, which outlives the call. No null ends the array, so the
    // count passed below is its only bound.
    for (const std::string& a : args) argv.push_back(a.c_str());
    return platform::permissionProbeKind(int(argv.size()), argv.data());
}

PermissionGuideSettings& PermissionGuideSettings::shared() {
    static PermissionGuideSettings settings;
    return settings;
}

// Linux keeps no gate on reading files: an unreadable folder is a plain
// permission failure of that folder.
bool builtInFullDiskAccessCheck() { return true; }

bool isPermissionGranted(PermissionKind kind) {
    if (kind == PermissionKind::fullDiskAccess) {
        // An installed check replaces the built-in answer; the platform is not asked about this
        // kind.
        auto& check = PermissionGuideSettings::shared().fullDiskAccessCheck;
        return check ? check() : builtInFullDiskAccessCheck();
    }
    return platform::permissionGranted(kind);
}

std::optional<bool> parseProbeOutput(std::string_view output, int status) {
    // A non-zero status overrules the output: a child that printed "1" and then failed gives no
    // answer.
    if (status != 0) return std::nullopt;
    while (!output.empty() && std::isspace(static_cast<unsigned char>(output.front()))) output.remove_prefix(1);
    while (!output.empty() && std::isspace(static_cast<unsigned char>(output.back()))) output.remove_suffix(1);
    // "1\n" has been trimmed to "1" by now and is accepted; "10", "true" and empty output give
    // none.
    if (output == "1") return true;
    if (output == "0") return false;
    return std::nullopt;
}

namespace {
bool hasLiveCheck(PermissionKind kind) {
    return kind == PermissionKind::accessibility || kind == PermissionKind::screenRecording ||
           kind == PermissionKind::inputMonitoring;
}
}  // namespace

std::optional<bool> runLivePermissionCheck(PermissionKind kind, std::chrono::milliseconds timeout,
                                           const LiveCheckEnvironment& env) {
    // The exits from here to the executable test come before any child is started, and they write
    // no log line.
    if (!hasLiveCheck(kind)) return std::nullopt;
    if (std::getenv("APP_SANDBOX_CONTAINER_ID")) return std::nullopt;
    // A kind whose answer is fixed here: a child would only say it again.
    const bool available = env.available ? env.available(kind) : platform::permissionAvailable(kind);
    if (!available) return std::nullopt;
    const std::filesystem::path exe = env.executable.empty() ? platform::executablePath() : env.executable;
    if (exe.empty()) return std::nullopt;
    const std::string name(permissionKindName(kind));

    platform::RunOptions options;
    options.deadline = timeout;
    // No grace period, so that stopping a late child adds no configured wait to the caller's
    // timeout.
    options.killGrace = std::chrono::milliseconds(0);
    options.outputCap = 4096;
    platform::RunResult r = platform::runProcess(exe, {"--permission-probe", name}, options);
    if (r.err != 0) {
        guideLog("live permission check " + name + " failed to start: " + std::strerror(r.err));
        return std::nullopt;
    }
    if (r.timedOut) {
        guideLog("live permission check " + name + " timed out (does the program answer --permission-probe first?)");
        return std::nullopt;
    }
    // A child that did not exit normally has no status to read; -1 makes parseProbeOutput refuse
    // whatever it printed.
    const int status = r.exited ? r.exitStatus : -1;
    // Tests whether there is an answer, not what it is: "0" returns false here instead of reaching
    // the log line.
    if (auto answer = parseProbeOutput(r.output, status)) return answer;
    guideLog("live permission check " + name + " unusable: rc=" + std::to_string(status) +
             " out=" + r.output.substr(0, 40));
    return std::nullopt;
}

bool defaultPermissionCheck(PermissionKind kind) {
    // A live "no" is final; only a missing answer leads to the in-process test. The caller may be
    // blocked for the whole 2 s, so this does not belong in a path that must respond at once.
    if (auto live = runLivePermissionCheck(kind, std::chrono::milliseconds(2000))) return *live;
    return isPermissionGranted(kind);
}

void guideLog(std::string_view message) {
    const auto& s = PermissionGuideSettings::shared();
    // A tag that is set wins even when it is empty; only an unset one gives way to the product
    // name.
    const std::string& tag = s.logTag ? *s.logTag : s.productName;
    platform::logNotice("[" + tag + "] " + std::string(message));
}

}  // namespace brindlex
