// The Peer Manager program on the queue side: connect and disconnect, the
// control codes, shutdown.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "family.h"
#include "peer_harness.h"

namespace {

constexpr auto SHUTDOWN_TIME = 20s;  // generous: the shutdown itself takes 7 to 8 seconds

// Has to match the log line to the byte, as the tests search for it and count it. %15s pads on the
// left: "vitalsd" has 7 characters and gets 8 blanks before it, while a name longer than 15 is not
// cut.
std::string connect_line(const std::string &name) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s Connect agent:     %15s\n", PEER_LOG_TAG, name.c_str());
    return buf;
}
// Two blanks follow the label here and five in the connect line, so that the names start in the
// same column. Searching for "Connect agent" does not hit this line, because its "connect" is in
// lower case.
std::string disconnect_line(const std::string &name) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s Disconnect agent:  %15s\n", PEER_LOG_TAG, name.c_str());
    return buf;
}

// Connects `name` as mailbox `mbox` and checks the answer.
void connect_agent(peer_rig &rig, const std::string &name, int32_t mbox, int32_t seq) {
    // An ASSERT in a helper leaves the helper alone; the calling test carries on after a failure
    // here.
    ASSERT_TRUE(rig.agents.send_name(C_CONNECT, mbox, seq, name));
    auto ack = rig.agents.recv(mbox, 5s);
    ASSERT_TRUE(ack) << "no answer for " << name << " on " << mbox << "\n" << rig.peer.err();
    EXPECT_EQ(ack->cmd, C_ACK);
    // The answer repeats the request's sequence number, comes to the agent's own mailbox and
    // carries the queue's id in its mbox field. It is a bare header with no body.
    EXPECT_EQ(ack->seq, seq);
    EXPECT_EQ(ack->from, PEER_MAIN_MBOX);
    EXPECT_EQ(ack->mbox, rig.agents.id());
    EXPECT_EQ(ack->count, MAIL_HDR_SIZE);
}

// Sends a bare header from mailbox 4242, which no test connects, so these codes come from a sender
// the program does not know as an agent.
void send_code(peer_rig &rig, int32_t cmd) { ASSERT_TRUE(rig.agents.send(PEER_MAIN_MBOX, 4242, 1, cmd, "", MAIL_HDR_SIZE)); }

// Collects the C_STOP (or other code) each mailbox receives until the queue goes.
std::vector<int32_t> codes_until_gone(peer_rig &rig, int32_t mbox, std::chrono::seconds timeout) {
    std::vector<int32_t> codes;
    auto end = test_clock::now() + timeout;
    // Ends when the program removes the queue or the time is up. Unread mail disappears with the
    // queue, so a test that follows several mailboxes must run one of these for each at the same
    // time, not one after the other. The short receive keeps the check for the queue frequent.
    while (test_clock::now() < end && rig.agents.queue_exists()) {
        if (auto m = rig.agents.recv(mbox, 50ms)) codes.push_back(m->cmd);
    }
    return codes;
}

