// The drive array agent's poll: discovery, identification and slots of the
// controllers behind both drivers, the configured logical drives kept per
// controller, what a failing controller does to the poll, the pass
// counters, and the controller-level commands of the second poll.
#include <algorithm>

#include "agents/array/misc.h"
#include "agents/array/poll.h"
#include "array_fixture.h"
#include "firmware/pcislots.h"
#include "mib/condition.h"

namespace {

using json = nlohmann::json;

// Controller commands go to the d0 node, whatever logical drive they concern; the drive is chosen
// by the unit in the command. controller("arx", 2) therefore corresponds to c2d0.
const char ARX0[] = "/dev/arx/c0d0";
const char ARX1[] = "/dev/arx/c1d0";
const char ARX2[] = "/dev/arx/c2d0";
const char NQ0[] = "/dev/nqdev/c0d0";

// Status 0 makes a drive count as configured and sets its bit in ldrive_map, while 2 leaves the
// bit clear. The geometry gives a stripe size of 32 * 512 / 1024 = 16.
json ld(int status) { return {{"status", status}, {"block_size", 512}, {"blocks", 1000}, {"stripe_factor", 32}}; }
// The device is decimal here but hexadecimal in the vrnpci rows, so pci(10) matches the row
// starting "00 0a 00". The last column of that row is the slot.
json pci(int device) { return {{"pci", {{"bus", 0}, {"device", device}, {"function", 0}}}}; }
// The extra object is merged over the basic fault and can narrow it: {"unit", 1} lets the same
// command still succeed for unit 0.
json fault(const char *node, int code, json extra = json::object()) {
    json f = {{"node", node}, {"on", "command"}, {"request", code}};
    f.merge_patch(extra);
    return f;
}

using Poll = ArrayTest;

// The loop compares the configured drives found so far with the reported count. Unit 0 has status
// 2 and does not count, units 1 and 2 bring the count to the reported 2, and the status of unit 3
// makes it 3. The loop ends there, before the sense configuration of unit 3.
TEST_F(Poll, LogicalDriveLoopStopsOnceMoreDrivesAreConfiguredThanReported) {
    // The identify reply reports 2; logical drives 1, 2 and 3 are configured.
    json c = controller("arx", 0, {{"logical_drives", {ld(2), ld(0), ld(0), ld(0)}},
                                   {"replies", json::array({{{"command", CMD_ID_CTLR}, {"at", 0}, {"bytes", json::array({2})}}})}});
    c["config"].merge_patch(pci(10));
    controllers(json::array({c}), {{"vrnpci", {"00 0a 00 5a4e 4050 11  3"}}});
    ASSERT_EQ(read_pci_slot_table(), 0);
    ASSERT_EQ(poll(), 0);
    // Logical drives are not read until the second poll, so a first one has to go before. Counts
    // taken after poll_fresh() cover that poll alone.
    ASSERT_EQ(poll_fresh(), 0);
    const std::vector<std::string> want = {
        cmd(ARX0, CMD_ID_CTLR),         cmd(ARX0, CMD_LDRIVE_STATUS, 0), cmd(ARX0, CMD_SENSE_CONFIG, 0),
        cmd(ARX0, CMD_ID_LDRIVE, 0),    cmd(ARX0, CMD_LDRIVE_STATUS, 1), cmd(ARX0, CMD_SENSE_CONFIG, 1),
        cmd(ARX0, CMD_ID_LDRIVE, 1),    cmd(ARX0, CMD_LDRIVE_STATUS, 2), cmd(ARX0, CMD_SENSE_CONFIG, 2),
        cmd(ARX0, CMD_ID_LDRIVE, 2),    cmd(ARX0, CMD_LDRIVE_STATUS, 3)};
    std::vector<std::string> got = commands();
    // Checked with ASSERT because the next line steps want.size() entries into got, which would
    // run past its end if fewer commands had been sent.
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + long(want.size())), want);
    EXPECT_EQ(sent(cmd(ARX0, CMD_SENSE_CONFIG, 3)), 0u);
    // Bits 1 and 2 are set. Unit 3 also has status 0, but it was the drive that ended the loop and
    // is not recorded.
    EXPECT_EQ(arx().slots[3].ldrive_map, 0x6);
    EXPECT_EQ(arx().slots[3].block_count[1], 1000u);
    EXPECT_EQ(arx().slots[3].stripe_size[1], 32u * 512 / 1024);
}

