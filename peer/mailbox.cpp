#include "peer/mailbox.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "common/log.h"
#include "common/vipclib.h"
#include "family.h"
#include "peer/badmail.h"
#include "peer/park.h"
#include "peer/wait_timer.h"

int my_pid = -1;

namespace {

// A send that finds the queue full tries again this many times in all, this
// far apart, so no send waits for good on a queue nobody empties.
constexpr int SEND_ATTEMPTS = 10;
constexpr long SEND_RETRY_NS = 100'000'000;

// A message that an answer wait received but did not want.
struct pending_entry {
    pending_entry *next;
    int count;
    unsigned char record[];  // count + 4 bytes
};

// Guards pending mail and the save and restore of the alarm period; never
// held across a receive.
std::mutex mail_lock;
pending_entry *pending_head = nullptr;
pending_entry *pending_tail = nullptr;
int pending_count = 0;
// Read by the alarm handler, so atomic rather than under the lock.
std::atomic<unsigned> alarm_period{1};

// The counted bytes, the 4 that travel behind them; room for a NUL behind
// the counted bytes, so a payload read as text always ends.
using receive_buffer = mail_buffer<PEER_RECV_LIMIT>;
static_assert(sizeof(receive_buffer) > PEER_RECV_LIMIT);

void append_pending(const receive_buffer &buf, int count) {
    auto *e = static_cast<pending_entry *>(std::malloc(sizeof(pending_entry) + count + 4));
    if (!e) return;  // no memory: the message is dropped
    e->next = nullptr;
    e->count = count;
    std::memcpy(e->record, buf.bytes, count + 4);
    std::lock_guard<std::mutex> g(mail_lock);
    (pending_tail ? pending_tail->next : pending_head) = e;
    pending_tail = e;
    ++pending_count;
}

// Moves the oldest pending message into `buf`; its count, or 0 when none.
int take_pending(receive_buffer &buf) {
    pending_entry *e;
    {
        std::lock_guard<std::mutex> g(mail_lock);
        e = pending_head;
        if (!e) return 0;
        pending_head = e->next;
        if (!pending_head) pending_tail = nullptr;
        --pending_count;
    }
    int count = e->count;
    std::memcpy(buf.bytes, e->record, count + 4);
    std::free(e);
    return count;
}

long mailbox_of(int role) { return role == MAIL_ROLE_MAIN ? PEER_MAIN_MBOX : role; }

// One receive for `role`: the count, 0 when interrupted or empty, -1 on a
// failure (logged). A message too long for the buffer would fail every
// later receive of its mailbox: it is removed and the receive goes on.
int receive_one(int role, receive_buffer &buf, int nowait) {
    for (;;) {
        int count = ipc_receive(mailbox_of(role), buf.msg(), PEER_RECV_LIMIT, nowait);
        if (count >= 0) return count;
        if (errno != E2BIG) {
            log_printf(stderr, "%s: Receive failed: %s  (PEER3004)\n", PEER_PROG_NAME, ipc_error_text());
            return -1;
        }
        mail_msg head;
        if (ipc_discard(mailbox_of(role), &head) == 0 && first_bad_mail(bad_mail::too_long, head.from, head.cmd))
            log_printf(stderr, "%s: message from %d (code %d) longer than %d bytes dropped\n", PEER_PROG_NAME,
                       head.from, head.cmd, PEER_RECV_LIMIT);
    }
}

// Messages for a mailbox whose process is gone are never read: they are
// removed, to make room in a full queue. The Peer Manager's own mailboxes
// are never gone.
void remove_mail_of_gone_processes() {
    std::set<long> gone;
    long mtype;
    for (int i = 0; ipc_peek_mailbox(i, &mtype) == 0; ++i) {
        if (mtype == PEER_MAIN_MBOX || mtype == my_pid || mtype > INT_MAX || gone.count(mtype)) continue;
        if (kill(static_cast<pid_t>(mtype), 0) != 0 && errno == ESRCH) gone.insert(mtype);
    }
    for (long t : gone) {
        int n = 0;
        while (ipc_discard(t) == 0) ++n;
        log_printf(stderr, "%s: %d messages for mailbox %ld removed: its process is gone\n", PEER_PROG_NAME, n, t);
    }
}

bool ends_wait(const mail_msg &m, int awaited_seq) {
    return (m.cmd == C_ACK || m.cmd == C_NACK) && awaited_seq != 0 && m.seq == awaited_seq;
}

}  // namespace