void expect_shutdown_lines(const std::string &out) {
    EXPECT_NE(out.find(std::string("Terminating ") + PEER_SERVICE_WORDS + "...\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string(PEER_LOG_TAG) + " Done.\n\n"), std::string::npos) << out;
    EXPECT_LT(out.find("Terminating"), out.find("Done."));
}

// The agent's name is the key: the second connect of "vitalsd" moves it from 5001 to 5002. Both
// connects are answered and logged, but at shutdown the single stop goes to 5002 and nothing to
// 5001.
TEST(FAMILY_SUITE(PeerMailLoop), ReconnectFromANewProcessReplacesTheOldMailbox) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    connect_agent(rig, "vitalsd", 5001, 3);
    connect_agent(rig, "vitalsd", 5002, 1);  // the agent restarted
    connect_agent(rig, "hwinventd", 5003, 7);
    EXPECT_EQ(rig.peer.count_err(connect_line("vitalsd")), 2u) << rig.peer.err();

    rig.peer.signal(SIGTERM);
    std::vector<int32_t> old_box, new_box, other;
    std::thread t1([&] { old_box = codes_until_gone(rig, 5001, SHUTDOWN_TIME); });
    std::thread t2([&] { other = codes_until_gone(rig, 5003, SHUTDOWN_TIME); });
    new_box = codes_until_gone(rig, 5002, SHUTDOWN_TIME);
    t1.join();
    t2.join();
    EXPECT_TRUE(old_box.empty()) << "the old process id is still listed";
    EXPECT_EQ(new_box, std::vector<int32_t>{C_STOP});
    EXPECT_EQ(other, std::vector<int32_t>{C_STOP});
    // Exit status 1 is what an orderly shutdown gives here, whether a signal or a mail code
    // started it.
    EXPECT_EQ(rig.peer.wait_exit(SHUTDOWN_TIME), 1);
}

TEST(FAMILY_SUITE(PeerMailLoop), DisconnectForgetsOnlyAKnownName) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    connect_agent(rig, "arraywatchd", 6001, 1);
    connect_agent(rig, "fibrewatchd", 6002, 1);
    // The unknown name goes first on purpose. Once the line for "fibrewatchd" is in the log, the
    // earlier message has been handled too, so a count of 1 shows that it left no line.
    ASSERT_TRUE(rig.agents.send_name(C_DISCONNECT, 6009, 2, "nosuchd"));
    ASSERT_TRUE(rig.agents.send_name(C_DISCONNECT, 6002, 2, "fibrewatchd"));
    ASSERT_TRUE(rig.peer.wait_err(disconnect_line("fibrewatchd"), 5s)) << rig.peer.err();
    EXPECT_EQ(rig.peer.count_err("Disconnect agent"), 1u) << rig.peer.err();
    EXPECT_FALSE(rig.agents.recv(6009, 200ms)) << "a disconnect is not answered";

    rig.peer.signal(SIGTERM);
    std::vector<int32_t> gone;
    std::thread t([&] { gone = codes_until_gone(rig, 6002, SHUTDOWN_TIME); });
    EXPECT_EQ(codes_until_gone(rig, 6001, SHUTDOWN_TIME), std::vector<int32_t>{C_STOP});
    t.join();
    EXPECT_TRUE(gone.empty());
    EXPECT_EQ(rig.peer.wait_exit(SHUTDOWN_TIME), 1);
}

TEST(FAMILY_SUITE(PeerMailLoop), DebugTogglesOnThenOff) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    send_code(rig, C_DEBUG);
    // Waiting for the first line before sending again ties each line to its own message.
    ASSERT_TRUE(rig.peer.wait_err("read_mail: received DEBUG on\n", 5s)) << rig.peer.err();
    send_code(rig, C_DEBUG);
    ASSERT_TRUE(rig.peer.wait_err("read_mail: received DEBUG off\n", 5s)) << rig.peer.err();
    std::string err = rig.peer.err();
    EXPECT_LT(err.find("DEBUG on"), err.find("DEBUG off"));
    EXPECT_EQ(rig.peer.count_err("received DEBUG"), 2u);
}

TEST(FAMILY_SUITE(PeerMailLoop), TermUnregistersEveryGroupStopsEveryAgentAndRemovesTheQueue) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    connect_agent(rig, "agent-a", 7001, 1);
    connect_agent(rig, "agent-b", 7002, 1);
    connect_agent(rig, "agent-c", 7003, 1);

    rig.peer.signal(SIGTERM);
    std::vector<int32_t> got[3];
    std::vector<std::thread> watchers;
    // `i` is captured by value because the loop goes on changing it while the threads run. Each
    // thread writes to its own element of got, so no lock is needed, and the elements are read
    // after the join.
    for (int i = 0; i < 3; ++i) watchers.emplace_back([&, i] { got[i] = codes_until_gone(rig, 7001 + i, SHUTDOWN_TIME); });
    // A second signal while the shutdown runs changes nothing.
    std::this_thread::sleep_for(500ms);
    // Half a second in, the shutdown is still busy, as its unregistrations are spaced a second
    // apart.
    rig.peer.signal(SIGINT);
    auto unreg = rig.ext.recv_n(family_groups().size(), 15s);
    for (auto &w : watchers) w.join();

    expect_unregistrations(unreg);
    // The bound is 900 ms and not a full second, to leave room for jitter in when the messages are
    // received.
    for (size_t i = 1; i < unreg.size(); ++i)
        EXPECT_GE(unreg[i].at - unreg[i - 1].at, 900ms) << "unregistrations one second apart";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], std::vector<int32_t>{C_STOP}) << "agent " << i;
    EXPECT_EQ(rig.peer.wait_exit(SHUTDOWN_TIME), 1);
    EXPECT_FALSE(rig.agents.queue_exists());
    // The second signal must not have started the sequence again.
    EXPECT_FALSE(rig.ext.recv(200ms)) << "a second round of unregistrations";
    expect_shutdown_lines(rig.peer.out());
}

