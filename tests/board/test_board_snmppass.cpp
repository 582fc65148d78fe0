// The board agent's SNMP pass-through child: packets relayed to a stand-in
// daemon on 127.0.0.1 and answered down to the simulated board, the bound on
// relays in flight, the answer's retries, the fetch loop's re-opens and
// the one child per root.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "agents/board/snmppass.h"
#include "board_fixture.h"
#include "common/vlxconf.h"
#include "le_bytes.h"
#include "ports.h"
#include "text_file.h"

namespace {

using namespace std::chrono_literals;
using bytes_t = std::vector<uint8_t>;

// The daemon's port for the whole program: the child reads it once.
uint16_t daemon_port() {
    static const uint16_t port = testports::free_port_base({0});
    return port;
}

// A stand-in for the local snmpd on 127.0.0.1:daemon_port(). Each datagram
// is recorded with the number of answers sent before it came, then handed
// to the test's policy, which may answer from the daemon's port or from
// another one.
class FakeDaemon {
public:
    struct Seen {
        bytes_t msg;
        int answered_before;
    };
    using Policy = std::function<void(FakeDaemon &, const bytes_t &msg, const sockaddr_in &from)>;

    explicit FakeDaemon(Policy policy) : policy_(std::move(policy)) {
        sock_ = testports::bound_udp_socket(daemon_port());
        stranger_ = testports::bound_udp_socket(0);
        if (sock_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~FakeDaemon() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(sock_);
        close(stranger_);
    }
    bool ok() const { return sock_ >= 0 && stranger_ >= 0; }

    // Counted before it is sent: a request the answer lets out may reach
    // this daemon before the send returns.
    void answer(const sockaddr_in &to, const bytes_t &m, bool from_stranger = false) {
        if (!from_stranger) {
            std::lock_guard<std::mutex> g(lock_);
            ++answered_;
        }
        sendto(from_stranger ? stranger_ : sock_, m.data(), m.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> g(lock_);
        return seen_;
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{sock_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            bytes_t buf(70000);
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(sock_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n < 0) continue;
            buf.resize(size_t(n));
            {
                std::lock_guard<std::mutex> g(lock_);
                seen_.push_back({buf, answered_});
            }
            policy_(*this, buf, from);
        }
    }

    Policy policy_;
    int sock_ = -1, stranger_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<Seen> seen_;
    int answered_ = 0;
    std::thread thread_;
};

// A pass-through packet as the board hands it up: `total` in its header
// (default: the message's length + 8), the sequence number, the message.
bytes_t board_packet(uint16_t seq, const bytes_t &msg, int total = -1) {
    bytes_t p(RQB_PASS_PKT_LEN, 0);
    put_le16(p.data(), uint16_t(total < 0 ? msg.size() + RQB_QUERY_LEN : size_t(total)));
    put_le16(p.data() + 2, seq);
    put_le16(p.data() + 4, 0x0D);
    std::memcpy(p.data() + RQB_QUERY_LEN, msg.data(), std::min(msg.size(), size_t(RQB_PASS_MSG_MAX)));
    return p;
}

bytes_t message(uint8_t tag, size_t n) {
    bytes_t m(n);
    for (size_t i = 0; i < n; ++i) m[i] = uint8_t(tag + i);
    return m;
}

class PassThroughTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        std::filesystem::create_directories(root_ + "/opt/varnel");
        std::ofstream(root_ + VLX_CONF_FILE) << "vlxXSnmpdPort " << daemon_port() << "\n";
        ASSERT_EQ(read_snmpd_port(), daemon_port());
    }
    void TearDown() override {
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        BoardTest::TearDown();
    }
    std::vector<pid_t> children;

    // A board descriptor of the child's kind.
    std::shared_ptr<plat_fd> board_fd() {
        auto fd = std::make_shared<plat_fd>(plat_open(RQB_NODE, O_RDWR));
        EXPECT_TRUE(fd->valid());
        return fd;
    }

    struct Answer {
        uint16_t length = 0, seq = 0, command = 0;
        uint32_t status = 0;
        bytes_t body;
    };
    // The answer packets the board received so far, in order.
    std::vector<Answer> answers() const {
        std::vector<Answer> out;
        for (const auto &e : packets(RQB_CMD_PASS_ANSWER)) {
            const bytes_t raw = from_hex(e["hex"]);
            Answer a;
            a.length = le16(raw.data());
            a.seq = le16(raw.data() + 2);
            a.command = le16(raw.data() + 4);
            a.status = le32(raw.data() + 8);
            a.body = from_hex(e["answer"]);
            EXPECT_EQ(raw.size(), a.length) << "the whole answer packet goes down";
            out.push_back(a);
        }
        return out;
    }
    bool wait_answers(size_t n, std::chrono::seconds timeout = 20s) const {
        for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(20ms))
            if (answers().size() >= n) return true;
        return false;
    }
    static bytes_t from_hex(const json &j) {
        const std::string h = j.get<std::string>();
        bytes_t out;
        for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
        return out;
    }
    // Forks a process of this test that runs the child's loop with its
    // standard output into `out`.
    pid_t run_child(const std::string &out) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            getpkt();
        }
        children.push_back(pid);
        return pid;
    }
    // The exit status of a child that ends by itself, -1 if it does not.
    static int exit_status(pid_t pid, std::chrono::seconds timeout = 20s) {
        for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(10ms)) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        return -1;
    }
};

