// Mailbox layer. The queue's wire format puts a C long type word in front
// of the text; our mail_msg keeps all five header words 32 bits wide, so
// each send and receive converts between the two. The text of a message of
// `count` bytes is the record from `mbox` on plus 4 zero bytes, which keeps
// the counts the same as on a system with a 32-bit long.
#include "common/vipclib.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/paths.h"
#include "common/registry.h"
#include "family.h"

int peer_mbox = -1;
int my_mbox = -1;

namespace {

std::atomic<int32_t> seq_counter{0};

// Bytes of the record that precede the text: the 32-bit type word.
constexpr int TYPE_WORD = 4;

// Receives of up to this many counted bytes use a buffer on the stack, so
// an agent's receive allocates nothing while it waits.
constexpr int STACK_RECV_LIMIT = PEER_RECV_LIMIT;

key_t family_key(bool make_path) {
    std::string path = vlx_path(QUEUE_KEY_PATH);
    if (make_path) make_dirs(path.c_str(), 1);
    return ftok(path.c_str(), QUEUE_PROJECT);
}

}  // namespace

int ipc_init() { return 0; }

int ipc_create() {
    key_t key = family_key(true);
    if (key == static_cast<key_t>(-1)) {
        log_printf(stderr, "msgget failed, errno = %d\n", errno);
        return -1;
    }
    int old = msgget(key, 0600);
    if (old != -1) msgctl(old, IPC_RMID, nullptr);
    int qid = msgget(key, IPC_CREAT | 0600);
    if (qid == -1) {
        log_printf(stderr, "msgget failed, errno = %d\n", errno);
        return -1;
    }
    struct msqid_ds ds {};
    if (msgctl(qid, IPC_STAT, &ds) == -1) {
        log_printf(stderr, "msgctl IPC_STAT failed, errno = %d\n", errno);
        return qid;
    }
    ds.msg_qbytes += 4096;
    if (msgctl(qid, IPC_SET, &ds) == -1) log_printf(stderr, "msgctl IPC_SET failed, errno = %d\n", errno);
    return qid;
}

int ipc_open() {
    key_t key = family_key(false);
    if (key == static_cast<key_t>(-1)) return -1;
    return msgget(key, 0600);
}

int ipc_remove(int qid) { return msgctl(qid, IPC_RMID, nullptr); }

namespace {

// The message as the queue takes it: a C long type word, then the record
// from `mbox` on and the 4 zero bytes behind it.
std::vector<unsigned char> wire_of(const mail_msg *msg, int count) {
    std::vector<unsigned char> wire(sizeof(long) + count, 0);
    long type = msg->mtype;
    std::memcpy(wire.data(), &type, sizeof type);
    std::memcpy(wire.data() + sizeof(long), reinterpret_cast<const unsigned char *>(msg) + TYPE_WORD,
                count - TYPE_WORD);
    return wire;
}

}  // namespace

int ipc_send_nowait(int qid, const mail_msg *msg, int count) {
    if (count < MAIL_HDR_SIZE) {
        errno = EINVAL;
        return -1;
    }
    std::vector<unsigned char> wire = wire_of(msg, count);
    return msgsnd(qid, wire.data(), count, IPC_NOWAIT) == 0 ? count : -1;
}

int ipc_send(int qid, const mail_msg *msg, int count) {
    if (count < MAIL_HDR_SIZE) {
        errno = EINVAL;
        return -1;
    }
    std::vector<unsigned char> wire = wire_of(msg, count);
    // A poll alarm must not interrupt the send: hold it and re-arm it with
    // what remained. A thread that blocks SIGALRM cannot be interrupted by it
    // and leaves the process alarm to the thread that owns it (the Peer
    // Manager's receiver thread sends while its main thread runs the alarm).
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    const bool hold = !sigismember(&blocked, SIGALRM);
    unsigned left = hold ? alarm(0) : 0;
    int rc = msgsnd(qid, wire.data(), count, 0);
    int err = errno;
    if (left) alarm(left);
    errno = err;
    return rc == 0 ? count : -1;
}

int ipc_receive(long mtype, mail_msg *buf, int limit, int nowait) {
    if (limit < 0) {
        errno = EINVAL;
        return -1;
    }
    alignas(long) unsigned char stack_wire[sizeof(long) + STACK_RECV_LIMIT];
    std::vector<unsigned char> heap_wire;
    unsigned char *wire = stack_wire;
    if (limit > STACK_RECV_LIMIT) {
        heap_wire.resize(sizeof(long) + limit);
        wire = heap_wire.data();
    }
    ssize_t n = msgrcv(peer_mbox, wire, limit, mtype, nowait ? IPC_NOWAIT : 0);
    if (n < 0) {
        if (errno == EINTR || (nowait && errno == ENOMSG)) return 0;
        return -1;
    }
    long type = 0;
    std::memcpy(&type, wire, sizeof type);
    buf->mtype = static_cast<int32_t>(type);
    std::memcpy(reinterpret_cast<unsigned char *>(buf) + TYPE_WORD, wire + sizeof(long), n);
    return static_cast<int>(n);
}

int ipc_discard(long mtype, mail_msg *head) {
    constexpr int HEAD_TEXT = MAIL_HDR_SIZE - TYPE_WORD;
    alignas(long) unsigned char wire[sizeof(long) + HEAD_TEXT] = {};
    ssize_t n = msgrcv(peer_mbox, wire, head ? HEAD_TEXT : 0, mtype, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) return -1;
    if (head) {
        std::memset(head, 0, sizeof *head);
        long type = 0;
        std::memcpy(&type, wire, sizeof type);
        head->mtype = static_cast<int32_t>(type);
        std::memcpy(reinterpret_cast<unsigned char *>(head) + TYPE_WORD, wire + sizeof(long), n);
    }
    return 0;
}

int ipc_peek_mailbox(int index, long *mtype) {
    // A copy must hold the whole message; a queue's messages are at most
    // this long unless the system was set otherwise.
    constexpr size_t LONGEST = 65536;
    std::vector<long> wire(1 + LONGEST / sizeof(long));
    if (msgrcv(peer_mbox, wire.data(), LONGEST, index, IPC_NOWAIT | MSG_COPY) < 0) return -1;
    *mtype = wire[0];
    return 0;
}

int seq_after(int cur) { return cur >= INT_MAX || cur < 0 ? 1 : cur + 1; }

int ipc_next_seq() {
    int32_t cur = seq_counter.load();
    while (!seq_counter.compare_exchange_weak(cur, seq_after(cur))) {
    }
    return seq_after(cur);
}

const char *ipc_error_text() { return std::strerror(errno); }

int send_msg(int qid, int cmd, mail_msg *msg, int count, int seq, int to) {
    msg->mtype = to;
    msg->mbox = qid;
    msg->from = my_mbox;
    msg->seq = seq;
    msg->cmd = cmd;
    return ipc_send(qid, msg, count) == count ? 0 : -1;
}
