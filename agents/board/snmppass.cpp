#include "agents/board/snmppass.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "agents/board/comfunc.h"
#include "agents/board/state.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/registry.h"
#include "common/vlxconf.h"
#include "le_bytes.h"
#include "platform/platform.h"
#include "rqb.h"

namespace {

constexpr const char *LOCK_FILE = "/var/run/varnel/mgmtboardd-passthru.pid";
constexpr int FETCH_FAILURES_MAX = 32;
// After the 1st, 11th, 21st and 31st further failure the node is opened anew.
constexpr int REOPEN_EVERY = 10;
constexpr int SEND_RETRIES = 3;

// Set by the child's SIGALRM handler: a signal handler's flag, so a static
// of its own rather than a member of the state a reset replaces.
volatile sig_atomic_t alarm_fired = 0;

// A socket closed with its holder.
class udp_socket {
public:
    udp_socket() = default;
    explicit udp_socket(int fd) : fd_(fd) {}
    ~udp_socket() { reset(); }
    udp_socket(const udp_socket &) = delete;
    udp_socket &operator=(const udp_socket &) = delete;
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace

// The relays in flight, at most PASS_MAX_RELAYS.
class relay_slots {
public:
    void acquire() {
        std::unique_lock<std::mutex> g(lock_);
        freed_.wait(g, [this] { return used_ < PASS_MAX_RELAYS; });
        ++used_;
    }
    void release() {
        {
            std::lock_guard<std::mutex> g(lock_);
            --used_;
        }
        freed_.notify_one();
    }

private:
    std::mutex lock_;
    std::condition_variable freed_;
    int used_ = 0;
};

namespace {

// The slots of the relays to come.
std::shared_ptr<relay_slots> current_slots() {
    std::shared_ptr<relay_slots> &s = crqb().pass.slots;
    if (!s) s = std::make_shared<relay_slots>();
    return s;
}

// One packet's relay, handed from the fetching loop to its thread; its
// slot is given back when it goes.
struct relay_record {
    bool failed = false;
    udp_socket sock;
    std::vector<uint8_t> message;
    std::vector<uint8_t> answer = std::vector<uint8_t>(RQB_PASS_ANSWER_LEN, 0);
    std::shared_ptr<plat_fd> board;
    std::shared_ptr<relay_slots> slots = current_slots();
    relay_record() { slots->acquire(); }
    ~relay_record() { slots->release(); }
    relay_record(const relay_record &) = delete;
    relay_record &operator=(const relay_record &) = delete;
};

sockaddr_in daemon_address() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(read_snmpd_port());
    return a;
}

// The board's own message back with status -1.
void fill_failed(relay_record &r) {
    put_le16(r.answer.data(), uint16_t(r.message.size() + sizeof(rqb_pkt_hdr)));
    put_le32(r.answer.data() + offsetof(rqb_pkt_hdr, status), RQB_PASS_FAILED);
    std::memcpy(r.answer.data() + sizeof(rqb_pkt_hdr), r.message.data(), r.message.size());
}

// Waits for the daemon's answer and sends the answer packet down.
void pass_thread(std::unique_ptr<relay_record> r) {
    size_t got = 0;
    if (!r->failed && recv_from_master(r->sock.release(), r->answer.data() + sizeof(rqb_pkt_hdr), &got) == 0) {
        put_le16(r->answer.data(), uint16_t(got + sizeof(rqb_pkt_hdr)));
        put_le32(r->answer.data() + offsetof(rqb_pkt_hdr, status), 0);
    } else {
        fill_failed(*r);
    }
    // The whole packet goes down, header and answer.
    const rqb_buffers arg{r->answer.data(), le16(r->answer.data()), nullptr, 0};
    if (send_down(r->board->get(), arg) == PASS_NOT_SENT)
        log_printf(stderr, "Unable to send the SNMP pass thru response\n");
}

// The child's own board descriptor, or null when the node does not open.
std::shared_ptr<plat_fd> open_board() {
    auto fd = std::make_shared<plat_fd>(plat_open(RQB_NODE, O_RDWR));
    return fd->valid() ? fd : nullptr;
}

[[noreturn]] void give_up(int rc, int err) {
    log_printf(stdout, "mgmtboard Get RQB packet returned: %d errno = %d - EXITING (2) \n", rc, err);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

void install_alarm() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = pass_on_alarm;
    sa.sa_flags = 0;  // no restart: the alarm ends a waiting fetch
    sigaction(SIGALRM, &sa, nullptr);
}

// Starts the relay's thread with every signal blocked in it, so that the
// fetch's alarm reaches the fetching thread. False when it could not start.
bool start_thread(std::unique_ptr<relay_record> &r) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    bool started = true;
    try {
        std::thread(pass_thread, std::move(r)).detach();
    } catch (const std::system_error &) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}

}  // namespace

std::string pass_through_lock_path() { return vlx_path(LOCK_FILE); }

void pass_on_alarm(int) { alarm_fired = 1; }

void start_pass_through(plat_fd &agent_board) {
    const std::string path = pass_through_lock_path();
    const std::string dir = path.substr(0, path.rfind('/'));
    make_dirs(dir.c_str(), 1);
    const int lock = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) {
        log_tagged(stderr, "cannot open %s (errno %d); no SNMP pass thru\n", path.c_str(), errno);
        return;
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        log_tagged(stderr, "the SNMP pass thru child of an earlier start still runs\n");
        close(lock);
        return;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The agent's stop is not the child's: a termination signal ends the
        // child as it would any program, and it waits for its own children.
        for (int sig : {SIGINT, SIGTERM, SIGCHLD}) signal(sig, SIG_DFL);
        // The lock stays with this process: the parent's copy closes below.
        if (ftruncate(lock, 0) == 0) dprintf(lock, "%d\n", int(getpid()));
        agent_board.reset();
        if (crqb().debug) log_printf(stderr, "getpkt() routine is going to be called \n");
        getpkt();
    }
    close(lock);
}

