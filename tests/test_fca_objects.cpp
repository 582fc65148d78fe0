// The fibre channel array objects over the bundled storage scenario: the
// values the status pass derives, files written only when they change, the
// sweep of vanished hardware, and components whose reads fail alone.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "agents/fibre/changes.h"
#include "agents/fibre/fcalist.h"
#include "agents/fibre/state.h"
#include "agents/fibre/objects.h"
#include "agents/fibre/status.h"
#include "common/agent.h"
#include "common/obj.h"
#include "fca_objects.h"
#include "healthy_scenario.h"
#include "le_bytes.h"
#include "mib/catalogue.h"

namespace {

// Runs the status pass over a simulated storage box and checks the object files it publishes. A
// test edits the JSON of the bundled scenario, installs it with storage_box() or scenario(),
// polls, and reads items back by file name; log.1.2, for example, is the second logical drive of
// box 1. start() leaves the healthy scenario published, while tests that begin with other hardware
// call probe() and then poll(true) for the first poll. Some tests reach into the tree behind
// fca_list_root(), which lives on between polls as the objects do.
class FcaObjects : public FcaObjectsTest {};

TEST_F(FcaObjects, EveryKindHasTheDataSizeOfItsValuesAndTrailer) {
    // The numbers pin the layout of each kind, so adding, removing or resizing an item in the
    // catalogue has to be matched here.
    const std::pair<const char *, unsigned> sizes[] = {{"misc", 20},  {"common", 536}, {"host", 420},
                                                        {"array", 1060}, {"accel", 308}, {"log", 556},
                                                        {"phy", 948},  {"threshold", 52}, {"spare", 40}};
    for (const auto &[kind, size] : sizes) EXPECT_EQ(fca_data_size(*mib_cat_kind_find("fca", kind)), size) << kind;
}

TEST_F(FcaObjects, TextsEndInsideTheirItemWhateverTheirLength) {
    kit_image<fca_kind<"common">> img;
    // Two limits apply, the item size and the copy length, and the smaller one wins. Here the copy
    // length of 100 exceeds the 6-byte item, so five characters and the terminator are stored.
    fca_set_text(img, "vrnFcaOsCommonModuleVersion", "1234567890", 100);   // a 6-byte item
    const std::span<const unsigned char> b = img.bytes();
    // The module name item starts at byte 4 and takes 256 bytes, so the version begins at 260 and
    // its terminator sits at 265.
    const size_t at = 4 + 256;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[at])), "12345");
    EXPECT_EQ(b[at + 5], 0);
    EXPECT_EQ(b[at + 6], 0);   // the next item is untouched
    fca_set_text(img, "vrnFcaOsCommonModuleName", "ABCDEFGH", 3);   // the copy length holds
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[4])), "ABC");
}

