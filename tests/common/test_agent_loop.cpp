// The agent main loop seen from the Peer Manager's side of the queue: the
// stub agent runs as its own process under a private root, this test plays
// the Peer Manager.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "agent_harness.h"
#include "common/obj.h"
#include "fake_mail.h"

namespace {

// Starts a stub agent process for each scenario and checks how it connects, answers, sends traps,
// backs off and ends. A test usually calls start_agent, takes the agent's C_CONNECT with
// accept_connect, then sends requests or hands the stub a line through command(). Results are read
// from three places: messages on the Peer Manager's or the test's own mailbox, the object files
// under the private root, and the agent's log. The harness keeps the agent's pid and the running
// sequence number, so code that bypasses request() has to advance seq itself.
class FAMILY_SUITE(AgentLoop) : public AgentHarness {};

const std::string INFO = "stub/stub_info";
// Positions of the items inside stub/stub_info. They go into set requests and file reads as plain
// indexes, so their order has to agree with the stub's object.
enum { POLL_COUNT, LABEL, LEVEL, POLL_FREQ, MEMO, SERIAL, LOCKED, BYTES };
const std::string ROW2 = "stub/stub_row.2";
enum { ROW_INDEX, ROW_STATUS };

// Gives the full text a trap carries: trap_words(6018, "plain text") is "Trap-ID=6018", an empty
// line, then "plain text". The same words are expected in a trap message and in the mailed copy.
std::string trap_words(int id, const std::string &text) { return "Trap-ID=" + std::to_string(id) + "\n\n" + text; }

}  // namespace

TEST_F(FAMILY_SUITE(AgentLoop), ConnectsWithItsProgramNameAndAnswersPing) {
    // The second argument is a full path, but the agent announces only its last part: "abcdefg"
    // has 7 characters, hence the count of 21 + 7 = 28.
    start_agent({}, "/usr/local/sbin/abcdefg");
    peer_msg m = accept_connect();
    ASSERT_EQ(m.cmd(), C_CONNECT);
    EXPECT_EQ(m.text(), "abcdefg");
    EXPECT_EQ(m.count, 28) << "21 + the length of the program name";
    EXPECT_EQ(m.seq(), 1) << "the first sequence number of a process";
    EXPECT_EQ(m.from(), agent);
    EXPECT_EQ(m.msg()->mbox, qid);

    EXPECT_EQ(request(C_PING), C_ACK);
    // read_obj hands back an allocated image of the object's file, which the test has to free.
    mib_obj *img = read_obj(obj_path(INFO).c_str());
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->mbox, agent) << "objects name the agent as the owner that answers sets";
    std::free(img);
}

// One agent serves all the cases, so a row sees what earlier rows stored: the refused -1 on LEVEL
// expects 4 in the file because the row before it committed 4.
TEST_F(FAMILY_SUITE(AgentLoop), TwoPhaseSets) {
    start_agent({});
    accept_connect();
    struct Case {
        const char *what;
        std::string obj;
        int item;
        int32_t value;
        int test_reply;
        int commit_reply;   // 0: no commit sent
        // A value of -2 leaves the file unchecked, as for an item index or an object that does not
        // exist.
        int32_t file_after;
    };
    const Case cases[] = {
        {"callback accepts and rewrites", INFO, LEVEL, 4, C_ACK, C_ACK, 4},
        {"callback refuses", INFO, LEVEL, -1, C_NACK, 0, 4},
        {"no callback: stored at the commit", ROW2, ROW_STATUS, 3, C_ACK, C_ACK, 3},
        {"read-only item", ROW2, ROW_INDEX, 9, C_NACK, 0, 2},
        {"read-only item with callback", INFO, SERIAL, 9, C_NACK, 0, -2},
        {"disabled item", INFO, LOCKED, 9, C_NACK, 0, 0},
        {"item index beyond the object", ROW2, 2, 9, C_NACK, 0, -2},
        {"object the agent does not have", "stub/stub_row.3", ROW_STATUS, 9, C_NACK, 0, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set_int(c.obj, c.item, 1, c.value), c.test_reply);
        if (c.commit_reply) {
            // Between the phases the row's status still has to be its starting 2; the 3 appears in
            // the file only after the commit below.
            if (c.item == ROW_STATUS) {
                EXPECT_EQ(file_int(c.obj, c.item), 2) << "the test phase changes nothing";
            }
            EXPECT_EQ(set_int(c.obj, c.item, 2, c.value), c.commit_reply);
        }
        if (c.file_after != -2) {
            EXPECT_EQ(file_int(c.obj, c.item), c.file_after);
        }
    }
    // All the sets have been answered by now, so a callback line missing from the log means the
    // callback was not run, not that it is still to come.
    std::string log = agent_log();
    EXPECT_EQ(log.find("callback stubSerial"), std::string::npos);
    EXPECT_EQ(log.find("callback stubLocked"), std::string::npos);
    EXPECT_NE(log.find("callback stubLevel phase 2 value 4"), std::string::npos);

    // Texts: stored cut to the item's size; a callback that gives 5 keeps
    // the file as it was.
    const char label[] = "a label longer than sixteen";
    // This commit has no test phase before it and is still accepted. The text has 27 characters
    // and the item holds 16, so "a label longer t" is what stays.
    EXPECT_EQ(set(INFO, LABEL, 2, label, sizeof label - 1), C_ACK);
    EXPECT_EQ(file_text(INFO, LABEL), std::string(label, 16));
    EXPECT_EQ(set(INFO, MEMO, 1, "note", 4), C_ACK);
    EXPECT_EQ(set(INFO, MEMO, 2, "note", 4), C_ACK);
    EXPECT_EQ(file_text(INFO, MEMO), "");
    EXPECT_TRUE(wait_log("callback stubMemo phase 2 value note"));
}