TEST(FAMILY_SUITE(PeerMailLoop), ReconnectTellsEveryAgentAndShutsDownWithoutStops) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    connect_agent(rig, "agent-a", 8001, 1);
    connect_agent(rig, "agent-b", 8002, 1);
    send_code(rig, C_RECONNECT);
    std::vector<int32_t> a, b;
    std::thread t([&] { a = codes_until_gone(rig, 8001, SHUTDOWN_TIME); });
    b = codes_until_gone(rig, 8002, SHUTDOWN_TIME);
    t.join();
    // The comparison is with the whole list, so a C_STOP after the reconnect code would fail it as
    // well.
    EXPECT_EQ(a, std::vector<int32_t>{C_RECONNECT});
    EXPECT_EQ(b, std::vector<int32_t>{C_RECONNECT});
    EXPECT_EQ(rig.peer.wait_exit(SHUTDOWN_TIME), 1);
    // The program has already exited, so the messages are waiting in the other queue and a short
    // timeout is enough.
    expect_unregistrations(rig.ext.recv_n(family_groups().size(), 1s));
    expect_shutdown_lines(rig.peer.out());
}

TEST(FAMILY_SUITE(PeerMailLoop), StopShutsDown) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    send_code(rig, C_STOP);
    EXPECT_EQ(rig.peer.wait_exit(SHUTDOWN_TIME), 1);
    expect_shutdown_lines(rig.peer.out());
    // PEER3006 marks an unknown mail command; its absence shows that the code was recognised and
    // the shutdown was not a side effect.
    EXPECT_EQ(rig.peer.err().find("PEER3006"), std::string::npos);
}

TEST(FAMILY_SUITE(PeerMailLoop), BadMailIsLoggedOnceDroppedAndTheLoopGoesOn) {
    struct bad_case {
        const char *what;
        int32_t cmd;
        // The length of the message as sent, header included. 12 is less than a header, and
        // PEER_RECV_LIMIT + 1 is the smallest length that is too long; both are dropped whatever
        // their code is.
        int count;
        const char *logged;  // once per sender and code, after the program name
    };
    const bad_case cases[] = {
        {"a code no one uses", 99, MAIL_HDR_SIZE, ": Unknown mail command: 99  (PEER3006)\n"},
        {"code 0", 0, MAIL_HDR_SIZE, ": Unknown mail command: 0  (PEER3006)\n"},
        {"code -1", -1, MAIL_HDR_SIZE, ": Unknown mail command: -1  (PEER3006)\n"},
        {"a code meant for agents", C_PING, MAIL_HDR_SIZE, ": Unknown mail command: 11  (PEER3006)\n"},
        {"a set sent to the Peer Manager", C_SET, 300, ": Unknown mail command: 23  (PEER3006)\n"},
        {"a header cut short", C_CONNECT, 12, ": message of 12 bytes from 4242 dropped: shorter than its header\n"},
        {"longer than the receive buffer", C_TRAP, PEER_RECV_LIMIT + 1,
         ": message from 4242 (code 25) longer than 4096 bytes dropped\n"},
    };
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    // The same messages are sent twice from 4242, yet each may be logged once. Code 99 then comes
    // from 4343 too, which gives it a second line: hence the expected count of 2 for 99 and 1 for
    // the others.
    for (int round = 0; round < 2; ++round)
        for (const bad_case &c : cases)
            ASSERT_TRUE(rig.agents.send(PEER_MAIN_MBOX, 4242, round + 1, c.cmd, std::string(300, 'p'), c.count));
    ASSERT_TRUE(rig.agents.send(PEER_MAIN_MBOX, 4343, 1, 99, "", MAIL_HDR_SIZE));
    // Everything before it was read: the loop goes on.
    connect_agent(rig, "agent-a", 9001, 7);
    EXPECT_FALSE(rig.peer.wait_exit(0ms)) << rig.peer.err();
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.what);
        size_t want = c.cmd == 99 ? 2 : 1;  // a second sender is logged on its own
        EXPECT_EQ(rig.peer.count_err(std::string(PEER_PROG_NAME) + c.logged), want) << rig.peer.err();
    }
    // C_STOP still stops it.
    send_code(rig, C_STOP);
    EXPECT_EQ(rig.peer.wait_exit(SHUTDOWN_TIME), 1);
}

