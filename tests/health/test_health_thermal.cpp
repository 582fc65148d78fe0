// The thermal object and the legacy fans: statuses from the health
// hardware's words and masks, the traps on each change of a status, the
// start-up check of XVHCSM and the settable degraded action.
#include <array>
#include <cstring>
#include <filesystem>

#include "agents/health/modules.h"
#include "agents/health/thermal.h"
#include "common/catobj.h"
#include "health_traps.h"
#include "mib/catalogue.h"

namespace {

const char CCSM[] = "/dev/vrnhealth/ccsm";

class ThermalTest : public HealthTrapTest {
protected:
    // These cases take the statuses from the health hardware's words: the
    // command node reports no temperature sensors or redundant fans.
    static json words_only(const json &patch) {
        // The nulls are put in before the case's patch is merged, so a case that brings its own
        // cdt section, as the redundant fan test does, adds to them and does not lose them.
        json p = {{"cdt", {{"temperature", nullptr}, {"redundant_fans", nullptr}}}};
        p.merge_patch(patch);
        return p;
    }
    // start() and change() hide those of the base class, so calls in these tests get the two nulls
    // without asking. healthy() is not wrapped and applies a patch as it stands.
    void start(const json &patch = json::object()) { HealthTrapTest::start(words_only(patch)); }
    void change(const json &patch) { HealthTrapTest::change(words_only(patch)); }
    static json ccsm(const json &fields) { return {{"ccsm", fields}}; }
    // Takes the value as hex bytes, first byte first, separated by spaces.
    static json xvhcsm(const char *hex) { return {{"firmware", {{"evs", {{"XVHCSM", {{"hex", hex}}}}}}}}; }

    // The items are condition, degraded action, temperature, system fans and processor fans, in
    // that order.
    std::vector<int32_t> thermal() {
        std::vector<int32_t> v;
        for (int i = 0; i < 5; ++i) v.push_back(file_int("thermal", i));
        return v;
    }
    // After the fan's number come four states: whether it is required, whether it is present,
    // whether it is a processor fan, and its condition. For the three yes-or-no items 3 is yes, 2
    // is no and 1 is unknown.
    std::vector<int32_t> fan(int n) {
        std::vector<int32_t> v;
        const std::string name = "fan." + std::to_string(n);
        for (int i = 0; i < 5; ++i) v.push_back(file_int(name.c_str(), i));
        return v;
    }
    // The values written to XVHCSM, oldest first.
    std::vector<std::string> xvhcsm_writes() {
        std::vector<std::string> out;
        for (const json &e : journal("ev_write"))
            if (e["name"] == "XVHCSM") out.push_back(e["value"]);
        return out;
    }
    mib_obj *thermal_obj() { return find_obj(&obj_list, 0, "health/thermal"); }
    // Phase 1 tests a value and phase 2 carries it out. Item 1 of the thermal object is the
    // action.
    int set_action(int phase, int32_t value) {
        mib_obj *o = thermal_obj();
        return thermal_set_action(phase, o, obj_items(o) + 1, &value, sizeof value);
    }
};

// Writes a redundant fan's registry file as the redundant fan module does.
void redundant_fan(int n, int32_t locale, int32_t condition) {
    const mib_cat_kind *kind = mib_cat_kind_find("health", "redundantfan");
    const std::string path = health_obj_path(("redundantfan.1." + std::to_string(n)).c_str());
    // No list is passed, so the object belongs to this function, which frees it once it is
    // written. The file is all that the fan status functions are given to find.
    mib_obj *o = cat_create_obj(nullptr, *kind, path.c_str());
    ASSERT_NE(o, nullptr);
    // Item positions are looked up by name in the catalogue, so they keep to the order it lays
    // down.
    obj_set_int(o, mib_cat_item_index(*kind, "vrnHeFltTolFanLocale"), locale);
    obj_set_int(o, mib_cat_item_index(*kind, "vrnHeFltTolFanCondition"), condition);
    log_data(o);
    std::free(o);
}

}  // namespace

