// The send routine of every message the Peer Manager sends.
#pragma once

#include "agentmsg.h"

constexpr int VRN_WAIT = 1;

// Fills the header (recipient, code, queue, sender, next sequence number)
// and sends `count` bytes. With VRN_WAIT it waits (at most 10 seconds, in
// an answer wait on mailbox `from`) for the answer: 0 when it was C_ACK.
// On a refusal or no answer every message still queued for the recipient
// is removed, so that a request it never took does not reach it later.
int peer_send_msg(int to, int code, mail_msg *msg, int count, int wait, int from);
