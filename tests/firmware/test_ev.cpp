// Firmware environment variables through the ROM-call node.
#include <fcntl.h>
#include <sys/wait.h>

#include <cstring>

#include "firmware/ev.h"
#include "sim_fixture.h"

namespace {

// Runs ev_read and ev_write against simulated firmware. A scenario supplies the variables and the
// faults, and the tests look at the result, the length passed in and out, the slots of the last
// request and the journal. EvTest works with a node that opens; EvNoNodeTest runs its bodies in
// child processes, because a descriptor once opened is kept for the later calls of the process.
constexpr const char *CROM = "/dev/vrnhealth/crom";

class EvTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // XVHCSM has NUL bytes inside, so a read that stopped at the first NUL would give one byte
        // instead of six.
        scenario({{"firmware", {{"evs", {{"ABEND", "disk"}, {"XVHCSM", {{"hex", "01 00 00 00 05 00"}}},
                                         {"XVHPNM", "5551234567"}}}}}});
    }
    // Shows the latest request only, so the slots of a call must be checked before the next
    // ev_read or ev_write.
    json slot(int n) { return last_request(CROM)["slots"][n]; }
};

TEST_F(EvTest, ReadsGiveTheValueAndItsLength) {
    struct Case { const char *name; uint32_t size; int rc; uint32_t len; std::string value; };
    const Case cases[] = {
        {"ABEND", 16, 0, 4, "disk"},
        {"XVHCSM", 6, 0, 6, std::string("\x01\0\0\0\x05\0", 6)},
        // Longer than the buffer: what fits arrives, the length tells the whole.
        {"XVHPNM", 4, 0, 10, "5551"},
        // Unknown: the firmware fails the call and returns CX 0.
        {"NOSUCH", 8, -1, 0, ""},
    };
    for (const auto &c : cases) {
        // The '#' filling makes any byte written behind the value visible: "disk" fills 4 of 16
        // bytes and buf[4] must still be '#'.
        std::vector<char> buf(c.size, '#');
        // Goes in as the buffer's size and comes back as the value's length: XVHPNM goes in with 4
        // and returns 10, with "5551" in the buffer.
        uint32_t len = c.size;
        EXPECT_EQ(ev_read(c.name, buf.data(), &len), c.rc) << c.name;
        EXPECT_EQ(len, c.len) << c.name;
        EXPECT_EQ(std::string(buf.data(), c.value.size()), c.value) << c.name;
        // A value that fills or exceeds the buffer has no byte behind it to look at.
        if (c.value.size() < c.size) {
            EXPECT_EQ(buf[c.value.size()], '#') << c.name << ": no terminator added";
        }
    }
}

TEST_F(EvTest, RequestEncoding) {
    char buf[8];
    uint32_t len = sizeof buf;
    ASSERT_EQ(ev_read("ABEND", buf, &len), 0);
    // Slot 0 tells a read from a write: 0xD8A4 here, 0xD8A5 after ev_write.
    EXPECT_EQ(slot(0)["value"], 0xD8A4);
    EXPECT_EQ(slot(2)["value"], 8);
    EXPECT_EQ(slot(5)["flag"], 1);
    EXPECT_EQ(slot(5)["length"], 6);  // the name counts its NUL
    EXPECT_EQ(slot(5)["data"], "4142454e4400");
    EXPECT_EQ(slot(4)["flag"], 1);
    EXPECT_EQ(slot(4)["length"], 8);

    // CX carries the low 16 bits of the length, the buffer slot all 32.
    std::vector<char> big(0x10006);
    len = 0x10006;
    ASSERT_EQ(ev_read("ABEND", big.data(), &len), 0);
    // 0x10006 & 0xFFFF = 6.
    EXPECT_EQ(slot(2)["value"], 6);
    EXPECT_EQ(slot(4)["length"], 0x10006);
    EXPECT_EQ(len, 4u);
}

TEST_F(EvTest, CarrySetStillUpdatesTheLength) {
    scenario({{"firmware", {{"evs", {{"ABEND", "panic!"}}}}},
              {"faults", {{{"node", CROM}, {"on", "rom"}, {"function", "0xD8A4"}, {"carry", true}}}}});
    char buf[16];
    uint32_t len = sizeof buf;
    // With the carry set the call itself went through, so the result is -1 but the length is still
    // that of "panic!", 6.
    EXPECT_EQ(ev_read("ABEND", buf, &len), -1);
    EXPECT_EQ(len, 6u);
}