// For these two codes the reply reports the state that results: a value above zero enables and
// gives C_ACK, while zero or a negative value disables and gives C_NACK. A C_NACK here is
// therefore no failed request.
TEST_F(FAMILY_SUITE(AgentLoop), SetStateAndTrapStateMessages) {
    start_agent({});
    accept_connect();
    struct Case {
        int cmd;
        int32_t value;
        int reply;
    };
    const Case cases[] = {{C_SET_STATE, 0, C_NACK}, {C_SET_STATE, 7, C_ACK}, {C_SET_STATE, -3, C_NACK},
                          {C_SET_STATE, 1, C_ACK},  {C_TRAP_STATE, 0, C_NACK}, {C_TRAP_STATE, 2, C_ACK}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.cmd << " value " << c.value);
        EXPECT_EQ(request(c.cmd, &c.value, 4), c.reply);
        if (c.cmd == C_SET_STATE) {
            // A test-phase set gets the same reply as the state change before it, which shows that
            // the state really governs sets and is not merely reported.
            EXPECT_EQ(set_int(INFO, LEVEL, 1, 1), c.reply);
        }
    }
    EXPECT_EQ(request(C_SET_STATE), C_NACK) << "no payload: the zeros behind the record disable";
    EXPECT_EQ(set_int(INFO, LEVEL, 1, 1), C_NACK);

    int32_t off = 0;
    EXPECT_EQ(request(C_TRAP_STATE, &off, 4), C_NACK);
    command("trap 6017 - - dropped\n");
    // Waiting for the log line first proves that the trap command has run; only then does an empty
    // mailbox mean a dropped trap and not a late one. A dropped trap still gives the stub result
    // 0.
    EXPECT_TRUE(wait_log("stub: trap 6017 result 0"));
    EXPECT_EQ(receive(PEER_MAIN_MBOX, 200).count, 0) << "traps are disabled";
    int32_t on = 1;
    EXPECT_EQ(request(C_TRAP_STATE, &on, 4), C_ACK);
    command("trap 6018 - - sent\n");
    peer_msg t = receive(PEER_MAIN_MBOX);
    ASSERT_EQ(t.count > 0 ? t.cmd() : 0, C_TRAP);
    EXPECT_EQ(t.trap()->trap_id, 6018);
}

TEST_F(FAMILY_SUITE(AgentLoop), OptionsSetTheStartingStates) {
    // Both states are off from the command line, so the refusals below need no message from the
    // Peer Manager first.
    start_agent({"-s", "NOT_OK", "-t", "NOT_OK", "-p", "0"});
    accept_connect();
    EXPECT_EQ(set_int(INFO, LEVEL, 1, 1), C_NACK);
    command("trap 6017 - - dropped\n");
    EXPECT_TRUE(wait_log("stub: trap 6017 result 0"));
    EXPECT_EQ(receive(PEER_MAIN_MBOX, 200).count, 0);
    EXPECT_EQ(file_int(INFO, POLL_FREQ), 1) << "-p 0 gives a one-second poll";
}

