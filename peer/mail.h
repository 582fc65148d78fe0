// The receive routine shared by the mail loop (mailbox 1) and the answer
// waits of set requests (the Peer Manager's own mailbox).
#pragma once

#include "agentmsg.h"

constexpr unsigned MAIL_WAIT_SECONDS = 10;  // bound of every blocking receive
constexpr int MAIL_ROLE_MAIN = -1;          // role: mailbox 1

// Handles at most one message. `awaited_code` C_ACK with `nowait` 0 makes an
// answer wait on mailbox `role`: it ends with the C_ACK or C_NACK that
// carries `awaited_seq`; anything else received meanwhile is kept in
// pending_mail for the mail loop. Results: 1 shut down (C_STOP,
// C_RECONNECT), C_ACK / C_NACK, -1 receive failure or unknown code, 0
// otherwise (including an interrupted or empty receive).
int read_mail(int nowait, int awaited_code, int role, int awaited_seq);

// Messages kept by answer waits and not yet taken by the mail loop.
int pending_mail_count();
// The period with which the alarm handler re-arms the alarm.
unsigned peer_alarm_period();

// What the mail loop does with one message of mailbox 1 (or one taken from
// pending_mail); `count` is the received count, header included.
int dispatch_mail(mail_msg *msg, int count);
