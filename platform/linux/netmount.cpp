// SPDX-License-Identifier: GPL-3.0-or-later
// Mounting, unmounting and listing shares through GIO.
#include "platform/netmount.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include <sys/stat.h>

#include <gio/gio.h>

#include "platform/ownedthread.h"
#include "platform/spawn.h"

namespace platform {

namespace {

// Runs a GIO call on a private main context of this thread.
struct Loop {
    GMainContext* context = g_main_context_new();
    Loop() { g_main_context_push_thread_default(context); }
    ~Loop() {
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
    void runUntil(const bool& done) {
        while (!done) g_main_context_iteration(context, TRUE);
    }
};

// How long a mounted share's folder may take to appear.
constexpr auto kFolderWait = std::chrono::seconds(5);

struct Deadline {
    GSource* source;
    Deadline(GMainContext* ctx, GCancellable* cancellable, std::chrono::milliseconds ms) {
        source = g_timeout_source_new(static_cast<guint>(ms.count()));
        g_source_set_callback(
            source, [](gpointer c) -> gboolean {
                g_cancellable_cancel(static_cast<GCancellable*>(c));
                return G_SOURCE_REMOVE;
            },
            cancellable, nullptr);
        g_source_attach(source, ctx);
    }
    ~Deadline() {
        g_source_destroy(source);
        g_source_unref(source);
    }
};

struct MountState {
    bool done = false;
    int asks = 0;
    bool rejected = false;
    const std::optional<std::string>* user;
    const std::optional<std::string>* password;
    GError* error = nullptr;
};

void onAskPassword(GMountOperation* op, gchar*, gchar*, gchar* domain, GAskPasswordFlags flags, gpointer data) {
    auto* s = static_cast<MountState*>(data);
    if (++s->asks > 1) {
        // Asked again: the answer was refused; end instead of looping.
        s->rejected = true;
        g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    const bool haveUser = s->user->has_value() && !(*s->user)->empty();
    if (!haveUser && !s->password->has_value() && (flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED)) {
        g_mount_operation_set_anonymous(op, TRUE);
    } else {
        if (haveUser) g_mount_operation_set_username(op, (*s->user)->c_str());
        if (domain && *domain) g_mount_operation_set_domain(op, domain);
        g_mount_operation_set_password(op, s->password->has_value() ? (*s->password)->c_str() : "");
    }
    g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
}

void onAskQuestion(GMountOperation* op, gchar*, GStrv, gpointer) {
    g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
}

// gvfs answers the mount before its FUSE side knows the share: for a moment
// the folder is missing. Waits until it answers, at most until `end`.
bool waitForFolder(const std::filesystem::path& folder, std::chrono::steady_clock::time_point end) {
    struct stat st;
    while (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool runFallback(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds deadline) {
    const auto exe = findExecutable(program);
    if (!exe) return false;
    return runToEnd(*exe, args, deadline).succeeded();
}

}  // namespace

NetmountUnavailable netmountAvailability() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return NetmountUnavailable::noSessionBus;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return NetmountUnavailable::noSessionBus;
    }
    g_object_unref(bus);
    GVfs* vfs = g_vfs_get_default();
    if (!vfs || !g_vfs_is_active(vfs)) return NetmountUnavailable::noGvfs;
    const gchar* const* schemes = g_vfs_get_supported_uri_schemes(vfs);
    for (int i = 0; schemes && schemes[i]; ++i)
        if (std::strcmp(schemes[i], "ftp") == 0 || std::strcmp(schemes[i], "smb") == 0 ||
            std::strcmp(schemes[i], "sftp") == 0)
            return NetmountUnavailable::none;
    return NetmountUnavailable::noGvfs;
}

std::optional<std::string> gioSchemeFor(const std::string& scheme) {
    if (scheme == "http") return "dav";
    if (scheme == "https") return "davs";
    for (const char* s : {"smb", "afp", "nfs", "ftp", "ftps", "sftp", "dav", "davs"})
        if (scheme == s) return scheme;
    return std::nullopt;
}

MountErrorKind classifyMountError(int code) {
    switch (code) {
    case G_IO_ERROR_PERMISSION_DENIED:
        return MountErrorKind::permissionDenied;
    case G_IO_ERROR_NOT_FOUND:
    case G_IO_ERROR_INVALID_ARGUMENT:
    case G_IO_ERROR_INVALID_FILENAME:
    case G_IO_ERROR_NOT_SUPPORTED:
        return MountErrorKind::notFoundOrInvalid;
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_TIMED_OUT:
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_NOT_CONNECTED:
        return MountErrorKind::unreachable;
    case G_IO_ERROR_CANCELLED:
    case G_IO_ERROR_FAILED_HANDLED:
        return MountErrorKind::cancelled;
    default:
        return MountErrorKind::other;
    }
}

MountOutcome mountShare(const std::string& uri, const std::optional<std::string>& user,
                        const std::optional<std::string>& password, std::chrono::milliseconds deadline) {
    MountOutcome out;
    const auto started = std::chrono::steady_clock::now();
    out.unavailable = netmountAvailability();
    if (out.unavailable != NetmountUnavailable::none) return out;

    Loop loop;
    GFile* file = g_file_new_for_uri(uri.c_str());
    GMountOperation* op = g_mount_operation_new();
    GCancellable* cancellable = g_cancellable_new();
    MountState state;
    state.user = &user;
    state.password = &password;
    g_signal_connect(op, "ask-password", G_CALLBACK(onAskPassword), &state);
    g_signal_connect(op, "ask-question", G_CALLBACK(onAskQuestion), &state);
    {
        Deadline limit(loop.context, cancellable, deadline);
        g_file_mount_enclosing_volume(
            file, G_MOUNT_MOUNT_NONE, op, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* s = static_cast<MountState*>(data);
                g_file_mount_enclosing_volume_finish(G_FILE(source), result, &s->error);
                s->done = true;
            },
            &state);
        loop.runUntil(state.done);
    }
    if (state.error && g_error_matches(state.error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) g_clear_error(&state.error);
    if (state.error) {
        out.gioErrorCode = state.error->domain == G_IO_ERROR ? state.error->code : G_IO_ERROR_FAILED;
        out.passwordRejected = state.rejected;
        g_clear_error(&state.error);
    } else {
        out.ok = true;
        if (gchar* path = g_file_get_path(file)) {
            out.folder = std::filesystem::path(path);
            g_free(path);
            waitForFolder(*out.folder, std::min(started + deadline, std::chrono::steady_clock::now() + kFolderWait));
        }
    }
    g_signal_handlers_disconnect_by_data(op, &state);
    g_object_unref(cancellable);
    g_object_unref(op);
    g_object_unref(file);
    return out;
}

UnmountOutcome unmountVolume(const std::filesystem::path& mountPoint, const std::string& device,
                             std::chrono::milliseconds deadline) {
    UnmountOutcome out;
    {
        Loop loop;
        GFile* file = g_file_new_for_path(mountPoint.c_str());
        GError* error = nullptr;
        GMount* mount = g_file_find_enclosing_mount(file, nullptr, &error);
        g_clear_error(&error);
        if (mount) {
            struct State {
                bool done = false;
                bool ok = false;
            } s;
            GCancellable* cancellable = g_cancellable_new();
            GMountOperation* op = g_mount_operation_new();
            {
                Deadline limit(loop.context, cancellable, deadline);
                auto finish = [](GObject* source, GAsyncResult* result, gpointer data) {
                    auto* st = static_cast<State*>(data);
                    GError* e = nullptr;
                    GMount* m = G_MOUNT(source);
                    st->ok = g_object_get_data(source, "bx-eject") ? g_mount_eject_with_operation_finish(m, result, &e)
                                                                    : g_mount_unmount_with_operation_finish(m, result, &e);
                    g_clear_error(&e);
                    st->done = true;
                };
                if (g_mount_can_eject(mount)) {
                    g_object_set_data(G_OBJECT(mount), "bx-eject", GINT_TO_POINTER(1));
                    g_mount_eject_with_operation(mount, G_MOUNT_UNMOUNT_NONE, op, cancellable, finish, &s);
                } else {
                    g_object_set_data(G_OBJECT(mount), "bx-eject", nullptr);
                    g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, op, cancellable, finish, &s);
                }
                loop.runUntil(s.done);
            }
            out.ok = s.ok;
            g_object_unref(op);
            g_object_unref(cancellable);
            g_object_unref(mount);
        }
        g_object_unref(file);
    }
    if (out.ok) return out;
    out.viaFallback = true;
    if (!device.empty() && device.rfind("/dev/", 0) == 0) {
        if (runFallback("udisksctl", {"unmount", "-b", device}, deadline)) {
            runFallback("udisksctl", {"power-off", "-b", device}, deadline);
            out.ok = true;
            return out;
        }
    }
    out.ok = runFallback("gio", {"mount", "-u", mountPoint.native()}, deadline);
    return out;
}

namespace {

// The one thread on which GIO's volume monitor is used. GVolumeMonitor is
// not safe to use from several threads or main contexts: this thread makes
// it with its own main context pushed as the thread default and runs that
// context, so the monitor's own updates (its D-Bus signals, the mount-table
// watch) are dispatched here too, never beside a reader on another thread.
// Calls wait for their job at most a deadline; a job that overruns (a D-Bus
// helper that does not answer) keeps running on this thread, and later calls
// give up at once until it ends, so nobody piles up behind it. The object is
// a static: when main returns its thread stops and is joined (a job stuck
// then is left to run out, holding only the shared state), and later calls
// give up at once.
class GioThread {
public:
    static GioThread& instance() {
        static GioThread t;
        return t;
    }

