// The standard equipment agent's poll in this process: the pending reboot
// and the threshold check gated by the handshake byte of the segment.
#include <sys/shm.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agents/stdeq/poll.h"
#include "agents/stdeq/shm.h"
#include "common/agent.h"
#include "common/paths.h"
#include "common/segment.h"
#include "sim_fixture.h"

namespace {

// Polls the agent through get_data() in the test process, with a real System V shared segment
// attached. SetUp creates the segment and stops if one already exists for this root's key; the
// tests then change the handshake byte or request a reboot, poll, and look at the segment or at
// the journal of commands. TearDown removes the segment and uses up a reboot still pending, since
// both would outlast the test.
class StdeqPoll : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        healthy();
        std::filesystem::create_directories(vlx_path(SEHESHM_KEY_PATH));
        // Size 0 without a create flag only looks up a segment, so a negative result means that
        // none exists.
        ASSERT_LT(shmget(seheshm_key(), 0, 0), 0) << "another segment has this root's key";
        ASSERT_EQ(shm_start(shm_board_block{0, -1, {}}), 0);
    }
    void TearDown() override {
        alarm(0);
        shm_stop();
        while (reboot_pending()) get_data();
        // Covers an alarm set since the first cancel, before the base class cleans up.
        alarm(0);
        SimTest::TearDown();
    }
    size_t reboots() {
        size_t n = 0;
        for (const auto &c : journal("command"))
            if (c["cmd"].get<std::string>().find("/sbin/reboot") != std::string::npos) ++n;
        return n;
    }
};

TEST_F(StdeqPoll, ThresholdCheckRunsOnlyAfterARefresh) {
    seheshm *s = shm_segment();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->attach_count, 1);
    EXPECT_EQ(s->cpu_data_consumed, 1);
    EXPECT_EQ(s->board_valid, 1);
    get_data();
    EXPECT_EQ(s->cpu_data_consumed, 1) << "no refresh: nothing to consume";
    // Zero marks fresh data; the poll that uses it puts the byte back to 1.
    s->cpu_data_consumed = 0;  // as the health agent leaves it
    get_data();
    EXPECT_EQ(s->cpu_data_consumed, 1);
}

TEST_F(StdeqPoll, PendingRebootRunsOnce) {
    get_data();
    EXPECT_EQ(reboots(), 0u);
    reboot_request();
    get_data();
    get_data();
    get_data();
    EXPECT_EQ(reboots(), 1u) << "not again at every later poll";
    EXPECT_FALSE(reboot_pending());
    // The users are warned, given a minute, then the machine reboots; each
    // program run by its argument vector.
    std::vector<std::string> cmds;
    for (const auto &c : journal("command")) cmds.push_back(c["via"].get<std::string>() + ": " + c["cmd"].get<std::string>());
    // The size is unsigned, so size() - 2 below would wrap around with fewer than two commands.
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(cmds[cmds.size() - 2],
              "run: /usr/bin/wall The system is shutting down due to a Varnel Quorell Console reboot command.  "
              "Shutdown in progress.");
    EXPECT_EQ(cmds.back(), "run: /sbin/reboot");
    // The minute is summed, so it may be made up of several sleeps.
    size_t slept = 0;
    for (const auto &e : journal("sleep")) slept += e.value("seconds", 0u);
    EXPECT_EQ(slept, 60u);
    reboot_request();
    get_data();
    EXPECT_EQ(reboots(), 2u) << "a new request runs again";
}

TEST_F(StdeqPoll, LastInstanceRemovesTheSegment) {
    const int id = shmget(seheshm_key(), 0, 0);
    ASSERT_GE(id, 0);
    EXPECT_TRUE(shm_sole_instance());
    EXPECT_TRUE(shm_stop());
    EXPECT_LT(shmget(seheshm_key(), 0, 0), 0);
    // TearDown calls shm_stop() once more after this test, so a repeated stop must simply return
    // false.
    EXPECT_FALSE(shm_stop()) << "nothing left to stop";
}

}  // namespace