TEST_F(PassThroughTest, EachRequestGetsTheDaemonsAnswerOrItsOwnMessageBack) {
    // The first byte of each message says how the daemon answers.
    enum : uint8_t { ANSWERS = 0x10, TOO_LONG = 0x20, STRANGER_FIRST = 0x30, ONLY_STRANGER = 0x40 };
    const bytes_t reply = message(0xA0, 100);
    FakeDaemon daemon([&](FakeDaemon &d, const bytes_t &msg, const sockaddr_in &from) {
        switch (msg.at(0)) {
        case ANSWERS: d.answer(from, reply); break;
        case TOO_LONG: d.answer(from, message(0xB0, RQB_PASS_MSG_MAX + 1)); break;
        case STRANGER_FIRST:
            d.answer(from, message(0xEE, 30), true);
            d.answer(from, reply);
            break;
        case ONLY_STRANGER: d.answer(from, message(0xEE, 30), true); break;
        }
    });
    ASSERT_TRUE(daemon.ok());
    board();
    const struct {
        const char *what;
        uint16_t seq;
        bytes_t msg;
        bool daemons_answer;
    } cases[] = {
        {"answered: 40 bytes up, 100 down", 11, message(ANSWERS, 40), true},
        {"an answer longer than the buffer is not cut", 12, message(TOO_LONG, 40), false},
        {"a datagram from another port is not the answer", 13, message(STRANGER_FIRST, 40), true},
        {"no answer from the daemon within the wait", 14, message(ONLY_STRANGER, 40), false},
        {"the largest message", 15, message(ANSWERS, RQB_PASS_MSG_MAX), true},
    };
    auto fd = board_fd();
    testing::internal::CaptureStderr();
    // Each relay waits in its own thread: the slow cases overlap.
    for (const auto &c : cases) dispatch_packet(fd, board_packet(c.seq, c.msg).data());
    const bool all = wait_answers(std::size(cases));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(all) << log;
    EXPECT_NE(log.find("answer from 127.0.0.1 port"), std::string::npos) << log;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = answers();
        const auto it = std::find_if(got.begin(), got.end(), [&](const Answer &a) { return a.seq == c.seq; });
        ASSERT_NE(it, got.end());
        EXPECT_EQ(it->command, RQB_CMD_PASS_ANSWER);
        if (c.daemons_answer) {
            EXPECT_EQ(it->status, 0u);
            EXPECT_EQ(it->length, reply.size() + 12);
            EXPECT_EQ(it->body, reply);
        } else {
            EXPECT_EQ(it->status, RQB_PASS_FAILED);
            EXPECT_EQ(it->length, c.msg.size() + 12);
            EXPECT_EQ(it->body, c.msg);
        }
    }
    // What the daemon got is each message as the board sent it.
    ASSERT_EQ(daemon.seen().size(), std::size(cases));
    for (const auto &s : daemon.seen())
        EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&](const auto &c) { return c.msg == s.msg; }));
}

TEST_F(PassThroughTest, PacketWhoseLengthDoesNotFitItsBufferIsDropped) {
    FakeDaemon daemon([](FakeDaemon &d, const bytes_t &msg, const sockaddr_in &from) { d.answer(from, msg); });
    ASSERT_TRUE(daemon.ok());
    board();
    auto fd = board_fd();
    const bytes_t msg = message(1, 40);
    const int bad_totals[] = {0, RQB_QUERY_LEN - 1, RQB_PASS_PKT_LEN + 1, 0xFFFF};
    testing::internal::CaptureStderr();
    for (int total : bad_totals) dispatch_packet(fd, board_packet(1, msg, total).data());
    dispatch_packet(fd, board_packet(2, msg).data());
    const bool answered = wait_answers(1);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered) << log;
    for (int total : bad_totals)
        EXPECT_NE(log.find("packet of length " + std::to_string(total) + " does not fit"), std::string::npos) << log;
    // Only the packet that fits reached the daemon and was answered.
    EXPECT_EQ(daemon.seen().size(), 1u);
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].seq, 2);
    EXPECT_EQ(answers()[0].status, 0u);
}

