// The agent main loop: start-up, signals, poll alarm, connection to the
// Peer Manager with back-off, and the handling of received messages.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/agent.h"
#include "common/agentcli.h"
#include "common/backoff.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/polltable.h"
#include "common/vipclib.h"

namespace {

connect_backoff backoff;
volatile sig_atomic_t stop_due = 0;   // a termination signal is waiting to be acted on
volatile sig_atomic_t waiting = 0;    // blocked for a signal or a message: safe to end

[[noreturn]] void terminate_agent(int status = 0) {
    // A second termination signal must not start the stop again. SIGALRM
    // stays open: the stop hook's commands bound their waits with it.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    poll_due = 0;
    alarm(0);
    agent_stop();
    disconnect_peer();
    std::exit(status);
}

void end_if_stop_due() {
    if (stop_due) terminate_agent();
}

// A receive during which a termination signal ends the agent at once. A
// failure is logged; a message too long for the agent is then removed, so
// that it fails this receive only and does not block the mailbox for good.
int receive_waiting(mail_msg *buf) {
    waiting = 1;
    end_if_stop_due();
    int n = ipc_receive(my_mbox, buf, AGENT_RECV_LIMIT, 0);
    waiting = 0;
    if (n < 0) {
        int err = errno;
        log_printf(stderr, "%s: Receive failed: %s  (PEER3004)\n", prog_name, ipc_error_text());
        if (err == E2BIG) ipc_discard(my_mbox);
    }
    return n;
}

// Unconnected: wait for the next signal. The signals stay blocked between
// the test of the flags and the wait, so none is lost in between.
void wait_for_signal() {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &old);
    waiting = 1;
    if (!poll_due && !stop_due) sigsuspend(&old);
    waiting = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    end_if_stop_due();
}

unsigned alarm_period() { return poll_period != 0 ? poll_period : DEFAULT_POLL_PERIOD; }

int install_signals() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = SIG_IGN;
    sa.sa_flags = SA_NOCLDSTOP;
    int rc = sigaction(SIGCHLD, &sa, nullptr);
    sa.sa_flags = 0;  // no restart: a blocked receive or wait returns at each signal
    sa.sa_handler = agent_on_alarm;
    if (rc == 0) rc = sigaction(SIGALRM, &sa, nullptr);
    sa.sa_handler = agent_on_terminate;
    if (rc == 0) rc = sigaction(SIGINT, &sa, nullptr);
    if (rc == 0) rc = sigaction(SIGTERM, &sa, nullptr);
    if (rc != 0) {
        log_printf(stderr, "%s: Error on sigaction call, error %d  (PEER3000)\n", prog_name, errno);
        return -1;
    }
    return 0;
}

// C_CONNECT or C_DISCONNECT with the program name, to mailbox 1.
int send_name(int cmd, int seq) {
    size_t len = std::strlen(prog_name);
    std::vector<unsigned char> buf(MAIL_HDR_SIZE + len + 1, 0);
    auto *msg = reinterpret_cast<mail_msg *>(buf.data());
    std::memcpy(msg->payload, prog_name, len);
    return send_msg(peer_mbox, cmd, msg, static_cast<int>(buf.size()), seq, PEER_MAIN_MBOX);
}

// Answers a request on its queue, to its sender, with its sequence number.
void reply(const mail_msg *req, int code) {
    mail_msg r {};
    send_msg(req->mbox, code, &r, MAIL_HDR_SIZE, req->seq, req->from);
}

void drop_connection() {
    peer_mbox = -1;
    agent_connected = 0;
}

}  // namespace

void agent_on_alarm(int) {
    poll_due = 1;
    alarm(alarm_period());
}

void agent_on_terminate(int sig) {
    if (sig != 0 && !waiting) {
        stop_due = 1;
        return;
    }
    terminate_agent();
}

