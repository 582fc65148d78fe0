// Client side of the datagram protocol with the SNMP daemon's extension.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "ext_datagram.h"
#include "loopback.h"

// Handler of one request, called with pointers into the received datagram.
// It answers with at most one ext_reply before it returns; its result is not used.
using ext_request_fn = int (*)(const uint32_t *oid, uint32_t oid_len, uint32_t kind, int32_t integer,
                               const unsigned char *data, uint32_t data_len);

// Binds the socket to 127.0.0.1 at base + first group and starts the
// receiver thread; 1 on success, 0 when the bind failed.
int ext_open_socket();
// Registers every group of the zero-terminated list. The first call keeps
// name, list and callback, opens the socket and then sleeps for good; later
// calls (with null arguments) register the kept list again. Gives 1.
int ext_register(const char *name, const uint32_t *groups, ext_request_fn callback);
// One unregistration per group of the zero-terminated list; 1.
int ext_unregister(const uint32_t *groups);
// Answers the request being served; value type EXT_VAL_*. Gives 1.
int ext_reply(const uint32_t *oid, uint32_t oid_len, uint32_t value_type, int32_t integer,
              const unsigned char *data, uint32_t data_len);
// Sends one datagram to the extension (up to 10 attempts).
void ext_send(const ext_datagram *dg);
// The receiver thread's body.
void *ext_receive_loop(void *);

// The port this process binds: base + first group, 16 bits.
uint16_t ext_own_port(uint32_t first_group);

// Registration of the build's MIB groups.
int register_subtrees();
void unregister_subtrees();
// The registration thread's body.
void *snmp_t_main(void *);

// The build's served groups in table order, zero-terminated.
const uint32_t *served_groups();
