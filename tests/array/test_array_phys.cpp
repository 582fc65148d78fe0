// The drive array agent's physical drives and thresholds: the values their
// objects take from the drive replies, the status and condition rules, the
// capacity probe, drives that vanish or appear, and the 3018 and 3019 traps.
#include <cstring>
#include <filesystem>

#include "agents/array/phys.h"
#include "array_objects.h"
#include "arxdrv.h"
#include "mib/catalogue.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const mib_cat_kind *PHYS = mib_cat_kind_find("arx", "phys");
constexpr const mib_cat_kind *THR = mib_cat_kind_find("arx", "threshold");
constexpr const char *ARX0 = "/dev/arx/c0d0";


// A drive with model, serial and counters; `extra` merged over it.
json drive(int target, const json &extra = json::object()) {
    // Expected values in the tests below come from these numbers: 17783240 blocks / 2048 = 8683
    // MB, 6000 minutes = 100 hours, 120000 minutes = 2000 hours. The target ends the serial, so
    // drive 0 has FD0A117000.
    json d = {{"bus", 0}, {"target", target}, {"model", "FD9100 9.1GB"}, {"serial", "FD0A11700" + std::to_string(target)},
              {"firmware", "B013"}, {"blocks", 17783240}, {"monitored", true}, {"transfer", 0x8C},
              {"counters", {{"ref_minutes", 6000}, {"reads", 1234}, {"used_reallocs", 3}, {"drq_timeouts", 0xFFFF},
                            {"not_ready_errs", 0xFFFF}, {"spinup_time", 0xFFFF}, {"hot_plugs", 2},
                            {"media_errs", 7}, {"bus_faults", 1}, {"irq_deglitches", 4}}},
              {"functional", {{70, 68}, {70, 75}, {70, 90}}},
              {"thresholds", {{"ref_minutes", 120000}, {"hard_read_errs", 50}, {"drq_timeouts", 9}}}};
    // A merge patch goes into nested objects key by key, so an extra of counters with reads alone
    // leaves the other counters at their defaults; an array such as functional is replaced whole.
    d.merge_patch(extra);
    return d;
}

class Phys : public ArrayObjectsTest {
protected:
    // One arx controller (slot 1) of board `board` with these drives, all
    // members of one logical drive, and a storage box on bus 0.
    void array(const std::vector<json> &drives, const json &extra = json::object(), const char *board = "0x5A4E4050") {
        // Members are derived from the drive list, so a drive left out of it vanishes from the
        // logical drive too. A test that needs the two to differ must say so through extra.
        json members = json::array(), list = json::array();
        for (const json &d : drives) {
            members.push_back(json{{"bus", d["bus"]}, {"target", d["target"]}});
            list.push_back(d);
        }
        json ld = {{"status", 0}, {"blocks", 1000}, {"members", members}};
        json c = {{"board_id", board},
                  {"physical_drives", list},
                  {"logical_drives", json::array({ld})},
                  {"storage_boxes", json::array({json{{"bus", 0}}})},
                  {"accelerator", {{"flags", 1}, {"batteries", 2}}}};
        // Merged last, so extra wins over the lists built above; because arrays are replaced
        // whole, an extra with logical_drives must give the full logical drive, members included.
        c.merge_patch(extra);
        controllers(json::array({controller("arx", 0, c)}), more_);
    }
    int phys(int b, const char *name) { return file_int(arx_dir(), "phys.1." + std::to_string(b), *PHYS, name); }
    std::string phys_text(int b, const char *name) {
        return file_text(arx_dir(), "phys.1." + std::to_string(b), *PHYS, name);
    }
    int thr(int b, const char *name) { return file_int(arx_dir(), "threshold.1." + std::to_string(b), *THR, name); }
    // The mailed traps with this id.
    std::vector<std::string> traps_of(int id) const {
        // The id must stand at the very start of the mail and end with its line, so the same
        // digits elsewhere in the text or a longer id do not count. Order is that of traps(),
        // which the tests use as the order of sending.
        std::vector<std::string> out;
        for (const mailed_trap &t : traps())
            if (t.text.rfind("Trap-ID=" + std::to_string(id) + "\n", 0) == 0) out.push_back(t.text);
        return out;
    }
    // Kept between calls of array(): a fault set here stays in force for later calls until the
    // test clears or replaces it. It must be set before array(), which hands it on.
    json more_ = json::object();
};

