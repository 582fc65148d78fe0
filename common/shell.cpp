// Running commands: through /bin/sh or from an argument vector, output
// collected through a pipe, the wait for the command bounded to 5 seconds.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/shell.h"

extern char **environ;

namespace {

constexpr unsigned CLOSE_WAIT_SECONDS = 5;

// Children whose end was not awaited (the alarm ran out first); reaped as
// soon as they have ended so that none stays a zombie.
std::mutex abandoned_mutex;
std::vector<pid_t> abandoned;

void reap_abandoned() {
    std::lock_guard<std::mutex> lock(abandoned_mutex);
    std::erase_if(abandoned, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

void abandon(pid_t pid) {
    std::lock_guard<std::mutex> lock(abandoned_mutex);
    abandoned.push_back(pid);
}

// Waits at most 5 seconds for the child to end. The caller's pending alarm
// is read and cancelled first and re-armed with its remaining seconds after,
// so a poll alarm never fires inside the wait. The bound is a deadline of its
// own: an alarm handler that re-arms itself (as the agents' does) cannot
// stretch it, and no alarm can end a process that has no handler.
void wait_bounded(pid_t pid) {
    using clock = std::chrono::steady_clock;
    unsigned before = alarm(0);
    const auto deadline = clock::now() + std::chrono::seconds(CLOSE_WAIT_SECONDS);
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (r == 0) {
            if (clock::now() >= deadline) {
                abandon(pid);
                break;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(50));
        }
    }
    alarm(before);
}

// True once the child has ended (or was reaped already, as where SIGCHLD
// is ignored); the child is not reaped here.
bool child_ended(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
    return info.si_pid == pid;
}

// Reads the output into `out` until it ends or size - 1 bytes have come.
// A command that has ended while something it started in the background
// still holds the output open is read for at most 5 seconds more, so such
// a command cannot hold the caller for as long as its background work runs.
size_t read_output(int fd, pid_t pid, char *out, size_t size) {
    using clock = std::chrono::steady_clock;
    constexpr int POLL_MS = 100;
    std::optional<clock::time_point> deadline;
    size_t got = 0;
    while (got + 1 < size) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, POLL_MS);
        if (r < 0 && errno != EINTR) break;
        if (r > 0) {
            ssize_t n = read(fd, out + got, size - 1 - got);
            if (n > 0) got += static_cast<size_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else break;
            continue;
        }
        if (!deadline && child_ended(pid))
            deadline = clock::now() + std::chrono::seconds(CLOSE_WAIT_SECONDS);
        if (deadline && clock::now() >= *deadline) break;
    }
    return got;
}

int spawn_collect(const char *prog, char *const argv[], bool search_path, bool with_stderr,
                  char *out, size_t size) {
    if (out && size > 0) out[0] = '\0';
    reap_abandoned();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (with_stderr) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    // The child starts with no blocked signals and SIGPIPE at its default,
    // whatever this process does with them.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, deflt;
    sigemptyset(&none);
    sigemptyset(&deflt);
    sigaddset(&deflt, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &deflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = search_path ? posix_spawnp(&pid, prog, &actions, &attr, argv, environ)
                         : posix_spawn(&pid, prog, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }

    size_t got = 0;
    if (out) got = read_output(fds[0], pid, out, size);
    if (out && size > 0) out[got] = '\0';
    close(fds[0]);
    wait_bounded(pid);
    return 0;
}

}  // namespace

int run_command(const char *cmd, char *out, size_t size) {
    if (!cmd) return -1;
    std::string wrapped = std::string("(") + cmd + ") 2>&1";
    char sh[] = "sh", dash_c[] = "-c";
    char *const argv[] = {sh, dash_c, wrapped.data(), nullptr};
    return spawn_collect("/bin/sh", argv, false, false, out, size);
}

int run_argv(const char *const argv[], char *out, size_t size) {
    if (!argv || !argv[0]) return -1;
    // posix_spawn takes char *const[]; the strings are not changed.
    return spawn_collect(argv[0], const_cast<char *const *>(argv), true, true, out, size);
}

std::string shell_quote(std::string_view text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    q += '\'';
    return q;
}