TEST_F(FAMILY_SUITE(AgentLoop), TrapsArriveWithTheirPayload) {
    start_agent({});
    accept_connect();
    // Commits a status of 4 before the trap is raised, so that the file read at the end can be
    // told from the row's starting value.
    ASSERT_EQ(set_int(ROW2, ROW_STATUS, 2, 4), C_ACK);
    // A trap command names the id, the carrying object, its item indexes and the text; "-" stands
    // for no object or no items. The list 1,0 puts ROW_STATUS before ROW_INDEX, and the message
    // has to keep that order.
    command("trap 6017 stub/stub_row.2 1,0 Row two changed\ntrap 6018 - - plain text\n");

    peer_msg a = receive(PEER_MAIN_MBOX);
    ASSERT_EQ(a.count > 0 ? a.cmd() : 0, C_TRAP);
    const trap_msg *t = a.trap();
    std::string text = trap_words(6017, "Row two changed");
    // The count grows by 4 bytes for each variable and by the text without a closing NUL: here 4 *
    // 2 = 8 for the items and 29 for the text.
    EXPECT_EQ(a.count, static_cast<int>(TRAP_COUNT_BASE + 4 * 2 + text.size()));
    EXPECT_EQ(t->size, static_cast<uint32_t>(a.count));
    EXPECT_STREQ(t->obj_name, "stub/stub_row.2");
    EXPECT_EQ(t->trap_id, 6017);
    // The index comes from the end of the object's name: ".2" gives one index part with the value
    // 2.
    EXPECT_EQ(t->index_len, 1);
    EXPECT_EQ(t->index[0], 2);
    ASSERT_EQ(t->var_count, 2);
    EXPECT_EQ(trap_items(t)[0], ROW_STATUS);
    EXPECT_EQ(trap_items(t)[1], ROW_INDEX);
    EXPECT_EQ(trap_text(t), text);
    // The variables are read from the carrier's file, as the Peer Manager does.
    EXPECT_EQ(file_int(t->obj_name, trap_items(t)[0]), 4);

    peer_msg b = receive(PEER_MAIN_MBOX);
    ASSERT_EQ(b.count > 0 ? b.cmd() : 0, C_TRAP);
    EXPECT_STREQ(b.trap()->obj_name, "NOOBJNEEDED");
    EXPECT_EQ(b.trap()->var_count, 0);
    EXPECT_EQ(b.count, static_cast<int>(TRAP_COUNT_BASE + trap_words(6018, "plain text").size()));
    EXPECT_NE(b.seq(), a.seq());
}

// The first connect is refused, so the traps are raised while the agent runs unconnected. Each one
// has to be mailed at once and also kept for the queue.
TEST_F(FAMILY_SUITE(AgentLoop), UnconnectedTrapsAreMailedAndDeliveredInOrderAfterTheNextConnect) {
    start_agent({"-p", "1"});
    accept_connect(C_NACK);
    command("trap 6031 - - one\ntrap 6032 stub/stub_info 0 two\ntrap 6033 - - three\n");
    // The three commands run in order, so once the third result is logged the first two are in the
    // log as well and need no wait of their own.
    ASSERT_TRUE(wait_log("stub: trap 6033 result 0"));
    std::string log = agent_log();
    EXPECT_NE(log.find("stub: trap 6031 result 0"), std::string::npos);
    EXPECT_NE(log.find("stub: trap 6032 result 0"), std::string::npos);
    if (mail_can_arrive()) {
        std::vector<std::string> mails = fake_mails(root);
        ASSERT_EQ(mails.size(), 3u) << "mailed at once, before any connect";
        EXPECT_EQ(mails[1], "ARGS: -s VARNEL Agent Trap Alert root\n" + trap_words(6032, "two") + "\n");
    }

    // Answer every connection attempt until the three traps are in.
    std::vector<int> ids;
    bool connected = false;
    while (ids.size() < 3) {
        // The agent may let passes go by between attempts after the refusal, so the wait is longer
        // than a single one-second poll.
        peer_msg m = receive(PEER_MAIN_MBOX, 6000);
        ASSERT_GT(m.count, 0) << "nothing more arrived";
        if (m.cmd() == C_CONNECT) {
            answer(m, C_ACK);
            connected = true;
        } else {
            ASSERT_EQ(m.cmd(), C_TRAP);
            EXPECT_TRUE(connected) << "a kept trap only goes out after a connect";
            ids.push_back(m.trap()->trap_id);
        }
    }
    EXPECT_EQ(ids, (std::vector<int>{6031, 6032, 6033}));
}

