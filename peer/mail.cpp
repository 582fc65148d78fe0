#include "peer/mail.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "common/log.h"
#include "common/vipclib.h"
#include "family.h"
#include "peer/agents.h"
#include "peer/peer.h"
#include "peer/shutdown.h"
#include "peer/traps.h"
#include "peer/wait_timer.h"

namespace {

// A message that an answer wait received but did not want.
struct pending_entry {
    pending_entry *next;
    int count;
    unsigned char record[];  // count + 4 bytes
};

// Guards pending_mail and the save and restore of the alarm period; never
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

bool ends_wait(const mail_msg &m, int awaited_seq) {
    return (m.cmd == C_ACK || m.cmd == C_NACK) && awaited_seq != 0 && m.seq == awaited_seq;
}

// The payload as text, bounded by the received count.
const char *payload_text(mail_msg *msg, int count) {
    int len = count > MAIL_HDR_SIZE ? count - MAIL_HDR_SIZE : 0;
    char *text = reinterpret_cast<char *>(msg->payload);
    text[strnlen(text, len)] = '\0';
    return text;
}

int on_stop(mail_msg *, int) { return 1; }
int on_connect(mail_msg *m, int count) { do_connect(m, count); return 0; }
int on_disconnect(mail_msg *m, int count) { do_disconnect(m, count); return 0; }
int on_answer(mail_msg *m, int) { return m->cmd; }
int on_debug(mail_msg *, int) {
    debug_flag = ~debug_flag;
    log_printf(stderr, "read_mail: received DEBUG %s\n", debug_flag ? "on" : "off");
    std::fflush(stderr);
    return 0;
}
int on_reconnect(mail_msg *, int) {
    broadcast_agents(C_RECONNECT);
    return 1;
}
int on_trap(mail_msg *m, int count) {
    do_trap(reinterpret_cast<const trap_msg *>(m->payload), count);
    return 0;
}
int on_dump(mail_msg *m, int count) { dump_object(payload_text(m, count)); return 0; }

struct mail_action {
    int32_t code;
    int (*act)(mail_msg *, int);
};
constexpr mail_action mail_actions[] = {
    {C_STOP, on_stop},           {C_CONNECT, on_connect}, {C_DISCONNECT, on_disconnect},
    {C_DEBUG, on_debug},         {C_ACK, on_answer},      {C_NACK, on_answer},
    {C_RECONNECT, on_reconnect}, {C_TRAP, on_trap},       {C_DUMP_OBJECT, on_dump},
};

}  // namespace

int pending_mail_count() {
    std::lock_guard<std::mutex> g(mail_lock);
    return pending_count;
}

unsigned peer_alarm_period() { return alarm_period.load(); }

int dispatch_mail(mail_msg *msg, int count) {
    for (const mail_action &a : mail_actions)
        if (a.code == msg->cmd) return a.act(msg, count);
    log_printf(stderr, "%s: Unknown mail command: %d  (PEER3006)\n", PEER_PROG_NAME, msg->cmd);
    return -1;
}

int read_mail(int nowait, int awaited_code, int role, int awaited_seq) {
    const bool answer_wait = awaited_code == C_ACK && !nowait;
    const bool main_wait = !nowait && !answer_wait;
    const long mailbox = role == MAIL_ROLE_MAIN ? PEER_MAIN_MBOX : role;

    // The mail loop is bounded by the process alarm; an answer wait runs in
    // another thread and has a timer of its own (wait_timer), so neither
    // cuts the other's wait short.
    unsigned saved_period = 0;
    if (main_wait) {
        std::lock_guard<std::mutex> g(mail_lock);
        alarm(0);
        saved_period = alarm_period.exchange(MAIL_WAIT_SECONDS);
        alarm(MAIL_WAIT_SECONDS);
    }

    receive_buffer buf{};
    int count = answer_wait ? 0 : take_pending(buf);
    int result = 0;
    if (count == 0) {
        std::optional<wait_timer> bound;
        if (answer_wait) bound.emplace(MAIL_WAIT_SECONDS);
        for (;;) {
            if (role == MAIL_ROLE_MAIN) peer_wait_begin();
            count = ipc_receive(mailbox, buf.msg(), PEER_RECV_LIMIT, nowait);
            if (role == MAIL_ROLE_MAIN) peer_wait_end();
            if (count < 0) {
                log_printf(stderr, "%s: Receive failed: %s  (PEER3004)\n", PEER_PROG_NAME, ipc_error_text());
                result = -1;
                break;
            }
            if (count == 0) break;
            if (!answer_wait || ends_wait(*buf.msg(), awaited_seq)) break;
            append_pending(buf, count);
            buf = receive_buffer{};
        }
    }
    if (count > 0) {
        if (!answer_wait) alarm(0);
        buf.bytes[count] = '\0';
        result = dispatch_mail(buf.msg(), count);
    }

    std::lock_guard<std::mutex> g(mail_lock);
    if (main_wait) alarm_period = saved_period;
    if (!answer_wait) alarm(alarm_period);
    return result;
}