TEST(PhysRules, FunctionalTestFromBaseAndCurrentValues) {
    struct row {
        bool enabled;
        uint16_t a, c;
        int32_t want;
    };
    // With a base of 70 a step of c above it takes 2 off 100: 72 gives 96 and 75 gives 90, while
    // 68 would give 104. For a base of 90 the scale 640 / (80 - 90) is -64, and the result again
    // ends at the floor of 80.
    const row rows[] = {
        {true, 70, 68, 100},   // 104 is cut to 100
        {true, 70, 75, 90},
        {true, 70, 90, 80},    // 60 is raised to 80
        {true, 70, 72, 96},
        {false, 70, 75, -1},   // not monitored
        {true, 0, 75, -1},     // no base value
        {true, 70, 0, 100},    // no current value
        {true, 80, 75, -1},    // the scale 640 / (80 - a) has no value: no result, no division by zero
        {true, 90, 75, 80},
    };
    for (const row &r : rows)
        EXPECT_EQ(functional_test(r.enabled, r.a, r.c), r.want) << r.enabled << " " << r.a << " " << r.c;
}

TEST(PhysRules, DriveSizeInMegabytesNeverWraps) {
    struct row {
        uint32_t block_size;
        uint64_t blocks;
        uint32_t want;
    };
    // At 512 bytes a megabyte is 2048 blocks: 17783240 / 2048 = 8683.2, cut to 8683. At 4096 bytes
    // it is 256 blocks: 4294967295 / 256 is cut to 16777215. The cap is 0xFFFFFFFE because
    // 0xFFFFFFFF read as a signed item is -1, the mark for no value.
    const row rows[] = {
        {512, 17783240, 8683},
        {512, 1ull << 31, 1048576},           // 2^31 blocks: 32-bit arithmetic would give 0
        {512, 1ull << 32, 2097152},           // last block address 0xFFFFFFFF, plus one
        {4096, 0xFFFFFFFFull, 16777215},
        {0xFFFFFFFFu, 1ull << 32, 0xFFFFFFFEu}, // beyond the item: its largest value, not -1
        {100, 1000, 0},                       // a block size below 128 counts nothing
    };
    for (const row &r : rows) EXPECT_EQ(drive_size_mb(r.block_size, r.blocks), r.want) << r.block_size << " x " << r.blocks;
}

