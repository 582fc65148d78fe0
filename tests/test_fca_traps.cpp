// The fibre channel array agent's change traps over the bundled storage
// scenario: which changes raise which trap, in which carrier file, with
// which values, and how the last reported values move on.
#include <algorithm>
#include <string>
#include <vector>

#include "agents/fibre/fcalist.h"
#include "agents/fibre/traps.h"
#include "common/agent.h"
#include "fca_objects.h"
#include "trap_inbox.h"

namespace {

class FcaTraps : public FcaObjectsTest {
protected:
    void SetUp() override {
        FcaObjectsTest::SetUp();
        trap_state = 0;
        sent_before = pending_trap_count();
    }
    void TearDown() override {
        trap_state = 0;
        FcaObjectsTest::TearDown();
    }
    // The carrier files in the group directory, in name order.
    static std::vector<std::string> carriers() {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(fca_group().dir())) {
            const std::string n = e.path().filename();
            if (n.rfind("trap", 0) == 0 && n != "trap.0") names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Traps raised since the test began (kept for the Peer Manager, which
    // these tests do not run).
    int sent() const { return pending_trap_count() - sent_before; }
    // The box patched and polled once more.
    void poll_box(const json &patch) {
        json box = box0();
        box.merge_patch(patch);
        storage_box(box);
        ASSERT_EQ(poll(), 0) << err_;
    }
    // The first controller's scenario entry patched, the rest as bundled.
    void poll_first_controller(const json &patch) {
        json doc = bundled_scenario("healthy-storage.json");
        doc["fca"]["disks"]["1"].merge_patch(patch);
        scenario(doc);
        ASSERT_EQ(poll(), 0) << err_;
    }
    int sent_before = 0;
};

using strings = std::vector<std::string>;

TEST_F(FcaTraps, AHealthyBoxRaisesNothingAtTheFirstPollNorLater) {
    start();
    ASSERT_EQ(poll(), 0) << err_;
    EXPECT_EQ(carriers(), strings{});
    EXPECT_EQ(sent(), 0);
}

// At the first poll every record is new: only what starts above its
// threshold traps.
TEST_F(FcaTraps, TheFirstPollTrapsOnlyWhatStartsAboveItsThreshold) {
    json box = box0();
    box["enclosure"]["fan"] = 0xC0;                             // failed: 4
    box["enclosure"]["sensors"][1] = {65, 61, 65, 60};         // past the hysteresis value: 3
    box["enclosure"]["supplies"] = {0x40, 0x40 | 0x80};        // 3 (not above 3) and failed
    box["logical_drives"][1]["status"] = 1;                    // failed: 3
    box["logical_drives"][1]["failed"] = {4};                  // with its drive 4: 6
    storage_box(box);
    probe();
    testing::internal::CaptureStdout();
    ASSERT_EQ(poll(true), 0) << err_;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(carriers(), (strings{"trap16001.0", "trap16003.0", "trap8016.0", "trap8017.0", "trap8019.0"}));
    EXPECT_EQ(sent(), 5);
    // The logical drive that lost a member.
    EXPECT_EQ(number("trap16001.0", "vrnFcaLogDrvIndex"), 2);
    EXPECT_EQ(number("trap16001.0", "vrnFcaLogDrvStatus"), 3);
    // The failed drive had published nothing yet: its values come from the tree.
    EXPECT_NE(out.find("can't find the object path = " + file("phy.1.4")), std::string::npos) << out;
    EXPECT_EQ(number("trap16003.0", "vrnFcaPhyDrvStatus"), 6);
    EXPECT_EQ(text("trap16003.0", "vrnFcaPhyDrvSerialNum"), "FD0A117004");
    EXPECT_EQ(number("trap16003.0", "vrnFcaPhyDrvBay"), fca_list_root().boxes.front()->phydrvs[4].bay_number);
    EXPECT_EQ(number("trap8016.0", "vrnSsFanModuleStatus"), 4);
    EXPECT_EQ(text("trap8016.0", "vrnSsFanModuleSerialNumber"), "FN9A2K0117");
    EXPECT_EQ(text("trap8016.0", "vrnSsChassisName"), "Storage Box 1");
    EXPECT_EQ(number("trap8016.0", "vrnSsChassisTime"), 946684800);
    EXPECT_EQ(number("trap8017.0", "vrnSsPowerSupplyBay"), 2);
    EXPECT_EQ(number("trap8017.0", "vrnSsPowerSupplyStatus"), 4);
    EXPECT_EQ(text("trap8017.0", "vrnSsPowerSupplySerialNumber"), "PS29A2K0117");
    EXPECT_EQ(number("trap8019.0", "vrnSsTempSensorStatus"), 3);
    EXPECT_EQ(number("trap8019.0", "vrnSsTempSensorCurrentValue"), 61);
    // Nothing changed since: nothing more.
    ASSERT_EQ(poll(), 0) << err_;
    EXPECT_EQ(sent(), 5);
}

// What the Peer Manager receives: the kinds in pass order (the array's
// kinds, then the box's), each with its carrier, all its items and its text.
TEST_F(FcaTraps, TrapsArriveInPassOrderWithTheirCarriersAndTexts) {
    trap_inbox inbox;
    ASSERT_TRUE(inbox.ready());
    start();
    ASSERT_TRUE(inbox.take().empty());
    json box = box0();
    box["enclosure"] = {{"supplies", {0x40, 0xC1}}, {"fan", 0xC0},
                        {"sensors", {{64, 30, 65, 60}, {65, 28, 65, 60}, {71, 61, 60, 55}}}};
    box["logical_drives"][1]["status"] = 1;
    box["logical_drives"][1]["failed"] = {4};
    json doc = bundled_scenario("healthy-storage.json");
    doc["fca"]["boxes"][0] = box;
    doc["fca"]["disks"]["1"]["accel"]["failed"] = 3;
    scenario(doc);
    ASSERT_EQ(poll(), 0) << err_;
    const struct {
        int id;
        const char *object;
        size_t items;
        const char *text;
    } want[] = {
        {16019, "fca/trap16006.0", 6, "Array Accelerator Battery Failed\n"},
        {16001, "fca/trap16001.0", 4, "Logical drive status changes. Status is now 3\n"},
        {16016, "fca/trap16003.0", 9, "Physical Drive Status Change. Status is now 6 for physical drive on bus 1\n"},
        {8021, "fca/trap8017.0", 7, "Storage system power supply status changed to 4.\n"},
        {8020, "fca/trap8016.0", 6, "Storage system fan status changed to 4.\n"},
        {8019, "fca/trap8019.0", 5, "Storage system temperature sensor status changed to 3.\n"},
    };
    const std::vector<received_trap> got = inbox.take();
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(want[i].id);
        EXPECT_EQ(got[i].id, want[i].id);
        EXPECT_EQ(got[i].object, want[i].object);
        std::vector<int> positions(want[i].items);
        for (size_t k = 0; k < positions.size(); ++k) positions[k] = int(k);
        EXPECT_EQ(got[i].items, positions);
        EXPECT_EQ(got[i].text, want[i].text);
    }
    EXPECT_EQ(number("trap16003.0", "vrnFcaPhyDrvBusNumber"), 1);
}

TEST_F(FcaTraps, ControllerTrapsAreNumberedByTheirOwnCounter) {
    start();
    poll_first_controller({{"answering", false}});
    poll_first_controller(json::object());
    EXPECT_EQ(carriers(), (strings{"trap16007.0", "trap16007.1"}));
    EXPECT_EQ(number("trap16007.0", "vrnFcaCntlrStatus"), 4);
    EXPECT_EQ(number("trap16007.0", "vrnFcaCntlrBoxIoSlot"), 1);
    EXPECT_EQ(number("trap16007.1", "vrnFcaCntlrStatus"), 2);
    EXPECT_EQ(text("trap16007.1", "vrnFcaCntlrSerialNumber"), "CT9A2K0117A");
    EXPECT_EQ(number("trap16007.1", "vrnFcaAccelTotalMemory"), 64);
    EXPECT_EQ(sent(), 2);
}

// Each step of the accelerator of slot 1, and the carrier files it leaves
// (the three accelerator traps share one counter).
TEST_F(FcaTraps, AcceleratorStatusBadDataAndBatteryEachTrapByTheirOwnRule) {
    start();
    const json healthy = bundled_scenario("healthy-storage.json")["fca"]["disks"]["1"]["accel"];
    struct Step {
        const char *what;
        json accel;
        strings added;
    } steps[] = {
        {"disabled: 3 to 1", {{"flags", 0}}, {"trap16004.0"}},
        {"enabled again with its data lost", {{"flags", 0x11}}, {"trap16004.1", "trap16005.2"}},
        {"data lost still", {{"flags", 0x11}}, {}},
        {"both batteries failed", {{"failed", 3}}, {"trap16006.3"}},
        {"failed still", {{"failed", 3}}, {}},
        {"batteries low: 4 to 3", {{"charged", 1}}, {}},
        {"failed again: 3 to 4", {{"failed", 3}}, {"trap16006.4"}},
        {"healthy", json::object(), {}},
    };
    strings expected;
    for (const auto &s : steps) {
        json accel = healthy;
        accel.merge_patch(s.accel);
        poll_first_controller({{"accel", accel}});
        expected.insert(expected.end(), s.added.begin(), s.added.end());
        EXPECT_EQ(carriers(), expected) << s.what;
    }
    EXPECT_EQ(number("trap16004.0", "vrnFcaAccelStatus"), 1);
    EXPECT_EQ(number("trap16004.1", "vrnFcaAccelStatus"), 3);
    EXPECT_EQ(text("trap16004.1", "vrnFcaAccelSerialNumber"), "AC9A2K0117A");
    EXPECT_EQ(number("trap16005.2", "vrnFcaAccelBoxIoSlot"), 1);
    EXPECT_EQ(number("trap16006.3", "vrnFcaAccelTotalMemory"), 64);
    EXPECT_EQ(sent(), int(expected.size()));
}

// A drive that fails after publishing itself tells in its trap what it
// published before the failure.
TEST_F(FcaTraps, AFailedDriveReportsWhatItPublishedBeforeTheFailure) {
    start();
    json lds = box0()["logical_drives"];
    lds[0]["status"] = 1;
    lds[0]["failed"] = {1};
    json box = box0();
    box["logical_drives"] = lds;
    storage_box(box);
    // What the tree holds of the drive no longer matches what it published.
    fca_phydrv &d = fca_list_root().boxes.front()->phydrvs[1];
    d.model.set("REPLACED");
    d.serial.set("REPLACED");
    d.firmware.set("XXXX");
    ASSERT_EQ(poll(), 0) << err_;
    ASSERT_EQ(carriers(), (strings{"trap16001.0", "trap16003.0"}));
    const struct {
        const char *item, *value;
    } texts[] = {
        {"vrnFcaPhyDrvModel", "FD9100 9.1GB"},
        {"vrnFcaPhyDrvSerialNum", "FD0A117001"},
        {"vrnFcaPhyDrvFWRev", "B013"},
        {"vrnSsChassisName", "Storage Box 1"},
    };
    for (const auto &t : texts) EXPECT_EQ(text("trap16003.0", t.item), t.value) << t.item;
    EXPECT_EQ(number("trap16003.0", "vrnFcaPhyDrvStatus"), 6);
    EXPECT_EQ(number("trap16003.0", "vrnFcaPhyDrvBusNumber"), number("phy.1.1", "vrnFcaPhyDrvBusNumber"));
    EXPECT_EQ(number("trap16001.0", "vrnFcaLogDrvStatus"), 3);
}

// From the second poll on a drive traps on every change, and one that
// turns up later traps at once with whatever status it starts in.
TEST_F(FcaTraps, ADriveThatTurnsUpLaterTrapsAtOnce) {
    start();
    json doc = bundled_scenario("healthy-storage.json");
    json drive = doc["fca"]["boxes"][0]["drives"][0];
    drive["bay"] = 6;
    drive["serial"] = "FD0A117006";
    doc["fca"]["boxes"][0]["drives"].push_back(drive);
    doc["fca"]["disks"]["1"]["events"] = json::array({{{"class", 1}}});
    scenario(doc);
    ASSERT_EQ(poll(), 0) << err_;
    ASSERT_EQ(carriers(), strings{"trap16003.0"});
    EXPECT_EQ(text("trap16003.0", "vrnFcaPhyDrvSerialNum"), "FD0A117006");
    EXPECT_EQ(number("trap16003.0", "vrnFcaPhyDrvStatus"), 2);   // in no logical drive
    // The drives the first poll saw in use raised nothing.
    EXPECT_EQ(sent(), 1);
}

TEST_F(FcaTraps, SpareAndLogicalDriveChangesTrapWithTheirOwnCounters) {
    start();
    json lds = box0()["logical_drives"];
    lds[0]["status"] = 5;          // rebuilding onto the spare
    lds[0]["failed"] = {1};
    lds[0]["spares_used"] = {5};
    lds[0]["rebuild_bay"] = 5;
    lds[0]["blocks_left"] = 1000;
    poll_box({{"logical_drives", lds}});
    const strings got = carriers();
    EXPECT_NE(std::find(got.begin(), got.end(), "trap16001.0"), got.end()) << testing::PrintToString(got);
    EXPECT_NE(std::find(got.begin(), got.end(), "trap16002.0"), got.end()) << testing::PrintToString(got);
    EXPECT_EQ(number("trap16002.0", "vrnFcaSpareStatus"), fca_list_root().boxes.front()->spares[0].status);
    EXPECT_EQ(number("trap16002.0", "vrnFcaSpareBay"), 5);
    EXPECT_EQ(number("trap16001.0", "vrnFcaLogDrvStatus"), fca_list_root().boxes.front()->logdrvs[0].status);
}

// Two supplies that change in one poll: each trap keeps its own carrier,
// so the Peer Manager reads each supply's values whenever it handles it.
TEST_F(FcaTraps, TwoSuppliesChangingInOnePollEachKeepTheirOwnCarrier) {
    start();
    poll_box({{"enclosure", {{"supplies", {0x40 | 0x80, 0x41 | 0x80}}}}});
    ASSERT_EQ(carriers(), (strings{"trap8017.0", "trap8017.1"}));
    EXPECT_EQ(number("trap8017.0", "vrnSsPowerSupplyBay"), 2);
    EXPECT_EQ(text("trap8017.0", "vrnSsPowerSupplySerialNumber"), "PS19A2K0117");
    EXPECT_EQ(number("trap8017.1", "vrnSsPowerSupplyBay"), 3);
    EXPECT_EQ(text("trap8017.1", "vrnSsPowerSupplySerialNumber"), "PS29A2K0117");
    EXPECT_EQ(number("trap8017.1", "vrnSsPowerSupplyStatus"), 4);
    // A supply removed: 3 to 2 also traps (it had reported before).
    poll_box({{"enclosure", {{"supplies", {0x00, 0x41 | 0x80}}}}});
    ASSERT_EQ(carriers().size(), 3u);
    EXPECT_EQ(number("trap8017.2", "vrnSsPowerSupplyStatus"), 2);
    EXPECT_EQ(text("trap8017.2", "vrnSsPowerSupplySerialNumber"), "");
}

// A carrier's texts are the record's texts up to their end: nothing of the
// fields beside them follows into the item.
TEST_F(FcaTraps, CarrierTextsHoldTheirTextAndNothingAfterIt) {
    start();
    poll_box({{"enclosure", {{"fan", 0xC0}}}});
    file_obj f = read("trap8016.0");
    ASSERT_TRUE(f);
    for (const char *item : {"vrnSsChassisName", "vrnSsFanModuleSerialNumber", "vrnSsFanModuleBoardRevision"}) {
        const int at = find_item(item, f.obj.get());
        ASSERT_GE(at, 0) << item;
        const mib_item &it = obj_items(f.obj.get())[at];
        ASSERT_EQ(it.max_size, 256) << item;
        const auto *v = static_cast<const uint8_t *>(item_value(&it));
        const size_t len = strnlen(reinterpret_cast<const char *>(v), 256);
        EXPECT_LT(len, 256u) << item;
        EXPECT_TRUE(std::all_of(v + len, v + 256, [](uint8_t c) { return c == 0; })) << item;
    }
}

TEST_F(FcaTraps, TheTemperatureAndFanTrapOnTheirThresholds) {
    start();
    struct Step {
        const char *what;
        json enclosure;
        strings added;
    } steps[] = {
        {"sensor 1 past its hysteresis: 2 to 3", {{"sensors", {{64, 61, 65, 60}, {65, 28, 65, 60}, {71, 25, 60, 55}}}},
         {"trap8019.0"}},
        {"cooling inside the band stays 3", {{"sensors", {{64, 58, 65, 60}, {65, 28, 65, 60}, {71, 25, 60, 55}}}}, {}},
        {"cool again: 3 to 2", {{"sensors", {{64, 30, 65, 60}, {65, 28, 65, 60}, {71, 25, 60, 55}}}}, {"trap8019.1"}},
        {"fan failing: 3 to 4", {{"fan", 0xC0}}, {"trap8016.0"}},
    };
    strings expected;
    for (const auto &s : steps) {
        poll_box({{"enclosure", s.enclosure}});
        expected.insert(expected.end(), s.added.begin(), s.added.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(carriers(), expected) << s.what;
    }
    EXPECT_EQ(number("trap8019.0", "vrnSsTempSensorLocation"), 3);
    EXPECT_EQ(number("trap8019.1", "vrnSsTempSensorStatus"), 2);
}

// With traps disabled a change is not raised (its carrier is written all
// the same), and not raised later either: the last reported value moves on.
TEST_F(FcaTraps, AChangeWhileTrapsAreDisabledIsNotRaisedLater) {
    start();
    trap_state = -1;
    poll_box({{"enclosure", {{"fan", 0xC0}}}});
    trap_state = 0;
    ASSERT_EQ(poll(), 0) << err_;
    EXPECT_EQ(carriers(), strings{"trap8016.0"});
    EXPECT_EQ(sent(), 0);
    EXPECT_EQ(fca_list_root().boxes.front()->fan.last_status, 4);
}

// A carrier that cannot be made (its path too long for an object) ends its
// kind's pass and keeps the last reported value, so the next poll raises
// the trap; the other kinds' passes go on.
TEST_F(FcaTraps, ACarrierThatCannotBeMadeIsRaisedAtTheNextPoll) {
    start();
    json box = box0();
    box["enclosure"]["fan"] = 0xC0;
    box["enclosure"]["sensors"][0] = {64, 61, 65, 60};
    storage_box(box);
    // The group's objects keep their paths; only new ones get the long one.
    setenv("VLX_ROOT", (root_ + "/" + std::string(40, 'x')).c_str(), 1);
    testing::internal::CaptureStdout();
    const int rc = poll();
    const std::string out = testing::internal::GetCapturedStdout();
    setenv("VLX_ROOT", root_.c_str(), 1);
    ASSERT_EQ(rc, 0) << err_;
    EXPECT_NE(out.find("can't create trap obj  path="), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "can't create trap obj"), 2u) << "one for the fan, one for the sensor: " << out;
    EXPECT_EQ(sent(), 0);
    const fca_box &b = *fca_list_root().boxes.front();
    EXPECT_EQ(b.fan.last_status, 3);
    EXPECT_EQ(b.temp[0].last_status, 2);
    ASSERT_EQ(poll(), 0) << err_;
    EXPECT_EQ(carriers(), (strings{"trap8016.0", "trap8019.0"}));
    EXPECT_EQ(number("trap8016.0", "vrnSsFanModuleStatus"), 4);
    EXPECT_EQ(sent(), 2);
}

// The trap pass clears the drives' per-pass marks, so that every status
// pass reads their monitor data again.
TEST_F(FcaTraps, EveryPollReadsTheDrivesMonitorDataAgain) {
    start();
    for (const auto &d : fca_list_root().boxes.front()->phydrvs) EXPECT_FALSE(d.monitor_read) << int(d.bay);
    json box = box0();
    box["drives"][0]["baseline"]["reads"] = 5000100;
    storage_box(box);
    ASSERT_EQ(poll(), 0) << err_;
    EXPECT_EQ(number("phy.1.0", "vrnFcaPhyDrvReads"), 5000100);
}

}  // namespace
