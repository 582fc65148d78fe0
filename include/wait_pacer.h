// The pace of a bounded wait that looks at a socket again and again
// without sleeping, shared by the snmpd module and the Peer Manager.
// Between looks it gives the CPU away now and then (after every
// LOOKS_PER_YIELD-th look), so that a process woken on this CPU (the other
// end, say) runs soon, while most looks follow each other closely and a
// datagram is seen soon after it came. Given away for more than OFF_CPU,
// the process was kept off the CPU, so others want it: the wait then ends
// after one more look.
#pragma once

#include <sched.h>

#include <chrono>

struct yield_cpu {
    void operator()() const { sched_yield(); }
};

template <class Clock = std::chrono::steady_clock, class Yield = yield_cpu>
class wait_pacer {
public:
    static constexpr std::chrono::microseconds OFF_CPU{25};
    static constexpr unsigned LOOKS_PER_YIELD = 4;

    // `*off_cpu` tells, from now on, whether the wait was kept off the CPU.
    wait_pacer(typename Clock::time_point until, bool *off_cpu, Yield yield = {})
        : until_(until), off_cpu_(off_cpu), yield_(yield) {
        *off_cpu_ = false;
    }

    // After a look that found nothing: whether to look again.
    bool again() {
        const auto now = Clock::now();
        if (now >= until_) return false;
        if (++looks_ % LOOKS_PER_YIELD != 0) return true;
        yield_();
        const auto back = Clock::now();
        if (back - now > OFF_CPU) {
            *off_cpu_ = true;
            until_ = back;  // the one more look
        }
        return true;
    }

private:
    typename Clock::time_point until_;
    bool *off_cpu_;
    Yield yield_;
    unsigned looks_ = 0;
};