TEST_F(Phys, HealthyDrivesShowTheirRepliesFromTheThirdPollOn) {
    // Both switches are off for drive 1: its functional tests and thresholds then read -1 and
    // PreFailMonitoring 2, while plain counters, size and status show as for drive 0.
    array({drive(0), drive(1, {{"monitoring", false}, {"monitored", false}})});
    polls(3);
    EXPECT_FALSE(fs::exists(arx_dir() + "/phys.1.0")) << "made in the third poll, first filled in the fourth";
    polls(1);
    ASSERT_TRUE(fs::exists(arx_dir() + "/phys.1.0")) << log_;
    EXPECT_TRUE(fs::exists(arx_dir() + "/threshold.1.1"));
    struct want {
        const char *item;
        int drive0, drive1;
    };
    // RefHours is 6000 minutes / 60 = 100. Bus numbers count from 1 in the item, so bus 0 shows as
    // 1, while index and bay keep the target number. The functional results 100, 90 and 80 come
    // from the pairs 70/68, 70/75 and 70/90.
    const want ints[] = {
        {"vrnDaPhyDrvCntlrIndex", 1, 1}, {"vrnDaPhyDrvIndex", 0, 1}, {"vrnDaPhyDrvBay", 0, 1},
        {"vrnDaPhyDrvStatus", 2, 2}, {"vrnDaPhyDrvCondition", 2, 2},
        {"vrnDaPhyDrvUsedReallocs", 3, 3}, {"vrnDaPhyDrvRefHours", 100, 100}, {"vrnDaPhyDrvReads", 1234, 1234},
        {"vrnDaPhyDrvDrqTimeouts", -1, -1},           // a 16-bit 0xFFFF reads -1
        {"vrnDaPhyDrvNotReadyErrs", 65535, 65535},    // a 32-bit counter is never mapped
        {"vrnDaPhyDrvSpinupTime", -1, -1},
        {"vrnDaPhyDrvFunctTest1", 100, -1}, {"vrnDaPhyDrvFunctTest2", 90, -1}, {"vrnDaPhyDrvFunctTest3", 80, -1},
        {"vrnDaPhyDrvHotPlugs", 2, 2}, {"vrnDaPhyDrvMediaErrs", 7, 7}, {"vrnDaPhyDrvBusFaults", 1, 1},
        {"vrnDaPhyDrvIrqDeglitches", 4, 4}, {"vrnDaPhyDrvThreshPassed", 1, 1}, {"vrnDaPhyDrvHasMonInfo", 2, 2},
        {"vrnDaPhyDrvSize", 8683, 8683}, {"vrnDaPhyDrvBusNumber", 1, 1},
        {"vrnDaPhyDrvHotPlug", 2, 2},                 // its bus holds a storage box
        {"vrnDaPhyDrvLocation", 1, 1}, {"vrnDaPhyDrvPlacement", 1, 1},
        {"vrnDaPhyDrvPreFailMonitoring", 3, 2}, {"vrnDaPhyDrvCurrentWidth", 3, 3}, {"vrnDaPhyDrvCurrentSpeed", 5, 5},
    };
    for (const want &w : ints) {
        EXPECT_EQ(phys(0, w.item), w.drive0) << w.item;
        EXPECT_EQ(phys(1, w.item), w.drive1) << w.item;
    }
    EXPECT_EQ(phys_text(0, "vrnDaPhyDrvModel"), "FD9100 9.1GB");
    EXPECT_EQ(phys_text(0, "vrnDaPhyDrvSerialNum"), "FD0A117000");
    EXPECT_EQ(phys_text(1, "vrnDaPhyDrvFWRev"), "B013");

    // A monitored drive shows 0 for a threshold its reply leaves out, as UsedReallocs does; -1 is
    // kept for a drive without monitoring. The Vi items tell whether a threshold was passed: 1 for
    // no, 2 for yes.
    const want thresholds[] = {
        {"vrnDaPhyDrvThrCntlrIndex", 1, 1}, {"vrnDaPhyDrvThrIndex", 0, 1},
        {"vrnDaPhyDrvThrRefHours", 2000, -1}, {"vrnDaPhyDrvThrHardReadErrs", 50, -1},
        {"vrnDaPhyDrvThrDrqTimeouts", 9, -1}, {"vrnDaPhyDrvThrUsedReallocs", 0, -1},
        {"vrnDaPhyDrvThrFunctTest2", 0, -1},
        {"vrnDaPhyDrvThrViUsedReallocs", 1, 1},       // never -1
        {"vrnDaPhyDrvThrViFunctTest3", 1, 1},
    };
    for (const want &w : thresholds) {
        EXPECT_EQ(thr(0, w.item), w.drive0) << w.item;
        EXPECT_EQ(thr(1, w.item), w.drive1) << w.item;
    }
    EXPECT_EQ(arx().ctlr_condition[1], 2);
}

TEST_F(Phys, CountersThatChangeAreWrittenAndUnchangedOnesAreNot) {
    array({drive(0)});
    polls(4);
    const auto written = fs::last_write_time(arx_dir() + "/phys.1.0");
    const std::string file = arx_dir() + "/phys.1.0";
    // The file time is set back an hour, so that a rewrite would show however coarse the file
    // system's clock is; comparing with the time of the fourth poll could miss one made moments
    // later.
    fs::last_write_time(file, written - std::chrono::hours(1));
    polls(1);
    EXPECT_EQ(fs::last_write_time(file), written - std::chrono::hours(1)) << "nothing changed: not written";
    array({drive(0, {{"counters", {{"reads", 5000}}}})});
    polls(1);
    EXPECT_EQ(phys(0, "vrnDaPhyDrvReads"), 5000);
}

