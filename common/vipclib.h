// Mailbox layer: the build family's System V message queue.
#pragma once

#include "agentmsg.h"

// The family queue's identifier in this process, -1 while there is none.
extern int peer_mbox;
// This process's own mailbox number (an agent's process id), -1 until set.
extern int my_mbox;

int ipc_init();
// Creates the family's queue, removing a stale one first (Peer Manager).
int ipc_create();
// Opens the family's existing queue, -1 when there is none (agents).
int ipc_open();
int ipc_remove(int qid);
// Sends `count` bytes of `msg`, counted from its type word; the alarm is
// suspended meanwhile. Gives the count or -1.
int ipc_send(int qid, const mail_msg *msg, int count);
// Receives the first message for mailbox `mtype` into `buf`, which holds
// `limit` counted bytes plus 4. Gives the count, 0 when interrupted (or no
// message with `nowait`), -1 on failure.
int ipc_receive(long mtype, mail_msg *buf, int limit, int nowait);
int ipc_next_seq();
const char *ipc_error_text();
// Fills the header of `msg` (recipient, queue, my_mbox, seq, code) and sends.
int send_msg(int qid, int cmd, mail_msg *msg, int count, int seq, int to);
