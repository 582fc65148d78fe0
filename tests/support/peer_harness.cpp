#include "peer_harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "extension/families.h"
#include "family.h"
#include "loopback.h"
#include "ports.h"
#include "text_file.h"
#include "wait_bounds.h"

namespace {

using testports::bound_udp_socket;

// A time-out (0) and a failed or interrupted poll (-1) both count as not readable, so callers
// treat them as nothing received.
bool wait_readable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

// The result of sendto is dropped: a datagram that could not be sent shows up only as a missing
// reply.
void send_to(int sock, const void *bytes, size_t len, uint16_t to) {
    sockaddr_in a = loopback_address(to);
    sendto(sock, bytes, len, 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

// The wire form of a message: the type as a long, then the rest of the record.
struct wire_msg {
    // System V wants a long above zero in front of the text and leaves it out of the message size,
    // so sizes given to msgsnd and msgrcv cover `text` alone.
    long mtype;
    unsigned char text[2 * PEER_RECV_LIMIT];  // room for a message too long for the Peer Manager
};

}  // namespace

// The table's order is kept because the registration checks compare datagram i with group i.
std::vector<uint32_t> family_groups() {
    std::vector<uint32_t> g;
    for (const mib_group_row &r : mib_group_table) g.push_back(static_cast<uint32_t>(r.group));
    return g;
}

// One port serves the whole family, taken from the first row alone: with base 40000 and a first
// group of 7 it is 40007, whatever groups follow.
uint16_t own_port(uint16_t base) { return static_cast<uint16_t>(base + mib_group_table[0].group); }

// The module in snmpd calls the Peer Manager of every build family at the
// base port plus that family's first group (this family's own port among
// them): those ports are claimed with the base, so that the call reaches no
// other test program's sockets.
uint16_t pick_base_port() {
    return testports::free_port_base({0, static_cast<int>(ext::server_family.groups.front()),
                                      static_cast<int>(ext::storage_family.groups.front())});
}

ext_peer::ext_peer(uint16_t base) : sock_(bound_udp_socket(base)) {}
ext_peer::~ext_peer() {
    if (sock_ >= 0) close(sock_);
}

// A socket that could not be bound gives nullopt at once, without waiting out the time.
std::optional<ext_peer::received> ext_peer::recv(std::chrono::milliseconds timeout) {
    if (sock_ < 0 || !wait_readable(sock_, timeout)) return std::nullopt;
    unsigned char buf[EXT_RECV_BUFFER];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ssize_t n = recvfrom(sock_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl);
    if (n < 0) return std::nullopt;
    received r{};
    // A short datagram fills the front of the zeroed struct and a long one is cut to it. `len`
    // keeps the received count, so tests can still see a wrong size.
    std::memcpy(&r.dg, buf, n < EXT_DATAGRAM_SIZE ? static_cast<size_t>(n) : sizeof r.dg);
    r.len = n;
    r.from_port = ntohs(from.sin_port);
    // This is the time of reading. A datagram that waited in the socket gets a later time than its
    // arrival.
    r.at = test_clock::now();
    return r;
}

// The time-out starts anew for each datagram: 3 datagrams at 10 s each may take almost 30 s. What
// came before a gap is still returned.
std::vector<ext_peer::received> ext_peer::recv_n(size_t n, std::chrono::milliseconds timeout) {
    std::vector<received> out;
    while (out.size() < n) {
        auto r = recv(timeout);
        if (!r) break;
        out.push_back(*r);
    }
    return out;
}

void ext_peer::send(const void *bytes, size_t len, uint16_t to) { send_to(sock_, bytes, len, to); }

udp_stranger::udp_stranger() : sock_(bound_udp_socket(0)) {}
udp_stranger::~udp_stranger() {
    if (sock_ >= 0) close(sock_);
}
void udp_stranger::send(const void *bytes, size_t len, uint16_t to) { send_to(sock_, bytes, len, to); }
std::optional<ext_datagram> udp_stranger::recv(std::chrono::milliseconds timeout) {
    if (sock_ < 0 || !wait_readable(sock_, timeout)) return std::nullopt;
    ext_datagram dg{};
    // The global recv must be named with ::, as the member of the same name hides it. Bytes beyond
    // the struct are lost and the length is not reported.
    if (::recv(sock_, &dg, sizeof dg, 0) < 0) return std::nullopt;
    return dg;
}

// Fields not set here stay zero, so the value is four zero bytes and no value type is stated.
ext_datagram make_request(uint32_t kind, uint32_t group) {
    ext_datagram dg{};
    dg.code = EXT_REQUEST;
    dg.v.kind = kind;
    const uint32_t oid[] = {1, 3, 6, 1, 4, 1, VARNEL_ENTERPRISE, group, 1, 0};
    std::memcpy(dg.v.oid, oid, sizeof oid);
    // The array has 10 sub-identifiers, so oid_len is 10: it counts identifiers, not bytes.
    dg.v.oid_len = sizeof oid / sizeof oid[0];
    dg.v.data_len = 4;
    return dg;
}

queue_agent::queue_agent(const scoped_root &root) {
    root.make_dir(QUEUE_KEY_PATH);
    key_ = root_queue_key(root);
}

bool queue_agent::open(std::chrono::milliseconds timeout) {
    auto end = test_clock::now() + timeout;
    do {
        // Flags of 0 look the queue up without creating it, so this waits for the Peer Manager to
        // make it. The first try happens even with a time-out of 0.
        qid_ = msgget(key_, 0);
        if (qid_ >= 0) return true;
        std::this_thread::sleep_for(10ms);
    } while (test_clock::now() < end);
    return false;
}

// Asks by key and not by qid_, so it works before open() and also notices that the queue has gone.
bool queue_agent::queue_exists() const { return msgget(key_, 0) >= 0; }

void queue_agent::remove_queue() const {
    int q = msgget(key_, 0);
    if (q >= 0) msgctl(q, IPC_RMID, nullptr);
}

// `count` is independent of the payload's size, so a test can state a length that cuts the payload
// or runs past it into zero bytes. Payload plus the 16 bytes of header words must fit in `text`.
// With flags of 0, msgsnd blocks while the queue is full.
bool queue_agent::send(int32_t mtype, int32_t from, int32_t seq, int32_t cmd, const std::string &payload,
                       int count) {
    wire_msg w{};
    w.mtype = mtype;
    const int32_t words[] = {qid_, from, seq, cmd};
    std::memcpy(w.text, words, sizeof words);
    std::memcpy(w.text + sizeof words, payload.data(), payload.size());
    // The count covers the record from its type word; System V counts from
    // behind it, so the 4 bytes after the record travel too.
    return msgsnd(qid_, &w, static_cast<size_t>(count), 0) == 0;
}

int queue_agent::fill(int32_t mtype) {
    wire_msg w{};
    w.mtype = mtype;
    int sent = 0;
    // Falling sizes fill the queue with few calls and leave no gap. With 1384 bytes free, 1
    // message of 1000, 3 of 100, 8 of 10 and 4 of 1 go in, 16 in all. IPC_NOWAIT makes a full
    // queue end the loop and not block it.
    for (size_t size : {1000, 100, 10, 1})
        while (msgsnd(qid_, &w, size, IPC_NOWAIT) == 0) ++sent;
    return sent;
}

bool queue_agent::send_name(int32_t cmd, int32_t from, int32_t seq, const std::string &name) {
    // The closing zero byte is part of the payload and is counted: the name "abc" gives
    // MAIL_HDR_SIZE + 4.
    return send(PEER_MAIN_MBOX, from, seq, cmd, name + '\0', MAIL_HDR_SIZE + 1 + static_cast<int>(name.size()));
}

std::optional<queue_agent::mail> queue_agent::recv(long mtype, std::chrono::milliseconds timeout) {
    auto end = test_clock::now() + timeout;
    do {
        wire_msg w{};
        // msgrcv has no time-out of its own, so it is asked without waiting, again and again until
        // the deadline. An mtype of 0 would take the first message of any type.
        ssize_t n = msgrcv(qid_, &w, sizeof w.text, mtype, IPC_NOWAIT);
        if (n >= 0) {
            mail m{};
            m.mtype = static_cast<int32_t>(w.mtype);
            int32_t words[4];
            std::memcpy(words, w.text, sizeof words);
            m.mbox = words[0];
            m.from = words[1];
            m.seq = words[2];
            m.cmd = words[3];
            m.count = static_cast<int>(n);
            // The count is the record's, from its type word on.
            if (n > MAIL_HDR_SIZE)
                m.payload.assign(reinterpret_cast<const char *>(w.text) + sizeof words,
                                 static_cast<size_t>(n - MAIL_HDR_SIZE));
            return m;
        }
        // Only an empty queue is worth another try. Other errors, such as a removed queue, end the
        // wait at once.
        if (errno != ENOMSG) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    } while (test_clock::now() < end);
    return std::nullopt;
}

// The root is kept by reference and must outlive this object.
peer_process::peer_process(const scoped_root &root)
    : root_(root), out_path_(root.dir() + "/peer.out"), err_path_(root.dir() + "/peer.err") {}

peer_process::~peer_process() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // Collecting the killed child keeps it from staying behind as a zombie.
        waitpid(pid_, nullptr, 0);
    }
}