TEST_F(PassThroughTest, AtMostEightRequestsAreInFlight) {
    // The daemon holds its answers until the test lets them go, then
    // answers each request at once.
    std::mutex held_lock;
    bool released = false;
    std::vector<std::pair<sockaddr_in, bytes_t>> held;
    FakeDaemon daemon([&](FakeDaemon &d, const bytes_t &msg, const sockaddr_in &from) {
        std::lock_guard<std::mutex> g(held_lock);
        if (released) d.answer(from, msg);
        else held.push_back({from, msg});
    });
    ASSERT_TRUE(daemon.ok());
    board();
    auto fd = board_fd();
    constexpr int PACKETS = PASS_MAX_RELAYS + 4;
    std::atomic<int> dispatched{0};
    // Dispatching waits while the relays are full: it runs beside the test.
    std::thread fetcher([&] {
        for (int i = 0; i < PACKETS; ++i) {
            dispatch_packet(fd, board_packet(uint16_t(100 + i), message(uint8_t(i), 20)).data());
            ++dispatched;
        }
    });
    for (auto end = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < end && (daemon.seen().size() < size_t(PASS_MAX_RELAYS) || dispatched < PASS_MAX_RELAYS);)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(daemon.seen().size(), size_t(PASS_MAX_RELAYS));
    EXPECT_EQ(dispatched.load(), PASS_MAX_RELAYS) << "the next packet waits for a free relay";
    {
        std::lock_guard<std::mutex> g(held_lock);
        released = true;
        for (const auto &[to, m] : held) daemon.answer(to, m);
    }
    const bool all = wait_answers(PACKETS);
    fetcher.join();
    ASSERT_TRUE(all);
    const auto seen = daemon.seen();
    ASSERT_EQ(seen.size(), size_t(PACKETS));
    for (size_t i = PASS_MAX_RELAYS; i < seen.size(); ++i)
        EXPECT_GT(seen[i].answered_before, 0) << "request " << i << " went out while " << PASS_MAX_RELAYS << " were in flight";
    for (const auto &a : answers()) EXPECT_EQ(a.status, 0u);
}

TEST_F(PassThroughTest, AnswerTheDriverRefusesIsSentAgainThenTheBoardIsReleasedOrReset) {
    const json refused_always = {{"node", RQB_NODE}, {"on", "packet"}, {"request", RQB_CMD_PASS_ANSWER}};
    const json release_fails = {{"node", RQB_NODE}, {"on", "ioctl"}, {"request", "0x5A03"}};
    const json reset_fails = {{"node", RQB_NODE}, {"on", "ioctl"}, {"request", "0x5A02"}};
    json refused_twice = refused_always;
    refused_twice["times"] = 2;
    const struct {
        const char *what;
        json faults;
        int send_down_result;
        size_t sends;           // answer packets the driver saw
        std::vector<std::string> calls;  // release and reset calls made
    } cases[] = {
        {"taken at once", json::array(), PASS_SENT, 1, {}},
        {"taken at the third send", json::array({refused_twice}), PASS_SENT, 3, {}},
        {"never taken: released", json::array({refused_always}), PASS_NOT_SENT, 4, {"release"}},
        {"never taken, release refused: reset", json::array({refused_always, release_fails}), PASS_NOT_SENT, 4, {"reset"}},
        {"never taken, nothing accepted", json::array({refused_always, release_fails, reset_fails}), PASS_NOT_SENT, 4, {}},
    };
    bytes_t answer(12 + 30, 0);
    put_le16(answer.data(), uint16_t(answer.size()));
    put_le16(answer.data() + 4, RQB_CMD_PASS_ANSWER);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(sim_journal_path());
        board(json::object(), c.faults);
        auto fd = board_fd();
        EXPECT_EQ(send_down(fd->get(), {answer.data(), uint16_t(answer.size()), nullptr, 0}), c.send_down_result);
        EXPECT_EQ(packets(RQB_CMD_PASS_ANSWER).size(), c.sends);
        std::vector<std::string> calls;
        for (const auto &e : journal("ioctl"))
            if (e.value("what", "") == "release" || e.value("what", "") == "reset") calls.push_back(e["what"]);
        EXPECT_EQ(calls, c.calls);
    }
    // retry_send_down's own results: 2 when the release or reset was taken, -2 when neither.
    board(json::object(), json::array({refused_always, release_fails}));
    auto fd = board_fd();
    EXPECT_EQ(retry_send_down(fd->get(), {answer.data(), uint16_t(answer.size()), nullptr, 0}), 2);
    board(json::object(), json::array({refused_always, release_fails, reset_fails}));
    fd = board_fd();
    EXPECT_EQ(retry_send_down(fd->get(), {answer.data(), uint16_t(answer.size()), nullptr, 0}), -2);
}

