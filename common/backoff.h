// Connection back-off of an unconnected agent: after the k-th failed
// attempt the next k loop passes are skipped, up to 900 seconds' worth of
// poll periods.
#pragma once

constexpr int BACKOFF_LIMIT_SECONDS = 900;

struct connect_backoff {
    int tries = 0;     // passes since the last attempt
    int backoff = 0;   // passes to skip before the next attempt
};

// One loop pass: 1 when this pass attempts to connect, 0 when it is skipped.
int backoff_pass(connect_backoff *b, int poll_period);
// After a successful connect the next attempt comes at once.
void backoff_reset(connect_backoff *b);
