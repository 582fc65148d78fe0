/*
 * Keeps the started and adopted processes in one list, in starting order, which stop walks
 * backwards. snmpd is held apart in snmpd_; start_peer asks it whether a registration has taken
 * effect, so start_snmpd must come first. Both ended and stop judge a process through alive, which
 * also reaps finished children.
 */
#include "chain/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ports.h"
#include "snmp/client.h"
#include "snmp/daemon.h"

namespace fs = std::filesystem;

uint16_t chain_base_port() {
    return testports::free_port_base({0, chain_server_family.groups.front(), chain_storage_family.groups.front()});
}

chain_launcher::chain_launcher(std::string root, uint16_t base) : root_(std::move(root)), base_(base) {
    // Uses root_ because root has been moved from. The log directory must exist before start,
    // whose open creates a file but no directory.
    fs::create_directories(root_ + "/log");
}

// Without families or directories this only ends processes; after an explicit stop it finds none.
chain_launcher::~chain_launcher() { stop({}); }

void chain_launcher::start_snmpd(const std::vector<std::string> &vlx_conf_lines) {
    snmpd_ = start_chain_snmpd(root_, base_, vlx_conf_lines);
}

std::string chain_launcher::start_trap_sink(const std::string &log) {
    const std::string dir = root_ + "/snmptrapd";
    fs::create_directories(dir + "/persist");
    std::ofstream(dir + "/snmptrapd.conf") << "disableAuthorization yes\n"
                                           << "format print1 trap %q (generic %w)%V\t%v\\n\n";
    const uint16_t port = snmptest::free_udp_port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // The -f option keeps snmptrapd in the foreground, so the recorded pid stays that of the
    // daemon.
    procs_.push_back({"snmptrapd",
                      snmptest::spawn_daemon({"/usr/sbin/snmptrapd", "-f", "-C", "-c", dir + "/snmptrapd.conf", "-n",
                                              "-On", "-Lf", log, "udp:" + address},
                                             log_path("snmptrapd"), dir + "/persist"),
                      true});
    // Bound once the kernel lists its socket.
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    wait_until([&] {
        std::ifstream in("/proc/net/udp");
        for (std::string line; std::getline(in, line);)
            if (line.find(want) != std::string::npos) return true;
        return false;
    }, std::chrono::seconds(15));
    return address;
}

bool chain_launcher::start_peer(const chain_family &family, const chain_env &env) {
    fs::create_directories(root_ + family.registry_root);
    chain_env e = env;
    // Appended after the caller's entries, so these two win over the same names in env. An empty
    // MIBS keeps the net-snmp library from loading MIB files.
    e.emplace_back("SNMP_PERSISTENT_DIR", root_ + "/snmppersist");
    e.emplace_back("MIBS", "");
    start(family.peer_name, family.peer_program, {family.peer_name}, e);
    const bool queued = wait_until([&] {
        int key = family.queue_key(root_);
        // Flags of 0 only look the queue up, so the wait cannot create the queue it is waiting
        // for.
        return key != -1 && msgget(key, 0) >= 0;
    }, std::chrono::seconds(15));
    return queued && wait_group_served(*snmpd_, family.enterprise, family.groups.front());
}

pid_t chain_launcher::start(const std::string &name, const std::string &path, const std::vector<std::string> &args,
                            const chain_env &env) {
    // argv points into these copies, since execv wants writable strings; they must not change once
    // the pointers are taken.
    std::vector<std::string> a = args;
    std::vector<char *> argv;
    for (std::string &s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string log = log_path(name);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int null = ::open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("VLX_ROOT", root_.c_str(), 1);
        // Set after VLX_ROOT, so an entry of that name in env would replace it.
        for (const auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        execv(path.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the launcher, and ended then reports the program.
        _exit(127);
    }
    procs_.push_back({name, pid, true});
    return pid;
}

void chain_launcher::adopt(const std::string &name, pid_t pid) { procs_.push_back({name, pid, false}); }

bool chain_launcher::alive(process &p) {
    if (p.gone) return false;
    // waitpid with WNOHANG gives 0 while a child runs, and its pid or -1 once it is over. An
    // adopted process is no child to wait for, so signal 0 probes it. The result is remembered
    // because the system may reuse the pid, and stop must not signal its new owner.
    if (p.child ? waitpid(p.pid, nullptr, WNOHANG) != 0 : kill(p.pid, 0) != 0) p.gone = true;
    return !p.gone;
}

std::vector<std::string> chain_launcher::ended() {
    std::vector<std::string> names;
    if (snmpd_ && !snmpd_->running()) names.push_back("snmpd");
    for (process &p : procs_)
        if (!alive(p)) names.push_back(p.name);
    return names;
}

std::vector<std::string> chain_launcher::stop(const std::vector<const chain_family *> &families,
                                              const std::vector<std::string> &dirs) {
    for (auto p = procs_.rbegin(); p != procs_.rend(); ++p) {
        if (!alive(*p)) continue;
        kill(p->pid, SIGTERM);
        // Each process gets its own 10 seconds before the next is signalled, so later programs end
        // while the earlier ones they may use still run.
        if (!wait_until([&] { return !alive(*p); }, std::chrono::seconds(10))) {
            kill(p->pid, SIGKILL);
            wait_until([&] { return !alive(*p); }, std::chrono::seconds(2));
        }
    }
    std::vector<std::string> left;
    for (process &p : procs_)
        if (alive(p)) left.push_back(p.name + " " + std::to_string(p.pid));
    // Must follow the check above, which needs the list; emptying it leaves nothing for the
    // destructor's stop.
    procs_.clear();
    if (snmpd_) snmpd_->stop();
    snmpd_.reset();
    // Looked at after the processes were stopped, so a queue or directory removed on exit is not
    // reported. A key of -1 counts as no queue.
    for (const chain_family *f : families) {
        int key = f->queue_key(root_);
        if (key != -1 && msgget(key, 0) >= 0) left.push_back(std::string("the ") + f->name + " message queue");
    }
    for (const std::string &d : dirs)
        if (fs::exists(root_ + d)) left.push_back(d);
    return left;
}
