// The agents' configuration file "/opt/varnel/vlx.conf" (under VLX_ROOT):
// the one reader of its keys, for the Peer Manager, the snmpd module and any
// agent that needs them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

constexpr const char *VLX_CONF_FILE = "/opt/varnel/vlx.conf";

// "vlxXSocketBase N": the base datagram port of the file, read at the first
// call and kept for the life of the process; EXT_DEFAULT_BASE_PORT without
// file or key.
uint32_t read_socket_base();
// The base port as given by an open configuration file, read from its
// current position: the first line whose first word starts with the key (in
// any case) gives the decimal number after it (none gives 0).
uint32_t socket_base_from(FILE *conf);

// "vlxXRequestPoll MICROSECONDS": how long the Peer Manager's receiver goes
// on reading the socket without sleeping after each reply, so that the next
// request of a walk finds it awake; 0 turns it off (it blocks at once).
// Read at the first call and kept; REQUEST_POLL_DEFAULT_US without file or
// key, at most REQUEST_POLL_MAX_US. The default outlasts the time between a
// manager's requests while wake-ups on the machine are slow (a few hundred
// microseconds): a shorter one runs out then, and the requests after it
// pay for the Peer Manager's wake-up.
constexpr uint32_t REQUEST_POLL_DEFAULT_US = 1000;
constexpr uint32_t REQUEST_POLL_MAX_US = 10000;
uint32_t read_request_poll_us();
// The same from an open configuration file, read from its current position:
// the first line whose first word is the key (in any case) gives the
// decimal number after it (none gives 0; more than the most gives the most).
uint32_t request_poll_from(FILE *conf);

// "vlxXSnmpdPort N": the UDP port of the local SNMP daemon, to which the
// board agent's pass-through child relays the board's requests. Read at the
// first call and kept; SNMPD_DEFAULT_PORT without file or key, and also for
// a number outside 1-65535.
constexpr uint16_t SNMPD_DEFAULT_PORT = 161;
uint16_t read_snmpd_port();
// The same from an open configuration file, read from its current position:
// the first line whose first word is the key (in any case).
uint16_t snmpd_port_from(FILE *conf);

// "trapemail COMMAND": hands each command of the file at `path` (an already
// rooted path), in file order, to `take`, which gives true when it kept it.
// Lines are read 127 characters at a time; blank and "#" lines are skipped;
// the word is compared in any case. Warns on standard error of a file that
// cannot be opened (then -1), of a line with the word alone, and of a file
// in which no command was kept. 0 after reading.
int read_trapemail_commands(const char *path, const std::function<bool(const char *command)> &take);
