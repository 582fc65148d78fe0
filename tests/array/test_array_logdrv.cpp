// The drive array agent's logical drives: what the log and logpf objects
// show of the bundled storage server, the status and condition rules, the
// rebuild percentage and the rates without overflow, drive ids, drives
// configured after the start, a failing status read and trap 3008.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "agents/array/logdrv.h"
#include "array_objects.h"
#include "fake_mail.h"
#include "firmware/pcislots.h"

namespace {

using json = nlohmann::json;

constexpr const mib_cat_kind *LOG = mib_cat_kind_find("arx", "log");
constexpr const mib_cat_kind *LOGPF = mib_cat_kind_find("arx", "logpf");

class LogDrv : public ArrayObjectsTest {
protected:
    int log_int(const std::string &name, const char *item) { return file_int(arx_dir(), name, *LOG, item); }
    std::vector<int> log_list(const std::string &name, const char *item) {
        return file_list(arx_dir(), name, *LOG, item);
    }
    // The arx controller's logical drive 0 with `patch` merged over it.
    void first_drive(const json &patch) {
        // The list is taken afresh from the bundled scenario at each call, so patches do not add
        // up: an empty patch gives the bundled drive back. The second drive of the list goes along
        // unchanged.
        json ld = bundled()["arx"]["controllers"][0]["logical_drives"];
        ld[0].merge_patch(patch);
        storage("arx", {{"logical_drives", ld}});
    }
    // The texts of the 3008 traps mailed so far.
    std::vector<std::string> traps_3008() const {
        std::vector<std::string> out;
        for (const std::string &m : fake_mails(std::getenv("VLX_ROOT")))
            if (m.find("Trap-ID=3008") != std::string::npos) out.push_back(m);
        return out;
    }
};

TEST_F(LogDrv, BundledLogicalDrivesShowTheirConfigurationFromTheFourthPoll) {
    storage();
    polls(3);
    EXPECT_FALSE(std::filesystem::exists(arx_dir() + "/log.3.1")) << "created in the third poll, written in the next";
    polls(1);
    // One row holds an item's expected value for log.3.1, log.3.2 and log.4.1. Sizes multiply
    // first and divide last: 2213 × 255 × 63 = 35551845, divided by 2048 and cut is 17359.
    // Dividing the drive's block count of 35556000 instead would give 17361, so the table tells
    // the two sources apart.
    struct want {
        const char *item;
        int slot3_1, slot3_2, slot4_1;
    };
    const want ints[] = {
        {"vrnDaLogDrvCntlrIndex", 3, 3, 4},         {"vrnDaLogDrvIndex", 1, 2, 1},
        {"vrnDaLogDrvFaultTol", 3, 3, 3},           {"vrnDaLogDrvStatus", 2, 2, 2},
        {"vrnDaLogDrvAutoRel", 0, 0, 0},            {"vrnDaLogDrvRebuildBlks", -1, -1, -1},
        {"vrnDaLogDrvHasAccel", 4, 4, 4},           {"vrnDaLogDrvSize", 2213 * 255 * 63 / 2048, 1106 * 255 * 63 / 2048, 4426 * 255 * 63 / 2048},
        {"vrnDaLogDrvCondition", 2, 2, 2},          {"vrnDaLogDrvPercentRebuild", -1, -1, -1},
        {"vrnDaLogDrvStripeSize", 16, 16, 32},
    };
    for (const want &w : ints) {
        EXPECT_EQ(log_int("log.3.1", w.item), w.slot3_1) << w.item;
        EXPECT_EQ(log_int("log.3.2", w.item), w.slot3_2) << w.item;
        EXPECT_EQ(log_int("log.4.1", w.item), w.slot4_1) << w.item;
    }
    // Drive ids are bus × 16 + target; the spare is no member.
    EXPECT_EQ(log_list("log.3.1", "vrnDaLogDrvPhyDrvIDs"), (std::vector<int>{0, 1}));
    EXPECT_EQ(log_list("log.3.1", "vrnDaLogDrvAvailSpares"), (std::vector<int>{2}));
    // The second drive's members sit on bus 1, so their ids are 1 × 16 + 0 = 16 and 1 × 16 + 1 =
    // 17. Having no spare, it must show an empty list, not the spare of the drive before it.
    EXPECT_EQ(log_list("log.3.2", "vrnDaLogDrvPhyDrvIDs"), (std::vector<int>{16, 17}));
    EXPECT_EQ(log_list("log.3.2", "vrnDaLogDrvAvailSpares"), std::vector<int>{});
    EXPECT_EQ(arx().ldrives[3].last_spare_id[0], 2);

    // Rates per ten seconds of the controller's sample interval of 10.
    const std::pair<const char *, int> perf[] = {
        {"vrnDaLogDrvPerfCntlrIndex", 3}, {"vrnDaLogDrvPerfIndex", 1},         {"vrnDaLogDrvPerfInstance", 1},
        {"vrnDaLogDrvPerfSampleInterval", 30}, {"vrnDaLogDrvPerfAvgQueueDepth", 3}, {"vrnDaLogDrvPerfReads", 1200},
        {"vrnDaLogDrvPerfWrites", 400},   {"vrnDaLogDrvPerfTotalIO", 1600},    {"vrnDaLogDrvPerfCacheHits", 900},
        {"vrnDaLogDrvPerfCacheMisses", 300}, {"vrnDaLogDrvPerfReadAheadSectors", 64},
        {"vrnDaLogDrvPerfSectorsRead", 9600}, {"vrnDaLogDrvPerfSectorsWritten", 3200},
    };
    // An interval of 10 leaves the counters as they are, since a rate is counter × 10 / interval.
    // The total is reads plus writes, 1200 + 400 = 1600.
    for (const auto &[item, v] : perf) EXPECT_EQ(file_int(arx_dir(), "logpf.3.1.1", *LOGPF, item), v) << item;
    EXPECT_EQ(file_int(arx_dir(), "logpf.4.1.1", *LOGPF, "vrnDaLogDrvPerfTotalIO"), 750);
}

// In the rows up to byte 12 the status is the byte plus 2, so 5 shows as 7; 13 and 200 lie beyond
// that range and give 1 for both items. The condition does not grow with the byte: 3 gives 3, 6
// gives 4 and 8 gives 3 again.
TEST_F(LogDrv, StatusByteGivesStatusAndCondition) {
    struct row {
        int byte, status, condition;
    };
    const row rows[] = {
        {0, 2, 2},   {1, 3, 4},   {3, 5, 3},   {4, 6, 3},   {5, 7, 3},   {6, 8, 4},  {7, 9, 4},
        {8, 10, 3},  {9, 11, 4},  {10, 12, 3}, {11, 13, 3}, {12, 14, 3}, {13, 1, 1}, {200, 1, 1},
    };
    for (const row &r : rows) {
        // A row starts over, so it needs the full four polls again before log.3.1 is written, and
        // no value of the row before can pass for its own.
        reset_array_state();
        first_drive({{"status", r.byte}});
        polls(4);
        EXPECT_EQ(log_int("log.3.1", "vrnDaLogDrvStatus"), r.status) << "byte " << r.byte;
        EXPECT_EQ(log_int("log.3.1", "vrnDaLogDrvCondition"), r.condition) << "byte " << r.byte;
        EXPECT_EQ(arx().mem[3].ldrive_condition[0], r.condition) << "byte " << r.byte;
    }
}

TEST_F(LogDrv, AnOkDriveWithAFailedMemberIsDegradedAndSoIsItsController) {
    // The status byte is left alone, so the status item stays 2. The condition drops to 3 because
    // bus 0, target 1 is drive id 1, a member of this drive; the second drive holds 16 and 17.
    first_drive({{"failed", json::array({{{"bus", 0}, {"target", 1}}})}});
    polls(4);
    EXPECT_EQ(log_int("log.3.1", "vrnDaLogDrvStatus"), 2);
    EXPECT_EQ(log_int("log.3.1", "vrnDaLogDrvCondition"), 3);
    EXPECT_EQ(log_int("log.3.2", "vrnDaLogDrvCondition"), 2) << "the drive is no member of the second";
    polls(1);
    EXPECT_EQ(file_int(arx_dir(), "ctlr.3", *mib_cat_kind_find("arx", "ctlr"), "vrnDaCntlrCondition"), 3);
}

TEST_F(LogDrv, RebuildAndExpansionShowBlocksLeftAndPercentage) {
    struct row {
        int status;
        long left, base;
        int blocks_item, percent;
    };
    // Rebuilding counts against the rebuild base, expanding against the
    // drive's block count (35556000); more than 42949672 blocks left
    // would overflow 32 bits times 100.
    const row rows[] = {
        {5, 250, 1000, 250, 75},          {5, 53334000, 71112000, 53334000, 25},
        {5, 7, 0, 7, 0},                  {5, 2000, 1000, 2000, 0},
        {10, 26667000, 0, 26667000, 25},  {3, 250, 1000, -1, -1},
    };
    // Status 5 rebuilds and 10 expands. 250 of 1000 blocks left is 75 percent done; for the
    // expansion 26667000 of 35556000 left gives 25, and its base of 0 does not matter. A rebuild
    // base of 0, or more blocks left than the base, gives 0 percent, while status 3 shows -1 for
    // both items although blocks are reported.
    for (const row &r : rows) {
        reset_array_state();
        first_drive({{"status", r.status}, {"blocks_left", r.left}, {"rebuild_base", r.base}});
        polls(4);
        EXPECT_EQ(log_int("log.3.1", "vrnDaLogDrvRebuildBlks"), r.blocks_item) << r.status << " " << r.left;
        EXPECT_EQ(log_int("log.3.1", "vrnDaLogDrvPercentRebuild"), r.percent) << r.status << " " << r.left;
        EXPECT_EQ(arx().ldrives[3].rebuild_percent[0], r.percent);
        // The spare word of the rebuilding drive is remembered for the spares.
        EXPECT_EQ(arx().ldrives[3].rebuilding_spare_word, r.percent == -1 ? -1 : 0x4);
    }
}

TEST_F(LogDrv, PercentagesAndRatesStayInRange) {
    // The result is 100 less the whole percent left. 4000000000 of 4000000001 is 99.99 percent
    // left, cut to 99, hence 1; the product with 100 does not fit 32 bits. A base of 0 and a count
    // above the base both give 0.
    const struct {
        uint32_t left, base;
        int32_t want;
    } percents[] = {{250, 1000, 75}, {0, 1000, 100}, {1000, 1000, 0}, {4000000000u, 4000000001u, 1},
                    {5, 0, 0},       {9, 3, 0}};
    for (const auto &p : percents) EXPECT_EQ(rebuild_percent(p.left, p.base), p.want) << p.left << "/" << p.base;
    // 3 × 10 / 20 is cut to 1. 500000000 × 10 passes 32 bits before the division brings it back,
    // and UINT32_MAX over an interval of 1 would be ten times too large for the result, so it
    // stays at the maximum. An interval of 0 gives 0 in place of a division by zero.
    const struct {
        uint32_t counter, interval, want;
    } rates[] = {{1200, 10, 1200}, {7, 0, 0}, {500000000, 10, 500000000}, {UINT32_MAX, 1, UINT32_MAX}, {3, 20, 1}};
    for (const auto &r : rates) EXPECT_EQ(perf_rate(r.counter, r.interval), r.want) << r.counter << "/" << r.interval;
}

TEST_F(LogDrv, AFailedPostedWriteReadKeepsWhatTheDriveLastShowed) {
    // The nqdev controller's drive is not accelerated: its reply, read after
    // the arx controller's, must not stand in for a failed read of the arx's.
    json doc = bundled();
    doc["nqdev"]["controllers"][0]["logical_drives"][0]["accelerated"] = false;
    scenario(doc);
    ASSERT_EQ(read_pci_slot_table(), 0);
    polls(4);
    EXPECT_EQ(log_int("log.3.1", "vrnDaLogDrvHasAccel"), 4);
    EXPECT_EQ(log_int("log.4.1", "vrnDaLogDrvHasAccel"), 3);
    // The fault hits one request of one node, so the other commands of the fifth poll still
    // answer. Had the nqdev reply been used in its place, log.3.1 would turn from 4 to 3.
    doc["faults"] = json::array({{{"node", "/dev/arx/c0d0"}, {"on", "command"}, {"request", CMD_POSTED_WRITE_STATUS}}});
    scenario(doc);
    polls(1);
    EXPECT_NE(log_.find("Can't return posted write status for device: /dev/arx/c0d0, slot: 3"), std::string::npos);
    EXPECT_EQ(log_int("log.3.1", "vrnDaLogDrvHasAccel"), 4);
}

TEST_F(LogDrv, ReleasesWithoutAutoReliabilityShowMinusOne) {
    const std::pair<const char *, int> rows[] = {
        {"3.2v4.0", -1}, {"3.2v4.1 build 7", -1}, {"3.2v4.2", 0}, {"3.2v4", 0}, {"", 0},
    };
    for (const auto &[release, want] : rows) {
        reset_array_state();
        // Written after the reset and before the first poll, so that the objects are filled under
        // this release. Text after the number does not matter (4.1 build 7 counts as 4.1), and a
        // release with no minor number, or an empty one, is treated like 4.2.
        std::snprintf(arx().release_text, sizeof arx().release_text, "%s", release);
        storage();
        polls(4);
        EXPECT_EQ(log_int("log.3.1", "vrnDaLogDrvAutoRel"), want) << release;
    }
}

TEST_F(LogDrv, FlatAddressingNumbersDrivesByPositionFromOneOnBoardsOfLowByteOne) {
    // A board of low byte 0x01 without bus addressing: positions 0 and 1
    // are members, 4 a spare; without fault tolerance no spare is listed.
    const json ldrive = {{"status", 0}, {"fault_tolerance", 0}, {"block_size", 512}, {"blocks", 1000},
                         {"members", {0, 1}}, {"spares", {4}}};
    // The two drives differ in fault tolerance alone, so that value decides why the spare at
    // position 4 is missing from log.3.1 and shown as 5 in log.3.2. Position 3 belongs to neither.
    json tolerant = ldrive;
    tolerant["fault_tolerance"] = 1;
    storage("arx", {{"board_id", "0x5A4E4001"}, {"bus_addressing", false}, {"physical_drives", {0, 1, 2, 3, 4}},
                    {"logical_drives", {ldrive, tolerant}}, {"storage_boxes", nullptr}, {"accelerator", nullptr}});
    polls(4);
    EXPECT_EQ(log_list("log.3.1", "vrnDaLogDrvPhyDrvIDs"), (std::vector<int>{1, 2}));
    EXPECT_EQ(log_list("log.3.1", "vrnDaLogDrvAvailSpares"), std::vector<int>{});
    EXPECT_EQ(log_int("log.3.1", "vrnDaLogDrvFaultTol"), 2);
    EXPECT_EQ(log_list("log.3.2", "vrnDaLogDrvAvailSpares"), (std::vector<int>{5}));
    EXPECT_EQ(log_int("log.3.2", "vrnDaLogDrvFaultTol"), 4);
    EXPECT_EQ(log_int("log.3.1", "vrnDaLogDrvHasAccel"), 2) << "no accelerator on this board";
    EXPECT_FALSE(std::filesystem::exists(arx_dir() + "/logpf.3.1.1")) << "not performance-capable";
}

TEST_F(LogDrv, AMemberOverAThresholdDegradesAFlatAddressedDrive) {
    const json ldrive = {{"status", 0}, {"fault_tolerance", 2}, {"block_size", 512}, {"blocks", 1000},
                         {"members", {0, 1}}};
    // Both replies set one byte of the threshold status, at the offset of a drive's position: 1 is
    // a member and degrades the logical drive, 3 is fitted but belongs to no logical drive and
    // leaves the condition at 2.
    const json over = {{"command", CMD_THRESHOLD_STATUS}, {"at", 1}, {"bytes", {1}}};
    const json other = {{"command", CMD_THRESHOLD_STATUS}, {"at", 3}, {"bytes", {1}}};
    for (const auto &[reply, cond] : {std::pair{over, 3}, std::pair{other, 2}}) {
        reset_array_state();
        storage("arx", {{"board_id", "0x5A4E4010"}, {"bus_addressing", false}, {"physical_drives", {0, 1, 3}},
                        {"logical_drives", {ldrive}}, {"replies", {reply}}});
        polls(4);
        EXPECT_EQ(log_int("log.3.1", "vrnDaLogDrvCondition"), cond) << reply.dump();
    }
}

TEST_F(LogDrv, ADriveConfiguredAfterTheStartGetsItsObjectAtTheNextPoll) {
    json doc = bundled();
    json lds = doc["arx"]["controllers"][0]["logical_drives"];
    doc["arx"]["controllers"][0]["logical_drives"] = json::array({lds[0]});
    scenario(doc);
    ASSERT_EQ(read_pci_slot_table(), 0);
    // Five polls are one more than an object needs at the start, so the missing file means no such
    // drive, not one still to come. After the change one poll both makes and fills the log and
    // logpf objects.
    polls(5);
    EXPECT_FALSE(std::filesystem::exists(arx_dir() + "/log.3.2"));
    doc["arx"]["controllers"][0]["logical_drives"] = lds;
    scenario(doc);
    polls(1);
    EXPECT_EQ(log_int("log.3.2", "vrnDaLogDrvIndex"), 2) << log_;
    EXPECT_EQ(log_list("log.3.2", "vrnDaLogDrvPhyDrvIDs"), (std::vector<int>{16, 17}));
    EXPECT_EQ(file_int(arx_dir(), "logpf.3.2.1", *LOGPF, "vrnDaLogDrvPerfReads"), 300);
}

TEST_F(LogDrv, AFailingStatusReadEndsTheWalkOfThatControllerOnly) {
    storage();
    polls(4);
    // Unit 1's status answers the identification (its first read this
    // poll) and fails in the walk.
    json doc = bundled();
    doc["faults"] = json::array({{{"node", "/dev/arx/c0d0"}, {"on", "command"}, {"request", CMD_LDRIVE_STATUS},
                                  {"unit", 0}, {"after", 1}, {"times", 1}}});
    scenario(doc);
    ASSERT_EQ(poll(), 0);
    EXPECT_NE(log_.find("Can't identify logical drive status, device: /dev/arx/c0d0, slot: 3"), std::string::npos)
        << log_;
    EXPECT_NE(log_.find("Can't get logical drive info., device: /dev/arx/c0d0, slot: 3"), std::string::npos);
    EXPECT_EQ(log_int("log.4.1", "vrnDaLogDrvStatus"), 2) << "the other controller is still walked";
}

TEST_F(LogDrv, StatusChangesTrapOnceEachWithTheStatusText) {
    if (!mail_can_arrive()) GTEST_SKIP() << "trap mail needs root";
    install_fake_mail(std::getenv("VLX_ROOT"));
    // Already recovering at the first refresh: that is a change from ok.
    first_drive({{"status", 3}});
    polls(4);
    ASSERT_EQ(traps_3008().size(), 1u);
    EXPECT_NE(traps_3008()[0].find("Logical Drive Status Change, device: /dev/arx/c0d0, slot number: 3, drive: 1.\n"
                                   "Status is now Recovering."),
              std::string::npos)
        << traps_3008()[0];
    polls(1);
    EXPECT_EQ(traps_3008().size(), 1u) << "no change, no trap";
    first_drive({{"status", 5}, {"blocks_left", 250}, {"rebuild_base", 1000}});
    polls(1);
    ASSERT_EQ(traps_3008().size(), 2u);
    EXPECT_NE(traps_3008()[1].find("Status is now Rebuilding."), std::string::npos) << traps_3008()[1];
    // An empty patch puts the bundled drive back, and the return to ok counts as a change of its
    // own and traps like the others.
    first_drive(json::object());
    polls(1);
    ASSERT_EQ(traps_3008().size(), 3u);
    EXPECT_NE(traps_3008()[2].find("Status is now OK."), std::string::npos) << traps_3008()[2];
}

}  // namespace
