// The mailbox layer: the family queue, the wire format of mail_msg, the
// receive limits and the sequence numbers.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/vipclib.h"
#include "queue_root.h"

namespace {

class FAMILY_SUITE(Mailbox) : public QueueRoot {};

// A record of `count` bytes for mailbox 1 (send_msg fills the header anew),
// payload bytes 20, 21, ...
std::vector<unsigned char> record(int count) {
    std::vector<unsigned char> buf(count, 0);
    buf[0] = 1;
    // The cast wraps the pattern at 256, so byte 256 holds 0 again.
    for (int i = MAIL_HDR_SIZE; i < count; ++i) buf[i] = static_cast<unsigned char>(i);
    return buf;
}

// A view of the vector's own bytes, valid only as long as the vector is neither resized nor
// destroyed.
mail_msg *as_msg(std::vector<unsigned char> &b) { return reinterpret_cast<mail_msg *>(b.data()); }

// The result stays -1 when the file cannot be opened.
int read_int_file(const char *path) {
    std::ifstream in(path);
    int v = -1;
    in >> v;
    return v;
}

// Whether this process may raise a queue's byte limit (CAP_SYS_RESOURCE).
bool may_raise_queue_limit() {
    std::ifstream in("/proc/self/status");
    // The CapEff line holds the effective capabilities as a hexadecimal mask. substr(7) drops the
    // label, and bit 24 is CAP_SYS_RESOURCE.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> 24) & 1;
    return false;
}

}  // namespace

