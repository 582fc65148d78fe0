// The processors' corrected-error flags in the shared segment, set from
// the critical error log or the event log under the handshake byte.
#include <sys/shm.h>

#include <filesystem>

#include "agents/health/cpu_flags.h"
#include "agents/health/critical.h"
#include "agents/health/imlog.h"
#include "agents/health/poll.h"
#include "common/paths.h"
#include "common/segment.h"
#include "health_fixture.h"

namespace {

using json = nlohmann::json;

class CpuFlagsTest : public HealthTest {
protected:
    void SetUp() override {
        HealthTest::SetUp();
        std::filesystem::create_directories(vlx_path(SEHESHM_KEY_PATH));
        id_ = shmget(seheshm_key(), SEHESHM_SIZE, IPC_CREAT | IPC_EXCL | 0600);
        ASSERT_GE(id_, 0);
        seg_ = static_cast<seheshm *>(shmat(id_, nullptr, 0));
        // Three processors: (slot 2, socket 1), (slot 3, socket 0), (slot 2, socket 0).
        seg_->cpu_count = 3;
        const int8_t slots[] = {2, 3, 2}, sockets[] = {1, 0, 0};
        for (int i = 0; i < 3; ++i) {
            seg_->cpu_slot[i] = slots[i];
            seg_->cpu_socket[i] = sockets[i];
        }
        seg_->cpu_thresh_flag[2] = 1;  // stale: cleared by the refresh
        seg_->cpu_data_consumed = 1;
    }
    void TearDown() override {
        if (seg_) shmdt(seg_);
        if (id_ >= 0) shmctl(id_, IPC_RMID, nullptr);
        HealthTest::TearDown();
    }
    void start(const json &patch) {
        healthy(patch);
        ASSERT_EQ(open_health_devices(), 0);
        get_driver_variables();
        ASSERT_EQ(health_init(), 0);
    }
    // The log steps of one poll, in the poll's order.
    static void poll_logs() {
        for (const poll_step &s : he().poll_steps) {
            const std::string name = s.name;
            if (name != "critical error log" && name != "processor threshold flags" && name != "event log") continue;
            if (!s.due || s.due()) {
                ASSERT_EQ(s.run(), 0) << name;
            }
        }
    }
    std::vector<int> flags() const {
        return {seg_->cpu_thresh_flag[0], seg_->cpu_thresh_flag[1], seg_->cpu_thresh_flag[2], seg_->cpu_thresh_flag[3]};
    }
    static json crit_log(const json &entries) {
        return {{"firmware", {{"critical_log", {{"entry_size", 8}, {"newest", 0}, {"count", 4}, {"entries", entries}}}}}};
    }
    seheshm *seg_ = nullptr;
    int id_ = -1;
};

TEST_F(CpuFlagsTest, CriticalLogThresholdEntriesRaiseTheirProcessorsFlags) {
    // Type 37 for slot 2 socket 1; a repaired one for slot 3 socket 0.
    start(crit_log(json::array({{{"hex", "25 00 00 00 02 01 00 00"}}, {{"hex", "a5 00 00 00 03 00 00 00"}}})));
    ASSERT_EQ(crit_log_poll(), 0);
    ASSERT_EQ(cpu_flags_poll(), 0);
    EXPECT_EQ(flags(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(seg_->cpu_data_consumed, 0);

    // Byte 0: the standard equipment agent has not looked yet; nothing changes.
    seg_->cpu_thresh_flag[1] = 1;
    ASSERT_EQ(cpu_flags_poll(), 0);
    EXPECT_EQ(flags(), (std::vector<int>{1, 1, 0, 0}));
}

TEST_F(CpuFlagsTest, AnUnreadLogClearsTheFlagsAndKeepsTheByte) {
    json p = crit_log(json::array({{{"hex", "25 00 00 00 02 01 00 00"}}}));
    p["faults"] = json::array({{{"node", "/dev/vrnhealth/crom"}, {"on", "rom"}, {"function", 0xD8A2}}});
    start(p);
    ASSERT_EQ(crit_log_poll(), 0);
    ASSERT_EQ(cpu_flags_poll(), 0);
    EXPECT_EQ(flags(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(seg_->cpu_data_consumed, 1);
}

// The event log hands its flags over in the poll that read the changed
// list, from that list; a refresh that fails or finds nothing new leaves
// the segment as it is.
TEST_F(CpuFlagsTest, EventLogFlagsFollowEachRefreshThatChangedTheList) {
    const json cpu_21 = {{"number", 1}, {"severity", 9}, {"class", 5}, {"code", 1}, {"data", {1, 2}}};
    const json cpu_30 = {{"number", 2}, {"severity", 9}, {"class", 5}, {"code", 1}, {"data", {0, 3}}};
    const json below = {{"number", 3}, {"severity", 6}, {"class", 5}, {"code", 1}, {"data", {0, 2}}};
    const auto log = [](uint32_t counter, const json &events, bool read_fails = false) {
        json p = {{"cevt", {{"present", 1}, {"counter", counter}, {"events", events}}}};
        if (read_fails)
            p["faults"] = json::array({{{"node", "/dev/vrnhealth/cevt"}, {"on", "ioctl"}, {"request", EVT_PASSTHROUGH}}});
        return p;
    };
    struct poll_case {
        json hardware;
        bool consumed;           // the standard equipment agent read the flags before this poll
        std::vector<int> flags;  // processors 0 to 3 after it
        int byte;
    };
    struct Case {
        const char *what;
        std::vector<poll_case> polls;
    };
    const Case cases[] = {
        {"first poll: from the list just read",
         {{log(1, json::array({cpu_21, cpu_30, below})), true, {1, 1, 0, 0}, 0}}},
        {"first read failing: the segment is left alone",
         {{log(1, json::array({cpu_21}), true), true, {0, 0, 1, 0}, 1},
          {log(1, json::array({cpu_21})), false, {1, 0, 0, 0}, 0}}},
        {"an event appended: its processor in that poll",
         {{log(1, json::array({cpu_21})), true, {1, 0, 0, 0}, 0},
          {log(2, json::array({cpu_21, cpu_30})), true, {1, 1, 0, 0}, 0}}},
        {"an incremental read failing: the segment is left alone until it is read",
         {{log(1, json::array({cpu_21})), true, {1, 0, 0, 0}, 0},
          {log(2, json::array({cpu_21, cpu_30}), true), true, {1, 0, 0, 0}, 1},
          {log(2, json::array({cpu_21, cpu_30})), false, {1, 1, 0, 0}, 0}}},
        {"the log unchanged: nothing handed over",
         {{log(1, json::array({cpu_21})), true, {1, 0, 0, 0}, 0},
          {log(1, json::array({cpu_21})), true, {1, 0, 0, 0}, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < c.polls.size(); ++i) {
            SCOPED_TRACE("poll " + std::to_string(i + 1));
            const poll_case &p = c.polls[i];
            if (i == 0) start(p.hardware);
            else healthy(p.hardware);
            if (p.consumed) seg_->cpu_data_consumed = 1;
            poll_logs();
            EXPECT_EQ(flags(), p.flags);
            EXPECT_EQ(seg_->cpu_data_consumed, p.byte);
        }
        TearDown();
        SetUp();
    }
}

// A processor count beyond the table touches no byte behind it.
TEST_F(CpuFlagsTest, TheProcessorCountIsBounded) {
    start(crit_log(json::array()));
    seg_->cpu_count = 100;
    seg_->board_valid = 7;
    ASSERT_EQ(crit_log_poll(), 0);
    ASSERT_EQ(cpu_flags_poll(), 0);
    EXPECT_EQ(seg_->board_valid, 7);
    EXPECT_EQ(seg_->cpu_data_consumed, 0);
}

}  // namespace
