/*
 * Spaces connection attempts by counting passes; with a 60-second poll period the skipped run
 * grows to at most 900 / 60 = 15.
 */
#include "common/backoff.h"

int backoff_pass(connect_backoff *b, int poll_period) {
    if (++b->tries <= b->backoff) return 0;
    b->tries = 0;
    if (poll_period != 0 && b->backoff < BACKOFF_LIMIT_SECONDS / poll_period) ++b->backoff;
    return 1;
}

void backoff_reset(connect_backoff *b) {
    b->tries = 0;
    b->backoff = 0;
}
