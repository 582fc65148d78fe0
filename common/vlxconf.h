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

// "trapemail COMMAND": hands each command of the file at `path` (an already
// rooted path), in file order, to `take`, which gives true when it kept it.
// Lines are read 127 characters at a time; blank and "#" lines are skipped;
// the word is compared in any case. Warns on standard error of a file that
// cannot be opened (then -1), of a line with the word alone, and of a file
// in which no command was kept. 0 after reading.
int read_trapemail_commands(const char *path, const std::function<bool(const char *command)> &take);
