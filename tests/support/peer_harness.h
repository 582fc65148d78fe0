// Runs the real Peer Manager of one build family in a private root, with a
// test peer on the datagram side and test agents speaking the queue
// protocol directly.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agentmsg.h"
#include "ext_datagram.h"
#include "queue_key_root.h"
#include "scoped_root.h"

using namespace std::chrono_literals;

// Suites named per build family, so that both builds of a test program run
// side by side under one CTest.
#ifndef FAMILY_SUITE
#if defined(VLX_FAMILY_SERVER)
#define FAMILY_SUITE(name) name##Server
#else
#define FAMILY_SUITE(name) name##Storage
#endif
#endif

using test_clock = std::chrono::steady_clock;

// The build's served groups, in table order.
std::vector<uint32_t> family_groups();
// Two free ports on 127.0.0.1: a base and base + the family's first group.
uint16_t pick_base_port();

// The SNMP daemon's extension as the Peer Manager sees it: a UDP socket on
// 127.0.0.1 at the base port.
class ext_peer {
public:
    explicit ext_peer(uint16_t base);
    ~ext_peer();
    ext_peer(const ext_peer &) = delete;
    ext_peer &operator=(const ext_peer &) = delete;

    struct received {
        ext_datagram dg;
        ssize_t len;
        uint16_t from_port;
        test_clock::time_point at;
    };
    std::optional<received> recv(std::chrono::milliseconds timeout);
    // `n` datagrams, or fewer when they stop coming within `timeout` each.
    std::vector<received> recv_n(size_t n, std::chrono::milliseconds timeout);
    // Sends `len` bytes of `bytes` to 127.0.0.1:`to` from the base port.
    void send(const void *bytes, size_t len, uint16_t to);
    void send(const ext_datagram &dg, uint16_t to) { send(&dg, sizeof dg, to); }

private:
    int sock_ = -1;
};

// A UDP socket on 127.0.0.1 at a port of the system's choice.
class udp_stranger {
public:
    udp_stranger();
    ~udp_stranger();
    udp_stranger(const udp_stranger &) = delete;
    udp_stranger &operator=(const udp_stranger &) = delete;
    void send(const void *bytes, size_t len, uint16_t to);
    std::optional<ext_datagram> recv(std::chrono::milliseconds timeout);

private:
    int sock_ = -1;
};

// A request datagram for the oid 1.3.6.1.4.1.32473.<group>.1.0.
ext_datagram make_request(uint32_t kind, uint32_t group);

// The family's message queue, opened the way an agent opens it.
class queue_agent {
public:
    explicit queue_agent(const scoped_root &root);
    bool open(std::chrono::milliseconds timeout = 5s);
    int id() const { return qid_; }
    // Sends a record of `count` bytes (header and payload; 4 zero bytes travel behind it).
    bool send(int32_t mtype, int32_t from, int32_t seq, int32_t cmd, const std::string &payload, int count);
    // Fills the queue with messages for mailbox `mtype` until it takes not
    // even a one-byte message; how many went in.
    int fill(int32_t mtype);
    // C_CONNECT / C_DISCONNECT with the program name, counted as agents count them.
    bool send_name(int32_t cmd, int32_t from, int32_t seq, const std::string &name);

    struct mail {
        int32_t mtype, mbox, from, seq, cmd;
        int count;
        std::string payload;  // the bytes after the header, up to the count
    };
    // The first message for mailbox `mtype`, waiting up to `timeout`.
    std::optional<mail> recv(long mtype, std::chrono::milliseconds timeout);
    // Whether the family's queue exists.
    bool queue_exists() const;
    // Removes the family's queue when it is still there.
    void remove_queue() const;

private:
    int key_ = -1;
    int qid_ = -1;
};

// The Peer Manager program under test.
class peer_process {
public:
    peer_process(const scoped_root &root);
    ~peer_process();
    peer_process(const peer_process &) = delete;
    peer_process &operator=(const peer_process &) = delete;

    bool start();
    pid_t pid() const { return pid_; }
    void signal(int sig) const;
    // The exit status, or nullopt when it did not end in time (it is then killed).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    std::string out() const;
    std::string err() const;
    // Waits until standard error holds `text`.
    bool wait_err(const std::string &text, std::chrono::milliseconds timeout) const;
    size_t count_err(const std::string &text) const;

private:
    const scoped_root &root_;
    pid_t pid_ = -1;
    std::string out_path_, err_path_;
};

// Starts `program` under `root` with the argument vector `args` (args[0]
// the name it runs under), its standard output and error appended to
// `log`, and the variables `env` set besides VLX_ROOT. The child's id.
pid_t start_logged_program(const scoped_root &root, const char *program, std::vector<std::string> args,
                           const std::string &log,
                           const std::vector<std::pair<std::string, std::string>> &env = {});

// An agent program started under `root` with the argument vector `args`
// (args[0] the name it runs under), its standard output and error in
// "<root>/<log_name>.log" (args[0] when no name is given). Killed at the
// end unless it ended before.
class agent_program {
public:
    agent_program(const scoped_root &root, const char *path, std::vector<std::string> args,
                  const std::string &log_name = "");
    ~agent_program();
    agent_program(const agent_program &) = delete;
    agent_program &operator=(const agent_program &) = delete;
    pid_t pid() const { return pid_; }
    void signal(int sig) const;
    bool running();
    // The exit status after `sig`, or -1 when it did not exit within `timeout`.
    int stop(int sig, std::chrono::milliseconds timeout);
    std::string log() const;

private:
    pid_t pid_ = -1;
    std::string log_path_;
};

// The stub agent of this build family, started under `root` with program
// name `name`, its own group directory, its log in a file and `options`
// besides.
class stub_agent : public agent_program {
public:
    stub_agent(const scoped_root &root, const std::string &name, const std::vector<std::string> &options = {});
};

// One running Peer Manager with its test peer: registration seen, queue open.
struct peer_rig {
    std::unique_ptr<scoped_root> root;
    uint16_t base;
    ext_peer ext;
    peer_process peer;
    queue_agent agents;
    std::vector<ext_peer::received> registrations;

    // Writes vlx.conf (`conf`, or a line giving a free base port when
    // empty; a given `conf` must name `base`), starts the program and waits
    // for its registrations.
    peer_rig();
    peer_rig(uint16_t base, const std::string &conf);
    // The same with the text `conf` makes from the root and a free base
    // port (it must name that base), for settings that name files under
    // the root.
    using conf_maker = std::function<std::string(const scoped_root &, uint16_t base)>;
    explicit peer_rig(const conf_maker &conf);
    // Kills a Peer Manager that is still running and removes its queue.
    ~peer_rig();
    bool ready() const { return ready_; }

private:
    void start(const std::string &conf);
    bool ready_ = false;
};

uint16_t own_port(uint16_t base);

// Expectations on what the test peer received.
void expect_registrations(const std::vector<ext_peer::received> &got, uint16_t base, pid_t pid);
void expect_unregistrations(const std::vector<ext_peer::received> &got);
void expect_error_reply(const std::optional<ext_peer::received> &r, uint16_t base);