TEST_F(FAMILY_SUITE(Mailbox), OpenFindsOnlyTheCreatedQueue) {
    EXPECT_EQ(ipc_open(), -1);
    create_queue();
    EXPECT_EQ(ipc_open(), qid);

    struct msqid_ds ds {};
    ASSERT_EQ(msgctl(qid, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0600u);
    // msgmnb is the kernel's default byte limit for a new queue. Going above it takes a privilege,
    // so the extra 4096 bytes are expected only where the process holds it.
    msglen_t base = read_int_file("/proc/sys/kernel/msgmnb");
    EXPECT_EQ(ds.msg_qbytes, may_raise_queue_limit() ? base + 4096 : base);

    EXPECT_EQ(ipc_remove(qid), 0);
    EXPECT_EQ(ipc_open(), -1);
    EXPECT_EQ(ipc_remove(qid), -1);
    qid = -1;
}

TEST_F(FAMILY_SUITE(Mailbox), CreateMakesTheMissingKeyDirectory) {
    std::filesystem::remove_all(root + "/opt");
    EXPECT_EQ(ipc_open(), -1);
    create_queue();
    EXPECT_TRUE(std::filesystem::is_directory(vlx_path(QUEUE_KEY_PATH)));
    EXPECT_EQ(ipc_open(), qid);
}

TEST_F(FAMILY_SUITE(Mailbox), SecondCreateReplacesTheQueueAndFailsItsReceiver) {
    create_queue();
    int old = qid;
    // The child waits on the old queue for a mailbox that gets no mail and reports by exit code: 0
    // if its receive failed, 1 if it returned anything else.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        mail_buffer<AGENT_RECV_LIMIT> in;
        // _exit ends the child at once, without running the exit handlers and test cleanup it
        // inherited from the parent.
        _exit(ipc_receive(getpid(), in.msg(), AGENT_RECV_LIMIT, 0) == -1 ? 0 : 1);
    }
    usleep(100 * 1000);  // let the child block in its receive
    create_queue();
    EXPECT_EQ(ipc_open(), qid);
    struct msqid_ds ds {};
    // The old identifier must be gone from the kernel too; a queue left behind would keep its
    // receivers waiting.
    EXPECT_EQ(msgctl(old, IPC_STAT, &ds), -1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the blocked receive did not fail";
}

// On the queue a message is a C long type word and then the record from
// `mbox` on, with the sender's count, as on a 32-bit system.
TEST_F(FAMILY_SUITE(Mailbox), WireFormatKeepsTheSendersCount) {
    create_queue();
    my_mbox = 4321;
    const char name[] = "abcdefg";  // a 7-character program name: count 28
    // The header takes 20 bytes and the name 8 with its final zero, which makes the count of 28.
    std::vector<unsigned char> buf(MAIL_HDR_SIZE + sizeof name, 0);
    std::memcpy(as_msg(buf)->payload, name, sizeof name);
    ASSERT_EQ(send_msg(qid, C_CONNECT, as_msg(buf), static_cast<int>(buf.size()), 9, PEER_MAIN_MBOX), 0);
    ASSERT_EQ(buf.size(), 28u);

    // msgrcv wants a long type first and the text behind it, and its size argument counts the text
    // alone.
    struct {
        long type;
        unsigned char text[64];
    } wire {};
    ssize_t n = msgrcv(qid, &wire, sizeof wire.text, PEER_MAIN_MBOX, IPC_NOWAIT);
    ASSERT_EQ(n, 28);
    EXPECT_EQ(wire.type, PEER_MAIN_MBOX);
    // The text starts at mbox, so its four words are mbox, from, seq and cmd, and the payload
    // follows at offset 16.
    int32_t words[4];
    std::memcpy(words, wire.text, sizeof words);
    EXPECT_EQ(words[0], qid);
    EXPECT_EQ(words[1], 4321);
    EXPECT_EQ(words[2], 9);
    EXPECT_EQ(words[3], C_CONNECT);
    EXPECT_STREQ(reinterpret_cast<const char *>(wire.text + 16), name);
    // Only 24 bytes follow the type word in the record, 16 of header and 8 of name, yet the count
    // sent is 28. The last four are therefore spare and must arrive as zeros.
    for (int i = 24; i < 28; ++i) EXPECT_EQ(wire.text[i], 0) << "spare byte " << i;
}

TEST_F(FAMILY_SUITE(Mailbox), ReceiveGivesTheRecordBack) {
    create_queue();
    my_mbox = 77;
    std::vector<unsigned char> out = record(300);
    ASSERT_EQ(send_msg(qid, C_SET, as_msg(out), 300, 12, 555), 0);
    mail_buffer<PEER_RECV_LIMIT> in;
    // A nonzero fill, so that zeros found behind the record can only have been put there by the
    // receive.
    std::memset(in.bytes, 0xEE, sizeof in.bytes);
    ASSERT_EQ(ipc_receive(555, in.msg(), PEER_RECV_LIMIT, 1), 300);
    const mail_msg *m = in.msg();
    EXPECT_EQ(m->mtype, 555);
    EXPECT_EQ(m->mbox, qid);
    EXPECT_EQ(m->from, 77);
    EXPECT_EQ(m->seq, 12);
    EXPECT_EQ(m->cmd, C_SET);
    EXPECT_EQ(std::memcmp(in.bytes + MAIL_HDR_SIZE, out.data() + MAIL_HDR_SIZE, 300 - MAIL_HDR_SIZE), 0);
    for (int i = 300; i < 304; ++i) EXPECT_EQ(in.bytes[i], 0) << "byte " << i << " behind the record";
}

TEST_F(FAMILY_SUITE(Mailbox), ReceiveLimits) {
    struct Case {
        int count;
        int limit;
        int want;   // count received, or -1
    };
    // The limit applies to the sender's count and is inclusive: a record of exactly the limit
    // arrives, and one byte more is refused.
    const Case cases[] = {
        {AGENT_RECV_LIMIT, AGENT_RECV_LIMIT, AGENT_RECV_LIMIT},
        {AGENT_RECV_LIMIT + 1, AGENT_RECV_LIMIT, -1},
        {3000, AGENT_RECV_LIMIT, -1},
        {3000, PEER_RECV_LIMIT, 3000},
        {PEER_RECV_LIMIT, PEER_RECV_LIMIT, PEER_RECV_LIMIT},
        {PEER_RECV_LIMIT + 1, PEER_RECV_LIMIT, -1},
    };
    create_queue();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " limit " << c.limit);
        std::vector<unsigned char> out = record(c.count);
        ASSERT_EQ(send_msg(qid, C_PING, as_msg(out), c.count, 1, 600), 0);
        // Eight bytes above the larger limit, so that a refused record can still be fetched by the
        // second receive.
        mail_buffer<PEER_RECV_LIMIT + 8> in;
        int n = ipc_receive(600, in.msg(), c.limit, 1);
        EXPECT_EQ(n, c.want);
        // The second receive also empties mailbox 600; otherwise the next case would find this
        // message first.
        if (c.want == -1) {
            EXPECT_EQ(errno, E2BIG);
            // A refused message stays in the queue.
            EXPECT_EQ(ipc_receive(600, in.msg(), PEER_RECV_LIMIT + 8, 1), c.count);
        }
    }
}

