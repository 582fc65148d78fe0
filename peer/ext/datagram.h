// The datagrams exchanged with the SNMP daemon's extension: the one UDP
// socket on 127.0.0.1, sending, receiving and the reply of a request.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>

#include "ext_datagram.h"

// The port this process binds: base + first group, 16 bits.
uint16_t ext_own_port(uint32_t first_group);
// Binds the socket to 127.0.0.1 at base + `first_group`: 1, or 0 when the
// socket could not be made or bound (errno tells why).
int ext_open_socket(uint32_t first_group);
// Binds as ext_open_socket does, trying again each second while the port is
// held elsewhere (an earlier Peer Manager still shutting down, or anyone
// else); the first failure is logged.
void ext_hold_port(uint32_t first_group);

// Sends one datagram to the extension at the base port (up to 10 attempts).
void ext_send(const ext_datagram *dg);
// Answers the request being served; value type EXT_VAL_*. Gives 1. Only
// the receiver thread replies.
int ext_reply(const uint32_t *oid, uint32_t oid_len, uint32_t value_type, int32_t integer,
              const unsigned char *data, uint32_t data_len);

// Sends `len` bytes to `to` once (not a datagram of the extension's protocol).
void ext_send_to(const void *data, size_t len, const sockaddr_in &to);

// Receives one datagram of at most `len` bytes with its sender, blocking:
// its length, or -1 (errno tells why). `waited_ns` gets the time from its
// arrival to its receipt (0 when the kernel gave no arrival time).
ssize_t ext_receive(void *buf, size_t len, sockaddr_in *from, socklen_t *from_len, uint64_t *waited_ns);
// The same without sleeping: reads the socket over and over until a
// datagram comes or `until` passes (then -1 with errno EAGAIN). `off_cpu` is
// set when a look came back late (the thread was kept off the CPU); the
// wait then ends after one more look.
ssize_t ext_receive_before(void *buf, size_t len, sockaddr_in *from, socklen_t *from_len,
                           std::chrono::steady_clock::time_point until, bool *off_cpu);