namespace {

// The SNMP library of a Peer Manager under test reads no configuration of
// the machine and keeps its files in the root; unless the test gives its
// own, the local SNMP daemon it asks is a port nobody serves, with a short
// timeout, so a trap never waits long for it.
void isolate_snmp_library(const scoped_root &root) {
    if (!std::getenv("SNMPCONFPATH")) {
        root.write("/snmpconf/snmp.conf",
                   "defaultPort " + std::to_string(testports::free_udp_port()) + "\ntimeout 1\nretries 0\n");
        setenv("SNMPCONFPATH", root.path("/snmpconf").c_str(), 1);
    }
    if (!std::getenv("SNMP_PERSISTENT_DIR")) setenv("SNMP_PERSISTENT_DIR", root.path("/snmppersist").c_str(), 1);
    setenv("MIBS", "", 1);
}

}  // namespace

// True means only that the fork worked. A program that cannot be executed shows up later as exit
// status 127 from wait_exit().
bool peer_process::start() {
    const std::string prog = PEER_PROGRAM;
    if (*wait_bounds::peer_line()) {
        const std::string conf = root_.dir() + "/opt/varnel/vlx.conf";
        std::filesystem::create_directories(root_.dir() + "/opt/varnel");
        std::string text = read_text_file(conf);
        // The extra line starts on a line of its own: a newline goes first when the existing text
        // does not end with one.
        std::ofstream(conf, std::ios::app) << (text.empty() || text.back() == '\n' ? "" : "\n")
                                           << wait_bounds::peer_line();
    }
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        // O_TRUNC empties both files at every start, so wait_err() and count_err() see the output
        // of the latest run only.
        int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        setenv("VLX_ROOT", root_.dir().c_str(), 1);
        // Runs in the child, so the variables it sets do not reach the test program or its later
        // children.
        isolate_snmp_library(root_);
        execl(prog.c_str(), prog.c_str(), static_cast<char *>(nullptr));
        // _exit skips the exit handlers and buffered output that the child copied from the test
        // program.
        _exit(127);
    }
    return true;
}