// Both controllers use unit numbers from 0, so a map shared between them would mix 0x3 and 0x4
// into 0x7. Keeping one per slot leaves each with its own bits.
TEST_F(Poll, ConfiguredDrivesAreKeptPerControllerAndRebuiltEachPoll) {
    json a = controller("arx", 0, pci(10)), n = controller("nqdev", 0, pci(11));
    a["config"]["logical_drives"] = {ld(0), ld(0)};
    n["config"]["logical_drives"] = {ld(2), ld(2), ld(0)};
    const json table = {{"vrnpci", {"00 0a 00 5a4e 4050 11  3", "00 0b 00 5a4e 4070 10  4"}}};
    controllers(json::array({a, n}), table);
    ASSERT_EQ(read_pci_slot_table(), 0);
    ASSERT_EQ(poll(), 0);
    ASSERT_EQ(poll(), 0);
    EXPECT_EQ(arx().slots[3].ldrive_map, 0x3);
    EXPECT_EQ(arx().slots[4].ldrive_map, 0x4);
    // Drive 1 goes from configured to not configured. The map has to fall from 0x3 to 0x1, which
    // fails if a poll merely adds bits to what the last one left. The other controller is
    // unchanged and keeps 0x4.
    a["config"]["logical_drives"] = {ld(0), ld(2)};
    controllers(json::array({a, n}), table);
    ASSERT_EQ(poll(), 0);
    EXPECT_EQ(arx().slots[3].ldrive_map, 0x1);
    EXPECT_EQ(arx().slots[4].ldrive_map, 0x4);
}

TEST_F(Poll, ControllersWithoutATableRowGetFallbackSlotsInVisitingOrder) {
    // One without a PCI location at all, one at a location the table lacks.
    controllers(json::array({controller("arx", 0, {{"logical_drives", json::array({ld(0)})}}),
                             controller("nqdev", 0, pci(12))}));
    // The simulated system has no vrnpci table here, so reading it fails. The polls must still
    // work, with slots handed out instead of looked up.
    ASSERT_EQ(read_pci_slot_table(), -1);
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(poll(), 0);
        // Two controllers use up slots 1 and 2 in each poll. If the numbering were not restarted,
        // the third poll would end at 6 and the controllers would move between slots.
        EXPECT_EQ(arx().ctx.fallback_slot, 2) << "poll " << n;
        EXPECT_EQ(arx().ctx.slot, 2) << "the last visited, nqdev";
    }
    // Only the arx controller was given a configured drive explicitly, and a non-empty map in slot
    // 1 shows that its data landed there.
    EXPECT_NE(arx().slots[1].ldrive_map, 0) << "arx got slot 1";
}

TEST_F(Poll, ControllersAreNumberedWithoutGaps) {
    controllers(json::array({controller("arx", 0), controller("arx", 2)}));
    ASSERT_EQ(poll(), 0);
    // The count is 2, yet only c0d0 is identified: c1d0 does not exist and c2d0, behind the gap,
    // is not reached.
    EXPECT_EQ(arx().device_count, 2);
    EXPECT_EQ(sent(cmd(ARX0, CMD_ID_CTLR)), 1u);
    EXPECT_EQ(sent(cmd(ARX2, CMD_ID_CTLR)), 0u);
    EXPECT_EQ(sent(cmd(ARX1, CMD_ID_CTLR)), 0u);
}

TEST_F(Poll, NoControllerIsAnEmptyPollNotAFailure) {
    controllers(json::array());
    ASSERT_EQ(poll(), 0);
    // The second poll is included because it does the work that the first leaves out, and it too
    // must cope with an empty list.
    ASSERT_EQ(poll(), 0);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(overall_condition(), COND_OK);
}

