#include "agents/stdeq/poll.h"

#include <cstddef>

#include "agents/stdeq/shm.h"
#include "agents/stdeq/state.h"
#include "agents/stdeq/threshold.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/polltable.h"
#include "platform/platform.h"

namespace {

constexpr const char *WALL = "/usr/bin/wall", *REBOOT = "/sbin/reboot";
constexpr const char *SHUTDOWN_NOTICE =
    "The system is shutting down due to a Varnel Quorell Console reboot command.  Shutdown in progress.";
constexpr unsigned SHUTDOWN_GRACE = 60;
constexpr size_t REBOOT_OUTPUT = 256;

// The logged-in users are warned, have a minute, then the machine reboots.
// The shutdown runs once: a poll after it does not start another.
int reboot_step() {
    if (!se().reboot_asked) return 0;
    se().reboot_asked = false;
    char out[REBOOT_OUTPUT];
    const char *const wall[] = {WALL, SHUTDOWN_NOTICE, nullptr};
    if (plat_run(wall, out, sizeof out) != 0) log_printf(stderr, "reboot: the users could not be warned\n");
    plat_sleep(SHUTDOWN_GRACE);
    const char *const reboot[] = {REBOOT, nullptr};
    if (plat_run(reboot, out, sizeof out) != 0)
        log_printf(stderr, "reboot: the shutdown command could not be started\n");
    return 0;
}

// Due only after the health agent set the handshake byte to 0; the check
// hands the byte back.
bool refreshed() {
    const seheshm *seg = shm_segment();
    return seg && seg->cpu_data_consumed == 0;
}

int threshold_step() {
    cpu_check_threshold();
    shm_segment()->cpu_data_consumed = 1;
    return 0;
}

const poll_step steps[] = {
    {"pending reboot", reboot_step},
    {"processor threshold check", threshold_step, refreshed, true},
};

}  // namespace

void reboot_request() { se().reboot_asked = true; }
bool reboot_pending() { return se().reboot_asked; }

int get_data() {
    run_poll(steps);
    return 0;
}
