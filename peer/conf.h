// The agents' configuration file "/opt/varnel/vlx.conf".
#pragma once

#include <cstdint>
#include <cstdio>

constexpr const char *VLX_CONF_FILE = "/opt/varnel/vlx.conf";

// The base datagram port from the configuration file, read at the first call
// and kept for the life of the process; 25375 without file or key.
uint32_t read_socket_base();
// The base port as given by an open configuration file, read from its start.
uint32_t socket_base_from(FILE *conf);