// Each case breaks a different stage of the visit to the arx controller. Whatever the stage, the
// poll returns 0, slot 3 becomes failed, and the nqdev controller after it is still read.
TEST_F(Poll, AFailingControllerIsMarkedFailedAndTheOthersAreStillVisited) {
    const json table = {{"vrnpci", {"00 0a 00 5a4e 4050 11  3", "00 0b 00 5a4e 4070 10  4"}}};
    const json list = json::array({controller("arx", 0, pci(10)), controller("nqdev", 0, pci(11))});
    struct failing {
        const char *what;
        json faults;
    };
    const failing cases[] = {
        {"identify", {fault(ARX0, CMD_ID_CTLR)}},
        {"logical drive status", {fault(ARX0, CMD_LDRIVE_STATUS, {{"unit", 1}})}},
        {"sense configuration", {fault(ARX0, CMD_SENSE_CONFIG)}},
    };
    for (const failing &f : cases) {
        SCOPED_TRACE(f.what);
        // Without the reset the pass counters would carry over: each case polls three times, so
        // the second case would begin at the fourth poll and miss the first-poll and second-poll
        // behaviour. The slot table is read again after it.
        reset_array_state();
        json more = table;
        more["faults"] = f.faults;
        controllers(list, more);
        ASSERT_EQ(read_pci_slot_table(), 0);
        ASSERT_EQ(poll(), 0);
        // Clears the commands of the first poll, so that the count for the nqdev controller below
        // can come only from the poll in which the failure is checked.
        std::filesystem::remove(sim_journal_path());
        ASSERT_EQ(poll(), 0) << log_;
        EXPECT_NE(log_.find("Controller initialization failed, device: /dev/arx/c0d0, slot: 3"), std::string::npos)
            << log_;
        EXPECT_EQ(arx().ctlr_condition[3], COND_FAILED);
        EXPECT_EQ(overall_condition(), COND_FAILED);
        EXPECT_GT(sent(cmd(NQ0, CMD_LDRIVE_STATUS, 0)), 0u) << "the nqdev controller was visited";
        // Once it answers again its controller object gives the slot its condition.
        controllers(list, table);
        // No reset precedes this poll, so the failed condition is still in place and has to be
        // replaced by the poll itself.
        ASSERT_EQ(poll(), 0);
        EXPECT_EQ(arx().ctlr_condition[3], COND_OK);
    }
}

// With no controller answering (both failing, or one node gone and the
// other failing) the group is failed and the poll, and so the agent, goes on.
TEST_F(Poll, NoControllerAnsweringFailsTheGroupNotThePoll) {
    const json table = {{"vrnpci", {"00 0a 00 5a4e 4050 11  3", "00 0b 00 5a4e 4070 10  4"}}};
    const json list = json::array({controller("arx", 0, pci(10)), controller("nqdev", 0, pci(11))});
    const json cases[] = {
        {{"faults", {fault(ARX0, CMD_ID_CTLR), fault(NQ0, CMD_ID_CTLR)}}},
        {{"absent", {ARX0}}, {"faults", {fault(NQ0, CMD_ID_CTLR)}}},
    };
    for (const json &c : cases) {
        SCOPED_TRACE(c.dump());
        reset_array_state();
        controllers(list, table);
        ASSERT_EQ(read_pci_slot_table(), 0);
        // A healthy poll comes first, so the controllers fail after they have been seen working,
        // unlike in the test above, where the fault is there from the start.
        ASSERT_EQ(poll(), 0);
        json more = table;
        // The merge adds the faults and absent nodes while keeping the slot table rows.
        more.merge_patch(c);
        controllers(list, more);
        EXPECT_EQ(poll(), 0);
        // Slot 4 is checked because the nqdev controller fails to identify in both cases, whereas
        // the arx node is missing altogether in the second.
        EXPECT_EQ(arx().ctlr_condition[4], COND_FAILED);
        EXPECT_EQ(overall_condition(), COND_FAILED);
        controllers(list, table);
        ASSERT_EQ(poll(), 0);
        EXPECT_EQ(arx().ctlr_condition[4], COND_OK);
    }
}