TEST_F(FAMILY_SUITE(Mailbox), ReceiveTakesTheFirstMessageOfItsMailbox) {
    create_queue();
    std::vector<unsigned char> out = record(MAIL_HDR_SIZE);
    // The message for the other mailbox goes in first, so a receive that ignored the mailbox would
    // return it ahead of the two for 42.
    ASSERT_EQ(send_msg(qid, C_TRAP, as_msg(out), MAIL_HDR_SIZE, 1, PEER_MAIN_MBOX), 0);
    ASSERT_EQ(send_msg(qid, C_ACK, as_msg(out), MAIL_HDR_SIZE, 2, 42), 0);
    ASSERT_EQ(send_msg(qid, C_NACK, as_msg(out), MAIL_HDR_SIZE, 3, 42), 0);
    mail_buffer<AGENT_RECV_LIMIT> in;
    ASSERT_EQ(ipc_receive(42, in.msg(), AGENT_RECV_LIMIT, 1), MAIL_HDR_SIZE);
    EXPECT_EQ(in.msg()->seq, 2);
    ASSERT_EQ(ipc_receive(42, in.msg(), AGENT_RECV_LIMIT, 1), MAIL_HDR_SIZE);
    EXPECT_EQ(in.msg()->seq, 3);
    EXPECT_EQ(ipc_receive(42, in.msg(), AGENT_RECV_LIMIT, 1), 0) << "no message: 0 with no-wait";
    ASSERT_EQ(ipc_receive(PEER_MAIN_MBOX, in.msg(), AGENT_RECV_LIMIT, 1), MAIL_HDR_SIZE);
    EXPECT_EQ(in.msg()->cmd, C_TRAP);
}

TEST_F(FAMILY_SUITE(Mailbox), ReceiveInterruptedBySignalGivesZero) {
    create_queue();
    struct sigaction sa {}, old {};
    // A handler is needed even though it does nothing: the default action of SIGALRM would end the
    // process, and an ignored signal would not interrupt the receive.
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    struct itimerval t {};
    // it_interval stays zero, so the timer fires once, after 50 milliseconds.
    t.it_value.tv_usec = 50 * 1000;
    setitimer(ITIMER_REAL, &t, nullptr);
    mail_buffer<AGENT_RECV_LIMIT> in;
    EXPECT_EQ(ipc_receive(getpid(), in.msg(), AGENT_RECV_LIMIT, 0), 0);
    sigaction(SIGALRM, &old, nullptr);
}

TEST_F(FAMILY_SUITE(Mailbox), SendHoldsThePendingAlarmAndRestoresIt) {
    create_queue();
    std::vector<unsigned char> out = record(MAIL_HDR_SIZE);
    alarm(100);
    ASSERT_EQ(ipc_send(qid, as_msg(out), MAIL_HDR_SIZE), MAIL_HDR_SIZE);
    // alarm(0) cancels the alarm and returns the seconds that were left. At least 99 of the 100
    // shows that the send put the earlier alarm back.
    EXPECT_GE(alarm(0), 99u);
    ASSERT_EQ(ipc_send(qid, as_msg(out), MAIL_HDR_SIZE), MAIL_HDR_SIZE);
    EXPECT_EQ(alarm(0), 0u) << "no alarm was pending, none may be armed";
}

