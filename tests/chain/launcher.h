// Starts the chain from an SNMP manager to the agents under one private
// root: the machine's snmpd with our module on a loopback port, the Peer
// Managers of the build families and the programs beside them, each with
// its log in "<root>/log/<name>.log"; stops them in the reverse order and
// says what was left behind. The demo's program (vlxchain) and the tests'
// chain fixture (snmpd_chain.h) both start the chain through it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chain/chain_family.h"
#include "chain/chain_snmpd.h"

using chain_env = std::vector<std::pair<std::string, std::string>>;

// A base port such that base, base + each family's first group (the ports
// the module calls) are free and claimed for the life of this program.
uint16_t chain_base_port();

// Waits until `test` holds, looking every 100 ms.
template <class Test>
bool wait_until(Test test, std::chrono::milliseconds timeout) {
    for (auto end = std::chrono::steady_clock::now() + timeout;; ) {
        if (test()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        struct timespec ts = {0, 100 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}

class chain_launcher {
public:
    // `root`: an existing directory, every program's VLX_ROOT.
    chain_launcher(std::string root, uint16_t base);
    ~chain_launcher();
    chain_launcher(const chain_launcher &) = delete;
    chain_launcher &operator=(const chain_launcher &) = delete;

    const std::string &root() const { return root_; }
    uint16_t base() const { return base_; }
    snmptest::Snmpd &snmpd() { return *snmpd_; }

    void start_snmpd(const std::vector<std::string> &vlx_conf_lines = {});
    // snmptrapd on a free loopback port, each trap one line in `log`:
    // "trap .ID (generic G)" and its variables. Its address.
    std::string start_trap_sink(const std::string &log);
    // The family's Peer Manager; true once its queue exists and snmpd
    // serves its groups.
    bool start_peer(const chain_family &family, const chain_env &env = {});
    // A program in a session of its own (a Ctrl-C reaches only the
    // launcher, which stops the programs in order).
    pid_t start(const std::string &name, const std::string &path, const std::vector<std::string> &args,
                const chain_env &env = {});
    // A process another program started (it is stopped with the others).
    void adopt(const std::string &name, pid_t pid);
    // The names of the programs that have ended without being stopped.
    std::vector<std::string> ended();
    std::string log_path(const std::string &name) const { return root_ + "/log/" + name + ".log"; }

    // SIGTERM to each in the reverse order of starting (SIGKILL after 10 s),
    // snmpd last; then what of the families' queues, of `dirs` (under the
    // root) and of the processes is still there.
    std::vector<std::string> stop(const std::vector<const chain_family *> &families,
                                  const std::vector<std::string> &dirs = {});

private:
    struct process {
        std::string name;
        pid_t pid;
        bool child;
        bool gone = false;
    };
    bool alive(process &p);

    std::string root_;
    uint16_t base_;
    std::unique_ptr<snmptest::Snmpd> snmpd_;
    std::vector<process> procs_;
};