// The condition is the worst of the three statuses: a failure outranks an unknown, and an unknown
// outranks ok, so 1, 4, 2 gives 4 but 1, 2, 2 gives 1. Bit n - 1 of the fan word is fan n. A
// failed required fan makes the system fans 4, another failed fan makes them 3, and the failed
// processor fan also sets its own status to 4.
TEST_F(ThermalTest, StatusesAndConditionFromTheHealthWords) {
    struct Case {
        const char *what;
        json patch;
        std::vector<int32_t> items;   // condition, action, temperature, system fans, processor fans
    };
    // Masks of the healthy server: required fans 1 and 2, processor fan 3.
    const Case cases[] = {
        {"all well", json::object(), {2, 2, 2, 2, 2}},
        {"temperature high", ccsm({{"temp_status", 0x01}}), {3, 2, 3, 2, 2}},
        {"temperature critical", ccsm({{"temp_status", 0x81}}), {4, 2, 4, 2, 2}},
        {"a required fan failed", ccsm({{"fan_status", 0x02}}), {4, 2, 2, 4, 2}},
        {"the processor fan failed", ccsm({{"fan_status", 0x04}}), {4, 2, 2, 3, 4}},
        {"a fan of no mask failed", ccsm({{"fan_status", 0x08}}), {3, 2, 2, 3, 2}},
        {"fan word unreadable", {{"faults", {fault(CCSM, "ioctl", CSM_GET_FAN_STATUS)}}}, {1, 2, 2, 1, 1}},
        {"temperature word unreadable", {{"faults", {fault(CCSM, "ioctl", CSM_GET_TEMP_STATUS)}}}, {1, 2, 1, 2, 2}},
        {"temperature unknown, a fan failed",
         {{"faults", {fault(CCSM, "ioctl", CSM_GET_TEMP_STATUS)}}, {"ccsm", {{"fan_status", 1}}}}, {4, 2, 1, 4, 2}},
        {"shut down on a thermal condition", xvhcsm("01 00 00 00 00 00"), {2, 3, 2, 2, 2}},
        {"XVHCSM unreadable", {{"faults", {fault("/dev/vrnhealth/crom", "rom", 0xD8A4)}}}, {2, 1, 2, 2, 2}},
        {"capabilities without the CSM bit", ccsm({{"csm_status", 0}, {"capabilities", 1}}), {2, 2, 2, 2, 2}},
        {"no health hardware", ccsm({{"csm_status", 0}, {"capabilities", 0}, {"fan_status", 1}}), {1, 1, 1, 1, 1}},
        {"ccsm node missing: no health hardware known", {{"absent", {CCSM}}}, {1, 1, 1, 1, 1}},
    };
    // With csm_status 0 the capabilities still decide: 1 leaves the words in use, and 0 makes the
    // statuses unknown whatever the fan word says. An unreadable XVHCSM costs the action alone,
    // which becomes 1 while the condition stays 2.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        // Messages printed during the start, such as those about a missing node, are caught and
        // dropped here.
        start(c.patch);
        ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(thermal_poll(), 0);
        EXPECT_EQ(thermal(), c.items);
        next_case();
    }
}

TEST_F(ThermalTest, NoHealthHardwareWritesUnknownsOnceAndNothingAfter) {
    start(ccsm({{"csm_status", 0}, {"capabilities", 0}}));
    ASSERT_EQ(thermal_poll(), 0);
    ASSERT_EQ(thermal_fan_poll(), 0);
    EXPECT_EQ(thermal(), (std::vector<int32_t>{1, 1, 1, 1, 1}));
    // The word now says critical, but the object keeps its unknowns and no trap goes out, because
    // later polls do nothing without health hardware.
    change(ccsm({{"csm_status", 0}, {"capabilities", 0}, {"temp_status", 0x80}}));
    ASSERT_EQ(thermal_poll(), 0);
    EXPECT_EQ(thermal(), (std::vector<int32_t>{1, 1, 1, 1, 1}));
    EXPECT_TRUE(traps().empty());
    EXPECT_EQ(he().component_condition[COMP_THERMAL], 0) << "not reported";
    EXPECT_EQ(file("fan.1"), nullptr);
}