// The queue filled by a sender nobody reads: the shutdown's stops find it
// full.
TEST(FAMILY_SUITE(PeerMailLoop), FullQueueDoesNotHoldTheShutdown) {
    // The child exits at once and is reaped, so its process id no longer names a process. Without
    // the waitpid it would remain as a zombie, and its id would still count as existing. _exit
    // keeps the child from running the exit handlers it inherited from the test program.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    struct full_case {
        const char *what;
        pid_t filled_for;
        bool stop_arrives;
    };
    const full_case cases[] = {
        // Messages for a process that is gone are removed to make room.
        {"for a process that is gone", gone, true},
        // Messages for a live process stay: the stop cannot go out, but the
        // shutdown does not wait for good.
        {"for a live process that never reads", getpid(), false},
    };
    for (const full_case &c : cases) {
        SCOPED_TRACE(c.what);
        peer_rig rig;
        ASSERT_TRUE(rig.ready()) << rig.peer.err();
        // Must come before the queue is filled, since the answer to the connect needs room in it.
        connect_agent(rig, "agent-a", 9101, 1);
        ASSERT_GT(rig.agents.fill(c.filled_for), 0);
        rig.peer.signal(SIGTERM);
        std::vector<int32_t> got = codes_until_gone(rig, 9101, SHUTDOWN_TIME);
        EXPECT_EQ(rig.peer.wait_exit(SHUTDOWN_TIME), 1);
        // In both cases the program has to end in time. What differs is whether the stop got
        // through: room is made by removing a dead process's mail, but not a live one's.
        EXPECT_EQ(got, c.stop_arrives ? std::vector<int32_t>{C_STOP} : std::vector<int32_t>{});
        expect_shutdown_lines(rig.peer.out());
    }
}

TEST(FAMILY_SUITE(PeerMailLoop), TrapAndDumpAreHandedOnAndTheLoopGoesOn) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    ASSERT_TRUE(rig.agents.send(PEER_MAIN_MBOX, 4242, 1, C_TRAP, std::string(260, '\0') + "Trap-ID=1\n\nx", 300));
    ASSERT_TRUE(rig.agents.send(PEER_MAIN_MBOX, 4242, 2, C_DUMP_OBJECT, std::string("health/nosuch") + '\0', 34));
    // Serves as a marker: mail is handled in order, so once the debug line appears, the trap and
    // the dump before it have been dealt with.
    send_code(rig, C_DEBUG);
    ASSERT_TRUE(rig.peer.wait_err("read_mail: received DEBUG on\n", 5s)) << rig.peer.err();
    EXPECT_EQ(rig.peer.err().find("PEER3006"), std::string::npos) << rig.peer.err();
    EXPECT_FALSE(rig.peer.wait_exit(0ms));
}

// Answers are addressed by mailbox number, and -5 cannot be one. The connect is refused with a log
// line, and the name is not logged as connected.
TEST(FAMILY_SUITE(PeerMailLoop), NegativeSenderIsRefused) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    ASSERT_TRUE(rig.agents.send_name(C_CONNECT, -5, 1, "vitalsd"));
    ASSERT_TRUE(rig.peer.wait_err(std::string(PEER_PROG_NAME) + ": do_connect: no available mbox: -5  (PEER4021)\n", 5s))
        << rig.peer.err();
    EXPECT_EQ(rig.peer.count_err("Connect agent"), 0u);
}

TEST(FAMILY_SUITE(PeerMailLoop), IdleReceiveTimesOutAndTheLoopReceivesAgain) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    std::this_thread::sleep_for(11s);  // past the receive's 10-second bound
    // An answer after the wait shows that a receive that timed out neither ended the loop nor left
    // it stuck.
    send_code(rig, C_DEBUG);
    EXPECT_TRUE(rig.peer.wait_err("read_mail: received DEBUG on\n", 5s)) << rig.peer.err();
    EXPECT_FALSE(rig.peer.wait_exit(0ms));
}

}  // namespace