// The handlers come before the agent's start-up: a stop asked for during it
// (its first poll may take long) lets the start-up finish its call and then
// runs the stop, so that what the start made is removed.
int agent_init(int argc, char **argv) {
    const char *slash = std::strrchr(argv[0], '/');
    prog_name = slash ? slash + 1 : argv[0];
    umask(027);
    my_mbox = my_pid;
    set_obj_mbox(my_mbox);
    if (install_signals() != 0) return -1;
    if (init_agent(argc, argv) != 0) return -1;
    if (stop_due) return 0;
    alarm(alarm_period());
    try_connect();
    return 0;
}

int try_connect() {
    if (!backoff_pass(&backoff, poll_period)) return -1;
    peer_mbox = ipc_open();
    if (peer_mbox == -1) {
        agent_connected = 0;
        return -1;
    }
    if (connect_peer() != 0) {
        peer_mbox = -1;
        return -1;
    }
    agent_connected = 1;
    backoff_reset(&backoff);
    send_pending_traps();
    return 0;
}

int connect_peer() {
    int seq = ipc_next_seq();
    if (send_name(C_CONNECT, seq) != 0) return -1;
    mail_buffer<AGENT_RECV_LIMIT> in;
    for (;;) {
        int n = receive_waiting(in.msg());
        if (n <= 0) return -1;  // a failure, or the next poll alarm ended the wait
        if (in.msg()->seq != seq) continue;
        return in.msg()->cmd == C_ACK ? 0 : -1;
    }
}

int disconnect_peer() { return send_name(C_DISCONNECT, ipc_next_seq()); }

int agent_read_mail() {
    mail_buffer<AGENT_RECV_LIMIT> in;
    int n = receive_waiting(in.msg());
    if (n < 0) return -1;
    if (n == 0) return 0;
    mail_msg *m = in.msg();
    switch (m->cmd) {
    case C_STOP:
        drop_connection();
        return ignore_stop ? 0 : 1;
    case C_PING:
        reply(m, C_ACK);
        return 0;
    case C_DEBUG:
        std::fflush(stderr);
        return 0;
    case C_ACK:
    case C_NACK:
        return 0;
    case C_RECONNECT:
        return C_RECONNECT;
    case C_SET_STATE:
    case C_TRAP_STATE: {
        // A message without the integer carries zeros there (the 4 bytes
        // behind every record), which disables.
        int32_t v;
        std::memcpy(&v, m->payload, sizeof v);
        int state = v >= 1 ? 0 : -1;
        if (m->cmd == C_SET_STATE)
            set_set_state(state);
        else
            set_trap_state(state);
        reply(m, state == 0 ? C_ACK : C_NACK);
        return 0;
    }
    case C_SET: {
        int rc = agent_do_set(reinterpret_cast<set_request *>(m->payload), n - MAIL_HDR_SIZE);
        reply(m, rc == 0 ? C_ACK : C_NACK);
        return 0;
    }
    default:
        log_printf(stderr, "%s: Unknown mail command: %d  (PEER3006)\n", prog_name, m->cmd);
        return -1;
    }
}

void agent_main(int argc, char **argv) {
    my_pid = getpid();
    agentlog_init(argv[0]);
    // A start that gives up and a poll that fails are failures a service
    // manager must see; a stop asked for by a signal (a start-up it cut
    // short included) and the usage asked for are not.
    if (agent_init(argc, argv) != 0) terminate_agent(stop_due || agent_usage_asked() ? 0 : 1);
    for (;;) {
        end_if_stop_due();
        if (!agent_connected && peer_mbox == -1) try_connect();
        end_if_stop_due();
        if (poll_due) {
            poll_due = 0;
            if (get_data() != 0) break;
            rewrite_lost_files(&obj_list);
        }
        end_if_stop_due();
        if (!agent_connected)
            wait_for_signal();
        else if (agent_read_mail() != 0)
            drop_connection();
        end_if_stop_due();
    }
    if (stop_due) terminate_agent();
    const char *step = poll_failed_step();
    log_printf(stderr, "%s: poll failed%s%s%s, the agent ends\n", prog_name, step ? " (" : "", step ? step : "",
               step ? ")" : "");
    terminate_agent(1);
}
