// A private snmptrapd for end-to-end tests: the machine's trap receiver on
// a free loopback port, accepting every SNMPv1 trap and recording it in a
// log that the test reads back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace snmptest {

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

class TrapReceiver {
public:
    // Starts the receiver and waits until it has bound its port; throws
    // with its log when it does not.
    TrapReceiver();
    ~TrapReceiver();
    TrapReceiver(const TrapReceiver &) = delete;
    TrapReceiver &operator=(const TrapReceiver &) = delete;

    uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string log() const;
    // The SNMPv1 traps received so far, in order.
    std::vector<ReceivedTrap> traps() const;
    // Waits up to `ms` milliseconds until at least `n` traps are in.
    bool wait_for(size_t n, int ms = 10000) const;
    void stop();

private:
    bool start_once();

    std::string dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace snmptest