TEST_F(FAMILY_SUITE(AgentLoop), StopAndReconnectDropTheConnection) {
    struct Case {
        int cmd;
        bool ignore;
    };
    const Case cases[] = {{C_STOP, false}, {C_STOP, true}, {C_RECONNECT, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.cmd << (c.ignore ? " with -i" : ""));
        start_agent(c.ignore ? std::vector<std::string>{"-i"} : std::vector<std::string>{});
        accept_connect();
        // Sent without request(), because what should follow is a fresh C_CONNECT on the Peer
        // Manager's mailbox and not a reply.
        ASSERT_EQ(send_agent(c.cmd, nullptr, 0, ++seq), 0);
        peer_msg again = accept_connect(C_ACK, 3000);
        EXPECT_EQ(again.count > 0 ? again.cmd() : 0, C_CONNECT) << "reconnects on the next pass";
        EXPECT_EQ(request(C_PING), C_ACK);
        // SIGKILL ends the agent without its usual stop. Whatever it had queued is then drained,
        // or the next round's accept_connect could take a message of this agent for one of the new
        // agent.
        kill(agent, SIGKILL);
        wait_exit();
        while (receive(PEER_MAIN_MBOX, 0).count > 0) {
        }
    }
}

TEST_F(FAMILY_SUITE(AgentLoop), UnknownCodeIsLoggedAndDropsTheConnection) {
    start_agent({});
    accept_connect();
    ASSERT_EQ(send_agent(99, nullptr, 0, ++seq), 0);
    EXPECT_TRUE(wait_log("stubagentd: Unknown mail command: 99  (PEER3006)\n"));
    // A second C_CONNECT arriving is the evidence that the connection was dropped; the ping then
    // shows that the agent works normally again.
    EXPECT_EQ(accept_connect(C_ACK, 3000).count > 0, true);
    EXPECT_EQ(request(C_PING), C_ACK);
}

TEST_F(FAMILY_SUITE(AgentLoop), TooLongMessageFailsTheReceiveOnly) {
    start_agent({});
    accept_connect();
    ASSERT_EQ(send_agent(C_PING, nullptr, 0, ++seq, 3000), 0);
    EXPECT_TRUE(wait_log("stubagentd: Receive failed: " + std::string(std::strerror(E2BIG)) + "  (PEER3004)\n"));
    // The failure dropped the connection; the message is gone, so the
    // agent connects and answers again.
    EXPECT_EQ(accept_connect(C_ACK, 3000).count > 0, true);
    EXPECT_EQ(request(C_PING), C_ACK);
    // Looks into the agent's own mailbox: a too long message left there would make later receives
    // fail in the same way.
    EXPECT_EQ(receive(agent, 0).count, 0);
}

TEST_F(FAMILY_SUITE(AgentLoop), SilentCodesKeepTheConnection) {
    start_agent({});
    accept_connect();
    // The three codes go in ahead of the ping on the same queue. If one of them were answered,
    // that reply would come first and carry a different sequence number from the ping's.
    for (int code : {C_DEBUG, C_ACK, C_NACK}) ASSERT_EQ(send_agent(code, nullptr, 0, ++seq), 0);
    int s = ++seq;
    ASSERT_EQ(send_agent(C_PING, nullptr, 0, s), 0);
    peer_msg r = receive(getpid());
    EXPECT_EQ(r.seq(), s) << "the first reply is the ping's";
    EXPECT_EQ(r.cmd(), C_ACK);
    EXPECT_EQ(receive(PEER_MAIN_MBOX, 200).count, 0) << "no reconnection";
}

TEST_F(FAMILY_SUITE(AgentLoop), StrayMessageDuringConnectIsThrownAway) {
    start_agent({});
    peer_msg m = receive(PEER_MAIN_MBOX);
    ASSERT_EQ(m.count > 0 ? m.cmd() : 0, C_CONNECT);
    // Queued before the connect is answered, so the agent meets this ping while it waits for the
    // reply to C_CONNECT. Only the second ping, 8888, may be answered; an answer to 7777 would
    // mean the stray one was kept.
    ASSERT_EQ(send_agent(C_PING, nullptr, 0, 7777), 0);
    answer(m, C_ACK);
    ASSERT_EQ(send_agent(C_PING, nullptr, 0, 8888), 0);
    peer_msg r = receive(getpid());
    EXPECT_EQ(r.seq(), 8888);
    EXPECT_EQ(receive(getpid(), 200).count, 0);
}

