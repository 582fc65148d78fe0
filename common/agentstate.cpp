// Process state of an agent and the setters behind the common options.
#include "common/agent.h"

int my_pid = -1;
const char *prog_name = "";
int poll_period = DEFAULT_POLL_PERIOD;
volatile sig_atomic_t poll_due = 0;
int set_state = 0;
int trap_state = 0;
int ignore_stop = 0;
int agent_connected = 0;

int set_poll_period(int seconds) {
    if (seconds < 0) return -1;
    poll_period = seconds == 0 ? 1 : seconds;
    return 0;
}

int set_trap_state(int state) {
    if (state != 0 && state != -1) return -1;
    trap_state = state;
    return 0;
}

int set_set_state(int state) {
    if (state != 0 && state != -1) return -1;
    set_state = state;
    return 0;
}
