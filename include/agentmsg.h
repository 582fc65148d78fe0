// Messages on the build family's System V message queue.
#pragma once

#include <cstddef>
#include <cstdint>

// Message codes.
enum : int32_t {
    C_STOP = 1,
    C_CONNECT = 2,
    C_DISCONNECT = 3,
    C_PING = 11,
    C_DEBUG = 14,
    C_ACK = 15,
    C_NACK = 16,
    C_RECONNECT = 17,
    C_SET_STATE = 18,
    C_TRAP_STATE = 19,
    C_SET = 23,
    C_TRAP = 25,
    C_DUMP_OBJECT = 26,
};

constexpr int32_t PEER_MAIN_MBOX = 1;   // the Peer Manager's main mailbox
constexpr int MAIL_HDR_SIZE = 20;       // mtype..cmd
constexpr int AGENT_RECV_LIMIT = 2048;  // counted bytes, type word included
constexpr int PEER_RECV_LIMIT = 4096;

// A message as counted by the system: five 32-bit words, then the payload.
struct mail_msg {
    int32_t mtype;   // recipient mailbox number
    int32_t mbox;    // queue identifier; replies travel on it
    int32_t from;    // sender's mailbox number
    int32_t seq;     // sender's sequence number, echoed by the reply
    int32_t cmd;     // message code
    unsigned char payload[1];
};
static_assert(offsetof(mail_msg, mbox) == 4);
static_assert(offsetof(mail_msg, from) == 8);
static_assert(offsetof(mail_msg, seq) == 12);
static_assert(offsetof(mail_msg, cmd) == 16);
static_assert(offsetof(mail_msg, payload) == MAIL_HDR_SIZE);
