/*
 * Runs a real snmpd in a private directory under /tmp for the life of the object. The constructor
 * writes the module's configuration, then start_once() picks a port, writes snmpd.conf, spawns the
 * daemon and probes it until it answers. pid_ is the shared state: running() and stop() both reap
 * the child and set it to -1, after which neither touches that process again.
 */
#include "snmp/snmpd.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "loopback.h"
#include "ports.h"
#include "snmp/client.h"
#include "snmp/daemon.h"
#include "text_file.h"
#include "wait_bounds.h"

namespace snmptest {

namespace fs = std::filesystem;

std::string Snmpd::module_path() { return VLX_EXT_MODULE; }

Snmpd::Snmpd(const SnmpdOptions &options) {
    char tmpl[] = "/tmp/vlxsnmpd.XXXXXX";
    const char *d = mkdtemp(tmpl);
    if (!d) throw std::runtime_error("mkdtemp failed");
    dir_ = d;
    fs::create_directories(dir_ + "/persist/cert_indexes");
    if (options.base_port && !options.vlx_root.empty()) {
        fs::create_directories(options.vlx_root + "/opt/varnel");
        std::ofstream conf(options.vlx_root + "/opt/varnel/vlx.conf");
        conf << "vlxXSocketBase " << options.base_port << "\n";
        for (const auto &line : options.vlx_conf_lines) conf << line << "\n";
    }
    // The agent port is free when chosen but may be taken before the daemon
    // binds it: try a few.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (start_once(options)) return;
    // The log is read before its directory goes, and the cleanup is done by hand because the
    // destructor does not run when the constructor throws. Output is appended, so the text covers
    // all three attempts.
    std::string text = log();
    stop();
    fs::remove_all(dir_);
    throw std::runtime_error("snmpd did not start:\n" + text);
}

bool Snmpd::start_once(const SnmpdOptions &options) {
    port_ = free_udp_port();
    std::string conf = dir_ + "/snmpd.conf";
    {
        std::ofstream c(conf);
        if (options.default_communities) c << "rocommunity public 127.0.0.1\n"
                                             << "rwcommunity private 127.0.0.1\n";
        c << "dontLogTCPWrappersConnects yes\n";
        if (options.with_module) c << "dlmod vlxext " << module_path() << "\n" << wait_bounds::snmpd_line();
        for (const auto &line : options.conf_lines) c << line << "\n";
    }
    std::string log_path = dir_ + "/snmpd.log";
    std::string endpoint = "udp:127.0.0.1:" + std::to_string(port_);
    std::vector<std::pair<std::string, std::string>> env;
    if (!options.vlx_root.empty()) env.emplace_back("VLX_ROOT", options.vlx_root);
#ifdef VLX_ASAN_RUNTIME
    // The module of a sanitized build needs the sanitizer's runtime loaded
    // first; snmpd's own memory at its exit is not the module's.
    if (options.with_module) {
        env.emplace_back("LD_PRELOAD", VLX_ASAN_RUNTIME);
        env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    }
#endif
    // -f keeps snmpd in the foreground, so the spawned pid stays the daemon's; -Lo logs to
    // standard output, which spawn_daemon sends to the log file; -C with -c reads this
    // configuration alone.
    std::vector<std::string> argv = {"/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c", conf, "-I", "-smux"};
    if (!options.debug_tokens.empty()) argv.push_back("-D" + options.debug_tokens);
    argv.push_back(endpoint);
    pid_ = spawn_daemon(argv, log_path, dir_ + "/persist", env);
    // The probe asks as "public", so without default_communities the conf_lines must let that
    // community read sysUpTime, or the start fails after 15 seconds. Its 200 ms time-out also
    // paces the loop.
    Client probe(address(), "public", 200, 0);
    const Oid sys_uptime = {1, 3, 6, 1, 2, 1, 1, 3, 0};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
        // A daemon that has exited, for instance because its port was taken, ends the attempt at
        // once and the next one chooses a new port.
        if (!running()) return false;
        if (probe.get({sys_uptime}).answered) return true;
    }
    stop();
    return false;
}

bool Snmpd::wait_served(const std::vector<uint32_t> &oid, bool served, int timeout_ms) {
    Client c(address(), "public", 500, 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        Response r = c.get({oid});
        // noSuchInstance counts as served, since it means the object is known and only the
        // instance is absent. A request without an answer proves neither state and is tried again.
        if (r.answered && !r.vars.empty() && (r.vars[0].type != SNMP_NOSUCHOBJECT) == served) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

Snmpd::~Snmpd() {
    // The daemon is ended first so that it cannot write into the directory during removal; the
    // error code keeps the destructor from throwing.
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string Snmpd::log() const { return read_text_file(dir_ + "/snmpd.log"); }

bool Snmpd::running() {
    if (pid_ <= 0) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // waitpid has reaped the child, so its number may be reused; forgetting it keeps stop()
        // from signalling another process.
        pid_ = -1;
        return false;
    }
    return true;
}

void Snmpd::stop() { stop_daemon(pid_); }

}  // namespace snmptest