TEST_F(Phys, StatusAndConditionFollowTheFailedMapThresholdsAndPrediction) {
    struct row {
        const char *what;
        json drive;     // merged over drive 0
        json ldrive;    // merged over the logical drive
        int status, condition, passed;
    };
    // "violated" and "threshold_passed" are separate sources: the first gives status 4 and
    // condition 3 and leaves ThreshPassed at 1, the second sets ThreshPassed to 2 and the
    // condition to 3 with the status still 2. The switches differ likewise: monitoring off
    // silences violated thresholds, monitored off the failure prediction.
    const row rows[] = {
        {"failed in its logical drive", json::object(), {{"failed", {{{"bus", 0}, {"target", 0}}}}}, 3, 4, 1},
        {"used reallocations threshold passed", {{"violated", {"used_reallocs"}}}, json::object(), 4, 3, 1},
        {"functional test 2 threshold passed", {{"violated", {"funct_test2"}}}, json::object(), 4, 3, 1},
        {"passed but not monitored", {{"violated", {"used_reallocs"}}, {"monitoring", false}}, json::object(), 2, 2, 1},
        {"threshold violation reported", {{"threshold_passed", true}}, json::object(), 2, 3, 2},
        {"predicts its failure", {{"prefail", true}}, json::object(), 4, 3, 1},
        {"predicts it, not monitored", {{"prefail", true}, {"monitored", false}}, json::object(), 2, 2, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        reset_array_state();
        json c = {{"board_id", "0x5A4E4050"}, {"physical_drives", {drive(0, r.drive)}},
                  {"logical_drives", {json{{"status", 0}, {"members", {{{"bus", 0}, {"target", 0}}}}}}}};
        c["logical_drives"][0].merge_patch(r.ldrive);
        controllers(json::array({controller("arx", 0, c)}));
        polls(5);   // threshold states are read by the drive's next refresh
        EXPECT_EQ(phys(0, "vrnDaPhyDrvStatus"), r.status);
        EXPECT_EQ(phys(0, "vrnDaPhyDrvCondition"), r.condition);
        EXPECT_EQ(phys(0, "vrnDaPhyDrvThreshPassed"), r.passed);
        // The record in memory is found by slot, then position, and must agree with the file. A
        // drive of condition 4 takes its controller to 3, not to 4.
        EXPECT_EQ(arx().drives[1].record[0]->condition, r.condition);
        EXPECT_EQ(arx().ctlr_condition[1], r.condition == 2 ? 2 : 3) << "a bad drive degrades its controller";
    }
}

// Without bus addressing the failed map is one word, bit p for position
// p, whichever of the fourteen positions fails and however: reported by
// its logical drive or by a capacity read that fails.
TEST_F(Phys, WithoutBusAddressingTheFailedMapHasABitPerPosition) {
    struct row {
        const char *what;
        json failed;         // the logical drive's failed drives
        int capacity_fails;  // the position whose capacity cannot be read, or -1
        int status[3];       // of the drives at positions 2, 9 and 13
    };
    const row rows[] = {
        {"failed at 2", {{{"bus", 0}, {"target", 2}}}, -1, {3, 2, 2}},
        {"failed at 9", {{{"bus", 1}, {"target", 2}}}, -1, {2, 3, 2}},
        {"failed at 13", {{{"bus", 1}, {"target", 6}}}, -1, {2, 2, 3}},
        {"capacity of 9 unread", json::array(), 9, {2, 3, 2}},
    };
    // Position is bus × 7 + target: 9 is bus 1, target 2 and 13 is bus 1, target 6. The three lie
    // on both buses and include the highest of the fourteen, so a map cut to eight bits would lose
    // 9 and 13.
    const int positions[] = {2, 9, 13};
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        reset_array_state();
        json drives = json::array(), members = json::array();
        for (int p : positions) {
            drives.push_back(drive(p % 7, {{"bus", p / 7}, {"capacity", p != r.capacity_fails}}));
            members.push_back({{"bus", p / 7}, {"target", p % 7}});
        }
        json c = {{"bus_addressing", false}, {"buses", 2}, {"physical_drives", drives},
                  {"logical_drives", {json{{"status", 0}, {"members", members}, {"failed", r.failed}}}}};
        controllers(json::array({controller("arx", 0, c)}));
        polls(4);
        for (size_t i = 0; i < 3; ++i) {
            const int b = positions[i];
            EXPECT_EQ(phys(b, "vrnDaPhyDrvStatus"), r.status[i]) << "position " << b << "\n" << log_;
            EXPECT_EQ(phys(b, "vrnDaPhyDrvCondition"), r.status[i] == 3 ? 4 : 2) << "position " << b;
        }
        // In the last row the logical drive reports no failed member, yet its condition is 3 as
        // well: the failure found by the capacity read counts in the same way.
        EXPECT_EQ(file_int(arx_dir(), "log.1.1", *mib_cat_kind_find("arx", "log"), "vrnDaLogDrvCondition"), 3)
            << "a failed member degrades its logical drive";
    }
}

