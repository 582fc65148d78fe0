// The daemon's handler of every registered group: turns each request into a
// request datagram to the group's Peer Manager and answers it from the reply,
// without holding the daemon (the requests are delegated).
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

namespace ext {

Netsnmp_Node_Handler group_handler;

}  // namespace ext