TEST_F(Poll, ListedNodeThatNoLongerOpensIsSkipped) {
    controllers(json::array({controller("arx", 0), controller("arx", 1)}));
    ASSERT_EQ(poll(), 0);
    controllers(json::array({controller("arx", 0), controller("arx", 1)}), {{"absent", {ARX0}}});
    ASSERT_EQ(poll_fresh(), 0);
    EXPECT_EQ(sent(cmd(ARX0, CMD_ID_CTLR)), 0u);
    EXPECT_EQ(sent(cmd(ARX1, CMD_ID_CTLR)), 1u);
}

// The table puts c0d0 in slot 14, beyond the per-slot arrays. It must be passed over with a log
// message, without writing out of range and without keeping c1d0 in slot 2 from being read.
TEST_F(Poll, ASlotBeyondTheTablesIsNotVisited) {
    controllers(json::array({controller("arx", 0, pci(10)), controller("arx", 1, pci(11))}),
                {{"vrnpci", {"00 0a 00 5a4e 4050 11 14", "00 0b 00 5a4e 4050 11  2"}}});
    ASSERT_EQ(read_pci_slot_table(), 0);
    ASSERT_EQ(poll(), 0);
    ASSERT_EQ(poll_fresh(), 0);
    EXPECT_NE(log_.find("slot 14"), std::string::npos) << log_;
    EXPECT_EQ(sent(cmd(ARX0, CMD_LDRIVE_STATUS, 0)), 0u);
    EXPECT_EQ(sent(cmd(ARX1, CMD_LDRIVE_STATUS, 0)), 1u);
}

TEST_F(Poll, BusParametersAreReadForTheBusesThereIsRoomFor) {
    controllers(json::array({controller("arx", 0, {{"buses", 6}})}));
    ASSERT_EQ(poll(), 0);
    ASSERT_EQ(poll_fresh(), 0);
    // Buses 0 to 3 are asked once each; 4 and 5 are reported by the controller but have no place
    // to be stored.
    for (long k = 0; k < 6; ++k) EXPECT_EQ(sent(cmd(ARX0, CMD_SENSE_BUS_PARAM, 0, k)), k < 4 ? 1u : 0u) << k;
}

TEST_F(Poll, DriverVersionIsReportedOncePerDriver) {
    controllers(json::array({controller("arx", 0), controller("arx", 1), controller("nqdev", 0)}));
    std::string all;
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(poll(), 0);
        // log_ holds the output of the latest poll, so the texts are joined to catch a message
        // repeated in a later one. Two arx controllers share one driver and must still yield one
        // line.
        all += log_;
    }
    auto count = [&](const std::string &s) {
        size_t c = 0;
        for (size_t at = all.find(s); at != std::string::npos; at = all.find(s, at + 1)) ++c;
        return c;
    };
    EXPECT_EQ(count("Varnel PALIX2 Driver  version 1.2.3\n"), 1u) << all;
    EXPECT_EQ(count("Varnel NQIF Driver version 4.5.6\n"), 1u) << all;

    // The reset makes the driver version due for reporting again. With a null version the ioctl
    // fails, and that failure must also be logged once, not at each poll.
    reset_array_state();
    controllers(json::array({controller("arx", 0)}), {{"arx", {{"version", nullptr}}}});
    all.clear();
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(poll(), 0);
        all += log_;
    }
    EXPECT_EQ(count("ARXDRIVERVERSION ioctl return code = -1\n"), 1u) << all;
}

