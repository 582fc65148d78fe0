#include "peer/shutdown.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "agentmsg.h"
#include "common/log.h"
#include "common/vipclib.h"
#include "family.h"
#include "peer/agents.h"
#include "peer/ext.h"
#include "peer/mail.h"

std::atomic<int> shutdown_count{0};

namespace {

constexpr int SHUTDOWN_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t shutdown_wanted = 0;
thread_local volatile sig_atomic_t parked = 0;

// Sleeps the whole time even when signals (the alarm among them) cut it short.
void sleep_fully(unsigned seconds) {
    while (seconds > 0) seconds = sleep(seconds);
}

void on_shutdown_signal(int) {
    if (parked) peer_shutdown();
    shutdown_wanted = 1;
}

}  // namespace

void peer_on_alarm(int) { alarm(peer_alarm_period()); }

void peer_wait_begin() {
    parked = 1;
    if (shutdown_wanted) peer_shutdown();
}

void peer_wait_end() { parked = 0; }

bool peer_shutdown_requested() { return shutdown_wanted != 0; }

int set_signals() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = SIG_IGN;
    sa.sa_flags = SA_NOCLDSTOP;
    bool ok = sigaction(SIGCHLD, &sa, nullptr) == 0;

    sa.sa_flags = 0;  // no restart: a blocking receive returns at each signal
    sa.sa_handler = peer_on_alarm;
    ok = ok && sigaction(SIGALRM, &sa, nullptr) == 0;

    // The shutdown signals hold each other off while one is handled.
    sa.sa_handler = on_shutdown_signal;
    for (int s : SHUTDOWN_SIGNALS) sigaddset(&sa.sa_mask, s);
    for (int s : SHUTDOWN_SIGNALS) ok = ok && sigaction(s, &sa, nullptr) == 0;
    if (!ok) {
        log_printf(stderr, "%s: Can't init signal: %d  (PEER3009)\n", PEER_PROG_NAME, errno);
        return -1;
    }
    return 0;
}

void peer_shutdown() {
    int entry = ++shutdown_count;
    alarm(1);
    sleep_fully(2);
    // A later entry leaves the first one the time to finish and end the process.
    if (entry > 1) sleep_fully(20);
    log_printf(stdout, "Terminating %s...\n", PEER_SERVICE_WORDS);
    unregister_subtrees();
    broadcast_agents(C_STOP);
    sleep_fully(1);
    if (peer_mbox >= 0) ipc_remove(peer_mbox);
    log_printf(stdout, "%s Done.\n\n", PEER_LOG_TAG);
    std::fflush(nullptr);
    // The other threads keep running until the end: no exit handlers.
    _exit(1);
}
