#include "peer/lifecycle.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "agentmsg.h"
#include "common/log.h"
#include "common/vipclib.h"
#include "family.h"
#include "peer/agents.h"
#include "peer/ext/receive.h"
#include "peer/ext/registration.h"
#include "peer/mail.h"
#include "peer/mailbox.h"
#include "peer/park.h"
#include "peer/request.h"
#include "peer/subtrees.h"
#include "peer/traps/snmptrap.h"

namespace {

constexpr size_t REGISTRATION_STACK = 16384;
constexpr unsigned RECEIVER_RETRY_SECONDS = 1;
constexpr int SHUTDOWN_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Number of times the shutdown has been entered.
std::atomic<int> shutdown_count{0};

// Sleeps the whole time even when signals (the alarm among them) cut it short.
void sleep_fully(unsigned seconds) {
    while (seconds > 0) seconds = sleep(seconds);
}

void on_shutdown_signal(int) {
    if (parked()) peer_shutdown();
    note_shutdown_signal();
}

// The receiver serves the extension's requests; without it nothing answers
// them, so it is tried again until it runs.
void start_receiver() {
    for (bool logged = false;; logged = true) {
        pthread_t t;
        if (pthread_create(&t, nullptr, ext_receive_loop, nullptr) == 0) {
            pthread_detach(t);
            return;
        }
        if (!logged) log_printf(stderr, "pthread_create (ext_receive_loop) call failed\n");
        sleep(RECEIVER_RETRY_SECONDS);
    }
}

}  // namespace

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
    // A trap being handled when the signal comes starts no local query
    // more, so the shutdown does not wait behind them.
    snmp_trap_stop_queries_when(shutdown_signal_noted);
    return 0;
}

bool start_registration_thread() {
    pthread_attr_t attr;
    pthread_t t;
    bool started = pthread_attr_init(&attr) == 0 &&
                   pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                   pthread_attr_setstacksize(&attr, REGISTRATION_STACK) == 0 &&
                   pthread_create(&t, &attr, snmp_t_main, nullptr) == 0;
    if (!started) log_printf(stderr, "pthread_create (snmp_t_main) call failed\n");
    return started;
}

void *snmp_t_main(void *) {
    sigset_t all;
    if (sigfillset(&all) != 0) {
        log_printf(stderr, "snmp_t_main: sigfillset call failed.\n");
        return nullptr;
    }
    if (pthread_sigmask(SIG_BLOCK, &all, nullptr) != 0) {
        log_printf(stderr, "shutdown_t_main: pthread_sigmask call failed.\n");
        return nullptr;
    }
    // The registrations name our port and the receiver listens on it, so
    // both wait until we hold it; the receiver runs before they go out.
    ext_client_setup(PEER_MBOX_NAME, served_groups(), RequestReceived);
    start_receiver();
    register_subtrees();
    // Every signal is blocked in this thread, so this sleeps until the process ends.
    for (;;) pause();
}

void peer_mail_loop() {
    for (;;) {
        if (shutdown_signal_noted()) peer_shutdown();
        if (shutdown_count != 0) {
            if (park_begin()) peer_shutdown();
            pause();
            park_end();
            continue;
        }
        int r = read_mail(0, 0, MAIL_ROLE_MAIN, 0);
        if (r == -1 || r == 1) peer_shutdown();
    }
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
