// Mailbox layer: the build family's System V message queue.
#pragma once

#include "agentmsg.h"

// The family queue's identifier in this process, -1 while there is none.
extern int peer_mbox;
// This process's own mailbox number (an agent's process id), -1 until set.
extern int my_mbox;

int ipc_init();
// Creates the family's queue, removing a stale one first; creates the key
// path's directory when it is missing (Peer Manager).
int ipc_create();
// Opens the family's existing queue, -1 when there is none (agents).
int ipc_open();
int ipc_remove(int qid);
// Sends `count` bytes of `msg`, counted from its type word (at least the
// 20-byte header); the 4 bytes that travel beyond the record are sent as
// zeros, so `msg` needs to hold only `count` bytes. The alarm is suspended
// meanwhile. Gives the count or -1.
int ipc_send(int qid, const mail_msg *msg, int count);
// The same without waiting: -1 with errno EAGAIN while the queue is full.
int ipc_send_nowait(int qid, const mail_msg *msg, int count);
// Receives on `peer_mbox` the first message for mailbox `mtype` into `buf`, which holds
// `limit` counted bytes plus 4. Gives the count, 0 when interrupted (or no
// message with `nowait`), -1 on failure.
int ipc_receive(long mtype, mail_msg *buf, int limit, int nowait);
// Removes the first waiting message for mailbox `mtype` (one that a
// receive refused as too long); its header words go to `head` when given
// (the rest of it is lost). 0 removed, -1 none or failure.
int ipc_discard(long mtype, mail_msg *head = nullptr);
// The mailbox of the message at position `index` of the queue, read without
// removing it. 0, or -1 past the last message (or where the system cannot
// look without removing).
int ipc_peek_mailbox(int index, long *mtype);
// A receive buffer for `Limit` counted bytes (the type word included) and
// the 4 bytes that travel behind them.
template <int Limit>
struct mail_buffer {
    alignas(mail_msg) unsigned char bytes[Limit + 4];
    mail_msg *msg() { return reinterpret_cast<mail_msg *>(bytes); }
    unsigned char *payload() { return bytes + MAIL_HDR_SIZE; }
};

// The next sequence number of this process: 1, 2, ... and 1 again after
// 2147483647; safe to call from several threads.
int ipc_next_seq();
// The sequence number that follows `cur`.
int seq_after(int cur);
const char *ipc_error_text();
// Fills the header of `msg` (recipient, queue, my_mbox, seq, code) and sends.
int send_msg(int qid, int cmd, mail_msg *msg, int count, int seq, int to);