TEST_F(FcaObjects, TheBundledScenarioPublishesWhatTheStatusPassDerives) {
    start();
    struct Case {
        const char *file, *item;
        int64_t value;
    } cases[] = {
        {"misc", "vrnFcaMibRevMajor", 1},
        {"misc", "vrnFcaMibRevMinor", 8},
        {"misc", "vrnFcaMibCondition", 2},
        {"host.0", "vrnFcaHostCntlrIndex", 0},
        {"host.0", "vrnFcaHostCntlrStatus", 2},
        {"host.0", "vrnFcaHostCntlrCondition", 2},
        {"host.0", "vrnFcaHostCntlrOverallCondition", 2},
        {"array.1.1", "vrnFcaCntlrStatus", 2},
        {"array.1.1", "vrnFcaCntlrCondition", 2},
        {"array.1.1", "vrnFcaCntlrCurrentRole", 3},
        {"array.1.1", "vrnFcaCntlrRedundancyType", 3},
        {"array.1.1", "vrnFcaCntlrRedundancyError", 2},
        {"array.1.2", "vrnFcaCntlrCurrentRole", 4},
        {"array.1.2", "vrnFcaCntlrModel", 2},
        {"accel.1.1", "vrnFcaAccelStatus", 3},
        {"accel.1.1", "vrnFcaAccelBatteryStatus", 2},
        {"accel.1.1", "vrnFcaAccelCondition", 2},
        {"accel.1.1", "vrnFcaAccelErrCode", 2},
        {"accel.1.1", "vrnFcaAccelTotalMemory", 64},
        {"accel.1.1", "vrnFcaAccelWriteCache", 48},
        {"log.1.1", "vrnFcaLogDrvStatus", 2},
        {"log.1.1", "vrnFcaLogDrvFaultTol", 5},
        {"log.1.1", "vrnFcaLogDrvPercentRebuild", UNKNOWN},
        {"log.1.1", "vrnFcaLogDrvHasAccel", 3},
        {"log.1.1", "vrnFcaLogDrvCondition", 2},
        {"log.1.1", "vrnFcaLogDrvStripeSize", 16},
        {"log.1.2", "vrnFcaLogDrvAutoRel", 5},
        {"phy.1.0", "vrnFcaPhyDrvStatus", 3},
        {"phy.1.0", "vrnFcaPhyDrvCondition", 2},
        {"phy.1.0", "vrnFcaPhyDrvRefHours", 10000},
        {"phy.1.2", "vrnFcaPhyDrvReads", 5000002},
        {"phy.1.0", "vrnFcaPhyDrvUsedReallocs", 1},
        {"phy.1.0", "vrnFcaPhyDrvSpinupTime", 21},
        {"phy.1.0", "vrnFcaPhyDrvFunctTest1", 100},
        {"phy.1.0", "vrnFcaPhyDrvHasMonInfo", 2},
        {"phy.1.0", "vrnFcaPhyDrvBusNumber", 1},
        {"threshold.1.0", "vrnFcaPhyDrvThrFunctTest2", 80},
        {"threshold.1.0", "vrnFcaPhyDrvThrSpinupTime", 40},
        {"threshold.1.0", "vrnFcaPhyDrvThrUsedReallocs", 30},
        {"threshold.1.0", "vrnFcaPhyDrvThrViFunctTest3", 1},
        {"spare.1.5", "vrnFcaSpareStatus", 2},
        {"spare.1.5", "vrnFcaSpareCondition", 2},
        {"spare.1.5", "vrnFcaSpareReplacedDrvBay", UNKNOWN},
        {"spare.1.5", "vrnFcaSpareBay", 5},
    };
    for (const auto &c : cases) EXPECT_EQ(number(c.file, c.item), c.value) << c.file << " " << c.item;
    EXPECT_EQ(text("array.1.1", "vrnFcaCntlrWorldWideName"), "500805F30001A110");
    EXPECT_EQ(text("array.1.1", "vrnFcaCntlrProductRev"), "B");
    EXPECT_EQ(text("phy.1.3", "vrnFcaPhyDrvSerialNum"), "FD0A117003");
    // Two bytes for each controller, low byte first: both controllers sit in box 1, so 1, 0
    // appears twice.
    EXPECT_EQ(raw("host.0", "vrnFcaHostCntlrStorBoxList"), (std::vector<uint8_t>{1, 0, 1, 0}));
    // The spare and drive lists hold one byte for each bay number.
    EXPECT_EQ(raw("log.1.1", "vrnFcaLogDrvAvailSpares"), std::vector<uint8_t>{5});
    EXPECT_EQ(raw("log.1.1", "vrnFcaLogDrvPhyDrvIDs"), (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(raw("common.0", "vrnFcaOsCommonModuleDate").size(), 7u);
    // The standby controller reads no drives: one accelerator per slot, no more.
    EXPECT_TRUE(exists("accel.1.2"));
    EXPECT_FALSE(exists("spare.1.4"));
    // A healthy scenario must not produce a message that a read failed and the old state was kept.
    EXPECT_EQ(err_.find("last state is kept"), std::string::npos) << err_;
}

TEST_F(FcaObjects, TheMiscObjectIsWrittenAtTheFirstPollEvenWithTheValuesItIsMadeWith) {
    // The misc helper makes the object with the revision and condition ok;
    // with no poll period the healthy box stages just those values.
    const int period = poll_period;
    // poll_period is a global that outlives this test, so it is put back right after start(),
    // before the checks.
    poll_period = 0;
    start();
    poll_period = period;
    // These values equal those the object is made with, so writing only on change would leave the
    // file out; reading them back shows that the first poll writes it regardless.
    EXPECT_EQ(number("misc", "vrnFcaMibRevMinor"), 8);
    EXPECT_EQ(number("misc", "vrnFcaMibCondition"), 2);
    EXPECT_EQ(number("misc", "vrnFcaOsCommonPollFreq"), 0);
}

TEST_F(FcaObjects, AResetLeavesTheAgentAsAtStart) {
    start();
    json box = box0();
    box["enclosure"]["fan"] = 0xC0;   // failed
    storage_box(box);
    ASSERT_EQ(poll(), 0) << err_;
    // The failed fan raises a trap carrier, numbered from 0; the check after the reset relies on
    // this number having been used.
    ASSERT_TRUE(exists("trap8016.0"));
    reset_fibre_state();
    EXPECT_EQ(obj_list, nullptr);
    for (const char *gone : {"misc", "common.0", "host.0", "array.1.1", "phy.1.0"}) EXPECT_FALSE(exists(gone)) << gone;
    EXPECT_EQ(fca_device_count(), 0);
    EXPECT_TRUE(fca_list_root().boxes.empty());
    // The first poll again: the module rows are written and the carriers
    // numbered from 0.
    remove_all_files();
    // The reset emptied the device table, so the nodes must be probed again before a poll can find
    // the box.
    probe();
    ASSERT_EQ(poll(true), 0) << err_;
    EXPECT_TRUE(exists("common.0"));
    EXPECT_TRUE(exists("trap8016.0"));
    // A carrier numbered 1 would mean that the counter outlived the reset.
    EXPECT_FALSE(exists("trap8016.1"));
}

TEST_F(FcaObjects, APollWithNothingChangedWritesNoFileAndAChangeRewritesOnlyItsObject) {
    start();
    // Files found later were written by the poll that follows. Deleting them does not cause a
    // rewrite, because the decision rests on the values held in memory.
    remove_all_files();
    ASSERT_EQ(poll(), 0) << err_;
    EXPECT_TRUE(fs::is_empty(fca_group().dir()));
    // One sensor warms up past its hysteresis value.
    json box = box0();
    box["enclosure"]["sensors"][0] = {64, 61, 65, 60};
    storage_box(box);
    ASSERT_EQ(poll(), 0) << err_;
    std::vector<std::string> written;
    for (const auto &e : fs::directory_iterator(fca_group().dir())) written.push_back(e.path().filename());
    // Only the host (its overall condition), misc (the agent's), the
    // sensor with its box's chassis and the sensor's trap carrier.
    std::sort(written.begin(), written.end());
    // The exact list also proves that the array, drive and accelerator files stayed unwritten. A
    // directory is read in no set order, hence the sort.
    EXPECT_EQ(written, (std::vector<std::string>{"chassis.1", "host.0", "misc", "temp.1.1", "trap8019.0"}));
    EXPECT_EQ(number("misc", "vrnFcaMibCondition"), 3);
    EXPECT_EQ(number("host.0", "vrnFcaHostCntlrOverallCondition"), 3);
}

TEST_F(FcaObjects, ARawItemWhoseLengthChangesIsRewritten) {
    start();
    // Another logical drive says spare 5 is in use: the first no longer
    // offers it.
    json box = box0();
    box["logical_drives"][1]["spares_used"] = {5};
    storage_box(box);
    // The item goes from one byte to none. Comparing only the bytes of the new length would find
    // no difference, so the length itself has to count as a change.
    remove_all_files();
    ASSERT_EQ(poll(), 0) << err_;
    EXPECT_TRUE(raw("log.1.1", "vrnFcaLogDrvAvailSpares").empty());
}

TEST_F(FcaObjects, AFailedDriveKeepsWhatItLastToldAboutItself) {
    start();
    fca_box &b = *fca_list_root().boxes.front();
    b.phydrvs[1].model.set("REPLACED MODEL");   // what the tree would hold after a bad read
    b.phydrvs[1].counters[FCA_CN_READS] = 42;
    json box = box0();
    box["logical_drives"][0]["failed"] = {1};
    box["logical_drives"][0]["status"] = 1;   // failed
    storage_box(box);
    ASSERT_EQ(poll(), 0) << err_;
    EXPECT_EQ(number("phy.1.1", "vrnFcaPhyDrvStatus"), 6);
    EXPECT_EQ(number("phy.1.1", "vrnFcaPhyDrvCondition"), 4);
    // The tree was given REPLACED MODEL, yet the published object keeps the model from the last
    // good poll.
    EXPECT_EQ(text("phy.1.1", "vrnFcaPhyDrvModel"), "FD9100 9.1GB");
    EXPECT_EQ(text("phy.1.1", "vrnFcaPhyDrvSerialNum"), "FD0A117001");
    EXPECT_EQ(number("phy.1.1", "vrnFcaPhyDrvSize"), 8683);
    // Identity and size are kept, but the hours are a running value and turn UNKNOWN.
    EXPECT_EQ(number("phy.1.1", "vrnFcaPhyDrvRefHours"), UNKNOWN);
    EXPECT_EQ(number("log.1.1", "vrnFcaLogDrvStatus"), 3);
    EXPECT_EQ(number("log.1.1", "vrnFcaLogDrvCondition"), 4);
    // A failed drive alone only degrades the box; the failed logical drive fails it.
    EXPECT_EQ(number("misc", "vrnFcaMibCondition"), 4);
}

TEST_F(FcaObjects, ARebuildOntoTheSpareShowsItsProgressOnBoth) {
    // Drive 1 of the first logical drive failed; the spare in bay 5 takes
    // its place, 250 of its 1000 blocks still to go.
    json box = box0();
    box["logical_drives"][0]["rebuild_blocks"] = 1000;
    storage_box(box);
    probe();
    ASSERT_EQ(poll(true), 0) << err_;
    // merge_patch replaces just the members it names, so rebuild_blocks stays at 1000. The
    // progress is (1000 - 250) / 1000, or 75 percent. In replaced, the key 5 is the spare's bay
    // and 1 the bay it stands in for.
    box["logical_drives"][0].merge_patch({{"status", 5}, {"blocks_left", 250}, {"failed", {1}}, {"spares_used", {5}},
                                          {"rebuild_bay", 5}, {"replaced", {{"5", 1}}}});
    storage_box(box);
    ASSERT_EQ(poll(), 0) << err_;
    const struct {
        const char *file, *item;
        int64_t value;
    } cases[] = {
        {"log.1.1", "vrnFcaLogDrvStatus", 7},
        {"log.1.1", "vrnFcaLogDrvPercentRebuild", 75},
        {"log.1.1", "vrnFcaLogDrvCondition", 3},
        {"spare.1.5", "vrnFcaSpareStatus", 4},
        {"spare.1.5", "vrnFcaSparePercentRebuild", 75},
        {"spare.1.5", "vrnFcaSpareReplacedDrvBay", 1},
        {"spare.1.5", "vrnFcaSpareReplacedDrvBusNumber", 1},
        {"phy.1.1", "vrnFcaPhyDrvStatus", 6},
        {"log.1.2", "vrnFcaLogDrvCondition", 2},
    };
    for (const auto &c : cases) EXPECT_EQ(number(c.file, c.item), c.value) << c.file << " " << c.item;
    // Its in-use state agrees with the union over the drives: still listed.
    EXPECT_EQ(raw("log.1.1", "vrnFcaLogDrvAvailSpares"), std::vector<uint8_t>{5});
}

TEST_F(FcaObjects, WithoutAdaptersOnlyTheModuleRowsAreWritten) {
    scenario({{"fca", {{"driver_version", {{"major", 2}, {"minor", 1}, {"revision", 4}}}}}});
    probe();
    ASSERT_EQ(poll(true), 0) << err_;
    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(fca_group().dir())) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    // There is no host and no box, and not even misc is written; the two module rows do not depend
    // on hardware.
    EXPECT_EQ(files, (std::vector<std::string>{"common.0", "common.1"}));
    // With no box to judge, the condition is 1 and not the 2 that a healthy box gives.
    EXPECT_EQ(fca_list_root().condition, 1);
}

TEST_F(FcaObjects, AChangePollSweepsTheObjectsOfAVanishedBox) {
    const json sdd = {{"adapter", 0}, {"box", 1}, {"slot", 0}, {"wwn", {{"hex", "50 00 00 00 00 00 00 0D"}}},
                      {"serial", "CT-D"}, {"role", "active"}};
    json doc = bundled_scenario("healthy-storage.json");
    // BOX2 is a copy with its own serial. With the serial of the first box it would be taken for
    // the same box and get no id of its own.
    json second = box0();
    second["serial"] = "BOX2";
    doc["fca"]["boxes"].push_back(second);
    doc["fca"]["disks"]["3"] = sdd;
    scenario(doc);
    probe();
    ASSERT_EQ(poll(true), 0) << err_;
    ASSERT_TRUE(exists("array.2.1"));
    ASSERT_TRUE(exists("phy.2.4"));
    // BOX2's controller stops identifying itself, and the first controller
    // reports a configuration event.
    doc["faults"] = json::array({fault("/dev/sdd", "command", FCA_CMD_SENSE_SUBSYS)});
    // The event makes this poll rebuild the tree. The rebuild is what finds BOX2 without a
    // controller and has its objects swept.
    doc["fca"]["disks"]["1"]["events"] = json::array({{{"class", 1}}});
    scenario(doc);
    ASSERT_EQ(poll(), 0) << err_;
    for (const char *gone : {"array.2.1", "accel.2.1", "log.2.1", "phy.2.4", "threshold.2.4", "spare.2.5"})
        EXPECT_FALSE(exists(gone)) << gone;
    for (const char *kept : {"array.1.1", "log.1.2", "phy.1.4", "spare.1.5", "host.0", "misc", "common.1"})
        EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_EQ(raw("host.0", "vrnFcaHostCntlrStorBoxList"), (std::vector<uint8_t>{1, 0, 1, 0}));
    // The marks went with the sweep; a poll without a change sweeps nothing.
    for (queue_node *n = obj_list; n;) {
        EXPECT_EQ(fca_seen(static_cast<mib_obj *>(n->data)), 0) << static_cast<mib_obj *>(n->data)->name;
        // obj_list is a ring, so the walk ends when the next node is the head again.
        n = n->next == obj_list ? nullptr : n->next;
    }
    // The marks are now 0, so a sweep run on a poll without a change would take the objects of
    // BOX1 too.
    ASSERT_EQ(poll(), 0) << err_;
    EXPECT_TRUE(exists("array.1.1"));
}

TEST_F(FcaObjects, AFailingReadFailsOnlyTheComponentItReads) {
    start();
    // file is null for the power page, which has no object to check here; kept is the value the
    // item must still have while its read fails.
    struct Case {
        const char *what;
        json fault;
        const char *file, *item;
        int64_t kept;
        const char *message;
    } cases[] = {
        {"power page", fault("/dev/sdb", "page", FCA_PAGE_POWER), nullptr, nullptr, 0, "reading the power supply page failed"},
        {"monitor data", fault("/dev/sdb", "command", FCA_CMD_MONITOR_DATA), "phy.1.0", "vrnFcaPhyDrvStatus", 3,
         "reading the monitor data of the drive in bay 0 failed"},
        {"accelerator", fault("/dev/sdb", "command", FCA_CMD_ACCEL_STATUS), "accel.1.1", "vrnFcaAccelStatus", 3,
         "reading the accelerator in slot 1 failed"},
        {"logical drive", fault("/dev/sdb", "command", FCA_CMD_SENSE_LOGDRV), "log.1.1", "vrnFcaLogDrvStatus", 2,
         "reading the logical drive 1 failed"},
    };
    for (const auto &c : cases) {
        json doc = bundled_scenario("healthy-storage.json");
        doc["faults"] = json::array({c.fault});
        doc["fca"]["boxes"][0]["enclosure"]["fan"] = 0xC0;   // meanwhile the fan fails
        scenario(doc);
        ASSERT_EQ(poll(), 0) << c.what << err_;
        // The message appears on the first failing poll and not on the second, although the fault
        // persists.
        EXPECT_EQ(count_of(err_, c.message), 1u) << c.what << err_;
        ASSERT_EQ(poll(), 0) << c.what;
        EXPECT_EQ(err_.find(c.message), std::string::npos) << c.what << ": reported once " << err_;
        if (c.file) {
            EXPECT_EQ(number(c.file, c.item), c.kept) << c.what;
        }
        // The rest of the box is still read: the fan's failure shows.
        EXPECT_EQ(fca_list_root().boxes.front()->fan.status, 4) << c.what;
        EXPECT_GT(fca_status_failures(), 0) << c.what;
        // Back to the healthy scenario: a good read clears the failure count, so the next case
        // starts from 0.
        storage();
        ASSERT_EQ(poll(), 0);
        EXPECT_EQ(fca_status_failures(), 0) << c.what;
    }
    // The supplies were not taken as missing while their page failed.
    const fca_box &b = *fca_list_root().boxes.front();
    EXPECT_EQ(b.ps[0].status, 3);
    EXPECT_EQ(b.ps[0].serial.str(), "PS19A2K0117");
}

// Losing the page must not look like losing the supplies: status, condition and serial stay as
// last read, and the box's summary with them.
TEST_F(FcaObjects, ASupplyPageThatFailsKeepsTheSuppliesAndTheirIdentity) {
    start();
    storage_box(box0(), json::array({fault("/dev/sdb", "page", FCA_PAGE_POWER)}));
    ASSERT_EQ(poll(), 0) << err_;
    const fca_box &b = *fca_list_root().boxes.front();
    for (const auto &ps : b.ps) {
        EXPECT_EQ(ps.status, 3);
        EXPECT_EQ(ps.condition, 2);
        EXPECT_FALSE(ps.serial.str().empty());
    }
    EXPECT_EQ(b.ps_condition, 2);
}

TEST_F(FcaObjects, AControllerWhoseNodeStopsAnsweringFailsAndTakesTheOtherRole) {
    start();
    json doc = bundled_scenario("healthy-storage.json");
    doc["fca"]["disks"]["1"]["answering"] = false;
    scenario(doc);
    // A silent controller cannot tell its role, so it is derived from the partner: with the
    // partner standby at 4, this one is 3.
    ASSERT_EQ(poll(), 0) << err_;
    EXPECT_EQ(number("array.1.1", "vrnFcaCntlrStatus"), 4);
    EXPECT_EQ(number("array.1.1", "vrnFcaCntlrCondition"), 4);
    EXPECT_EQ(number("array.1.1", "vrnFcaCntlrCurrentRole"), 3);   // the partner is standby
    EXPECT_EQ(number("array.1.2", "vrnFcaCntlrCurrentRole"), 4);
    // One of the two controllers still works, so the box's controller condition is 3 while the
    // failed controller itself has 4.
    EXPECT_EQ(fca_list_root().boxes.front()->ctlr_condition, 3);
}

TEST_F(FcaObjects, TwoAdaptersInTheSameSlotHaveAnObjectEach) {
    // No slot table: both adapters are in slot 0.
    json doc = bundled_scenario("healthy-storage.json");
    doc["fca"]["adapters"].push_back({{"bus", 5}, {"device", 1}, {"function", 0}, {"board_id", "0x5A4EA0EC"}});
    doc["fca"]["boxes"].push_back(box0());
    doc["fca"]["boxes"][1]["serial"] = "BOX2";
    doc["fca"]["disks"]["3"] = {{"adapter", 1}, {"box", 1}, {"slot", 0}, {"wwn", {{"hex", "50 00 00 00 00 00 00 0D"}}},
                                {"serial", "CT-D"}, {"role", "active"}};
    scenario(doc);
    probe();
    ASSERT_EQ(poll(true), 0) << err_;
    EXPECT_EQ(number("host.0", "vrnFcaHostCntlrIndex"), 0);
    // The slot cannot serve as the index, since both adapters report 0; the second one gets 256,
    // and its slot item still reads 0.
    EXPECT_EQ(number("host.256", "vrnFcaHostCntlrIndex"), 256);
    EXPECT_EQ(number("host.256", "vrnFcaHostCntlrSlot"), 0);
    EXPECT_EQ(raw("host.0", "vrnFcaHostCntlrStorBoxList"), (std::vector<uint8_t>{1, 0, 1, 0}));
    EXPECT_EQ(raw("host.256", "vrnFcaHostCntlrStorBoxList"), (std::vector<uint8_t>{2, 0}));
    // A rebuild keeps each adapter with its own controllers.
    fca_list_root().changed = 1;
    ASSERT_EQ(poll(), 0) << err_;
    EXPECT_EQ(raw("host.256", "vrnFcaHostCntlrStorBoxList"), (std::vector<uint8_t>{2, 0}));
}

TEST_F(FcaObjects, TheEventScanIsBoundedAndFindsTheChangeLater) {
    start();
    json doc = bundled_scenario("healthy-storage.json");
    json events = json::array();
    // One scan reads 256 events, so 266 events that mark no change put the class 1 event at place
    // 267, beyond the first scan.
    for (int i = 0; i < FCA_EVENTS_PER_SCAN + 10; ++i) events.push_back({{"class", 2}, {"subclass", 1}});
    events.push_back({{"class", 1}});
    doc["fca"]["disks"]["1"]["events"] = events;
    scenario(doc);
    fca_list &list = fca_list_root();
    testing::internal::CaptureStderr();
    // Reaching the bound is reported but is not an error, and the unread events stay for the next
    // scan.
    EXPECT_EQ(fca_list_check_changes(list), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("more than 256 events"), std::string::npos) << err;
    EXPECT_EQ(list.changed, 0);
    testing::internal::CaptureStderr();
    // Reads the remaining 11 events, ten of class 2 and then the one of class 1 that sets the
    // flag.
    EXPECT_EQ(fca_list_check_changes(list), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(list.changed, 1);
}

TEST_F(FcaObjects, TheChassisNameCheckAndTheRebuildFlagMarkTheTreeChanged) {
    start();
    struct Case {
        const char *what;
        json patch;
    } cases[] = {
        {"chassis renamed", {{"chassis", "Renamed Box"}}},
        {"rebuild flag", {{"logical_drives", {{{"unit", 0}, {"rebuild_flag", 1}}}}}},
    };
    for (const auto &c : cases) {
        json box = box0();
        // A merge patch replaces an array whole, which would leave a single bare unit in place of
        // the box's logical drives, so the flag is set directly on the first one.
        if (c.patch.contains("logical_drives")) box["logical_drives"][0]["rebuild_flag"] = 1;
        else box.merge_patch(c.patch);
        storage_box(box);
        fca_list_root().changed = 0;
        // The update pass is called on its own, so the flag can be read before a poll acts on it
        // with a rebuild.
        ASSERT_EQ(fca_list_update(fca_list_root()), 0);
        EXPECT_EQ(fca_list_root().changed, 1) << c.what;
        // Going back to the original values is a change in itself; the poll takes it in, and the
        // update after it must find nothing new.
        storage();
        ASSERT_EQ(poll(), 0);   // the rebuild takes the change in
        fca_list_root().changed = 0;
        ASSERT_EQ(fca_list_update(fca_list_root()), 0);
        EXPECT_EQ(fca_list_root().changed, 0) << c.what << " steady";
        ASSERT_EQ(poll(), 0);
    }
}

}  // namespace