[[noreturn]] void getpkt() {
    std::shared_ptr<plat_fd> board = open_board();
    if (!board) _exit(0);
    uint8_t word[4] = {};
    std::vector<uint8_t> pkt(RQB_PASS_PKT_LEN, 0);
    const rqb_buffers fetch{word, sizeof word, pkt.data(), RQB_PASS_PKT_LEN};
    install_alarm();
    for (;;) {
        int rc;
        // The alarm ends a fetch that waits for a packet; it is made again. A
        // fetch that brought a packet is dispatched whatever the alarm did.
        do {
            install_alarm();
            alarm_fired = 0;
            alarm(PASS_FETCH_ALARM_SECONDS);
            rc = rqb_call(board->get(), RQB_GETPKT, fetch);
        } while (rc < 0 && alarm_fired);
        alarm(0);
        for (int failures = 0; rc < 0;) {
            rc = rqb_call(board->get(), RQB_GETPKT, fetch);
            if (rc >= 0) break;
            const int err = errno;
            if (++failures == FETCH_FAILURES_MAX) {
                board.reset();
                give_up(rc, err);
            }
            if (failures % REOPEN_EVERY == 1) {
                board.reset();
                plat_sleep(1);
                board = open_board();
                if (!board) give_up(rc, err);
            }
        }
        dispatch_packet(board, pkt.data());
    }
}

void dispatch_packet(const std::shared_ptr<plat_fd> &board, const uint8_t *pkt) {
    const uint16_t total = le16(pkt);
    if (total < RQB_QUERY_LEN || total > RQB_PASS_PKT_LEN) {
        log_tagged(stderr, "SNMP pass thru packet of length %u does not fit its %u-byte buffer; dropped\n",
                   unsigned(total), unsigned(RQB_PASS_PKT_LEN));
        return;
    }
    auto r = std::make_unique<relay_record>();
    r->board = board;
    r->message.assign(pkt + RQB_QUERY_LEN, pkt + total);
    int sock = -1;
    r->failed = send_to_master(&sock, r->message.data(), r->message.size()) != 0;
    r->sock.reset(sock);
    uint8_t *h = r->answer.data();
    put_le16(h, uint16_t(r->message.size() + sizeof(rqb_pkt_hdr)));
    put_le16(h + offsetof(rqb_pkt_hdr, seq), le16(pkt + offsetof(rqb_pkt_hdr, seq)));
    put_le16(h + offsetof(rqb_pkt_hdr, command), RQB_CMD_PASS_ANSWER);
    put_le16(h + offsetof(rqb_pkt_hdr, reserved), 0);
    if (start_thread(r)) return;
    // No thread: the board gets its own message back at once.
    r->failed = true;
    r->sock.reset();
    pass_thread(std::move(r));
}

int open_udp_socket(int *sock) {
    udp_socket s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (s.get() < 0) return errno;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s.get(), reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0) return errno;
    *sock = s.release();
    return 0;
}

int send_to_master(int *sock, const uint8_t *msg, size_t len) {
    *sock = -1;
    int fd = -1;
    if (const int err = open_udp_socket(&fd)) return err;
    udp_socket s(fd);
    const sockaddr_in to = daemon_address();
    if (sendto(s.get(), msg, len, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) != ssize_t(len))
        return errno ? errno : EIO;
    *sock = s.release();
    return 0;
}

int recv_from_master(int sock, uint8_t *buf, size_t *len, int seconds) {
    udp_socket s(sock);
    const sockaddr_in master = daemon_address();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd p{s.get(), POLLIN, 0};
        const int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        const ssize_t n = recvfrom(s.get(), buf, RQB_PASS_MSG_MAX, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from), &from_len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (from.sin_family != AF_INET || from.sin_addr.s_addr != master.sin_addr.s_addr || from.sin_port != master.sin_port) {
            char text[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            log_tagged(stderr, "SNMP pass thru answer from %s port %u ignored\n", text, unsigned(ntohs(from.sin_port)));
            continue;
        }
        if (n > RQB_PASS_MSG_MAX) {
            log_tagged(stderr, "SNMP pass thru answer of %zd bytes is longer than %u; not sent\n", n,
                       unsigned(RQB_PASS_MSG_MAX));
            return EMSGSIZE;
        }
        *len = size_t(n);
        return 0;
    }
}

int send_down(int fd, const rqb_buffers &arg) {
    if (rqb_call(fd, RQB_SENDPKT, arg) >= 0) return PASS_SENT;
    return retry_send_down(fd, arg) == 1 ? PASS_SENT : PASS_NOT_SENT;
}

int retry_send_down(int fd, const rqb_buffers &arg) {
    for (int n = 0; n < SEND_RETRIES; ++n)
        if (rqb_call(fd, RQB_SENDPKT, arg) >= 0) return 1;
    if (rqb_call(fd, RQB_RELEASE, arg) >= 0) return 2;
    return plat_ioctl(fd, RQB_RESET, 0) >= 0 ? 2 : -2;
}
