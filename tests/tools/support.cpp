// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the agent-tool tests (see support.h).
#include "support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "brindlex/registry.h"

// The spawned programs receive this environment as it stands at the moment of the spawn, so the
// values set in ToolsTest::SetUp() reach them.
extern char** environ;

namespace toolstest {

namespace {

using Clock = std::chrono::steady_clock;

// There is no destructor: the ends are plain numbers that spawnWithPipes() closes or hands to its
// caller, who then owns them.
struct Pipe {
    int r = -1, w = -1;
    bool open() {
        int fds[2];
        // Close-on-exec keeps the parent's ends out of the child and out of programs started
        // later. If a copy of the write end of a child's input survived elsewhere, that child
        // would never see end of file.
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        r = fds[0];
        w = fds[1];
        return true;
    }
};

// Resetting to -1 makes a second call harmless and lets callers read a negative number as
// "closed".
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Starts argv with the three pipes; the child's ends are dup'ed onto 0, 1, 2.
pid_t spawnWithPipes(const std::vector<std::string>& argv, const std::optional<fs::path>& cwd, int& in, int& out, int& err) {
    // Returns the pid, or -1 with errno set. The three references are written only on success, so
    // after a failure the caller's values are unchanged.
    Pipe pin, pout, perr;
    if (!pin.open() || !pout.open() || !perr.open()) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // dup2 clears close-on-exec on the copy, so 0, 1 and 2 survive the exec while the original
    // pipe numbers do not.
    posix_spawn_file_actions_adddup2(&fa, pin.r, 0);
    posix_spawn_file_actions_adddup2(&fa, pout.w, 1);
    posix_spawn_file_actions_adddup2(&fa, perr.w, 2);
    // The change of folder happens in the child; the test process keeps its own working folder.
    if (cwd) posix_spawn_file_actions_addchdir_np(&fa, cwd->c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // An ignored signal stays ignored across exec. Putting SIGPIPE back to its default gives the
    // child normal behaviour whatever the test process has set.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    // posix_spawn takes writable char pointers and a closing null. They point into storage, which
    // must therefore not change until the call returns.
    std::vector<std::string> storage = argv;
    std::vector<char*> args;
    for (auto& s : storage) args.push_back(s.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    // The program is not looked up in PATH, and argv must hold at least one element. Failure comes
    // back as the return value, not through errno.
    int rc = posix_spawn(&pid, storage[0].c_str(), &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(pin.r);
    ::close(pout.w);
    ::close(perr.w);
    // The child's ends are closed in both outcomes. As long as the parent held the write end of
    // the output pipe, reading from it could never reach end of file.
    if (rc != 0) {
        ::close(pin.w);
        ::close(pout.r);
        ::close(perr.r);
        // Set after the closes, which could otherwise overwrite it; callers pass errno to
        // strerror().
        errno = rc;
        return -1;
    }
    in = pin.w;
    out = pout.r;
    err = perr.r;
    return pid;
}

// Either an exit code or a signal is filled in, never both.
void fillStatus(ProcessResult& r, int status) {
    if (WIFEXITED(status)) {
        r.exited = true;
        r.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
}

// Polls about every 2 ms. The child is checked before the clock, so even a deadline already past
// allows one attempt. Success reaps the child, and its status can be collected only once. Nothing
// is returned on timeout or when waitpid fails, for instance because the child was already reaped.
std::optional<int> waitFor(pid_t pid, Clock::time_point until) {
    while (true) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= until) return std::nullopt;
        ::usleep(2000);
    }
}

void setEnv(const char* key, const std::string& value) { ::setenv(key, value.c_str(), 1); }

}  // namespace

std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> items;
    // The iterator does not descend into linked folders. is_directory() does follow links, so such
    // a link is recorded as "/" like a real folder, without its contents.
    for (auto& e : fs::recursive_directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        items[fs::relative(e.path(), folder).string()] = e.is_directory() ? "/" : s.str();
    }
    return items;
}

// Without a source the "from" key is left out altogether, not set to null. Every call draws a new
// id, so two otherwise equal operations still differ.
json op(const std::string& kind, const std::optional<std::string>& from, const std::string& to) {
    json o = {{"id", brindlex::newUUID()}, {"kind", kind}, {"to", to}};
    if (from) o["from"] = *from;
    return o;
}

fs::path bxProgram() { return BX_PROGRAM; }
fs::path mcpProgram() { return MCP_PROGRAM; }

// One loop feeds the input and empties both outputs. Doing these one after another could deadlock:
// a child blocked on a full error pipe would stop reading its input while the test waited on it.
ProcessResult runProcess(const std::vector<std::string>& argv, const RunOptions& options) {
    ProcessResult result;
    int in = -1, out = -1, err = -1;
    pid_t pid = spawnWithPipes(argv, options.cwd, in, out, err);
    if (pid < 0) {
        result.err = std::string("spawn failed: ") + std::strerror(errno);
        return result;
    }
    ::fcntl(in, F_SETFL, O_NONBLOCK);
    size_t written = 0;
    // With nothing to send, the child gets end of file at once instead of waiting for input.
    if (options.input.empty()) closeFd(in);
    const auto until = Clock::now() + options.deadline;
    char buf[65536];
    // The loop ends when both outputs reach end of file, not when the child exits, so output still
    // in the pipes is not lost.
    while (out >= 0 || err >= 0) {
        pollfd fds[3];
        int n = 0;
        // Only open descriptors are packed into the array, so their places shift. With out closed
        // and err open, errIdx is 0 and outIdx stays -1, which drain() takes as nothing to do.
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (out >= 0) { fds[n] = {out, POLLIN, 0}; outIdx = n++; }
        if (err >= 0) { fds[n] = {err, POLLIN, 0}; errIdx = n++; }
        if (in >= 0) { fds[n] = {in, POLLOUT, 0}; inIdx = n++; }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        // A wait lasts at most a second. If it runs out, no events are set, nothing is read or
        // written, and the next round checks the deadline again.
        int rc = ::poll(fds, n, static_cast<int>(std::min<long long>(left, 1000)));
        if (rc < 0 && errno == EINTR) continue;
        auto drain = [&](int idx, int& fd, std::string& into) {
            // A hang-up can arrive while data is still in the pipe, so it leads to a read as well.
            // Only a read of zero bytes, or an error other than an interruption, closes the
            // descriptor.
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = ::read(fd, buf, sizeof buf);
            if (got > 0) into.append(buf, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR) closeFd(fd);
        };
        drain(outIdx, out, result.out);
        drain(errIdx, err, result.err);
        if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // The pipe is non-blocking, so a write may take only part. If 100000 bytes meet 65536
            // bytes of room, written becomes 65536 and the other 34464 follow in later rounds.
            // Once all is sent the end is closed, so the child sees end of file; other errors,
            // such as a child that stopped reading, end the feeding early.
            ssize_t w = ::write(in, options.input.data() + written, options.input.size() - written);
            if (w > 0) written += static_cast<size_t>(w);
            if (w < 0 && errno != EAGAIN && errno != EINTR) closeFd(in);
            if (written >= options.input.size()) closeFd(in);
        }
    }
    closeFd(in);
    closeFd(out);
    closeFd(err);
    // Closed outputs do not prove that the child has ended. It gets until one second past the
    // deadline; after a kill, ten seconds are allowed for collecting it.
    auto status = waitFor(pid, result.timedOut ? Clock::now() + std::chrono::seconds(10) : until + std::chrono::seconds(1));
    // A child that closed its outputs but kept running ends here and counts as timed out.
    if (!status) {
        ::kill(pid, SIGKILL);
        result.timedOut = true;
        status = waitFor(pid, Clock::now() + std::chrono::seconds(10));
    }
    if (status) fillStatus(result, *status);
    return result;
}

void ToolsTest::SetUp() {
    // mkdtemp() replaces the six X's in place, so the template must be a writable string and
    // afterwards holds the name of the new folder.
    std::string templ = (fs::temp_directory_path() / "brindlex-tools-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    // The real path, so that workspace paths (always resolved) and the
    // paths the tests build agree.
    root_ = fs::canonical(templ);
    for (const char* sub : {"base", "home", "config", "data", "cache"}) fs::create_directories(root_ / sub);
    // The registry, the home folder and the XDG folders all lie under the test's own root, so
    // neither the test process nor the programs it starts use the user's real ones.
    setEnv("BRINDLEX_HOME", (root_ / "base").string());
    setEnv("HOME", (root_ / "home").string());
    setEnv("XDG_CONFIG_HOME", (root_ / "config").string());
    setEnv("XDG_DATA_HOME", (root_ / "data").string());
    setEnv("XDG_CACHE_HOME", (root_ / "cache").string());
    // The tests compare messages as English text. LC_ALL, LC_MESSAGES and LANGUAGE would take
    // precedence over LANG, so they are removed.
    setEnv("LANG", "en_US.UTF-8");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANGUAGE");
}

void ToolsTest::TearDown() {
    std::error_code ec;
    // root_ is still empty if SetUp() failed to create the folder, and then there is nothing to
    // remove.
    if (!root_.empty()) {
        // Folders a test made unreadable must not stop the clean-up.
        for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // The rights are added before the iterator steps on, which is when it opens the
            // folder. Links are left out because permissions() follows them and would change a
            // target that may lie elsewhere.
            if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(root_, ec);
    }
}

fs::path ToolsTest::makeDir(const std::string& rel) const {
    fs::path p = root_ / rel;
    fs::create_directories(p);
    return p;
}

fs::path ToolsTest::writeFile(const std::string& rel, const std::string& text) const {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return p;
}

// A failure is recorded without stopping the test, which goes on with an empty workspace.
brindlex::Workspace ToolsTest::addWorkspace(const fs::path& folder) const {
    auto added = brindlex::WorkspaceRegistry::shared().add(folder);
    if (!added) {
        ADD_FAILURE() << "adding a workspace failed: " << added.error().description();
        return {};
    }
    return *added;
}

ProcessResult ToolsTest::bx(const std::vector<std::string>& args, const RunOptions& options) const {
    std::vector<std::string> argv{bxProgram().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, options);
}

McpSession::McpSession(const fs::path& program, std::optional<fs::path> cwd) {
    pid_ = spawnWithPipes({program.string()}, cwd, in_, out_, err_);
    if (pid_ < 0) ADD_FAILURE() << "could not start " << program << ": " << std::strerror(errno);
}

// End of input is the request to finish. The server has five seconds to follow it, then it is
// killed and collected so that no zombie remains. The outputs stay open until then, so a last
// answer does not hit a broken pipe. After wait() has collected the child, its pid is not used
// again.
McpSession::~McpSession() {
    closeInput();
    if (pid_ > 0 && !reaped_) {
        if (!waitFor(pid_, Clock::now() + std::chrono::seconds(5))) {
            ::kill(pid_, SIGKILL);
            waitFor(pid_, Clock::now() + std::chrono::seconds(5));
        }
    }
    closeFd(out_);
    closeFd(err_);
}

// Sends the bytes as given and adds no line end, so a test can send broken or partial lines. The
// loop continues after short writes.
bool McpSession::sendRaw(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        if (in_ < 0) return false;
        ssize_t n = ::write(in_, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string> McpSession::readLine(std::chrono::milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    char buf[65536];
    while (true) {
        // Buffered lines are served before the clock or the descriptor is looked at. If one read
        // brings "a\nb\n", this call returns "a" and the next returns "b" without reading.
        if (auto feed = pending_.find('\n'); feed != std::string::npos) {
            std::string line = pending_.substr(0, feed);
            pending_.erase(0, feed + 1);
            return line;
        }
        if (out_ < 0) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return std::nullopt;
        ssize_t got = ::read(out_, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        // At end of file, text left without a line end is not returned as a line.
        if (got <= 0) {
            closeFd(out_);
            return std::nullopt;
        }
        pending_.append(buf, static_cast<size_t>(got));
    }
}

json McpSession::call(const std::string& tool, const json& arguments, int id) {
    json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}};
    request["params"] = {{"name", tool}, {"arguments", arguments}};
    // dump() without indentation puts the message on a single line, as line-by-line reading needs.
    // "this->" is required because the local variable hides the method of the same name.
    auto line = this->request(request.dump());
    if (!line) {
        ADD_FAILURE() << "no answer to " << request.dump();
        return json();
    }
    auto parsed = json::parse(*line, nullptr, false);
    if (parsed.is_discarded()) ADD_FAILURE() << "answer is not JSON: " << *line;
    return parsed;
}

void McpSession::closeInput() { closeFd(in_); }
// Once the reading end is gone, the server's next write to its output fails, which lets a test see
// how it copes.
void McpSession::closeOutput() { closeFd(out_); }

// A timeout changes nothing, so the caller may wait again. The result carries only the exit state;
// the output is read through readLine() and drainErr().
std::optional<ProcessResult> McpSession::wait(std::chrono::milliseconds deadline) {
    if (pid_ < 0) return std::nullopt;
    auto status = waitFor(pid_, Clock::now() + deadline);
    if (!status) return std::nullopt;
    reaped_ = true;
    ProcessResult r;
    fillStatus(r, *status);
    return r;
}

// Non-blocking mode returns what has arrived so far instead of waiting for the server to end. For
// the complete error text, wait() has to come first.
std::string McpSession::drainErr() {
    std::string all;
    if (err_ < 0) return all;
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
    char buf[4096];
    while (true) {
        ssize_t n = ::read(err_, buf, sizeof buf);
        if (n > 0) {
            all.append(buf, static_cast<size_t>(n));
            continue;
        }
        break;
    }
    return all;
}

json toolText(const json& response) {
    if (!response.contains("result")) {
        ADD_FAILURE() << "expected a result: " << response.dump();
        return json();
    }
    const auto& content = response["result"]["content"];
    // The size is checked before the first item is touched, so an empty array is reported as a
    // failure and not indexed.
    if (!content.is_array() || content.size() != 1 || content[0]["type"] != "text") {
        ADD_FAILURE() << "expected one text content item: " << response.dump();
        return json();
    }
    auto parsed = json::parse(content[0]["text"].get<std::string>(), nullptr, false);
    if (parsed.is_discarded()) ADD_FAILURE() << "text is not JSON: " << response.dump();
    return parsed;
}

// An empty string means the response is not an error, so a test expecting a message fails when the
// call succeeded. For a real error it also checks the code and that no result came along.
std::string errorMessage(const json& response) {
    if (!response.is_object() || !response.contains("error")) return {};
    EXPECT_EQ(response["error"]["code"], -32000) << response.dump();
    EXPECT_FALSE(response.contains("result")) << response.dump();
    return response["error"]["message"].get<std::string>();
}

}  // namespace toolstest