TEST_F(Phys, AFailedDriveKeepsItsLastReadingsAndTrapsOnce) {
    if (!capture_traps()) GTEST_SKIP() << "trap mail needs root";
    array({drive(0), drive(1)});
    polls(4);
    EXPECT_TRUE(traps().empty()) << "healthy drives raise no trap: " << (traps().empty() ? "" : traps()[0].text);
    // The serial changes in the same scenario as the failure, so a refresh that still read the
    // identity would show CHANGED. The logical drive is spelled out because extra replaces the
    // built one.
    array({drive(0, {{"serial", "CHANGED"}}), drive(1)},
          {{"logical_drives", {{{"status", 0}, {"members", {{{"bus", 0}, {"target", 0}}, {{"bus", 0}, {"target", 1}}}},
                                {"failed", {{{"bus", 0}, {"target", 0}}}}}}}});
    polls(2);
    EXPECT_EQ(phys(0, "vrnDaPhyDrvStatus"), 3);
    EXPECT_EQ(phys(0, "vrnDaPhyDrvCondition"), 4);
    EXPECT_EQ(phys_text(0, "vrnDaPhyDrvSerialNum"), "FD0A117000") << "a failed drive's identity is not read";
    EXPECT_EQ(phys(1, "vrnDaPhyDrvStatus"), 2);
    const auto got = traps_of(3018);
    ASSERT_EQ(got.size(), 1u) << log_;
    EXPECT_NE(got[0].find("Physical Drive Status Change, device: /dev/arx/c0d0, bus number: 1, drive: 0.\n"
                          "Status is now Failed.\n"),
              std::string::npos)
        << got[0];
}

TEST_F(Phys, AVanishedDriveIsReportedFailedOnceAndAnInsertedOneFromItsFirstPoll) {
    if (!capture_traps()) GTEST_SKIP() << "trap mail needs root";
    array({drive(0), drive(1)});
    polls(4);
    // Drive 0 is now gone from the physical list and from the logical drive's members, so nothing
    // reports it as failed; status 3 and the trap come from its absence.
    array({drive(1)});
    polls(1);
    EXPECT_EQ(phys(0, "vrnDaPhyDrvStatus"), 3) << log_;
    EXPECT_EQ(phys(0, "vrnDaPhyDrvCondition"), 4);
    EXPECT_EQ(phys(0, "vrnDaPhyDrvReads"), 1234) << "the last readings stay";
    EXPECT_EQ(phys(1, "vrnDaPhyDrvStatus"), 2) << "the walk goes on past it";
    polls(2);
    EXPECT_EQ(traps_of(3018).size(), 1u) << "later polls send no further trap";
    EXPECT_EQ(arx().ctlr_condition[1], 3);

    // A drive put in at a new position after the objects were made.
    array({drive(1), drive(2, {{"counters", {{"reads", 77}}}}), drive(3)});
    // One poll is enough here, unlike the four at the start: phys and threshold objects are made
    // and filled in the same walk. Drive 0 is still missing, and the trap count below stays at the
    // one sent for it.
    polls(1);
    EXPECT_EQ(phys(2, "vrnDaPhyDrvStatus"), 2) << log_;
    EXPECT_EQ(phys(2, "vrnDaPhyDrvReads"), 77);
    EXPECT_EQ(phys(3, "vrnDaPhyDrvStatus"), 2) << "later positions are refreshed too";
    EXPECT_EQ(thr(2, "vrnDaPhyDrvThrRefHours"), 2000) << "its threshold object comes with it";
    EXPECT_EQ(log_.find("Can't find"), std::string::npos) << log_;
    EXPECT_EQ(traps_of(3018).size(), 1u) << "a healthy new drive raises no trap";
}

TEST_F(Phys, PassedThresholdsTrapPassedAndResetAndDegradeTheStatus) {
    if (!capture_traps()) GTEST_SKIP() << "trap mail needs root";
    array({drive(0)});
    polls(4);
    // threshold_passed brings the 3019 trap in the very next poll, violated the status change and
    // its 3018 trap one poll later. The checks between the two polls depend on that order.
    array({drive(0, {{"threshold_passed", true}, {"violated", {"used_reallocs"}}})});
    polls(1);
    auto passed = traps_of(3019);
    ASSERT_EQ(passed.size(), 1u) << log_;
    EXPECT_NE(passed[0].find("Physical Drive Threshold passed for device: /dev/arx/c0d0, \nslot number: 1, bus number : 1, drive: 0\n"),
              std::string::npos)
        << passed[0];
    EXPECT_TRUE(traps_of(3018).empty()) << "the threshold state is read at the next refresh";
    polls(1);
    auto status = traps_of(3018);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_NE(status[0].find("Status is now Threshold exceeded.\n"), std::string::npos) << status[0];
    EXPECT_EQ(phys(0, "vrnDaPhyDrvStatus"), 4);
    EXPECT_EQ(thr(0, "vrnDaPhyDrvThrViUsedReallocs"), 2);
    array({drive(0)});
    polls(2);
    EXPECT_EQ(traps_of(3019).size(), 2u);
    EXPECT_NE(traps().back().text.find("Status is now OK.\n"), std::string::npos);
    EXPECT_NE(traps_of(3019)[1].find("Physical Drive Threshold reset for device:"), std::string::npos);
}

