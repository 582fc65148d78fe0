// A per-thread bound for a blocking receive. The process alarm serves the
// mail loop; an answer wait in another thread needs a bound of its own that
// neither cuts the mail loop's receive short nor is cut short by it.
#pragma once

#include <csignal>

class wait_timer {
public:
    // Arms a one-shot timer that interrupts the calling thread's blocking
    // call after `seconds`; its signal is unblocked meanwhile, and the image
    // cache's (OBJ_CACHE_SIGNAL) blocked, so that only the timer ends it.
    explicit wait_timer(unsigned seconds);
    // Disarms it, discards a signal it left pending and restores the mask.
    ~wait_timer();
    wait_timer(const wait_timer &) = delete;
    wait_timer &operator=(const wait_timer &) = delete;

private:
    bool armed_ = false;
    sigset_t old_mask_{};
};