TEST_F(Poll, SecondPollRestartsPerformanceMonitoringAndKeepsSubsystemTexts) {
    controllers(json::array({controller("arx", 0, {{"subsystem", {"Box Model 4", "Rev C"}}}),
                             controller("nqdev", 0, {{"board_id", "0x5A4E4030"}})}));
    ASSERT_EQ(poll(), 0);
    EXPECT_EQ(sent(cmd(ARX0, CMD_PERF_READ, 0, PERF_READ_BLOCK)), 0u) << "nothing but identification at first";
    ASSERT_EQ(poll_fresh(), 0);
    EXPECT_EQ(sent(cmd(ARX0, CMD_SENSE_SUBSYS)), 1u);
    EXPECT_EQ(sent(cmd(NQ0, CMD_SENSE_SUBSYS)), 0u) << "0x5A4E4030 has no subsystem texts";
    for (const char *node : {ARX0, NQ0}) {
        EXPECT_EQ(sent(cmd(node, CMD_PERF_STOP)), 1u) << node;
        EXPECT_EQ(sent(cmd(node, CMD_PERF_START)), 1u) << node;
    }
    EXPECT_EQ(sent(cmd(ARX0, CMD_PERF_READ, 0, PERF_READ_BLOCK)), 1u);
    EXPECT_EQ(sent(cmd(NQ0, CMD_PERF_READ)), 1u) << "the nqdev descriptor carries no block";
    EXPECT_STREQ(arx().slots[1].subsys_text[0], "Box Model 4");
    EXPECT_STREQ(arx().slots[1].subsys_text[1], "Rev C");
    // The third poll reads the counters without stopping and starting the monitoring again, since
    // a restart at each poll would disturb the running counters.
    ASSERT_EQ(poll_fresh(), 0);
    EXPECT_EQ(sent(cmd(ARX0, CMD_PERF_START)), 0u) << "only the second poll restarts it";
    EXPECT_EQ(sent(cmd(ARX0, CMD_PERF_READ, 0, PERF_READ_BLOCK)), 1u);
}

TEST_F(Poll, AFailedPerformanceReadIsReportedOncePerSlot) {
    controllers(json::array({controller("arx", 0)}), {{"faults", {fault(ARX0, CMD_PERF_READ)}}});
    std::string all;
    // Performance is not read in the first poll, which leaves three later polls in which the
    // message could wrongly repeat.
    for (int n = 0; n < 4; ++n) {
        ASSERT_EQ(poll(), 0);
        all += log_;
    }
    size_t first = all.find("Can't read controller performance");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(all.find("Can't read controller performance", first + 1), std::string::npos);
}

TEST_F(Poll, NoControllerDescriptorOutlivesItsPoll) {
    controllers(json::array({controller("arx", 0), controller("arx", 1), controller("nqdev", 0)}));
    auto open_fds = [] {
        // The iterator opens a descriptor of its own while it walks the directory, but it does so
        // in both counts, so the comparison still holds.
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
    };
    const auto before = open_fds();
    for (int n = 0; n < 3; ++n) ASSERT_EQ(poll(), 0);
    EXPECT_EQ(open_fds(), before);
}

// The global counter stops at 9 from the ninth poll on. The controller family stays at 1 for two
// polls and then drops to 0, while the others repeat 1 once, climb, and stop at 9 from the tenth.
TEST(PassCounters, FollowTheScheduleAndSaturate) {
    reset_array_state();
    // Before poll N: global counter, controller family, the other families.
    const int want[][3] = {{1, 1, 1}, {2, 1, 1}, {3, 0, 2}, {4, 0, 3}, {5, 0, 4}, {6, 0, 5},
                           {7, 0, 6}, {8, 0, 7}, {9, 0, 8}, {9, 0, 9}, {9, 0, 9}, {9, 0, 9}};
    for (size_t n = 0; n < std::size(want); ++n) {
        SCOPED_TRACE(n + 1);
        const array_state &st = arx();
        // Compared before advancing, so the first row is the state straight after a reset.
        EXPECT_EQ(st.pass_count, want[n][0]);
        for (int f = 0; f < FAM_COUNT; ++f) EXPECT_EQ(st.family_pass[f], f == FAM_CTLR ? want[n][1] : want[n][2]) << f;
        advance_pass_counters();
    }
    // The state is global and this test has no fixture, so it puts the counters back itself for
    // whatever test runs next.
    reset_array_state();
}

}  // namespace
