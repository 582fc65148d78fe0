// The SNMPv1 trap sender: every trap an agent raises goes to each trap sink
// of the SNMP daemon's configuration and, once, to the management board.
#pragma once

struct trap_msg;
struct snmp_session;
struct snmp_pdu;

// One enterprise-specific trap per trap sink for the trap message `trap`
// (`count`: the received count, header included), its variables read from
// the carrier object's file now; with the first sink also the board packet.
// 0 when every sink got its trap or none is configured, -1 at the first
// failure (later sinks get nothing).
int do_snmp_trap(const trap_msg *trap, int count);

// An SNMPv1 session to the trap sink `host` (the library's host text; port
// 162 unless it names one) with `community`, or null.
snmp_session *snmp_open_trap_session(const char *host, const char *community);
// The session callback of trap sessions: nothing to do, 1.
int trap_session_callback(int op, snmp_session *session, int reqid, snmp_pdu *pdu, void *magic);

// The local queries of a trap (sysName.0, vrnHoTrapFlags.0) wait half a
// second each, and none starts once `stopped` gives true (the shutdown is
// due), so a trap never holds the shutdown long.
void snmp_trap_stop_queries_when(bool (*stopped)());

// Forgets what the trap sender found and warned about, and the
// configuration read (tests only).
void snmp_trap_forget();