TEST_F(PassThroughTest, ChildRelaysTheQueuedRequestsInOrderAndThoseQueuedLater) {
    FakeDaemon daemon([](FakeDaemon &d, const bytes_t &msg, const sockaddr_in &from) {
        bytes_t r = msg;
        r.insert(r.begin(), 0x99);
        d.answer(from, r);
    });
    ASSERT_TRUE(daemon.ok());
    json queue = json::array({{{"seq", 1}, {"message", {{"hex", "0102030405"}}}},
                              {{"seq", 2}, {"message", {{"hex", "0a0b"}}}}});
    board({{"passthru", queue}});
    run_child(root_ + "/child.out");
    ASSERT_TRUE(wait_answers(2));
    queue.push_back({{"seq", 3}, {"message", {{"hex", "ff"}}}});
    board({{"passthru", queue}});
    ASSERT_TRUE(wait_answers(3));
    // Fetched in the queue's order; the answers may come back in any.
    std::vector<int> fetched;
    for (const auto &e : journal("ioctl"))
        if (e.value("what", "") == "passthru_fetch") fetched.push_back(e["seq"]);
    EXPECT_EQ(fetched, (std::vector<int>{1, 2, 3})) << "each queued request is fetched once";
    const auto got = answers();
    ASSERT_EQ(got.size(), 3u);
    const std::map<uint16_t, bytes_t> want = {{1, {0x99, 1, 2, 3, 4, 5}}, {2, {0x99, 0x0a, 0x0b}}, {3, {0x99, 0xff}}};
    for (const Answer &a : got) {
        SCOPED_TRACE(a.seq);
        ASSERT_TRUE(want.count(a.seq));
        EXPECT_EQ(a.status, 0u);
        EXPECT_EQ(a.body, want.at(a.seq));
    }
}

TEST_F(PassThroughTest, FetchThatKeepsFailingReopensTheBoardAndEndsTheChild) {
    const json fetch_fails = {{"node", RQB_NODE}, {"on", "ioctl"}, {"request", "0x5A01"}};
    const struct {
        const char *what;
        json faults;
        size_t reopens;   // one-second pauses before the opens anew
    } cases[] = {
        {"every fetch fails: four re-opens, then the end", json::array({fetch_fails}), 4},
        {"the node no longer opens", json::array({fetch_fails, {{"node", RQB_NODE}, {"on", "open"}, {"after", 1}}}), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(sim_journal_path());
        board(json::object(), c.faults);
        // The child counts its opens from its own first.
        close_board();
        plat_reset();
        const std::string out = root_ + "/child.out";
        const pid_t pid = run_child(out);
        EXPECT_EQ(exit_status(pid), 0);
        EXPECT_EQ(journal("sleep").size(), c.reopens);
        EXPECT_NE(read_text_file(out).find("mgmtboard Get RQB packet returned: -1 errno = 5 - EXITING (2) \n"),
                  std::string::npos)
            << read_text_file(out);
    }
}

TEST_F(PassThroughTest, NoSecondChildWhileOneRuns) {
    board({{"passthru", json::array()}});
    const auto child_pid = [&] { return std::atoi(read_text_file(pass_through_lock_path()).c_str()); };
    // The child empties the lock file, then writes its pid and a newline in
    // one write: the file is read once a look, and only a whole line counts.
    const auto wait_pid = [&](int other) {
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(10ms)) {
            const std::string text = read_text_file(pass_through_lock_path());
            const int pid = std::atoi(text.c_str());
            if (!text.empty() && text.back() == '\n' && pid > 0 && pid != other) return pid;
        }
        return -1;
    };
    plat_fd agent_board(plat_open(RQB_NODE, O_RDWR));
    start_pass_through(agent_board);
    const int first = wait_pid(0);
    ASSERT_GT(first, 0);
    children.push_back(first);
    EXPECT_TRUE(agent_board.valid()) << "the agent keeps its own descriptor";
    // A restarted agent finds the child running and starts none.
    testing::internal::CaptureStderr();
    start_pass_through(agent_board);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("child of an earlier start still runs"), std::string::npos);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), 0) << "the first child still runs and no other ended";
    EXPECT_EQ(child_pid(), first);
    // Once it has ended, the next start has a child again.
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    start_pass_through(agent_board);
    const int second = wait_pid(first);
    ASSERT_GT(second, 0);
    children.push_back(second);
    EXPECT_EQ(kill(second, 0), 0);
}

}  // namespace