TEST_F(EvTest, FailedCallLeavesTheLength) {
    // Here the ioctl fails, so nothing comes back from the firmware: the length keeps its 16 and
    // no write reaches the journal. The fault has no "times" and hits both calls.
    scenario({{"faults", {{{"node", CROM}, {"on", "ioctl"}, {"request", 0x4507}}}}});
    char buf[16];
    uint32_t len = sizeof buf;
    EXPECT_EQ(ev_read("ABEND", buf, &len), -1);
    EXPECT_EQ(len, 16u);
    const uint32_t wlen = 2;
    EXPECT_EQ(ev_write("XVTBT1", "\x10\x01", &wlen), -1);
    EXPECT_TRUE(journal("ev_write").empty());
}

TEST_F(EvTest, WritesPersistAcrossProcessesAndAreJournalled) {
    const uint32_t len = 2;
    const unsigned char value[2] = {0x10, 0x01};
    ASSERT_EQ(ev_write("XVTBT1", value, &len), 0);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(slot(0)["value"], 0xD8A5);
    EXPECT_EQ(slot(2)["value"], 2);
    EXPECT_EQ(slot(4)["data"], "1001");
    const auto w = journal("ev_write");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0]["name"], "XVTBT1");
    EXPECT_EQ(w[0]["value"], "1001");

    // A later process (an agent started again) reads what was written.
    pid_t child = fork();
    // The child reports through its exit status, as a failed expectation in it would not reach the
    // parent's results. _exit keeps it from running the rest of the test program and the fixture's
    // clean-up on the shared root.
    if (child == 0) {
        unsigned char got[4] = {};
        uint32_t n = sizeof got;
        _exit(ev_read("XVTBT1", got, &n) == 0 && n == 2 && got[0] == 0x10 && got[1] == 0x01 ? 0 : 1);
    }
    int status;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A written value overrides the scenario's.
    const uint32_t one = 1;
    // One byte over the four of "disk": the length must shrink to 1, with nothing left of the old
    // value.
    ASSERT_EQ(ev_write("ABEND", "x", &one), 0);
    char buf[8];
    uint32_t n = sizeof buf;
    ASSERT_EQ(ev_read("ABEND", buf, &n), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(buf[0], 'x');
}

// Each of these runs in a fresh process, where the EV descriptor is not
// yet open.
class EvNoNodeTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // The threadsafe style starts the test program again for the child and runs the test from
        // its beginning, SetUp included. A plain fork would inherit a descriptor that an earlier
        // test had opened.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    // Ends the child process, leaving no root directory behind.
    [[noreturn]] void finish(bool ok) {
        // _exit skips TearDown and destructors, so the root has to be removed by hand.
        std::filesystem::remove_all(root_);
        _exit(ok ? 0 : 1);
    }
};

// Six attempts have five waits of 5 seconds between them, and the read and the write each go
// through all six: 2 * 5 = 10 sleeps. The failed read leaves the length at 4.
TEST_F(EvNoNodeTest, UnopenableNodeFailsEveryCallAfterSixAttempts) {
    EXPECT_EXIT(
        {
            scenario({{"absent", {CROM}}});
            char buf[4];
            uint32_t len = sizeof buf;
            bool ok = ev_read("ABEND", buf, &len) == -1 && len == 4;
            ok = ok && ev_write("ABEND", buf, &len) == -1;
            const auto sleeps = journal("sleep");
            ok = ok && sleeps.size() == 10;
            for (const auto &s : sleeps) ok = ok && s["seconds"] == 5;
            finish(ok);
        },
        ::testing::ExitedWithCode(0), "");
}

// Three failed opens cost three sleeps before the fourth succeeds. The second scenario lets every
// open fail, so a read that still works, with the sleeps still at 3, must have used the descriptor
// already open.
TEST_F(EvNoNodeTest, NodeThatOpensLateIsKeptOpen) {
    EXPECT_EXIT(
        {
            scenario({{"firmware", {{"evs", {{"ABEND", "a"}}}}},
                      {"faults", {{{"node", CROM}, {"on", "open"}, {"times", 3}}}}});
            char buf[4];
            uint32_t len = sizeof buf;
            bool ok = ev_read("ABEND", buf, &len) == 0 && len == 1 && journal("sleep").size() == 3;
            scenario({{"firmware", {{"evs", {{"ABEND", "a"}}}}}, {"faults", {{{"node", CROM}, {"on", "open"}}}}});
            len = sizeof buf;
            ok = ok && ev_read("ABEND", buf, &len) == 0 && journal("sleep").size() == 3;
            finish(ok);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