TEST_F(Phys, CapacityProbeSizesADriveOrMarksItFailed) {
    // A board of new features that is not performance-capable: no identify reply, sizes from the probe.
    const json failing = {{"node", ARX0}, {"on", "command"}, {"request", CMD_READ_CAPACITY}, {"block", 0x01000000}};
    // The block value narrows the fault to drive 1's capacity request, so drive 0 is still sized:
    // 2^31 blocks / 2048 = 1048576.
    more_ = {{"faults", {failing}}};
    array({drive(0, {{"blocks", 1ull << 31}}), drive(1)}, json::object(), "0x5A4E4020");
    polls(4);
    EXPECT_EQ(phys(0, "vrnDaPhyDrvSize"), 1048576) << log_;
    EXPECT_EQ(phys(0, "vrnDaPhyDrvStatus"), 2);
    EXPECT_EQ(phys(1, "vrnDaPhyDrvStatus"), 3) << "a drive that does not answer reads as failed";
    EXPECT_EQ(phys(1, "vrnDaPhyDrvCondition"), 4);
    EXPECT_EQ(phys(0, "vrnDaPhyDrvCurrentWidth"), 0) << "not performance-capable";
    EXPECT_NE(log_.find("\n  Read drive capacity cmd failed. (ARX3016)\n  Device: /dev/arx/c0d0, Slot: 1 \n"
                        "  Bus: 1  Drive: 1\n"),
              std::string::npos)
        << log_;
    // Drive 1 is probed once in each of polls 2, 3 and 4. A failed probe is thus tried again at
    // the next walk, and an answer ends the drive's failed state, as the last poll below shows.
    EXPECT_EQ(sent(cmd(ARX0, CMD_READ_CAPACITY, 0, 0x01000000)), 3u) << "probed at every walk from the second poll";
    // Without its fault the drive is sized and well again.
    more_ = json::object();
    array({drive(0, {{"blocks", 1ull << 31}}), drive(1)}, json::object(), "0x5A4E4020");
    polls(1);
    EXPECT_EQ(phys(1, "vrnDaPhyDrvStatus"), 2);
    EXPECT_EQ(phys(1, "vrnDaPhyDrvSize"), 8683);
}

TEST_F(Phys, BoardsDecideBayNumbersPlacementAndSize) {
    struct row {
        const char *board;
        int file_bay, location, placement, hot_plug, size, bus_number;
        size_t probes;
    };
    const row rows[] = {
        {"0x5A4E4001", 1, 2, 2, 3, -1, -1, 0},       // bays from 1, no probe
        {"0x5A4E4010", 0, 3, 3, 3, 8683, -1, 1},     // probed, sized from its reply
        {"0x5A4E4003", 0, 0, 0, 1, -1, -1, 0},       // other boards: only the hot plug item
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.board);
        reset_array_state();
        json c = {{"board_id", r.board}, {"bus_addressing", false}, {"physical_drives", {{{"position", 0}}}},
                  {"logical_drives", {{{"status", 0}, {"members", {0}}}}}};
        controllers(json::array({controller("arx", 0, c)}));
        // The journal is removed after the scenario is set and before the polls, so sent() counts
        // this row's commands alone; otherwise probes of earlier rows could be added.
        std::filesystem::remove(sim_journal_path());
        polls(4);
        const std::string name = "phys.1." + std::to_string(r.file_bay);
        ASSERT_TRUE(fs::exists(arx_dir() + "/" + name)) << log_;
        // On the board that counts bays from 1 the file is phys.1.1, yet its PhyDrvIndex stays 0;
        // the threshold object's index follows the file's number instead.
        EXPECT_EQ(file_int(arx_dir(), name, *PHYS, "vrnDaPhyDrvIndex"), 0);
        EXPECT_EQ(file_int(arx_dir(), name, *PHYS, "vrnDaPhyDrvLocation"), r.location);
        EXPECT_EQ(file_int(arx_dir(), name, *PHYS, "vrnDaPhyDrvPlacement"), r.placement);
        EXPECT_EQ(file_int(arx_dir(), name, *PHYS, "vrnDaPhyDrvHotPlug"), r.hot_plug);
        EXPECT_EQ(file_int(arx_dir(), name, *PHYS, "vrnDaPhyDrvSize"), r.size);
        EXPECT_EQ(file_int(arx_dir(), name, *PHYS, "vrnDaPhyDrvBusNumber"), r.bus_number);
        EXPECT_EQ(file_int(arx_dir(), "threshold.1." + std::to_string(r.file_bay), *THR, "vrnDaPhyDrvThrIndex"), r.file_bay);
        EXPECT_EQ(sent(cmd(ARX0, CMD_READ_CAPACITY)), r.probes * 3) << "one probe a walk from the second poll";
    }
}

