// A private snmpd for end-to-end tests: the machine's daemon on a free
// loopback port with its own configuration only, no state on disk outside a
// temporary directory, and (by default) our module loaded with its dlmod line.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ports.h"

namespace snmptest {

using testports::free_port_base;
using testports::free_udp_port;

struct SnmpdOptions {
    // VLX_ROOT of the daemon. With a base port, "vlxXSocketBase" is written to
    // its "/opt/varnel/vlx.conf", followed by `vlx_conf_lines`.
    std::string vlx_root;
    uint16_t base_port = 0;
    std::vector<std::string> vlx_conf_lines;
    bool with_module = true;
    // The communities "public" (read-only) and "private" (read-write) from
    // 127.0.0.1; without them only `conf_lines` give access.
    bool default_communities = true;
    // snmpd.conf lines after the dlmod line (the module's own tokens).
    std::vector<std::string> conf_lines;
    // Debug tokens whose output goes to the log (snmpd -D), e.g. "vlxext".
    std::string debug_tokens;
};

class Snmpd {
public:
    // Starts the daemon and waits until it answers sysUpTime.0; throws with
    // its log when it does not.
    explicit Snmpd(const SnmpdOptions &options);
    ~Snmpd();
    Snmpd(const Snmpd &) = delete;
    Snmpd &operator=(const Snmpd &) = delete;

    uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    pid_t pid() const { return pid_; }
    std::string log() const;
    bool running();
    void stop();

    // Waits until a GET of `oid` reaches a registered subtree (a Peer
    // Manager's registration has taken effect), or with `served` false until
    // it no longer does. False after `timeout_ms`.
    bool wait_served(const std::vector<uint32_t> &oid, bool served = true, int timeout_ms = 5000);

    // The module built with the tests.
    static std::string module_path();

private:
    bool start_once(const SnmpdOptions &options);

    std::string dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace snmptest