TEST_F(ThermalTest, TrapsOnEachChangeNotOnEachPoll) {
    struct Case {
        const char *what;
        // The first entry is the state at start, where a status is recorded without a trap. The
        // later entries are the changes.
        std::vector<json> polls;              // the ccsm section's changes, one per poll
        std::vector<std::vector<int>> traps;  // the traps of each poll
    };
    const json fan_fault = {{"faults", {fault(CCSM, "ioctl", CSM_GET_FAN_STATUS)}}};
    const json temp_fault = {{"faults", {fault(CCSM, "ioctl", CSM_GET_TEMP_STATUS)}}};
    // An unknown status is not remembered: in 4, unknown, 4 the last 4 is no change and sends
    // nothing. Fan words 8, 9, 0 take the system fans through 3, 4 and 2, since 8 is fan 4, in no
    // mask, and 9 adds the required fan 1. Bit 2 is the processor fan, which changes two statuses
    // and so sends two traps. A fan that was failed at start still sends 6022 when mended.
    const Case cases[] = {
        {"start with a failed fan, then mended",
         {ccsm({{"fan_status", 1}}), ccsm({{"fan_status", 1}}), ccsm({{"fan_status", 0}})},
         {{}, {}, {6022}}},
        {"temperature 2, 4, unknown, 4",
         {ccsm({{"temp_status", 0}}), ccsm({{"temp_status", 0x80}}), temp_fault, ccsm({{"temp_status", 0x80}})},
         {{}, {6017}, {}, {}}},
        {"temperature 2, 3, 3, 2",
         {json::object(), ccsm({{"temp_status", 1}}), ccsm({{"temp_status", 1}}), ccsm({{"temp_status", 0}})},
         {{}, {6018}, {}, {6019}}},
        {"system fans 2, 3, 4, 2",
         {json::object(), ccsm({{"fan_status", 8}}), ccsm({{"fan_status", 9}}), ccsm({{"fan_status", 0}})},
         {{}, {6021}, {6020}, {6022}}},
        {"processor fan failing and back", {json::object(), ccsm({{"fan_status", 4}}), ccsm({{"fan_status", 0}})},
         {{}, {6021, 6023}, {6022, 6024}}},
        {"temperature and a fan at once, temperature first",
         {json::object(), ccsm({{"temp_status", 0x80}, {"fan_status", 1}})}, {{}, {6017, 6020}}},
        {"unknown fans neither fire nor clear", {json::object(), fan_fault, json::object()}, {{}, {}, {}}},
        {"unknown at start, then ok, then failed",
         {fan_fault, json::object(), ccsm({{"fan_status", 2}})}, {{}, {}, {6020}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // trap_ids() is asked after each poll and empties the record, so a trap sent one poll too
        // late would be caught.
        for (size_t p = 0; p < c.polls.size(); ++p) {
            if (p == 0) start(c.polls[0]);
            else change(c.polls[p]);
            ASSERT_EQ(thermal_poll(), 0);
            EXPECT_EQ(trap_ids(), c.traps[p]) << "poll " << p + 1;
        }
        next_case();
    }
}

TEST_F(ThermalTest, TrapTextsAndVariables) {
    start(xvhcsm("01 00 00 00 00 00"));
    ASSERT_EQ(thermal_poll(), 0);
    // change() starts from the healthy server and not from the last patch, so XVHCSM has to be
    // given again to keep the shut down action. Both statuses go to 3 in this poll.
    change({{"firmware", {{"evs", {{"XVHCSM", {{"hex", "01 00 00 00 00 00"}}}}}}}, {"ccsm", {{"temp_status", 1}, {"fan_status", 8}}}});
    ASSERT_EQ(thermal_poll(), 0);
    change({{"firmware", {{"evs", {{"XVHCSM", {{"hex", "01 00 00 00 00 00"}}}}}}}, {"ccsm", {{"temp_status", 1}, {"fan_status", 1}}}});
    ASSERT_EQ(thermal_poll(), 0);
    // XVHCSM is left out in this step. The text of 6017 speaks of the shutdown itself and has no
    // further line added.
    change({{"ccsm", {{"temp_status", 0x80}, {"fan_status", 1}}}});
    ASSERT_EQ(thermal_poll(), 0);
    // The traps of all four polls are read together, so their places in the list are the order of
    // sending: 6018 and 6021 from the first change, then 6020, then 6017.
    const auto t = traps();
    ASSERT_EQ(t.size(), 4u);
    const std::string shutdown = "The system will be shutdown.\n";
    EXPECT_EQ(t[0].id, 6018);
    EXPECT_EQ(t[0].object, "health/thermal");
    // Item 1 of the thermal object is the degraded action. 6021 goes without an object and so has
    // no items to check.
    EXPECT_EQ(t[0].items, std::vector<int>{1});
    EXPECT_EQ(t[0].text, "The server's temperature is outside of normal operating range.\n" + shutdown);
    EXPECT_EQ(t[1].id, 6021);
    EXPECT_EQ(t[1].object, "NOOBJNEEDED");
    EXPECT_EQ(t[1].text, "A system fan is not operating normally.\n" + shutdown);
    EXPECT_EQ(t[2].id, 6020);
    EXPECT_EQ(t[2].items, std::vector<int>{1});
    EXPECT_EQ(t[2].text, "A required system fan is not operating normally.\n" + shutdown);
    EXPECT_EQ(t[3].id, 6017);
    EXPECT_EQ(t[3].text, "The system will be shutdown due to a thermal condition.\n");
    // With the action "carry on" no line is added.
    next_case();
    start();
    ASSERT_EQ(thermal_poll(), 0);
    // The default XVHCSM means carry on, so this text ends after its first sentence.
    change(ccsm({{"fan_status", 1}}));
    ASSERT_EQ(thermal_poll(), 0);
    const auto t2 = traps();
    ASSERT_EQ(t2.size(), 1u);
    EXPECT_EQ(t2[0].text, "A required system fan is not operating normally.\n");
}

TEST_F(ThermalTest, ConditionReachesTheHealthObjectOkOnlyAfterAChange) {
    start(ccsm({{"fan_status", 1}}));
    ASSERT_EQ(thermal_poll(), 0);
    EXPECT_EQ(file_int("health", 0), 4) << "a failed fan at start counts at once";
    // An empty patch brings back the healthy server, which mends the fan.
    change(json::object());
    ASSERT_EQ(thermal_poll(), 0);
    EXPECT_EQ(file_int("health", 0), 2);
    // Ok is reported once: another component's report is not overwritten
    // by the next ok polls.
    set_component_condition(3, COMP_FTPS);
    // Clearing the stored report by hand makes a repeated one visible: if the next poll reported
    // ok again, this would no longer be 0.
    he().component_condition[COMP_THERMAL] = 0;
    ASSERT_EQ(thermal_poll(), 0);
    EXPECT_EQ(he().component_condition[COMP_THERMAL], 0);
    EXPECT_EQ(file_int("health", 0), 3);
}

TEST_F(ThermalTest, StartUpReportsAnEarlierThermalShutdownOnce) {
    struct Case {
        const char *what;
        json patch;
        std::vector<int> traps;
        std::vector<std::string> written;
    };
    // Byte 4 holds the record. F5 becomes F0, so bits 0 and 2 are cleared and the rest stays, and
    // the trap is sent. 0C becomes 08: bit 2 is cleared and no trap is sent. A value that cannot
    // be read is not written either.
    const Case cases[] = {
        {"shutdown recorded", xvhcsm("01 22 33 44 F5 66"), {6026}, {"01223344f066"}},
        {"nothing recorded, bit 2 cleared all the same", xvhcsm("00 00 00 00 0C 00"), {}, {"000000000800"}},
        {"XVHCSM unreadable", {{"faults", {fault("/dev/vrnhealth/crom", "rom", 0xD8A4)}}}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.patch);
        ASSERT_EQ(thermal_poll(), 0);
        // The second poll must add neither a trap nor a write, because the check belongs to the
        // start.
        ASSERT_EQ(thermal_poll(), 0);
        const auto t = traps();
        std::vector<int> ids;
        for (const auto &x : t) ids.push_back(x.id);
        EXPECT_EQ(ids, c.traps);
        if (!t.empty()) {
            EXPECT_EQ(t[0].text, "The server has previously been shutdown due to a thermal\nanonamly and has just "
                                 "become operational again.\n");
        }
        EXPECT_EQ(xvhcsm_writes(), c.written);
        next_case();
    }
}

TEST_F(ThermalTest, DegradedActionSet) {
    struct Case {
        const char *what;
        json patch;
        int32_t value;
        int phase1, phase2;
        std::vector<std::string> written;
    };
    // The two faults hit different requests, so reading and writing XVHCSM can fail separately.
    const json unreadable = {{"faults", {fault("/dev/vrnhealth/crom", "rom", 0xD8A4)}}};
    const json unwritable = {{"faults", {fault("/dev/vrnhealth/crom", "rom", 0xD8A5)}}};
    const Case cases[] = {
        // Only bit 0 of byte 0 carries the action; the firmware's other bits stay.
        {"shut down", xvhcsm("F2 11 22 33 00 55"), 3, 0, 0, {"f31122330055"}},
        {"carry on", xvhcsm("FF 00 00 00 00 00"), 2, 0, 0, {"fe0000000000"}},
        {"value 1", json::object(), 1, -1, -1, {}},
        {"value 4", json::object(), 4, -1, -1, {}},
        {"XVHCSM unreadable", unreadable, 3, -1, -1, {}},
        {"XVHCSM unwritable", unwritable, 3, 0, -1, {}},
    };
    // Value 3 sets the bit, turning F2 into f3, and value 2 clears it, turning FF into fe. Setting
    // needs a read first so that the other bits can be kept, which is why an unreadable XVHCSM is
    // refused even in phase 1. A write that fails shows up in phase 2.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.patch);
        ASSERT_EQ(thermal_poll(), 0);
        // The start-up check in the poll above may have written XVHCSM already, so the writes are
        // counted from here.
        const size_t before = xvhcsm_writes().size();
        EXPECT_EQ(set_action(1, c.value), c.phase1);
        EXPECT_EQ(xvhcsm_writes().size(), before) << "the test phase writes nothing";
        EXPECT_EQ(set_action(2, c.value), c.phase2);
        auto w = xvhcsm_writes();
        w.erase(w.begin(), w.begin() + long(before));
        EXPECT_EQ(w, c.written);
        // After a successful set the object in the list shows the new action at once, without
        // another poll.
        if (c.phase2 == 0) {
            EXPECT_EQ(obj_get_int(thermal_obj(), 1), c.value);
        }
        next_case();
    }
    start();
    ASSERT_EQ(thermal_poll(), 0);
    int32_t v = 3;
    mib_obj *o = thermal_obj();
    // The offset 2 is the temperature status, which is turned down in the test phase although 3 is
    // a valid value for the action.
    EXPECT_EQ(thermal_set_action(1, o, obj_items(o) + 2, &v, 4), -1) << "only the action is settable";
}

TEST_F(ThermalTest, RedundantFansDecideWhenFound) {
    struct Case {
        const char *what;
        // Locale 3 puts a fan in the system group and locale 4 in the processor group.
        std::vector<std::array<int32_t, 3>> fans;   // number, locale, condition
        int system, cpu;
    };
    // Each group takes the worst condition of its fans, and a group without members is ok, as with
    // only processor fans. When the file of fan 2 is missing, its locale is unknown as well, so
    // both groups become 1.
    const Case cases[] = {
        {"all ok", {{1, 3, 2}, {2, 4, 2}, {3, 3, 2}}, 2, 2},
        {"a system fan degraded", {{1, 3, 3}, {2, 4, 2}, {3, 3, 2}}, 3, 2},
        {"the processor fan failed", {{1, 3, 2}, {2, 4, 4}, {3, 3, 3}}, 3, 4},
        {"only processor fans", {{1, 4, 2}, {2, 4, 2}, {3, 4, 2}}, 2, 2},
        // A fan whose state cannot be read is no ok fan.
        {"a fan's file missing", {{1, 3, 2}, {3, 3, 2}}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The reply starts with the number of fans, 3, followed by 1 for supported.
        start({{"cdt", {{"replies", {{"351", {{"hex", "03 01 00 00"}}}}}}}});
        // This fixture starts without redundant fans, so their probe has failed. Setting its
        // result by hand makes the status functions use the fans.
        he().vars.probe_result[PROBE_REDUNDANT_FAN] = 0;
        for (const auto &f : c.fans) redundant_fan(f[0], f[1], f[2]);
        EXPECT_EQ(system_fan_status(), c.system);
        EXPECT_EQ(cpu_fan_status(), c.cpu);
        next_case();
    }
    start({{"cdt", {{"replies", {{"351", {{"hex", "03 00 00 00"}}}}}}}});
    EXPECT_EQ(fan_group_status(0), 1) << "probe failed";
    // With the probe now good, the 1 can only come from the second byte of the reply, which is 0.
    he().vars.probe_result[PROBE_REDUNDANT_FAN] = 0;
    EXPECT_EQ(fan_group_status(0), 1) << "not supported";
    // healthy() changes the reply and keeps the probe result set above. Supported with no fans
    // counts as ok.
    healthy({{"cdt", {{"replies", {{"351", {{"hex", "00 01 00 00"}}}}}}}});
    EXPECT_EQ(fan_group_status(1), 2) << "no fans";
}

TEST_F(ThermalTest, LegacyFanObjects) {
    // Present mask 0x85 is bits 0, 2 and 7, hence fans 1, 3 and 8. Required mask 0x03 is fans 1
    // and 2, and fan 2 gets no object because it is not present. Processor mask 0x04 is fan 3,
    // which status 0x04 also marks as failed.
    start(ccsm({{"fan_masks", {{"required", 0x03}, {"present", 0x85}, {"cpu", 0x04}}}, {"fan_status", 0x04}}));
    ASSERT_EQ(thermal_fan_poll(), 0);
    // One object per present fan: 1, 3 and 8.
    EXPECT_EQ(fan(1), (std::vector<int32_t>{1, 3, 3, 2, 2}));
    EXPECT_EQ(fan(3), (std::vector<int32_t>{3, 2, 3, 3, 4}));
    EXPECT_EQ(fan(8), (std::vector<int32_t>{8, 2, 3, 2, 2}));
    EXPECT_EQ(file("fan.2"), nullptr);
    // file() hands over a copy read from the file, which the test has to free.
    mib_obj *img = file("fan.8");
    ASSERT_NE(img, nullptr);
    EXPECT_STREQ(img->name, "health/fan.8");
    EXPECT_EQ(img->index_len, 0) << "the index is in the name only";
    std::free(img);

    // The masks are repeated because change() does not build on the patch given at the start.
    change({{"faults", {fault(CCSM, "ioctl", CSM_GET_FAN_STATUS)}},
            {"ccsm", {{"fan_masks", {{"required", 0x03}, {"present", 0x85}, {"cpu", 0x04}}}}}});
    ASSERT_EQ(thermal_fan_poll(), 0);
    // The fan's number stays, while the three items taken from the masks also become unknown
    // although the masks themselves are there.
    EXPECT_EQ(fan(3), (std::vector<int32_t>{3, 1, 1, 1, 1})) << "an unreadable state is unknown, not ok";

    // The failed bit moves from fan 3 to fan 1, so both must be written anew: one as failed, the
    // other as ok again.
    change(ccsm({{"fan_masks", {{"required", 0x03}, {"present", 0x85}, {"cpu", 0x04}}}, {"fan_status", 0x01}}));
    ASSERT_EQ(thermal_fan_poll(), 0);
    EXPECT_EQ(fan(1), (std::vector<int32_t>{1, 3, 3, 2, 4}));
    EXPECT_EQ(fan(3), (std::vector<int32_t>{3, 2, 3, 3, 2}));

    // An object gone from the list ends the poll with a failure.
    delete_obj(&obj_list, find_obj(&obj_list, 0, "health/fan.3"), 0);
    EXPECT_EQ(thermal_fan_poll(), -1);
}

// Like the run time object, the thermal object is made at the first poll. A later poll that cannot
// find it returns -1 and does not make a new one.
TEST_F(ThermalTest, MissingThermalObjectFailsLaterPolls) {
    start();
    ASSERT_EQ(thermal_poll(), 0);
    delete_obj(&obj_list, thermal_obj(), 0);
    EXPECT_EQ(thermal_poll(), -1);
}

// A file whose write failed is written at the next poll, also when its
// values have not changed since.
TEST_F(ThermalTest, AFailedWriteIsMadeAgainAtTheNextPoll) {
    struct Case {
        const char *what;
        int (*poll)();
        const char *file;
        std::vector<int32_t> items;   // after the change
    };
    // Temperature word 1 is status 3, and fan word 1 is the required fan 1, which makes the system
    // fans and with them the condition 4. The same change shows in the fan's own object as
    // condition 4.
    const Case cases[] = {
        {"thermal", thermal_poll, "thermal", {4, 2, 3, 4, 2}},
        {"legacy fan", thermal_fan_poll, "fan.1", {1, 3, 3, 2, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start();
        ASSERT_EQ(c.poll(), 0);
        change(ccsm({{"temp_status", 0x01}, {"fan_status", 0x01}}));
        const std::string dir = health_group_dir();
        // Without the directory the file cannot be opened, so the new values reach memory but not
        // the disk.
        std::filesystem::remove_all(dir);
        ::testing::internal::CaptureStderr();
        // The result of this poll is left open, and the message checked below is the proof that
        // the write was tried and failed.
        c.poll();
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("log_data: open failed"), std::string::npos);
        std::filesystem::create_directories(dir);
        // Nothing has changed since the failed poll. The file can only come back if the failed
        // write was remembered.
        ASSERT_EQ(c.poll(), 0);
        // Making one side a std::string compares the text and not the two pointers.
        const std::vector<int32_t> got = c.file == std::string("thermal") ? thermal() : fan(1);
        EXPECT_EQ(got, c.items);
        next_case();
    }
}

