// The Peer Manager's mailbox: the mail loop's receive (mailbox 1), the
// answer wait of one request (the Peer Manager's own mailbox) and the send
// routine of every message it sends. Messages that an answer wait receives
// but does not want are kept for the mail loop (pending mail).
#pragma once

#include "agentmsg.h"

constexpr unsigned MAIL_WAIT_SECONDS = 10;  // bound of every blocking receive
constexpr int MAIL_ROLE_MAIN = -1;          // role: mailbox 1
constexpr int VRN_WAIT = 1;                 // peer_send_msg waits for the answer
// mail_receive's result when a shutdown signal was noted before it blocked.
constexpr int MAIL_SHUTDOWN = 1;

// The Peer Manager's process id: the `from` of its set requests and the
// mailbox their answers come to.
extern int my_pid;

// What the mail loop does with one message; `count` is the received count,
// header included, and a NUL lies behind the counted bytes.
using mail_handler = int (*)(mail_msg *msg, int count);

// One message for the mail loop: the oldest pending one, else one received
// for mailbox 1 (role MAIL_ROLE_MAIN) or `role`, blocking unless `nowait`.
// A blocking receive is bounded by the process alarm, armed for 10 seconds
// meanwhile; the alarm is off while `act` runs and is re-armed with the
// period in force before. Gives act's result, 0 when nothing came (an
// interrupted or empty receive), -1 on a receive failure (logged), or
// MAIL_SHUTDOWN when a shutdown signal was noted before mailbox 1 blocked.
int mail_receive(int nowait, int role, mail_handler act);

// Waits at most 10 seconds, on a timer of the calling thread's own, for the
// C_ACK or C_NACK that carries `seq` on mailbox `role`; anything else
// received meanwhile becomes pending mail. That code, 0 on the time-out or
// an interrupted receive, -1 on a receive failure (logged).
int mail_await_answer(int role, int seq);

// Sends `count` bytes of `msg` on the family queue, waiting at most about a
// second while the queue is full (meanwhile mail for processes that are
// gone is removed). The count, or -1.
int mail_send(const mail_msg *msg, int count);

// Fills the header (recipient, code, queue, sender, next sequence number)
// and sends `count` bytes (mail_send). With VRN_WAIT it waits for the answer on mailbox
// `from` (mail_await_answer): 0 when it was C_ACK. On a refusal or no answer
// every message still queued for the recipient is removed, so that a
// request it never took does not reach it later.
int peer_send_msg(int to, int code, mail_msg *msg, int count, int wait, int from);

// Whether a received message of `count` bytes holds its whole header; one
// that does not has no code to act on and is logged (once per sender) and
// dropped.
bool mail_whole_header(const mail_msg &m, int count);

// Messages kept by answer waits and not yet taken by the mail loop.
int pending_mail_count();
// The period with which the alarm handler re-arms the alarm.
unsigned peer_alarm_period();
// The SIGALRM handler: re-arms the alarm with that period.
void peer_on_alarm(int);
