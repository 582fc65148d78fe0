/*
 * Forks a child that execs a daemon, and later ends and reaps it; the pid the first function
 * returns is the handle that the second gives up by setting it to -1, which makes a repeated stop
 * do nothing.
 */
#include "snmp/daemon.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace snmptest {

pid_t spawn_daemon(const std::vector<std::string> &argv, const std::string &log_path, const std::string &persist_dir,
                   const std::vector<std::pair<std::string, std::string>> &env) {
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (FILE *f = std::fopen(log_path.c_str(), "a")) {
        dup2(fileno(f), 1);
        dup2(fileno(f), 2);
    }
    // The two fixed variables are set after `env`, so they win over entries of the same name in
    // it.
    for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    setenv("SNMP_PERSISTENT_DIR", persist_dir.c_str(), 1);
    setenv("MIBS", "", 1);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit skips the exit handlers inherited from the test
    // program.
    _exit(127);
}

void stop_daemon(pid_t &pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    pid = -1;
}

}  // namespace snmptest