// Attempts while the Peer Manager refuses: at start; the loop's first pass,
// right after start-up, is the one skipped pass; then attempts at poll
// alarms 1, 4 and 8 (2 and 3 passes skipped). Each alarm's poll comes after
// that pass's attempt, so the stub's poll count at the attempts shows them.
TEST_F(FAMILY_SUITE(AgentLoop), BackoffSkipsOneMorePassAfterEachFailure) {
    start_agent({"-p", "1"});
    std::vector<int32_t> polls;
    while (polls.size() < 4) {
        peer_msg m = receive(PEER_MAIN_MBOX, 8000);
        ASSERT_EQ(m.count > 0 ? m.cmd() : 0, C_CONNECT);
        // Read before the answer goes out: the agent is still in its attempt, so the poll of this
        // pass has not yet raised the count.
        polls.push_back(file_int(INFO, POLL_COUNT));
        answer(m, C_NACK);
    }
    // An attempt at alarm n sees n - 1 finished polls: alarms 1, 4 and 8 give 0, 3 and 7, and the
    // leading 0 is the attempt at start.
    EXPECT_EQ(polls, (std::vector<int32_t>{0, 0, 3, 7}));
}

TEST_F(FAMILY_SUITE(AgentLoop), TerminationSignalStopsTheAgent) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        start_agent({});
        accept_connect();
        kill(agent, sig);
        // The farewell names the program as the connect does: "stubagentd" has 10 characters,
        // which gives 21 + 10.
        peer_msg d = receive(PEER_MAIN_MBOX);
        ASSERT_EQ(d.count > 0 ? d.cmd() : 0, C_DISCONNECT);
        EXPECT_EQ(d.text(), "stubagentd");
        EXPECT_EQ(d.count, 21 + 10);
        EXPECT_EQ(wait_exit(), 0);
        EXPECT_TRUE(wait_log("stub: stop"));
        EXPECT_FALSE(std::filesystem::exists(obj_path("stub"))) << "agent_stop removed the group";
    }
}

TEST_F(FAMILY_SUITE(AgentLoop), TerminationSignalDuringAPollWaitsForItsEnd) {
    start_agent({});
    accept_connect();
    command("sleep 1500\n");
    ASSERT_TRUE(wait_log("stub: poll 1 start"));  // the SIGUSR1 poll that runs the command
    // Moves the signal well into the sleeping poll; the check after it makes sure that no stop has
    // run before the signal is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(agent_log().find("stub: stop"), std::string::npos);
    kill(agent, SIGTERM);
    EXPECT_EQ(wait_exit(), 0);
    std::string log = agent_log();
    // Positions in the log stand for the order of events, so the end of the poll has to be found
    // before the stop.
    size_t poll = log.find("stub: poll 1 done");
    size_t stop = log.find("stub: stop");
    ASSERT_NE(stop, std::string::npos);
    ASSERT_NE(poll, std::string::npos);
    EXPECT_LT(poll, stop) << "the poll finished before the stop ran";
    EXPECT_EQ(receive(PEER_MAIN_MBOX).cmd(), C_DISCONNECT);
}

// A poll that fails is no requested stop: the stop runs, the end is
// logged, and the exit status tells a service manager to restart.
TEST_F(FAMILY_SUITE(AgentLoop), FailedPollEndsTheAgentWithStatusOne) {
    start_agent({});
    accept_connect();
    command("end\n");
    // The exit is awaited first; the C_DISCONNECT stays in the queue after its sender has gone and
    // can be read afterwards.
    EXPECT_EQ(wait_exit(), 1);
    EXPECT_EQ(receive(PEER_MAIN_MBOX).cmd(), C_DISCONNECT);
    EXPECT_TRUE(wait_log("stub: stop"));
    EXPECT_TRUE(wait_log("stubagentd: poll failed, the agent ends\n"));
}

TEST_F(FAMILY_SUITE(AgentLoop), FailedStartExitsNonZeroAfterItsStop) {
    struct Case {
        std::vector<std::string> options;
        const char *logged;
        int status;
    };
    const Case cases[] = {
        {{"-s", "maybe"}, "stubagentd: Bad set argument: maybe  (PEER3005)\n", 1},
        {{"-p", "-5"}, "stubagentd: Invalid polling rate  (PEER3002)\n", 1},
        {{"-x"}, "stubagentd: Unknown command line option: x  (PEER3022)\n", 1},
        {{"-h"}, "USAGE stubagentd: \n", 0},  // the usage asked for is no failure
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        // Each round needs an empty log, or the "stub: stop" line of the round before would
        // satisfy this one's check.
        std::filesystem::remove(root + "/agent.log");
        start_agent(c.options);
        EXPECT_EQ(wait_exit(), c.status);
        std::string log = agent_log();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("stub: stop"), std::string::npos) << "agent_stop runs after a failed start";
        EXPECT_EQ(receive(PEER_MAIN_MBOX, 100).count, 0) << "no connection attempt, no disconnect";
    }
}