// The Peer Manager's receiver thread sends while its main thread owns the
// process alarm: a send from a thread that blocks SIGALRM must not cancel
// and later re-arm that alarm over what the main thread set meanwhile.
TEST_F(FAMILY_SUITE(Mailbox), SendFromAThreadThatBlocksTheAlarmLeavesItAlone) {
    create_queue();
    // Fill the queue so that the thread's send blocks.
    std::vector<unsigned char> big(sizeof(long) + 1024, 0);
    // msgsnd needs a positive type at the front of the buffer; the size of 1024 given to it counts
    // only the text behind that word.
    long type = 1;
    std::memcpy(big.data(), &type, sizeof type);
    int filled = 0;
    while (msgsnd(qid, big.data(), 1024, IPC_NOWAIT) == 0) ++filled;
    // EAGAIN says the queue is full; with another error the send below might not wait at all.
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_GT(filled, 0);

    alarm(100);
    std::thread sender([&] {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGALRM);
        // The mask changes for this thread alone, so the main thread can still take SIGALRM.
        pthread_sigmask(SIG_BLOCK, &s, nullptr);
        std::vector<unsigned char> out = record(MAIL_HDR_SIZE);
        EXPECT_EQ(ipc_send(qid, as_msg(out), MAIL_HDR_SIZE), MAIL_HDR_SIZE);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the send is waiting
    // alarm(7) returns what was left of the old alarm and sets a new one while the send is still
    // waiting. Had the send cancelled the alarm, the result would be 0.
    EXPECT_GE(alarm(7), 99u) << "the waiting send cancelled the alarm";
    std::vector<unsigned char> in(sizeof(long) + 1024);
    // Type 0 takes the oldest message of whatever type.
    ASSERT_GT(msgrcv(qid, in.data(), 1024, 0, IPC_NOWAIT), 0);  // room for the send
    sender.join();
    // The 7 seconds set meanwhile must still be running; the old alarm armed again would leave
    // nearly 100.
    unsigned left = alarm(0);
    EXPECT_GE(left, 6u);
    EXPECT_LE(left, 7u) << "the send re-armed its own old value";
}

TEST_F(FAMILY_SUITE(Mailbox), SendFailures) {
    std::vector<unsigned char> out = record(MAIL_HDR_SIZE);
    EXPECT_EQ(ipc_send(-1, as_msg(out), MAIL_HDR_SIZE), -1);
    EXPECT_EQ(send_msg(-1, C_PING, as_msg(out), MAIL_HDR_SIZE, 1, 5), -1);
    create_queue();
    EXPECT_EQ(ipc_send(qid, as_msg(out), MAIL_HDR_SIZE - 1), -1) << "shorter than the header";
    ipc_remove(qid);
    // The identifier still has its old value here, but the kernel no longer knows a queue by it.
    EXPECT_EQ(ipc_send(qid, as_msg(out), MAIL_HDR_SIZE), -1) << "removed queue";
    qid = -1;
}

TEST(FAMILY_SUITE(Sequence), WrapsToOneAfterTheLargestValue) {
    // One more than INT_MAX would overflow a signed int, so the numbers start again at 1, leaving
    // out 0 and the negative values.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 2}, {41, 42}, {INT_MAX - 1, INT_MAX}, {INT_MAX, 1}};
    for (auto [cur, next] : cases) EXPECT_EQ(seq_after(cur), next) << cur;
}

TEST(FAMILY_SUITE(Sequence), ThreadsNeverTakeTheSameNumber) {
    constexpr int threads = 4, each = 20000;
    // Each thread appends to its own vector, so ipc_next_seq is the only thing the threads compete
    // for.
    std::vector<std::vector<int>> got(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) got[t].push_back(ipc_next_seq());
        });
    for (auto &th : pool) th.join();
    std::set<int> all;
    // The set merges equal numbers, so a number taken twice would leave it below 4 * 20000 =
    // 80000.
    for (auto &v : got) all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(threads * each));
}
