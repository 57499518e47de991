/*
 * Finds the relay file beside the running program and runs it once, as an agent would, feeding it
 * the SelfTest event on standard input. own_executable_path yields the program's path,
 * relay_beside checks that the sibling file exists, and run_agent_selftest spawns the relay on a
 * close-on-exec pipe and waits for its exit status. SIGPIPE is ignored for the whole process
 * before the first write, and the child gets the default back. Failures come back as system error
 * text or short codes.
 */
#include "agent/selftest.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "agent/project_name.h"
#include "agent/system_error.h"

extern char** environ;

namespace qm {

namespace fs = std::filesystem;

Result<fs::path> own_executable_path() {
    std::error_code ec;
    // /proc/self/exe is a link to the running executable, so reading the link gives its path.
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(system_error_text(ec.value()));
    return path;
}

Result<fs::path> relay_beside(const fs::path& exe) {
    fs::path folder = exe.parent_path();
    // parent_path is empty for a bare name such as "app", which leaves no folder to look in.
    if (folder.empty()) return fail("no_dir");
    fs::path relay = folder / relay_file_name;
    struct stat st {};
    // Only whether stat succeeds is checked (links followed); a file that cannot be run passes
    // here and fails later at spawn.
    if (::stat(relay.c_str(), &st) != 0) return fail("hook_missing");
    return relay;
}

std::optional<std::string> hook_path_text(const fs::path& exe) {
    auto relay = relay_beside(exe);
    if (!relay) return std::nullopt;
    // Separators are already forward slashes here; a backslash would be part of a name.
    return to_text_lossy(relay->native());
}

namespace {

// A relay that exits before reading must not take the program down with it.
void ignore_sigpipe() {
    static std::once_flag once;
    // call_once installs the handler once even when self-tests run concurrently; with SIGPIPE
    // ignored, writing to a pipe whose reader has exited returns EPIPE instead of ending the
    // program.
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

void write_quietly(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR) continue;
        // Any other error, or nothing written, gives up silently: the relay's exit status is the
        // result that is reported.
        if (put <= 0) return;
        // Partial writes continue from where they stopped, e.g. 20 of 30 bytes written leaves 10
        // for the next write.
        data.remove_prefix(std::size_t(put));
    }
}

// Runs the child with a clean signal state: default SIGPIPE, nothing blocked.
Result<pid_t> spawn_relay(const fs::path& relay, std::string_view profile, int stdin_fd) {
    // argv points into these local strings' buffers, so they must live until posix_spawn returns;
    // profile "work" gives relay, claude, --profile, work.
    std::string path = relay.native(), cli = "claude", option = "--profile", name(profile);
    std::vector<char*> argv = {path.data(), cli.data()};
    if (profile != "default") argv.insert(argv.end(), {option.data(), name.data()});
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    ::posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The parent ignores SIGPIPE and the child would inherit that across exec; SETSIGDEF restores
    // the default for SIGPIPE only, and an empty mask unblocks everything.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // posix_spawn returns its error number rather than setting errno, hence rc is what gets turned
    // into text.
    int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(system_error_text(rc));
    return pid;
}

}  // namespace

Result<int> run_agent_selftest(const fs::path& relay, std::string_view profile) {
    ignore_sigpipe();
    int fds[2];
    // O_CLOEXEC keeps both ends out of other children; the dup2 action gives the relay a stdin
    // without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_error_text(errno));
    auto pid = spawn_relay(relay, profile, fds[0]);
    ::close(fds[0]);
    if (!pid) {
        ::close(fds[1]);
        return fail(pid.error());
    }
    write_quietly(fds[1], selftest_event);
    ::close(fds[1]);
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(*pid, &status, 0) < 0)
        if (errno != EINTR) return fail(system_error_text(errno));
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A relay killed by a signal reports 128 plus the signal number, e.g. SIGKILL (9) gives 137.
    return 128 + WTERMSIG(status);
}

}  // namespace qm
