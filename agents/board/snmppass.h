// The SNMP pass-through child of the board agent: it fetches the SNMP
// requests that the board hands up, relays each to the local SNMP daemon on
// 127.0.0.1 and hands the daemon's answer back down to the board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/plat_fd.h"
#include "platform/rqbcall.h"

// How long a relay waits for the daemon's answer.
constexpr int PASS_REPLY_SECONDS = 5;
// The fetch call is interrupted and made again this often while the board
// has no packet.
constexpr unsigned PASS_FETCH_ALARM_SECONDS = 10;
// At most this many requests are relayed at once (one thread and one socket
// each); the next packet is fetched when one of them has answered.
constexpr int PASS_MAX_RELAYS = 8;
// Results of send_down.
constexpr int PASS_SENT = 1;
constexpr int PASS_NOT_SENT = 9;

// The lock file that the running child holds for its life, with its
// process id in it; while it is held no second child is started.
std::string pass_through_lock_path();

// Forks the child after the agent's first poll, unless a child (of this or
// an earlier start) still runs. The child closes `agent_board`, the agent's
// own board descriptor, and runs getpkt; the agent goes on whatever came of
// the fork.
void start_pass_through(plat_fd &agent_board);

// The child's loop: opens its own board descriptor and fetches and
// dispatches packets for ever. Ends the process with status 0 when the board
// node cannot be opened or the fetch keeps failing.
[[noreturn]] void getpkt();
// SIGALRM of the child: notes that the fetch's alarm went off.
void pass_on_alarm(int);

// Relays one fetched packet (RQB_PASS_PKT_LEN bytes at `pkt`) and starts its
// answering thread; a packet whose length does not fit its buffer is logged
// and dropped. Waits while PASS_MAX_RELAYS relays are in flight.
void dispatch_packet(const std::shared_ptr<plat_fd> &board, const uint8_t *pkt);

// A UDP socket bound to any local address and a port of the system's
// choice: 0 and the socket in *sock, or an error number.
int open_udp_socket(int *sock);
// Opens such a socket into *sock and sends the message to the daemon
// (127.0.0.1, the configured port): 0, or an error number with the socket
// closed.
int send_to_master(int *sock, const uint8_t *msg, size_t len);
// Waits up to `seconds` for the daemon's answer on `sock`: only a datagram
// from the daemon's address and port counts, and one longer than
// RQB_PASS_MSG_MAX bytes fails. 0 with the answer in `buf` and its length in
// *len, else an error number (ETIMEDOUT when none came in time). Closes the
// socket in every case.
int recv_from_master(int sock, uint8_t *buf, size_t *len, int seconds = PASS_REPLY_SECONDS);

// Hands an answer packet to the driver: PASS_SENT, or PASS_NOT_SENT after
// retry_send_down failed too.
int send_down(int fd, const rqb_buffers &arg);
// Up to 3 more sends; then the release call and, when that fails, the reset
// call: 1 when a send succeeded, 2 when the answer was lost and the release
// or reset was accepted, -2 when both failed.
int retry_send_down(int fd, const rqb_buffers &arg);
