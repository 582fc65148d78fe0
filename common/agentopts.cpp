/*
 * Turns option arguments into numbers and hands them to the setters of the process state,
 * reporting a refused value as a result code that the caller logs.
 */
#include "common/agentopts.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/agent.h"

int state_word(const char *text) {
    if (text && std::strcmp(text, "OK") == 0) return 0;
    if (text && std::strcmp(text, "NOT_OK") == 0) return -1;
    return 9999;
}

int leading_int(const char *text) {
    if (!text) return 0;
    long v = std::strtol(text, nullptr, 10);
    // Without the clamp, 3000000000 would wrap to a negative int where long is wider, and -p would
    // refuse it.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

agent_opt_result agent_common_option(int opt, const char *arg) {
    switch (opt) {
    case 'h':
        return AGENT_OPT_USAGE;
    case 'i':
        ignore_stop = 1;
        return AGENT_OPT_DONE;
    case 'p': {
        // A text without a number gives 0, which set_poll_period makes 1 second.
        int n = leading_int(arg);
        if (n < 0) return AGENT_OPT_BAD_POLL;
        set_poll_period(n);
        return AGENT_OPT_DONE;
    }
    case 's':
        return set_set_state(state_word(arg)) == 0 ? AGENT_OPT_DONE : AGENT_OPT_BAD_SET;
    case 't':
        return set_trap_state(state_word(arg)) == 0 ? AGENT_OPT_DONE : AGENT_OPT_BAD_TRAP;
    default:
        return AGENT_OPT_OTHER;
    }
}
