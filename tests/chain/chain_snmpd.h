// The first link of the chain, shared by the chain launcher and the tests'
// chain fixture (snmpd_chain.h): the machine's snmpd with our module under
// a root, and the wait for a Peer Manager's registration to take effect.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "snmp/client.h"
#include "snmp/snmpd.h"

// snmpd with our module serving the families' groups under `root`:
// "/opt/varnel/vlx.conf" names the base port, then `vlx_conf_lines`.
inline std::unique_ptr<snmptest::Snmpd> start_chain_snmpd(const std::string &root, uint16_t base,
                                                          const std::vector<std::string> &vlx_conf_lines = {}) {
    snmptest::SnmpdOptions o;
    o.vlx_root = root;
    o.base_port = base;
    o.vlx_conf_lines = vlx_conf_lines;
    return std::make_unique<snmptest::Snmpd>(o);
}

// Waits until a GET of the group's revision object (1.3.6.1.4.1.E.G.1.1.0)
// reaches a Peer Manager: its registration has taken effect.
inline bool wait_group_served(snmptest::Snmpd &snmpd, unsigned enterprise, int group, int timeout_ms = 10000) {
    const std::string oid = "1.3.6.1.4.1." + std::to_string(enterprise) + "." + std::to_string(group) + ".1.1.0";
    return snmpd.wait_served(snmptest::parse_oid(oid), true, timeout_ms);
}