void peer_process::signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

// A time-out leaves the process running and pid_ set, so a later call can wait again and the
// destructor can still kill it. Once the status has been collected, further calls give nullopt at
// once.
std::optional<int> peer_process::wait_exit(std::chrono::milliseconds timeout) {
    auto end = test_clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // Death by a signal is reported as a shell does it: SIGKILL (9) gives 137.
            return 128 + WTERMSIG(status);
        }
        if (test_clock::now() >= end) break;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

std::string peer_process::out() const { return read_text_file(out_path_); }
std::string peer_process::err() const { return read_text_file(err_path_); }

bool peer_process::wait_err(const std::string &text, std::chrono::milliseconds timeout) const {
    auto end = test_clock::now() + timeout;
    do {
        if (err().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    } while (test_clock::now() < end);
    return false;
}

size_t peer_process::count_err(const std::string &text) const {
    std::string e = err();
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping matches count: "aa" is found
    // twice in "aaa".
    for (size_t at = e.find(text); at != std::string::npos; at = e.find(text, at + 1)) ++n;
    return n;
}

pid_t start_logged_program(const scoped_root &root, const char *program, std::vector<std::string> args,
                           const std::string &log, const std::vector<std::pair<std::string, std::string>> &env) {
    // The argument vector is made before the fork: the child only execs.
    std::vector<char *> argv;
    // execv wants writable strings, hence `args` by value. The pointers stay valid only as long as
    // `args` is not changed.
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    // The parent leaves here, with -1 when the fork failed.
    if (pid != 0) return pid;
    // Unlike the Peer Manager's files this log is appended to, so programs started with the same
    // log add to it.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("VLX_ROOT", root.dir().c_str(), 1);
    for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execv(program, argv.data());
    _exit(127);
}

agent_program::agent_program(const scoped_root &root, const char *path, std::vector<std::string> args,
                             const std::string &log_name)
    : log_path_(root.dir() + "/" + (log_name.empty() ? args.at(0) : log_name) + ".log") {
    // The arguments are moved only now, because the log path above still reads args[0].
    pid_ = start_logged_program(root, path, std::move(args), log_path_);
}

agent_program::~agent_program() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void agent_program::signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

// waitpid gives 0 only while the child lives. It also collects a child that has ended, so that
// exit status is not left for a later stop().
bool agent_program::running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

// Death by a signal gives -1, the same as a time-out. After a time-out pid_ stays set and the
// destructor kills the program.
int agent_program::stop(int sig, std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return -1;
    kill(pid_, sig);
    for (auto end = test_clock::now() + timeout; test_clock::now() < end; std::this_thread::sleep_for(10ms)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    return -1;
}

std::string agent_program::log() const { return read_text_file(log_path_); }

namespace {
std::vector<std::string> stub_args(const std::string &name, const std::vector<std::string> &options) {
    // A long poll period: the agent tries to connect again only at its next poll.
    std::vector<std::string> args = {name, "-p", "30", "-g", name};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}
}  // namespace

stub_agent::stub_agent(const scoped_root &root, const std::string &name, const std::vector<std::string> &options)
    : agent_program(root, STUB_AGENT, stub_args(name, options), name) {}

peer_rig::peer_rig() : peer_rig(pick_base_port(), "") {}

// The members are made in their declared order: the root before the two that refer to it, and the
// socket bound before the program starts, so that early registrations find a receiver.
peer_rig::peer_rig(uint16_t b, const std::string &conf)
    : root(make_queue_root()), base(b), ext(b), peer(*root), agents(*root) {
    start(conf.empty() ? "vlxXSocketBase " + std::to_string(base) + "\n" : conf);
}

peer_rig::peer_rig(const conf_maker &conf)
    : root(make_queue_root()), base(pick_base_port()), ext(base), peer(*root), agents(*root) {
    // The text can be made only here, once the root and the base port exist.
    start(conf(*root, base));
}

// Failures throw nothing here; they leave ready_ false, so a test must check ready() before it
// uses the rig.
void peer_rig::start(const std::string &conf) {
    root->make_dir(REGISTRY_ROOT);
    root->write("/opt/varnel/vlx.conf", conf);
    if (!peer.start()) return;
    registrations = ext.recv_n(family_groups().size(), 10s);
    // The queue is tried only after every registration has come; otherwise open() is skipped and
    // its wait saved.
    ready_ = registrations.size() == family_groups().size() && agents.open();
}

peer_rig::~peer_rig() {
    peer.signal(SIGKILL);
    peer.wait_exit(5s);
    // A System V queue outlives its processes, and a killed program cannot remove its own. It goes
    // after the wait, when the program has ended.
    agents.remove_queue();
}

void expect_registrations(const std::vector<ext_peer::received> &got, uint16_t base, pid_t pid) {
    std::vector<uint32_t> groups = family_groups();
    // The size check comes first because the loop indexes `got`. A failed ASSERT leaves only this
    // function; the calling test runs on.
    ASSERT_EQ(got.size(), groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        const ext_peer::received &r = got[i];
        SCOPED_TRACE("registration " + std::to_string(i));
        EXPECT_EQ(r.len, EXT_DATAGRAM_SIZE);
        EXPECT_EQ(r.dg.code, EXT_REGISTER);
        EXPECT_STREQ(r.dg.reg.name, PEER_MBOX_NAME);
        // Every group registers the same port, that of the first group.
        EXPECT_EQ(r.dg.reg.port, own_port(base));
        EXPECT_EQ(r.dg.reg.group, groups[i]);
        EXPECT_EQ(r.dg.reg.pid, static_cast<uint32_t>(pid));
        EXPECT_EQ(r.from_port, own_port(base)) << "sent from the socket it registers";
    }
}

void expect_unregistrations(const std::vector<ext_peer::received> &got) {
    std::vector<uint32_t> groups = family_groups();
    ASSERT_EQ(got.size(), groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(got[i].dg.code, EXT_UNREGISTER) << i;
        // An unregistration carries its group in the field that holds the kind in a request.
        EXPECT_EQ(got[i].dg.v.kind, groups[i]) << i;
    }
}

void expect_error_reply(const std::optional<ext_peer::received> &r, uint16_t base) {
    // Checked first, as the lines below dereference the reply. The `integer` field is not compared
    // here.
    ASSERT_TRUE(r) << "no reply";
    EXPECT_EQ(r->len, EXT_DATAGRAM_SIZE);
    EXPECT_EQ(r->dg.code, EXT_REPLY);
    EXPECT_EQ(r->dg.v.value_type, EXT_VAL_ERROR);
    EXPECT_EQ(r->dg.v.oid_len, 0u);
    EXPECT_EQ(r->dg.v.oid[0], 0u);
    EXPECT_EQ(r->dg.v.data_len, 0u);
    EXPECT_EQ(r->from_port, own_port(base));
}

