/*
 * Stamps and queues one message and, if asked, waits for the C_ACK that matches its sender and
 * sequence number, clearing the recipient's queue when none comes.
 */
#include "peer/send.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>

#include "common/vipclib.h"
#include "family.h"
#include "peer/mail.h"

int peer_send_msg(int to, int code, mail_msg *msg, int count, int wait, int from) {
    msg->mtype = to;
    msg->cmd = code;
    msg->mbox = peer_mbox;
    msg->from = from;
    msg->seq = ipc_next_seq();
    if (ipc_send(peer_mbox, msg, count) < 0) return -1;
    // Here 0 means only that the message was queued, not that the recipient took it.
    if (wait != VRN_WAIT) return 0;

    if constexpr (!FAMILY_IS_SERVER) {
        std::printf("peer_send_msg: before calling peer_read_mail with VRN_WAIT & C_ACK...\n");
        std::fflush(stdout);
    }
    // The answer wait brings its own 10-second bound (see read_mail).
    int result = read_mail(0, C_ACK, from, msg->seq) == C_ACK ? 0 : -1;
    if (result != 0) {
        while (ipc_discard(to) == 0) {
        }
    }
    if constexpr (!FAMILY_IS_SERVER) {
        sigset_t now;
        // With a null set this only reads the mask.
        pthread_sigmask(SIG_SETMASK, nullptr, &now);
        unsigned first_word = 0;
        // Signal s becomes bit s - 1: SIGTERM (15) blocked alone prints as 4000.
        for (int s = 1; s <= 32; ++s)
            if (sigismember(&now, s) == 1) first_word |= 1u << (s - 1);
        std::printf("peer_send_msg: AFTER calling peer_read_mail with VRN_WAIT & C_ACK, retval=%d, oldset=%X\n",
                    result, first_word);
        std::fflush(stdout);
    }
    return result;
}
