// The machine's SNMP daemons as private test peers: an snmpd that plays the
// local SNMP daemon and an snmptrapd that records every SNMPv1 trap it
// receives. Both run on free loopback ports with their own configuration
// only and keep their state in a temporary directory; neither outlives the
// test program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace traptest {

// A UDP port on 127.0.0.1 that was free when asked.
uint16_t free_udp_port();

// A daemon process with its own temporary directory.
class Daemon {
public:
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;
    virtual ~Daemon();
    uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string log() const;
    void stop();

protected:
    Daemon();
    // Starts the program of `argv` (made for port_, which start chooses; its
    // output goes to the log) and waits until it has bound the port; throws
    // with the log when it does not.
    void start(const std::function<std::vector<std::string>()> &argv);
    std::string dir_;
    uint16_t port_ = 0;

private:
    bool start_once(const std::vector<std::string> &argv, std::string *why);
    pid_t pid_ = -1;
};

// snmpd serving sysName.0 and the trap flags, to the community "public"
// from 127.0.0.1 unless `access_lines` say otherwise.
class LocalSnmpd : public Daemon {
public:
    LocalSnmpd(const std::string &sys_name, long trap_flags,
               const std::vector<std::string> &access_lines = {"rocommunity public 127.0.0.1"});
};

struct Varbind {
    std::string oid;    // numeric, with a leading "."
    std::string type;   // as printed: "STRING", "Hex-STRING", "INTEGER", "OID", ...
    std::string value;  // as printed, a STRING without its quotes
    // The bytes of an OCTET STRING printed as STRING or Hex-STRING.
    std::vector<uint8_t> octets() const;
};

struct ReceivedTrap {
    std::string agent;       // agent address
    std::string enterprise;  // numeric, leading "."
    int generic = -1;
    int specific = -1;
    std::string community;
    std::vector<Varbind> vars;
};

class TrapReceiver : public Daemon {
public:
    TrapReceiver();
    // The SNMPv1 traps received so far, in order.
    std::vector<ReceivedTrap> traps() const;
    // Waits up to `ms` milliseconds until at least `n` traps are in.
    bool wait_for(size_t n, int ms = 10000) const;
};

}  // namespace traptest
