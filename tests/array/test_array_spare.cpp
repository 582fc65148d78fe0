// The drive array agent's spares: what the spare objects show of the
// bundled storage server, the status from the spare status bytes and the
// failed map, the drive a rebuilding spare replaced, rebuild progress over
// the logical drives that share a spare, which spares a logical drive leads
// to, trap 3017, and the slot's spare condition read by the controller.
#include <cstdlib>

#include "agents/array/sparestat.h"
#include "array_objects.h"
#include "fake_mail.h"
#include "firmware/pcislots.h"

namespace {

using json = nlohmann::json;

// Found at compile time; the helpers and tests dereference it without a null check, so the
// category and kind names must exist in the table.
constexpr const mib_cat_kind *SPARE = mib_cat_kind_find("arx", "spare");
constexpr const mib_cat_kind *CTLR = mib_cat_kind_find("arx", "ctlr");

// Scenario addresses count buses from 0 while the objects show them from 1. In object names a
// drive's position is 16 * bus + target, so bus 0 target 2 is spare.3.2 and bus 1 target 2 is
// spare.3.18, the 3 being the slot.
const json BUS0_T1 = {{"bus", 0}, {"target", 1}};
const json BUS0_T2 = {{"bus", 0}, {"target", 2}};

class Spare : public ArrayObjectsTest {
protected:
    // Reads the value out of the object's file, so it shows what the last refresh wrote and not
    // what the agent holds in memory.
    int spare_int(const std::string &name, const char *item) { return file_int(arx_dir(), name, *SPARE, item); }
    // The arx controller of the bundled server with its logical drives'
    // entries merged with these patches, in order, and `more` over the
    // controller.
    void ldrives(std::initializer_list<json> patches, const json &more = json::object()) {
        // Each call starts again from the bundled entries, so patches of an earlier call do not
        // add up. A test that wants a drive to stay failed over two calls has to name it in both.
        json lds = bundled()["arx"]["controllers"][0]["logical_drives"];
        size_t i = 0;
        // A merge patch replaces arrays whole: a patch with "failed" or "spares" gives the
        // complete new list. An empty object leaves that logical drive as bundled, which is how a
        // test reaches the second one alone.
        for (const json &p : patches) lds[i++].merge_patch(p);
        json c = more;
        // Set after `more` is copied, so a "logical_drives" key in `more` would be lost.
        c["logical_drives"] = lds;
        storage("arx", c);
    }
    // Lets one test run several scenarios, each as a first start. The object files go too, or a
    // value left by the row before could pass for this row's, and so does the mail file, or the
    // trap counts would include earlier rows. VLX_ROOT must be set, as std::string cannot be built
    // from a null pointer.
    void fresh() {
        reset_array_state();
        std::filesystem::remove_all(arx_dir());
        std::filesystem::remove(std::string(std::getenv("VLX_ROOT")) + "/mail.out");
    }
    // Call this before the polls that may trap, so the fake mailer is in place when they do. On
    // false the tests still check the objects and leave out only the mail checks.
    bool trap_mail() {
        if (!mail_can_arrive()) return false;
        install_fake_mail(std::getenv("VLX_ROOT"));
        return true;
    }
    // Keeps the order in which fake_mails returns the messages; tests that expect two traps rely
    // on it to tell the first change from the second.
    std::vector<std::string> traps_3017() const {
        std::vector<std::string> out;
        for (const std::string &m : fake_mails(std::getenv("VLX_ROOT")))
            if (m.find("Trap-ID=3017") != std::string::npos) out.push_back(m);
        return out;
    }
    static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
};

TEST_F(Spare, BundledSpareStandsByFromTheFourthPollWithoutATrap) {
    const bool mail = trap_mail();
    storage();
    polls(3);
    EXPECT_FALSE(std::filesystem::exists(arx_dir() + "/spare.3.2")) << "created in the third poll, written in the next";
    polls(1);
    // The spare is bus 0 target 2, hence bus number 1 and bay 2. Standing by is status 4, and the
    // fields about a replaced drive or a rebuild hold -1 because there is neither.
    const std::pair<const char *, int> want[] = {
        {"vrnDaSpareCntlrIndex", 3},  {"vrnDaSparePhyDrvIndex", 2},          {"vrnDaSpareStatus", 4},
        {"vrnDaSpareReplacedDrv", -1}, {"vrnDaSpareRebuildBlks", -1},        {"vrnDaSpareCondition", 2},
        {"vrnDaSpareBusNumber", 1},   {"vrnDaSpareBay", 2},                  {"vrnDaSpareReplacedDrvBusNumber", -1},
        {"vrnDaSpareReplacedDrvBay", -1}, {"vrnDaSparePercentRebuild", -1},
    };
    for (const auto &[item, v] : want) EXPECT_EQ(spare_int("spare.3.2", item), v) << item;
    // The arguments are slot, logical drive and drive position. The result is the raw byte of the
    // status reply, here 1, not the status 4 that the object derives from it.
    EXPECT_EQ(GetSpareStatus(3, 0, 2), 1) << "the status byte is recorded from the fourth poll";
    EXPECT_FALSE(std::filesystem::exists(arx_dir() + "/spare.4.0")) << "the nqdev controller has no spare";
    EXPECT_EQ(arx().mem[3].spare_condition, 2);
    if (mail) {
        EXPECT_TRUE(traps_3017().empty()) << "inactive after the reset: no change";
    }
}

TEST_F(Spare, StatusComesFromTheFailedMapThenTheSpareStatusBytes) {
    struct row {
        const char *what;
        json patch;
        int status, blocks, condition, ctlr_condition;
        const char *trap;   // null: none
    };
    // Bytes 17 and 19 both give status 5, 21 gives 6, and the other bytes tried give 4. The failed
    // row keeps byte 21, which alone would mean 6, to show that the failed map is looked at first.
    // Blocks left show only in status 5; the failed row has 0 because no refresh before it gave a
    // count.
    const row rows[] = {
        {"standing by", {{"spare_status", 1}}, 4, -1, 2, 2, nullptr},
        {"rebuilding", {{"spare_status", 17}, {"blocks_left", 300}}, 5, 300, 2, 2, "Building."},
        {"rebuild pending", {{"spare_status", 19}, {"blocks_left", 40}}, 5, 40, 2, 2, "Building."},
        {"in use", {{"spare_status", 21}, {"blocks_left", 40}}, 6, -1, 2, 2, "Active."},
        {"failed", {{"spare_status", 21}, {"failed", {BUS0_T2}}}, 3, 0, 4, 3, "Failed."},
        {"other byte", {{"spare_status", 3}}, 4, -1, 2, 2, nullptr},
    };
    for (const row &r : rows) {
        // Without a reset the rows would depend on each other: the rebuild pending row has status
        // 5 like the row before it, so there would be no change and no Building trap.
        fresh();
        const bool mail = trap_mail();
        ldrives({r.patch});
        // The fourth poll is the first to write the object. The fifth repeats the same state, so a
        // trap sent at every refresh would show up as a second mail below.
        polls(5);
        EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareStatus"), r.status) << r.what;
        EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareRebuildBlks"), r.blocks) << r.what;
        EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareCondition"), r.condition) << r.what;
        EXPECT_EQ(file_int(arx_dir(), "ctlr.3", *CTLR, "vrnDaCntlrCondition"), r.ctlr_condition) << r.what;
        if (!mail) continue;
        const auto traps = traps_3017();
        if (!r.trap) {
            EXPECT_TRUE(traps.empty()) << r.what;
            continue;
        }
        // An assertion and not an expectation, since traps[0] is read next. A failure here leaves
        // the whole test, so later rows do not run.
        ASSERT_EQ(traps.size(), 1u) << r.what << " traps once, at its first refresh";
        EXPECT_TRUE(has(traps[0], std::string("Spare Drive Status Change, device: /dev/arx/c0d0, bus number: 1, "
                                              "drive: 2.\nStatus is now ") + r.trap))
            << traps[0];
    }
}

TEST_F(Spare, ARebuildShowsTheReplacedDriveAndProgressUntilTheSpareIsActive) {
    const bool mail = trap_mail();
    storage();
    // The standing-by state has to be on file first, so that the next poll sees a change from 4 to
    // 5.
    polls(4);
    // Drive (0, 1) fails; the spare takes its place.
    ldrives({{{"status", 5}, {"failed", {BUS0_T1}}, {"spare_status", 17}, {"blocks_left", 250},
              {"rebuild_base", 1000}}});
    polls(1);
    // The failed map names one drive on the bus, target 1, so that is the replaced one: bus number
    // 1, bay 1. Progress is the part already done: 250 of 1000 blocks are left, so (1000 - 250) /
    // 1000 gives 75 percent.
    const std::pair<const char *, int> building[] = {
        {"vrnDaSpareStatus", 5},        {"vrnDaSpareRebuildBlks", 250},         {"vrnDaSpareReplacedDrv", 1},
        {"vrnDaSpareReplacedDrvBusNumber", 1}, {"vrnDaSpareReplacedDrvBay", 1}, {"vrnDaSparePercentRebuild", 75},
    };
    for (const auto &[item, v] : building) EXPECT_EQ(spare_int("spare.3.2", item), v) << item;
    // Drive (0, 1) is listed as failed again, because the spare now stands in for it for good and
    // the replaced drive is still read from there. Status 0 ends the rebuild of the logical drive.
    ldrives({{{"status", 0}, {"failed", {BUS0_T1}}, {"spare_status", 21}}});
    polls(1);
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareStatus"), 6);
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareRebuildBlks"), -1);
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareReplacedDrv"), 1) << "an active spare still names the drive";
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareReplacedDrvBay"), 1);
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSparePercentRebuild"), -1) << "no logical drive is rebuilding";
    if (!mail) return;
    const auto traps = traps_3017();
    // One mail for each change, 4 to 5 and 5 to 6; the order of the two is checked below.
    ASSERT_EQ(traps.size(), 2u);
    EXPECT_TRUE(has(traps[0], "Status is now Building.")) << traps[0];
    EXPECT_TRUE(has(traps[1], "Status is now Active.")) << traps[1];
}

TEST_F(Spare, ARebuildingSpareWithoutASingleFailedDriveKeepsWhatItShowed) {
    storage();
    // These polls write the -1 values that the rebuilding refresh is then expected to leave alone.
    polls(4);
    // Two failed drives on the bus: no drive is the only failed one.
    const json two = {BUS0_T1, {{"bus", 0}, {"target", 0}}};
    ldrives({{{"status", 5}, {"failed", two}, {"spare_status", 17}, {"blocks_left", 250}, {"rebuild_base", 1000}}});
    polls(1);
    // Status 5 proves that the refresh did run, so the -1 values below are kept ones and not the
    // result of a skipped visit.
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareStatus"), 5);
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareReplacedDrv"), -1) << "as the standing-by spare showed it";
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareReplacedDrvBay"), -1);
}

TEST_F(Spare, ASharedSpareTakesTheLastVisitorsBlocksAndTheGreatestPercentage) {
    // Both logical drives list the spare: in use for the first, rebuild
    // pending for the second, which is visited last.
    ldrives({{{"status", 5}, {"spare_status", 21}, {"spares", {BUS0_T2}}, {"blocks_left", 600}, {"rebuild_base", 1000}},
             {{"status", 5}, {"spare_status", 19}, {"spares", {BUS0_T2}}, {"blocks_left", 250}, {"rebuild_base", 1000}}});
    polls(5);
    // The first visit alone would give status 6 and the second gives 5, so the object shows the
    // later one. With a base of 1000, 600 blocks left are 40 percent done and 250 left are 75, and
    // the larger of the two is shown.
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareStatus"), 5);
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareRebuildBlks"), 250);
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSparePercentRebuild"), 75);
    // The object is shared, but the raw byte is recorded for each logical drive, so both stay
    // readable.
    EXPECT_EQ(GetSpareStatus(3, 0, 2), 21);
    EXPECT_EQ(GetSpareStatus(3, 1, 2), 19);
}

TEST_F(Spare, AFailedSpareKeepsTheBlocksOfItsLastRefreshBeforeIt) {
    ldrives({{{"spare_status", 17}, {"blocks_left", 300}}});
    polls(4);
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareRebuildBlks"), 300);
    // The count changes from 300 to 100 together with the failure. If the failed state took the
    // new count, 100 would show below.
    ldrives({{{"spare_status", 17}, {"blocks_left", 100}, {"failed", {BUS0_T2}}}});
    polls(1);
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareStatus"), 3);
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareRebuildBlks"), 300);
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSparePercentRebuild"), -1);
}

TEST_F(Spare, AFailedSpareIsNotHiddenByAGoodOneRefreshedAfterIt) {
    // The second logical drive gets a spare of its own on bus 1, refreshed
    // after the first drive's failed one.
    json drives = bundled()["arx"]["controllers"][0]["physical_drives"];
    // A spare needs an entry among the physical drives as well; the bundled list has none at this
    // address.
    drives.push_back({{"bus", 1}, {"target", 2}});
    ldrives({{{"failed", {BUS0_T2}}}, {{"spares", {{{"bus", 1}, {"target", 2}}}}}}, {{"physical_drives", drives}});
    polls(5);
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareCondition"), 4);
    EXPECT_EQ(spare_int("spare.3.18", "vrnDaSpareCondition"), 2);
    EXPECT_EQ(spare_int("spare.3.18", "vrnDaSpareBusNumber"), 2);
    // The slot keeps the worst condition among its spares: 4 from the first, then 2 from the
    // second, stays 4. Taking the last one would give 2.
    EXPECT_EQ(arx().mem[3].spare_condition, 4);
    // A failed spare makes the controller degraded, 3, not failed, since the data is still on the
    // member drives.
    EXPECT_EQ(file_int(arx_dir(), "ctlr.3", *CTLR, "vrnDaCntlrCondition"), 3);
    // Once the spare is good again the slot's condition follows.
    ldrives({json::object(), {{"spares", {{{"bus", 1}, {"target", 2}}}}}}, {{"physical_drives", drives}});
    // One poll is enough, because the slot's condition is worked out anew in each poll and not
    // held at its worst value.
    polls(1);
    EXPECT_EQ(arx().mem[3].spare_condition, 2);
}

TEST_F(Spare, TheSpareDrivesOwnConditionShowsUnlessTheSpareFailed) {
    // The drive warns of a coming failure: its record is degraded.
    json drives = bundled()["arx"]["controllers"][0]["physical_drives"];
    // Entry 2 of the bundled list is the spare's own drive, bus 0 target 2.
    drives[2]["prefail"] = true;
    ldrives({}, {{"physical_drives", drives}});
    polls(5);
    // The spare itself still stands by, so the 3 below can come only from the condition of its
    // drive.
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareStatus"), 4);
    EXPECT_EQ(spare_int("spare.3.2", "vrnDaSpareCondition"), 3) << log_;
    EXPECT_EQ(arx().mem[3].spare_condition, 3);
    EXPECT_EQ(file_int(arx_dir(), "ctlr.3", *CTLR, "vrnDaCntlrCondition"), 3);
}

TEST_F(Spare, TwoSparesOfOneLogicalDriveOnOneBusAreNotVisitedUnderIt) {
    json drives = bundled()["arx"]["controllers"][0]["physical_drives"];
    drives.push_back({{"bus", 0}, {"target", 3}});
    // Byte 21 is there to rule out the other reason for not visiting a spare, a logical drive
    // without spare status.
    ldrives({{{"spares", {BUS0_T2, {{"bus", 0}, {"target", 3}}}}, {"spare_status", 21}}}, {{"physical_drives", drives}});
    polls(5);
    // Looks in memory by slot and position. An object that was made but not refreshed is found
    // here while it has no file, which the checks below rely on.
    EXPECT_NE(arx().objects.find(*SPARE, {3, 2}), nullptr) << "made in the third poll, when every spare is visited";
    EXPECT_NE(arx().objects.find(*SPARE, {3, 3}), nullptr);
    EXPECT_FALSE(std::filesystem::exists(arx_dir() + "/spare.3.2")) << "never refreshed";
    EXPECT_FALSE(std::filesystem::exists(arx_dir() + "/spare.3.3"));
}

TEST_F(Spare, WithoutBusAddressingALogicalDriveLeadsToTheSpareItListedLast) {
    const bool mail = trap_mail();
    // Such a controller names its drives by plain position, not by bus and target, in the members
    // as well as in the spares.
    const json ld = {{"status", 0}, {"fault_tolerance", 1}, {"block_size", 512}, {"blocks", 1000},
                     {"members", {0, 1}}, {"spares", {3, 5}}, {"spare_status", 21}};
    storage("arx", {{"board_id", "0x5A4E4010"}, {"bus_addressing", false}, {"physical_drives", {0, 1, 3, 5}},
                    {"logical_drives", {ld}}, {"storage_boxes", nullptr}, {"accelerator", nullptr}});
    polls(5);
    EXPECT_EQ(spare_int("spare.3.5", "vrnDaSpareStatus"), 6);
    EXPECT_EQ(spare_int("spare.3.5", "vrnDaSpareBusNumber"), 1);
    EXPECT_EQ(spare_int("spare.3.5", "vrnDaSpareBay"), 5);
    EXPECT_FALSE(std::filesystem::exists(arx_dir() + "/spare.3.3")) << "listed before the last";
    EXPECT_EQ(GetSpareStatus(3, 0, 5), 21);
    // Capturing keeps anything the call prints about the unknown spare out of the test's output;
    // the text itself is not checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetSpareStatus(3, 0, 3), -1) << "never recorded";
    testing::internal::GetCapturedStderr();
    if (!mail) return;
    const auto traps = traps_3017();
    ASSERT_EQ(traps.size(), 1u);
    // Without bus addressing the message names the slot where the other controllers' message names
    // the bus.
    EXPECT_TRUE(has(traps[0], "Spare Drive Status Change, device: /dev/arx/c0d0, slot number: 3, drive: 5.\n"
                              "Status is now Active."))
        << traps[0];
}

TEST_F(Spare, WithoutBusAddressingASpareBeyondTheSeventhPositionIsSeenFailed) {
    // The failed map of such a controller is one flat word: position 9 is
    // its bit 9, not bit 2 of a second word.
    for (const int failed : {9, 2}) {
        fresh();
        const json ld = {{"status", 0}, {"fault_tolerance", 1}, {"block_size", 512}, {"blocks", 1000},
                         {"members", {0, 1}}, {"spares", {9}}, {"failed", {failed}}};
        storage("arx", {{"board_id", "0x5A4E4010"}, {"bus_addressing", false}, {"physical_drives", {0, 1, 2, 9}},
                        {"logical_drives", {ld}}, {"storage_boxes", nullptr}, {"accelerator", nullptr}});
        polls(5);
        // With 9 failed the spare must read failed, 3 and 4. With 2 failed it must still stand by,
        // 4 and 2, so a wrongly folded position shows up in either direction.
        EXPECT_EQ(spare_int("spare.3.9", "vrnDaSpareStatus"), failed == 9 ? 3 : 4) << failed;
        EXPECT_EQ(spare_int("spare.3.9", "vrnDaSpareCondition"), failed == 9 ? 4 : 2) << failed;
    }
}

TEST_F(Spare, BoardsNumberingDrivesFromOneNameTheReplacedDriveFromTheStatusReply) {
    // A new-features board of low byte 0x01: ids one above the position.
    ldrives({{{"status", 5}, {"failed", {BUS0_T1}}, {"spare_status", 17}, {"blocks_left", 250},
              {"rebuild_base", 1000}, {"spare_replaces", {{"2", 1}}}}},
            {{"board_id", "0x5A4EE001"}});
    polls(5);
    // The spare at position 2 gets id 3, and the drive it replaces, position 1 in
    // "spare_replaces", shows as 2. GetSpareStatus below still takes the position.
    EXPECT_EQ(spare_int("spare.3.3", "vrnDaSparePhyDrvIndex"), 3);
    EXPECT_EQ(spare_int("spare.3.3", "vrnDaSpareStatus"), 5);
    EXPECT_EQ(spare_int("spare.3.3", "vrnDaSpareReplacedDrv"), 2);
    EXPECT_EQ(spare_int("spare.3.3", "vrnDaSpareReplacedDrvBay"), 0) << "not set on such a board";
    EXPECT_EQ(GetSpareStatus(3, 0, 2), 17) << "the recorded id one above the position leads to the spare";
}

TEST_F(Spare, ALogicalDriveWithoutSpareStatusVisitsNoSpareButCounts) {
    // The first logical drive's bit is clear; the second still leads to
    // its own spare.
    json drives = bundled()["arx"]["controllers"][0]["physical_drives"];
    drives.push_back({{"bus", 1}, {"target", 2}});
    ldrives({{{"spare_status", 0}}, {{"spares", {{{"bus", 1}, {"target", 2}}}}, {"spare_status", 21}}},
            {{"physical_drives", drives}});
    polls(5);
    // Skipping the first logical drive must not shift the numbering: the second one's byte 21 has
    // to reach spare.3.18 as status 6.
    EXPECT_FALSE(std::filesystem::exists(arx_dir() + "/spare.3.2"));
    EXPECT_EQ(spare_int("spare.3.18", "vrnDaSpareStatus"), 6);
}

TEST_F(Spare, ASpareConfiguredAfterTheStartGetsItsObjectAtItsFirstRefresh) {
    json drives = bundled()["arx"]["controllers"][0]["physical_drives"];
    drives.push_back({{"bus", 1}, {"target", 2}});
    ldrives({}, {{"physical_drives", drives}});
    // Runs well past the third poll, in which the spare objects are made at the start, so the new
    // spare can get its object only from the refresh.
    polls(5);
    ldrives({json::object(), {{"spares", {{{"bus", 1}, {"target", 2}}}}}}, {{"physical_drives", drives}});
    polls(1);
    EXPECT_EQ(spare_int("spare.3.18", "vrnDaSpareStatus"), 4) << log_;
    EXPECT_EQ(spare_int("spare.3.18", "vrnDaSpareBay"), 2);
}

TEST_F(Spare, AFailingStatusReadEndsTheSpareWalkOfThatControllerOnly) {
    storage();
    polls(4);
    // Unit 0's status answers the identification and the logical drive
    // walk, and fails in the spare walk.
    json doc = bundled();
    // "after" lets two matching requests through and "times" fails just the third. The count
    // depends on how often a poll reads unit 0's status before the spare walk, so it must follow
    // any change to that.
    doc["faults"] = json::array({{{"node", "/dev/arx/c0d0"}, {"on", "command"}, {"request", CMD_LDRIVE_STATUS},
                                  {"unit", 0}, {"after", 2}, {"times", 1}}});
    scenario(doc);
    ASSERT_EQ(poll(), 0);
    EXPECT_TRUE(has(log_, "Can't identify logical drive status, device: /dev/arx/c0d0, slot: 3")) << log_;
    EXPECT_TRUE(has(log_, "Can't get spare drive info., device: /dev/arx/c0d0, slot: 3")) << log_;
    // Shows that the failure hit the spare walk; one request earlier it would have ended the
    // logical drive walk with this message.
    EXPECT_FALSE(has(log_, "Can't get logical drive info.")) << log_;
    // The controller in slot 4 is still there with its logical drive in status 2, and the poll
    // above returned 0.
    EXPECT_EQ(file_int(arx_dir(), "log.4.1", *mib_cat_kind_find("arx", "log"), "vrnDaLogDrvStatus"), 2);
}

}  // namespace
