/*
 * Runs a table of steps in order and keeps the name of the first one that failed, with a variant
 * that holds the alarm off meanwhile.
 */
#include "common/polltable.h"

#include <unistd.h>

#include "common/agent.h"

namespace {
const char *failed_step = nullptr;
}  // namespace

const char *poll_failed_step() { return failed_step; }

int run_poll_steps(std::span<const poll_step> steps, const poll_rules &rules) {
    int result = 0;
    failed_step = nullptr;
    for (const poll_step &s : steps) {
        if (s.due && !s.due()) continue;
        const int rc = s.run();
        const bool failed = rules.failed ? rules.failed(rc) : rc != 0;
        // An ignored failure is passed over before its name is kept, so poll_failed_step does not
        // report it.
        if (!failed || s.result_ignored) continue;
        if (!failed_step) failed_step = s.name;
        if (!rules.run_all) return -1;
        result = -1;
    }
    return result;
}

int run_poll(std::span<const poll_step> steps, const poll_rules &rules) {
    alarm(0);
    // After a failed poll the alarm stays off; the caller has to arm it.
    if (run_poll_steps(steps, rules) != 0) return -1;
    alarm(static_cast<unsigned>(poll_period));
    return 0;
}