    template <class T>
    std::optional<T> run(std::function<T()> work, std::chrono::milliseconds deadline) {
        const std::shared_ptr<Shared> shared = shared_;
        if (shared->stuck.load() || shared->ended.load()) return std::nullopt;
        struct Job {
            std::function<T()> work;
            std::mutex m;
            std::condition_variable cv;
            std::optional<T> result;
            std::shared_ptr<Shared> shared;
            bool overran = false;
        };
        auto job = std::make_shared<Job>();
        job->work = std::move(work);
        job->shared = shared;
        auto* held = new std::shared_ptr<Job>(job);
        g_main_context_invoke_full(
            shared->context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto& j = *static_cast<std::shared_ptr<Job>*>(data);
                T value = j->work();
                std::lock_guard<std::mutex> g(j->m);
                j->result = std::move(value);
                if (j->overran) j->shared->stuck.store(false);
                j->cv.notify_all();
                return G_SOURCE_REMOVE;
            },
            held, [](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
        std::unique_lock<std::mutex> g(job->m);
        if (!job->cv.wait_for(g, deadline, [&] { return job->result.has_value(); })) {
            job->overran = true;
            shared->stuck.store(true);
            return std::nullopt;
        }
        return std::move(job->result);
    }

private:
    // What the thread and the callers share; the thread holds it too, so a
    // thread left behind at exit touches nothing of the object.
    struct Shared {
        GMainContext* context = g_main_context_new();
        std::atomic<bool> stuck{false};
        std::atomic<bool> ended{false};
        ~Shared() { g_main_context_unref(context); }
    };

    static void serve(const std::shared_ptr<Shared>& shared, const std::stop_token& stop) {
        g_main_context_push_thread_default(shared->context);
        {
            const std::stop_callback wake(stop, [&shared] {
                shared->ended.store(true);
                g_main_context_wakeup(shared->context);
            });
            while (!stop.stop_requested()) g_main_context_iteration(shared->context, TRUE);
        }
        g_main_context_pop_thread_default(shared->context);
    }

    GioThread()
        : shared_(std::make_shared<Shared>()),
          thread_([shared = shared_](std::stop_token stop) { serve(shared, stop); }, kEndGrace) {}

    static constexpr std::chrono::milliseconds kEndGrace{3000};
    std::shared_ptr<Shared> shared_;
    OwnedThread thread_;  // last: stops and joins before the rest goes
};

// The mounts of GIO's volume monitor that have a local folder; on the GIO
// thread only.
std::vector<ShareMount> listMounts(bool remoteOnly) {
    std::vector<ShareMount> out;
    // Held for good: the last reference going would end the monitor, and
    // the next call would start it (and its D-Bus helpers) again.
    static GVolumeMonitor* monitor = g_volume_monitor_get();
    GList* mounts = g_volume_monitor_get_mounts(monitor);
    for (GList* l = mounts; l; l = l->next) {
        GMount* m = G_MOUNT(l->data);
        GFile* root = g_mount_get_root(m);
        gchar* scheme = g_file_get_uri_scheme(root);
        const bool remote = scheme && std::strcmp(scheme, "file") != 0;
        g_free(scheme);
        if (gchar* path = remote || !remoteOnly ? g_file_get_path(root) : nullptr) {
            gchar* name = g_mount_get_name(m);
            out.push_back({name ? name : "", std::filesystem::path(path)});
            g_free(name);
            g_free(path);
        }
        g_object_unref(root);
    }
    g_list_free_full(mounts, g_object_unref);
    return out;
}

constexpr auto kShareListDeadline = std::chrono::seconds(2);

}  // namespace

std::vector<ShareMount> shareMounts() {
    if (netmountAvailability() != NetmountUnavailable::none) return {};
    return GioThread::instance()
        .run<std::vector<ShareMount>>([] { return listMounts(true); }, kShareListDeadline)
        .value_or(std::vector<ShareMount>{});
}

std::optional<std::vector<ShareMount>> mountNames(std::chrono::milliseconds deadline) {
    // Without a session bus GIO's monitor could try to start one; the
    // callers' own names serve then.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return std::nullopt;
    return GioThread::instance().run<std::vector<ShareMount>>([] { return listMounts(false); }, deadline);
}

}  // namespace platform
