// One step of the mail loop: a message of mailbox 1 (or one kept by an
// answer wait) received and acted on.
#pragma once

#include "agentmsg.h"
#include "peer/mailbox.h"

// Handles at most one message. `awaited_code` C_ACK with `nowait` 0 makes an
// answer wait on mailbox `role` (mail_await_answer) for the C_ACK or C_NACK
// that carries `awaited_seq`; otherwise the mail loop's receive on mailbox 1
// (role MAIL_ROLE_MAIN) or `role`. Results: 1 shut down (C_STOP,
// C_RECONNECT, or a shutdown signal noted while idle), C_ACK / C_NACK, -1
// receive failure, 0 otherwise (including an interrupted or empty receive,
// and mail that is dropped: an unknown code, a header cut short, a message
// too long).
int read_mail(int nowait, int awaited_code, int role, int awaited_seq);

// What the mail loop does with one message; `count` is the received count,
// header included.
int dispatch_mail(mail_msg *msg, int count);