bool mail_whole_header(const mail_msg &m, int count) {
    if (count >= MAIL_HDR_SIZE) return true;
    if (first_bad_mail(bad_mail::short_header, m.from, 0))
        log_printf(stderr, "%s: message of %d bytes from %d dropped: shorter than its header\n", PEER_PROG_NAME,
                   count, m.from);
    return false;
}

int pending_mail_count() {
    std::lock_guard<std::mutex> g(mail_lock);
    return pending_count;
}

unsigned peer_alarm_period() { return alarm_period.load(); }

void peer_on_alarm(int) { alarm(peer_alarm_period()); }

int mail_receive(int nowait, int role, mail_handler act) {
    // The mail loop is bounded by the process alarm; an answer wait runs in
    // another thread and has a timer of its own (wait_timer), so neither
    // cuts the other's wait short.
    unsigned saved_period = 0;
    if (!nowait) {
        std::lock_guard<std::mutex> g(mail_lock);
        alarm(0);
        saved_period = alarm_period.exchange(MAIL_WAIT_SECONDS);
        alarm(MAIL_WAIT_SECONDS);
    }

    receive_buffer buf{};
    int count = take_pending(buf);
    int result = 0;
    if (count == 0) {
        const bool main = role == MAIL_ROLE_MAIN;
        if (main && park_begin()) {
            result = MAIL_SHUTDOWN;
        } else {
            count = receive_one(role, buf, nowait);
            if (count < 0) result = -1;
        }
        if (main) park_end();
    }
    if (count > 0 && mail_whole_header(*buf.msg(), count)) {
        alarm(0);
        buf.bytes[count] = '\0';
        result = act(buf.msg(), count);
    }

    std::lock_guard<std::mutex> g(mail_lock);
    if (!nowait) alarm_period = saved_period;
    alarm(alarm_period);
    return result;
}

int mail_await_answer(int role, int seq) {
    wait_timer bound(MAIL_WAIT_SECONDS);
    for (;;) {
        receive_buffer buf{};
        int count = receive_one(role, buf, 0);
        if (count <= 0) return count;
        if (ends_wait(*buf.msg(), seq)) return buf.msg()->cmd;
        append_pending(buf, count);
    }
}

int mail_send(const mail_msg *msg, int count) {
    for (int attempt = 1;; ++attempt) {
        if (ipc_send_nowait(peer_mbox, msg, count) == count) return count;
        if (errno != EAGAIN || attempt == SEND_ATTEMPTS) return -1;
        remove_mail_of_gone_processes();
        struct timespec pause = {0, SEND_RETRY_NS};
        nanosleep(&pause, nullptr);
    }
}

int peer_send_msg(int to, int code, mail_msg *msg, int count, int wait, int from) {
    msg->mtype = to;
    msg->cmd = code;
    msg->mbox = peer_mbox;
    msg->from = from;
    msg->seq = ipc_next_seq();
    if (mail_send(msg, count) < 0) return -1;
    if (wait != VRN_WAIT) return 0;

    if constexpr (!FAMILY_IS_SERVER) {
        std::printf("peer_send_msg: before calling peer_read_mail with VRN_WAIT & C_ACK...\n");
        std::fflush(stdout);
    }
    int result = mail_await_answer(from, msg->seq) == C_ACK ? 0 : -1;
    if (result != 0) {
        while (ipc_discard(to) == 0) {
        }
    }
    if constexpr (!FAMILY_IS_SERVER) {
        sigset_t now;
        pthread_sigmask(SIG_SETMASK, nullptr, &now);
        unsigned first_word = 0;
        for (int s = 1; s <= 32; ++s)
            if (sigismember(&now, s) == 1) first_word |= 1u << (s - 1);
        std::printf("peer_send_msg: AFTER calling peer_read_mail with VRN_WAIT & C_ACK, retval=%d, oldset=%X\n",
                    result, first_word);
        std::fflush(stdout);
    }
    return result;
}