TEST_F(Phys, ThresholdObjectsOnlyForDrivesOfALogicalDrive) {
    // Drive 5 comes in through extra, after the members were taken from the first argument, so it
    // is fitted but belongs to no logical drive.
    array({drive(0)}, {{"physical_drives", json::array({drive(0), drive(5)})}});
    polls(4);
    EXPECT_TRUE(fs::exists(arx_dir() + "/phys.1.5"));
    EXPECT_TRUE(fs::exists(arx_dir() + "/threshold.1.0"));
    EXPECT_FALSE(fs::exists(arx_dir() + "/threshold.1.5")) << "not a member of a logical drive";
}

TEST_F(Phys, AMissingControlsReplyKeepsTheLastThresholds) {
    array({drive(0)});
    polls(4);
    EXPECT_EQ(thr(0, "vrnDaPhyDrvThrRefHours"), 2000);
    // This fault takes away the controls reply alone. Without monitoring the thresholds would read
    // -1; the expected 10 is 600 minutes / 60, so the new thresholds are read under the controls
    // kept from before.
    more_ = {{"faults", {{{"node", ARX0}, {"on", "command"}, {"request", CMD_MP_CONTROLS}}}}};
    array({drive(0, {{"thresholds", {{"ref_minutes", 600}}}, {"counters", {{"reads", 99}}}})});
    polls(1);
    EXPECT_NE(log_.find("return M & P controls failed!"), std::string::npos);
    EXPECT_EQ(thr(0, "vrnDaPhyDrvThrRefHours"), 10) << "the controls kept from the last read still enable it";
    EXPECT_EQ(phys(0, "vrnDaPhyDrvReads"), 99) << "the other replies are read";
}

// Between polls the drive objects wait parked; looked up, each comes back
// byte for byte as its file holds it.
TEST_F(Phys, DriveObjectsWaitParkedAndComeBackAsTheirFiles) {
    array({drive(0), drive(1, {{"counters", {{"reads", 77}}}})});
    polls(5);
    for (const mib_cat_kind *kind : {PHYS, THR})
        for (int b : {0, 1}) {
            const std::string name = kit_object_name(*kind, {1, b});
            // find_obj() returns the parked form as it stands in the list, while objects.find()
            // below gives the object back whole. held is not used after that second call.
            mib_obj *held = find_obj(&obj_list, 0, name.c_str());
            ASSERT_NE(held, nullptr) << name;
            EXPECT_TRUE(arx().objects.parked(held)) << name;
            EXPECT_LT(held->size, OBJ_HEADER_SIZE + ITEM_SIZE * kind->items.size()) << name << ": no item records";
            mib_obj *o = arx().objects.find(*kind, {1, b});
            ASSERT_NE(o, nullptr) << name;
            EXPECT_FALSE(arx().objects.parked(o));
            mib_obj *file = read_obj((arx_dir() + "/" + kind->object + ".1." + std::to_string(b)).c_str());
            ASSERT_NE(file, nullptr) << name;
            // Sizes are compared first because memcmp reads o->size bytes from both. The file's
            // copy belongs to the test and is freed here.
            ASSERT_EQ(o->size, file->size) << name;
            EXPECT_EQ(std::memcmp(o, file, o->size), 0) << name;
            std::free(file);
        }
    array({drive(0), drive(1, {{"counters", {{"reads", 78}}}})});
    polls(1);
    EXPECT_EQ(phys(1, "vrnDaPhyDrvReads"), 78) << "a drive looked up whole is refreshed and parked again";
    EXPECT_TRUE(arx().objects.parked(find_obj(&obj_list, 0, kit_object_name(*PHYS, {1, 1}).c_str())));
}

// A drive file that could not be written is written at the next poll,
// though nothing changed meanwhile: the object waits parked in between.
TEST_F(Phys, AFileThatCouldNotBeWrittenIsWrittenAtTheNextPoll) {
    array({drive(0)});
    polls(4);
    const std::string file = arx_dir() + "/phys.1.0";
    array({drive(0, {{"counters", {{"reads", 4321}}}})});
    fs::remove(file);
    // A non-empty directory now stands at the file's path, and a file cannot be renamed over a
    // directory, so the write of the new count fails. The scenario does not change before the next
    // poll, and the file is still expected to appear.
    fs::create_directories(file + "/in_the_way");
    poll();
    EXPECT_NE(log_.find("rename failed, file = " + file), std::string::npos) << log_;
    fs::remove_all(file);
    poll();
    EXPECT_EQ(phys(0, "vrnDaPhyDrvReads"), 4321) << log_;
}

