// Answer waits (a set request waiting for its C_ACK) beside the mail loop:
// what they keep for the loop, what they clear, and that each wait has its
// own 10-second bound.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <thread>

#include "common/vipclib.h"
#include "family.h"
#include "peer/lifecycle.h"
#include "peer/mail.h"
#include "peer/mailbox.h"
#include "peer_harness.h"

namespace {

constexpr int32_t AGENT = 9001;

void block_all_signals() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

class FAMILY_SUITE(AnswerWait) : public testing::Test {
protected:
    void SetUp() override {
        peer_mbox = ipc_create();
        ASSERT_GE(peer_mbox, 0);
        my_pid = getpid();
        ASSERT_EQ(set_signals(), 0);
        ASSERT_TRUE(agent.open(1s));
    }
    void TearDown() override {
        while (pending_mail_count() > 0) read_mail(0, 0, MAIL_ROLE_MAIN, 0);
        alarm(0);
        ipc_remove(peer_mbox);
        peer_mbox = -1;
    }

    // A set request as the receiver thread sends it: every signal blocked.
    std::future<int> send_set() {
        return std::async(std::launch::async, [] {
            block_all_signals();
            mail_msg msg[2] = {};
            return peer_send_msg(AGENT, C_SET, msg, MAIL_HDR_SIZE, VRN_WAIT, my_pid);
        });
    }
    void answer(int32_t cmd, int32_t seq) {
        ASSERT_TRUE(agent.send(my_pid, AGENT, seq, cmd, "", MAIL_HDR_SIZE));
    }

    std::unique_ptr<scoped_root> root = make_queue_root();
    queue_agent agent{*root};
};

TEST_F(FAMILY_SUITE(AnswerWait), OtherAnswersAreKeptForTheMailLoopInOrder) {
    auto result = send_set();
    auto req = agent.recv(AGENT, 5s);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->cmd, C_SET);
    EXPECT_EQ(req->from, my_pid);
    EXPECT_EQ(req->mbox, peer_mbox);
    answer(C_ACK, req->seq + 1000);  // stale: for a request that timed out
    answer(C_NACK, req->seq + 1001);
    answer(C_ACK, req->seq);
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(pending_mail_count(), 2);

    // The mail loop takes the kept answers before new mail, and ignores them.
    ASSERT_TRUE(agent.send(PEER_MAIN_MBOX, 4242, 1, C_DEBUG, "", MAIL_HDR_SIZE));
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_mail(0, 0, MAIL_ROLE_MAIN, 0), C_ACK);
    EXPECT_EQ(read_mail(0, 0, MAIL_ROLE_MAIN, 0), C_NACK);
    EXPECT_EQ(pending_mail_count(), 0);
    std::string before = testing::internal::GetCapturedStderr();
    EXPECT_EQ(before.find("DEBUG"), std::string::npos) << "new mail came before the kept answers";
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_mail(0, 0, MAIL_ROLE_MAIN, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("read_mail: received DEBUG"), std::string::npos);
}

TEST_F(FAMILY_SUITE(AnswerWait), RefusalFailsAndClearsWhatWaitsForTheAgent) {
    auto result = send_set();
    auto req = agent.recv(AGENT, 5s);
    ASSERT_TRUE(req);
    ASSERT_TRUE(agent.send(AGENT, my_pid, 77, C_SET, "", MAIL_HDR_SIZE));  // a request it never took
    answer(C_NACK, req->seq);
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), -1);
    EXPECT_FALSE(agent.recv(AGENT, 0ms));
    EXPECT_EQ(pending_mail_count(), 0);
}

// The answer wait runs beside the mail loop's receive; the loop's alarm and
// the wait's bound are independent: the wait ends at its own 10 seconds
// although the loop's alarm is due later, and it does not cut the loop's
// receive short.
TEST_F(FAMILY_SUITE(AnswerWait), SilenceEndsTheWaitAtItsOwnBoundWithoutTouchingTheMailLoop) {
    auto start = test_clock::now();
    auto result = send_set();
    auto debug_sender = std::async(std::launch::async, [&] {
        block_all_signals();
        std::this_thread::sleep_until(start + 13s);
        return agent.send(PEER_MAIN_MBOX, 4242, 1, C_DEBUG, "", MAIL_HDR_SIZE);
    });
    std::this_thread::sleep_until(start + 5s);
    testing::internal::CaptureStderr();
    int loop = read_mail(0, 0, MAIL_ROLE_MAIN, 0);  // its alarm is due at 15 s
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loop, 0);
    EXPECT_NE(err.find("read_mail: received DEBUG"), std::string::npos) << "the loop's receive was cut short";
    if (result.wait_until(start + 13s) != std::future_status::ready) {
        ADD_FAILURE() << "the wait outlived its bound";
        if (auto req = agent.recv(AGENT, 0ms)) answer(C_NACK, req->seq);  // let it end
        result.wait_for(5s);
        return;
    }
    EXPECT_EQ(result.get(), -1);
    EXPECT_TRUE(debug_sender.get());
    EXPECT_FALSE(agent.recv(AGENT, 0ms)) << "the unanswered request is still queued";
}

}  // namespace
