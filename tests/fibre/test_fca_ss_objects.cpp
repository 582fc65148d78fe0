// The storage-system objects of the fibre channel array agent's boxes over
// the bundled storage scenario: the chassis, I/O slots, supplies, fan,
// sensors and backplanes the status pass leaves, and how they follow the
// hardware.
#include <algorithm>

#include "agents/fibre/fcalist.h"
#include "fca_objects.h"
#include "mib/catalogue.h"

namespace {

// Adds nothing to its base; it only gives these tests a suite name of their own.
class FcaSsObjects : public FcaObjectsTest {};

// The sizes are written out as numbers, so adding an item to a kind or widening one of its texts
// fails here until the table is changed as well. The kind names are also the first part of the
// object names used below, as in "fan.1.1".
TEST_F(FcaSsObjects, EveryKindHasTheDataSizeOfItsValuesAndTrailer) {
    const std::pair<const char *, unsigned> sizes[] = {{"chassis", 2092}, {"ioslot", 16}, {"pwrbay", 796},
                                                        {"fan", 56},       {"temp", 36},   {"backplane", 276}};
    for (const auto &[kind, size] : sizes) EXPECT_EQ(fca_data_size(*mib_cat_kind_find("fca", kind)), size) << kind;
}

// Objects are named kind, box and, except for the chassis, a part number, all counted from 1. The
// expected values follow from the enclosure bytes through the status rules: a sensor at 30 with
// limit 65 and hysteresis 60 is under 2 * 60 - 65 = 55, so its status is 2.
TEST_F(FcaSsObjects, TheBundledBoxPublishesItsChassisAndEnclosure) {
    start();
    struct Case {
        const char *file, *item;
        int64_t value;
    } numbers[] = {
        {"chassis.1", "vrnSsChassisIndex", 1},
        {"chassis.1", "vrnSsChassisConnectionType", 2},          // identified
        {"chassis.1", "vrnSsChassisOverallCondition", 2},
        {"chassis.1", "vrnSsChassisPowerSupplyCondition", 2},    // both supplies present and ok
        {"chassis.1", "vrnSsChassisFanCondition", 2},
        {"chassis.1", "vrnSsChassisTemperatureCondition", 2},
        {"chassis.1", "vrnSsChassisFcaCntlrCondition", 2},
        {"chassis.1", "vrnSsChassisFcaLogicalDriveCondition", 2},
        {"chassis.1", "vrnSsChassisFcaPhysDrvCondition", 2},
        {"chassis.1", "vrnSsChassisTime", 946684800},
        {"ioslot.1.1", "vrnSsIoSlotChassisIndex", 1},
        {"ioslot.1.1", "vrnSsIoSlotIndex", 1},
        {"ioslot.1.1", "vrnSsIoSlotControllerType", 4},           // a controller was identified there
        {"ioslot.1.2", "vrnSsIoSlotIndex", 2},
        {"pwrbay.1.1", "vrnSsPowerSupplyIndex", 1},
        {"pwrbay.1.1", "vrnSsPowerSupplyBay", 2},                 // page byte 0x40: bay bits 0
        {"pwrbay.1.2", "vrnSsPowerSupplyBay", 3},                 // 0x41
        {"pwrbay.1.1", "vrnSsPowerSupplyStatus", 3},
        {"pwrbay.1.1", "vrnSsPowerSupplyUpsStatus", 1},
        {"pwrbay.1.1", "vrnSsPowerSupplyCondition", 2},
        {"fan.1.1", "vrnSsFanModuleIndex", 1},
        {"fan.1.1", "vrnSsFanModuleStatus", 3},
        {"fan.1.1", "vrnSsFanModuleCondition", 2},
        {"fan.1.1", "vrnSsFanModuleLocation", 1},
        {"temp.1.1", "vrnSsTempSensorIndex", 1},
        {"temp.1.1", "vrnSsTempSensorStatus", 2},                 // 30 well below the hysteresis value
        {"temp.1.1", "vrnSsTempSensorCondition", 2},
        {"temp.1.1", "vrnSsTempSensorLocation", 3},
        {"temp.1.1", "vrnSsTempSensorCurrentValue", 30},
        {"temp.1.1", "vrnSsTempSensorLimitValue", 65},
        {"temp.1.1", "vrnSsTempSensorHysteresisValue", 60},
        {"temp.1.3", "vrnSsTempSensorLocation", 2},               // flags 0x47
        {"temp.1.3", "vrnSsTempSensorCurrentValue", 25},
        {"backplane.1.1", "vrnSsBackplaneIndex", 1},
        {"backplane.1.2", "vrnSsBackplaneChassisIndex", 1},
        {"backplane.1.2", "vrnSsBackplaneDriveBays", 7},
        {"backplane.1.1", "vrnSsBackplaneDuplexOption", 2},       // no duplex cable
    };
    for (const auto &c : numbers) EXPECT_EQ(number(c.file, c.item), c.value) << c.file << " " << c.item;
    const struct {
        const char *file, *item, *value;
    } texts[] = {
        {"chassis.1", "vrnSsChassisSerialNumber", "FB9A2K0117"},
        {"chassis.1", "vrnSsChassisName", "Storage Box 1"},
        {"chassis.1", "vrnSsChassisSystemBoardSerNum", "SB9A2K0117"},
        {"chassis.1", "vrnSsChassisPowerBoardSerNum", "PB9A2K0117"},
        {"chassis.1", "vrnSsChassisScsiBoardSerNum", "SC9A2K0117"},
        {"pwrbay.1.1", "vrnSsPowerSupplySerialNumber", "PS19A2K0117"},
        {"pwrbay.1.2", "vrnSsPowerSupplySerialNumber", "PS29A2K0117"},
        {"pwrbay.1.1", "vrnSsPowerSupplyFirmwareRevision", "1.05"},
        {"fan.1.1", "vrnSsFanModuleSerialNumber", "FN9A2K0117"},
        {"backplane.1.1", "vrnSsBackplaneFWRev", "1.22"},
    };
    for (const auto &c : texts) EXPECT_EQ(text(c.file, c.item), c.value) << c.file << " " << c.item;
    // The revision texts are those of the box record.
    const fca_box &b = *fca_list_root().boxes.front();
    // Without this check the comparison below would also pass with both texts empty.
    EXPECT_FALSE(b.system_rev.str().empty());
    EXPECT_EQ(text("chassis.1", "vrnSsChassisSystemBoardRev"), b.system_rev.str());
    EXPECT_EQ(text("chassis.1", "vrnSsChassisScsiBoardRev"), b.scsi_rev.str());
    // Objects count from 1 and the record's array from 0, so supply 2 is ps[1].
    EXPECT_EQ(text("pwrbay.1.2", "vrnSsPowerSupplyBoardRevision"), b.ps[1].board_revision.str());
    EXPECT_EQ(text("fan.1.1", "vrnSsFanModuleBoardRevision"), b.fan.board_revision.str());
    // One fan, three sensors, two of the rest.
    for (const char *none : {"fan.1.2", "temp.1.4", "ioslot.1.3", "pwrbay.1.3", "backplane.1.3", "chassis.2"})
        EXPECT_FALSE(exists(none)) << none;
}

TEST_F(FcaSsObjects, ARemovedSupplyLosesItsIdentityAtTheNextPoll) {
    start();
    json box = box0();
    // Clearing 0x40 in the first byte means not installed. The second byte keeps its bundled value
    // 0x41, so any change to supply 2 would be a spill-over from supply 1.
    box["enclosure"]["supplies"] = {0x00, 0x41};
    storage_box(box);
    // An ordinary poll has to be enough here; the tests that skip start() pass true for their
    // first one.
    ASSERT_EQ(poll(), 0) << err_;
    EXPECT_EQ(number("pwrbay.1.1", "vrnSsPowerSupplyStatus"), 2);
    EXPECT_EQ(number("pwrbay.1.1", "vrnSsPowerSupplyCondition"), 1);
    for (const char *item : {"vrnSsPowerSupplySerialNumber", "vrnSsPowerSupplyBoardRevision",
                             "vrnSsPowerSupplyFirmwareRevision"})
        EXPECT_EQ(text("pwrbay.1.1", item), "") << item;
    EXPECT_EQ(text("pwrbay.1.2", "vrnSsPowerSupplySerialNumber"), "PS29A2K0117");
    EXPECT_EQ(number("pwrbay.1.2", "vrnSsPowerSupplyStatus"), 3);
}

// The enclosure is read only through an active controller.
TEST_F(FcaSsObjects, ABoxBoundOnlyThroughItsStandbyControllerKeepsTheEnclosureDefaults) {
    json doc = bundled_scenario("healthy-storage.json");
    // Disks are keyed by the last letter of their node counted from 'a', so "1" is /dev/sdb. It
    // has to go before the scenario is written and probed, or the box would still be reached
    // through it.
    doc["fca"]["disks"].erase("1");
    scenario(doc);
    probe();
    ASSERT_EQ(poll(true), 0) << err_;
    // The box itself is still published; only the values read from its enclosure stay at their
    // defaults.
    ASSERT_TRUE(exists("chassis.1"));
    for (const char *bp : {"backplane.1.1", "backplane.1.2"}) {
        // 0 bays and option 1 are the unread values; a backplane that was read shows 7 and 2 in
        // the bundled box.
        EXPECT_EQ(number(bp, "vrnSsBackplaneDriveBays"), 0) << bp;
        EXPECT_EQ(number(bp, "vrnSsBackplaneDuplexOption"), 1) << bp;
        EXPECT_EQ(text(bp, "vrnSsBackplaneFWRev"), "") << bp;
    }
    // For supplies and the fan, 1 is distinct from 2, which the rules give when the enclosure
    // itself reports the part as not installed.
    const std::pair<const char *, const char *> statuses[] = {
        {"pwrbay.1.1", "vrnSsPowerSupplyStatus"}, {"pwrbay.1.2", "vrnSsPowerSupplyStatus"},
        {"fan.1.1", "vrnSsFanModuleStatus"},      {"temp.1.1", "vrnSsTempSensorStatus"},
        {"temp.1.3", "vrnSsTempSensorStatus"},
    };
    for (const auto &[file, item] : statuses) EXPECT_EQ(number(file, item), 1) << file;
}

// A serial number as long as the fan's item: the item still holds a
// terminated text, and nothing of the revision item beside it.
TEST_F(FcaSsObjects, AFanSerialNumberThatFillsItsItemStillEndsInsideIt) {
    json box = box0();
    box["fan_board"]["serial"] = "FN0123456789ABCDEFGHIJKL";   // 24 characters
    storage_box(box);
    probe();
    ASSERT_EQ(poll(true), 0) << err_;
    // Keeps the object image alive while items and serial point into it.
    file_obj f = read("fan.1.1");
    ASSERT_TRUE(f);
    const mib_item *items = obj_items(f.obj.get());
    const int at = find_item("vrnSsFanModuleSerialNumber", f.obj.get());
    // A negative index means the item was not found, and it must not be used to index items.
    ASSERT_GE(at, 0);
    const auto *serial = static_cast<const char *>(item_value(&items[at]));
    // The length is capped at the 24 bytes of the item, so a missing terminator would show as a
    // wrong text and not run on into the next item. One byte goes to the terminator, which leaves
    // 23 of the 24 characters: the final L is dropped.
    EXPECT_EQ(std::string(serial, strnlen(serial, 24)), "FN0123456789ABCDEFGHIJK");
    EXPECT_EQ(serial[23], '\0');
    EXPECT_EQ(text("fan.1.1", "vrnSsFanModuleBoardRevision"), fca_list_root().boxes.front()->fan.board_revision.str());
}

TEST_F(FcaSsObjects, AVanishedBoxLosesItsStorageSystemObjectsAtTheChangePoll) {
    // The box number counts from 0, so box 1 is the second entry of the boxes array and is
    // published as chassis.2.
    const json sdd = {{"adapter", 0}, {"box", 1}, {"slot", 0}, {"wwn", {{"hex", "50 00 00 00 00 00 00 0D"}}},
                      {"serial", "CT-D"}, {"role", "active"}};
    json doc = bundled_scenario("healthy-storage.json");
    json second = box0();
    second["serial"] = "BOX2";
    second["chassis"] = "Storage Box 2";
    // Differs from the first box so that values mixed up between the two would show: by the fan
    // rule this byte gives status 4, where the first fan has 3.
    second["enclosure"]["fan"] = 0xC0;   // failed
    doc["fca"]["boxes"].push_back(second);
    // Key 3 is /dev/sdd, the node that the fault below names.
    doc["fca"]["disks"]["3"] = sdd;
    scenario(doc);
    probe();
    ASSERT_EQ(poll(true), 0) << err_;
    // Each box under its own id, with its own values.
    EXPECT_EQ(text("chassis.2", "vrnSsChassisName"), "Storage Box 2");
    EXPECT_EQ(number("fan.2.1", "vrnSsFanModuleStatus"), 4);
    EXPECT_EQ(number("fan.1.1", "vrnSsFanModuleStatus"), 3);
    EXPECT_EQ(number("temp.2.3", "vrnSsTempSensorChassisIndex"), 2);
    // Only this one command fails on the second box's controller; the node itself stays in the
    // scenario.
    doc["faults"] = json::array({fault("/dev/sdd", "command", FCA_CMD_SENSE_SUBSYS)});
    // A class 1 event counts as a configuration change, which makes the poll learn the boxes
    // again. It is queued on the first box's disk, whose controller still answers.
    doc["fca"]["disks"]["1"]["events"] = json::array({{{"class", 1}}});
    scenario(doc);
    // There is no new probe, so the poll alone has to notice that the box is gone.
    ASSERT_EQ(poll(), 0) << err_;
    // One object of each kind, since each kind has to be removed separately from the box's id.
    for (const char *gone : {"chassis.2", "ioslot.2.1", "pwrbay.2.2", "fan.2.1", "temp.2.3", "backplane.2.1"})
        EXPECT_FALSE(exists(gone)) << gone;
    for (const char *kept : {"chassis.1", "ioslot.1.2", "pwrbay.1.1", "fan.1.1", "temp.1.2", "backplane.1.2"})
        EXPECT_TRUE(exists(kept)) << kept;
}

}  // namespace