class Parking : public ArrayObjectsTest {
protected:
    // The object of the kind numbered n: new, or looked up.
    static mib_obj *object(const mib_cat_kind &kind, int n, bool make) {
        kit_store &objects = arx().objects;
        auto get = [&](const mib_cat_kind &k, std::initializer_list<int> index) {
            return make ? objects.create(k, index) : objects.find(k, index);
        };
        // The kind fixes how many index numbers a name has. n goes in the first place and the rest
        // are constant, so 1 and 2 name two objects; a kind without an index has one object
        // whatever n is.
        switch (kind.index_len) {
        case 0: return get(kind, {});
        case 1: return get(kind, {n});
        case 2: return get(kind, {n, 3});
        default: return get(kind, {n, 3, 4});
        }
    }
    // Returns a copy, not a view: the bytes must outlast parking and finding the object. The
    // length is the object's own size field.
    static std::vector<uint8_t> image(const mib_obj *o) {
        const auto *b = reinterpret_cast<const uint8_t *>(o);
        return {b, b + o->size};
    }
};

// Every kind of the agent comes back from parking byte for byte: header,
// item records with the current lengths each object has, and values.
TEST_F(Parking, EveryKindComesBackByteForByte) {
    std::vector<const mib_cat_kind *> kinds;
    for (const mib_cat_kind &k : da_kinds) kinds.push_back(&k);
    kinds.push_back(mib_cat_kind_find("stsys", "ss"));
    for (const mib_cat_kind *kind : kinds)
        for (int n : {1, 2}) {
            if (n == 2 && kind->index_len == 0) continue;
            mib_obj *o = object(*kind, n, true);
            ASSERT_NE(o, nullptr) << kind->object;
            // Values wrap at 256, so byte 20 with n = 2 is 262 - 256 = 6. The n makes the two
            // objects of a kind differ, so one put back in place of the other is noticed.
            for (uint32_t i = 0; i < o->data_size; ++i) obj_data(o)[i] = uint8_t(i * 13 + n);
            for (uint32_t i = 0; i < o->item_count; ++i) {
                mib_item &it = obj_items(o)[i];
                // The remainder by max_size + 1 keeps the length between 0 and max_size and avoids
                // a division by zero for an item of size 0: with max_size 4, i = 6 and n = 1 the
                // length is 7 % 5 = 2.
                it.cur_len = uint16_t((i + n) % (it.max_size + 1u));
            }
            const std::vector<uint8_t> before = image(o);
            const std::string name = o->name;
            arx().objects.park(o);
            mib_obj *held = find_obj(&obj_list, 0, name.c_str());
            ASSERT_NE(held, nullptr) << name;
            EXPECT_TRUE(arx().objects.parked(held)) << name;
            mib_obj *back = object(*kind, n, false);
            ASSERT_NE(back, nullptr) << kind->object << " " << n;
            EXPECT_EQ(image(back), before) << kind->object << " " << n;
        }
}

// An object whose item records are not its kind's (an item disabled) is
// never parked: putting it back would lose the difference.
TEST_F(Parking, AnObjectWhoseRecordsDifferStaysWhole) {
    constexpr const mib_cat_kind *PHYS_KIND = mib_cat_kind_find("arx", "phys");
    mib_obj *first = object(*PHYS_KIND, 1, true), *other = object(*PHYS_KIND, 2, true);
    ASSERT_TRUE(first && other);
    // Parking the untouched object first shows that this kind does park, so the other one staying
    // whole is due to its disabled item alone.
    arx().objects.park(first);
    EXPECT_TRUE(arx().objects.parked(find_obj(&obj_list, 0, kit_object_name(*PHYS_KIND, {1, 3}).c_str())));
    obj_items(other)[5].state = DISABLED;
    const std::vector<uint8_t> before = image(other);
    arx().objects.park(other);
    mib_obj *held = find_obj(&obj_list, 0, kit_object_name(*PHYS_KIND, {2, 3}).c_str());
    // The same pointer means the object was left in place, not rebuilt; the byte comparison below
    // shows that the refused parking changed nothing in it.
    EXPECT_EQ(held, other);
    EXPECT_FALSE(arx().objects.parked(held));
    EXPECT_EQ(image(held), before);
}

}  // namespace
