// The temperature sensors of the command node: both answer forms, the
// sensors' objects, the traps on each change of a condition with the
// carrier of the degraded trap, and the temperature status the thermal
// object takes from them.
#include <string>
#include <vector>

#include "agents/health/modules.h"
#include "agents/health/tempsensor.h"
#include "agents/health/thermal.h"
#include "health_traps.h"

namespace {

const char CDT[] = "/dev/vrnhealth/cdt";

class TempSensorTest : public HealthTrapTest {
protected:
    // The place in the list gives the sensor's number, counted from 1: the first entry is sensor
    // 1.
    static json sensors(const std::vector<json> &list) {
        return {{"cdt", {{"temperature", {{"sensors", json(list)}}}}}};
    }
    // Makes one command fail for one unit. Units count from 0, so unit 1 is sensor 2.
    static json command_fault(int command, int unit) {
        return {{"node", CDT}, {"on", "command"}, {"request", command}, {"unit", unit}};
    }
    // The seven items of a sensor's file, or nothing when there is none.
    std::vector<int32_t> sensor_file(int n) {
        // The 1 in the name is the chassis, and the sensor's number follows. The items come in the
        // order chassis, index, locale, celsius, threshold, condition, kind, so [3] is the
        // temperature and [5] the condition.
        const std::string name = "temperature.1." + std::to_string(n);
        if (!std::filesystem::exists(health_obj_path(name.c_str()))) return {};
        std::vector<int32_t> v;
        for (int i = 0; i < 7; ++i) v.push_back(file_int(name.c_str(), i));
        return v;
    }
};

}  // namespace

// The locale is the location code plus 3, so code 2 gives 5 and code 8 gives 11, while 255 or no
// code gives 1. Conditions run from 1, nothing known, through 2, ok, and 3, degraded, to 4,
// failed.
TEST_F(TempSensorTest, ReadsBothAnswerForms) {
    struct Case {
        const char *what;
        json sensor;
        // Return value of the read: 0 for a filled record and 1 for an absent sensor. A failed
        // command gives -1, as the next test shows.
        int rc;
        std::vector<int32_t> rec;   // chassis, index, locale, celsius, threshold, condition, kind
    };
    // The flags choose what passing the threshold means: 90 over 80 is condition 4 with 0x20, 3
    // with 0x01 or 0x02, and 1 with no kind flag. 0x23 has both kinds set and counts as critical.
    // When the details are not valid the temperature of 30 is kept, but threshold and kind are not
    // used. In the older form the condition comes from the severity: 2 gives 2, 9 gives 3 and 15
    // gives 4.
    const Case cases[] = {
        {"critical kind beyond its threshold", {{"location", 2}, {"celsius", 90}, {"threshold", 80}, {"flags", 0x20}},
         0, {1, 1, 5, 90, 80, 4, 15}},
        {"critical kind below it", {{"location", 2}, {"celsius", 70}, {"threshold", 80}, {"flags", 0x20}},
         0, {1, 1, 5, 70, 80, 2, 15}},
        {"caution kind (bit 1) beyond", {{"celsius", 90}, {"threshold", 80}, {"flags", 0x02}}, 0, {1, 1, 1, 90, 80, 3, 9}},
        {"caution kind (bit 0), no alarm", {{"location", 0}, {"celsius", 20}, {"threshold", 80}, {"flags", 0x01}},
         0, {1, 1, 3, 20, 80, 2, 9}},
        {"critical wins over caution", {{"celsius", 90}, {"threshold", 80}, {"flags", 0x23}}, 0, {1, 1, 1, 90, 80, 4, 15}},
        {"information kind ignores the alarm", {{"alarm", 1}, {"flags", 0x04}}, 0, {1, 1, 1, -1, -1, 2, 5}},
        {"no kind flag", {{"celsius", 90}, {"threshold", 80}, {"location", 4}}, 0, {1, 1, 7, 90, 80, 1, 1}},
        {"details not valid", {{"celsius", 30}, {"flags", 0x20}, {"valid", false}}, 0, {1, 1, 1, 30, -1, 1, 1}},
        {"absent", {{"present", false}}, 1, {1, 1, 1, -1, -1, 1, 1}},
        {"older form", {{"form", "older"}, {"severity", 2}, {"location", 8}, {"celsius", 30}, {"threshold", 55}},
         0, {1, 1, 11, 30, 55, 2, 0}},
        {"older form, nothing known", {{"form", "older"}, {"severity", 9}, {"location", 255}, {"celsius", 255}, {"threshold", 255}},
         0, {1, 1, 1, -1, -1, 3, 0}},
        {"older form, severity 15", {{"form", "older"}, {"severity", 15}}, 0, {1, 1, 1, -1, -1, 4, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(sensors({c.sensor}));
        temp_sensor rec;
        EXPECT_EQ(temp_sensor_read(&rec, 1), c.rc);
        EXPECT_EQ((std::vector<int32_t>{rec.chassis, rec.index, rec.locale, rec.celsius, rec.threshold, rec.condition,
                                        rec.threshold_type}),
                  c.rec);
        next_case();
    }
}

TEST_F(TempSensorTest, AFailedCommandFailsTheReadAndTheProbe) {
    // Each of these commands is needed for one reading, so a failure of any of them fails the read
    // of sensor 2. The fault is tied to that unit, which is why sensor 1 still answers.
    for (int command : {253, 254, 256}) {
        SCOPED_TRACE(command);
        start({{"faults", {command_fault(command, 1)}}});
        temp_sensor rec;
        EXPECT_EQ(temp_sensor_read(&rec, 2), -1);
        EXPECT_EQ(temp_sensor_read(&rec, 1), 0) << "another sensor answers";
        next_case();
    }
    // Sensor 3 of the default set is read through command 252, and unit 2 is its number counted
    // from 0.
    start({{"faults", {command_fault(252, 2)}}});
    temp_sensor rec;
    EXPECT_EQ(temp_sensor_read(&rec, 3), -1) << "the older form's command";

    next_case();
    // The probe fails in three ways: its own command fails, the node answers that it has no
    // temperature support, or the node cannot be opened. The plain start at the end shows that the
    // probe does succeed without a patch.
    start({{"faults", {command_fault(251, 0)}}});
    EXPECT_EQ(temperature_probe(), -1);
    next_case();
    start({{"cdt", {{"temperature", {{"supported", false}}}}}});
    EXPECT_EQ(temperature_probe(), -1) << "not supported";
    next_case();
    start({{"absent", {CDT}}});
    EXPECT_EQ(temperature_probe(), -1) << "node not open";
    next_case();
    start();
    EXPECT_EQ(temperature_probe(), 0);
}

TEST_F(TempSensorTest, PollWritesOneObjectPerPresentSensor) {
    // Sensor 2 is left out on purpose between two present ones: sensor 3 must keep its own number
    // in file name and index and not move up into the gap. Location codes 1 and 5 become locales 4
    // and 8.
    start(sensors({{{"celsius", 40}, {"threshold", 60}, {"flags", 2}, {"location", 1}},
                   {{"present", false}},
                   {{"celsius", 30}, {"threshold", 50}, {"flags", 0x20}, {"location", 5}}}));
    ASSERT_EQ(temperature_poll(), 0);
    EXPECT_EQ(sensor_file(1), (std::vector<int32_t>{1, 1, 4, 40, 60, 2, 9}));
    EXPECT_TRUE(sensor_file(2).empty()) << "an absent sensor has no object";
    EXPECT_EQ(sensor_file(3), (std::vector<int32_t>{1, 3, 8, 30, 50, 2, 15}));
    EXPECT_TRUE(traps().empty()) << "ok at start sends nothing";

    // Every poll rewrites the files.
    change(sensors({{{"celsius", 41}, {"threshold", 60}, {"flags", 2}, {"location", 1}},
                    {{"present", false}},
                    {{"celsius", 30}, {"threshold", 50}, {"flags", 0x20}, {"location", 5}}}));
    // The condition is still ok, so the new temperature in the file shows that writing does not
    // depend on a change of condition.
    ASSERT_EQ(temperature_poll(), 0);
    EXPECT_EQ(sensor_file(1)[3], 41);
}

// Which trap is sent depends on the condition entered: 3 sends 6041, 4 sends 6040, 2 sends 6042
// and 1 sends none. Each step below changes only sensor 2, whose threshold stays at 60.
TEST_F(TempSensorTest, ConditionChangesSendTheirTraps) {
    // Sensor 2 of chassis 1 with a caution threshold, location code 3.
    auto at = [](int celsius, int flags) {
        // Sensor 1 stays ok throughout, so each trap seen here belongs to sensor 2.
        return sensors({{{"celsius", 30}, {"threshold", 60}, {"flags", 2}},
                        {{"celsius", celsius}, {"threshold", 60}, {"flags", flags}, {"location", 3}}});
    };
    start(at(30, 2));
    ASSERT_EQ(temperature_poll(), 0);
    EXPECT_TRUE(traps().empty());

    change(at(70, 2));
    ASSERT_EQ(temperature_poll(), 0);
    // traps() hands out what has been sent since the last call, so each check below sees the traps
    // of its own step alone.
    auto t = traps();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, 6041);
    EXPECT_EQ(t[0].object, "health/trap_6041.1.2");
    // These are positions in the object that the trap names. 6041 needs the degraded action, which
    // a sensor's object lacks, so it has a carrier object of its own holding chassis, locale and
    // action.
    EXPECT_EQ(t[0].items, (std::vector<int>{2, 0, 1})) << "degraded action, chassis, locale";
    EXPECT_EQ(t[0].text, "The temperature status is degraded.\n");
    EXPECT_EQ(file_int("trap_6041.1.2", 0), 1);
    // Location code 3 plus 3 gives locale 6.
    EXPECT_EQ(file_int("trap_6041.1.2", 1), 6);
    EXPECT_EQ(file_int("trap_6041.1.2", 2), 2) << "carry on";
    EXPECT_EQ(find_obj(&obj_list, 0, "health/trap_6041.1.2"), nullptr) << "not kept in the object list";

    change(at(70, 0));   // no threshold kind: condition 1, stored without a trap
    ASSERT_EQ(temperature_poll(), 0);
    EXPECT_TRUE(traps().empty());
    change(at(70, 2));
    ASSERT_EQ(temperature_poll(), 0);
    EXPECT_EQ(trap_ids(), std::vector<int>{6041}) << "degraded again after the 1";

    // The temperature has not moved. The critical kind alone turns 70 over 60 from degraded into
    // failed.
    change(at(70, 0x20));
    ASSERT_EQ(temperature_poll(), 0);
    t = traps();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, 6040);
    EXPECT_EQ(t[0].object, "health/temperature.1.2");
    // 6040 and 6042 refer to the sensor's own object, where chassis is item 0 and locale is item
    // 2.
    EXPECT_EQ(t[0].items, (std::vector<int>{0, 2}));
    EXPECT_EQ(t[0].text, "The temperature status has failed.\n");

    change(at(30, 0x20));
    ASSERT_EQ(temperature_poll(), 0);
    t = traps();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, 6042);
    EXPECT_EQ(t[0].items, (std::vector<int>{0, 2}));
    EXPECT_EQ(t[0].text, "The temperature status is ok.\n");
    ASSERT_EQ(temperature_poll(), 0);
    EXPECT_TRUE(traps().empty()) << "no change, no trap";
}

TEST_F(TempSensorTest, DegradedAtStartIsReportedAtTheFirstPoll) {
    // The first byte 01 selects the shut down action, which the carrier file must show as 3, where
    // the previous test has 2 for carry on.
    start({{"firmware", {{"evs", {{"XVHCSM", {{"hex", "01 00 00 00 00 00"}}}}}}},
           {"cdt", {{"temperature", {{"sensors", json::array({{{"celsius", 70}, {"threshold", 60}, {"flags", 1}}})}}}}}});
    // A sensor that is ok at the first poll sends nothing, but one that starts out degraded is
    // reported at once.
    ASSERT_EQ(temperature_poll(), 0);
    const auto t = traps();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, 6041);
    EXPECT_EQ(file_int("trap_6041.1.1", 2), 3) << "the degraded action: shut down";
}

TEST_F(TempSensorTest, SensorsAboveTheTwentiethHaveObjectsButNoTraps) {
    std::vector<json> list;
    // Each sensor stands at 90 over a critical threshold of 60 and would have a trap to send, so
    // the 20 counted below come from the limit alone.
    for (int n = 1; n <= 21; ++n) list.push_back({{"celsius", 90}, {"threshold", 60}, {"flags", 0x20}});
    start(sensors(list));
    ASSERT_EQ(temperature_poll(), 0);
    EXPECT_EQ(sensor_file(21)[5], 4);
    EXPECT_EQ(traps().size(), 20u);
}

TEST_F(TempSensorTest, SensorsSeenLateGetTheirObjectsWithoutEndingTheAgent) {
    // The first pass is cut short at sensor 2: sensor 1 keeps its file.
    start({{"faults", {{{"node", CDT}, {"on", "command"}, {"request", 254}, {"unit", 1}, {"times", 1}}}}});
    // The fault strikes once, at sensor 2, and ends that pass, so sensor 3 is not reached either.
    // The poll still returns 0.
    ASSERT_EQ(temperature_poll(), 0);
    EXPECT_FALSE(sensor_file(1).empty());
    EXPECT_TRUE(sensor_file(2).empty());
    ASSERT_EQ(temperature_poll(), 0) << "the next pass completes";
    EXPECT_FALSE(sensor_file(2).empty());
    EXPECT_FALSE(sensor_file(3).empty());

    // A sensor absent at start that is put in, and one the count reports
    // only later, get their objects too.
    next_case();
    start(sensors({{{"celsius", 30}, {"threshold", 60}, {"flags", 2}}, {{"present", false}}}));
    ASSERT_EQ(temperature_poll(), 0);
    change(sensors({{{"celsius", 30}, {"threshold", 60}, {"flags", 2}},
                    {{"celsius", 31}, {"threshold", 60}, {"flags", 2}},
                    {{"celsius", 70}, {"threshold", 60}, {"flags", 2}}}));
    // Sensor 2 arrives in good order and sends nothing. Sensor 3 is first seen at 70 over 60, so
    // it gets condition 3 and the one trap expected here.
    ASSERT_EQ(temperature_poll(), 0);
    EXPECT_EQ(sensor_file(2)[3], 31);
    EXPECT_EQ(sensor_file(3)[5], 3);
    EXPECT_EQ(trap_ids(), std::vector<int>{6041});
}

// The status is the worst condition among the present sensors. With none present, or when one
// cannot be read, it is 1, since an ok could not be vouched for.
TEST_F(TempSensorTest, ThermalTemperatureStatusFollowsTheSensors) {
    struct Case {
        const char *what;
        json patch;
        int status;
    };
    // Building blocks for the cases: the last two stand at the same 70 over 60 and differ in the
    // kind of threshold alone, which makes one degraded and the other failed.
    const json ok = {{"celsius", 30}, {"threshold", 60}, {"flags", 2}};
    const json degraded = {{"celsius", 70}, {"threshold", 60}, {"flags", 2}};
    const json failed = {{"celsius", 70}, {"threshold", 60}, {"flags", 0x20}};
    // In the last case the hardware's word 0x81 would by itself mean status 4, and the sensors' ok
    // still gives 2.
    const Case cases[] = {
        {"the bundled sensors", json::object(), 2},
        {"one degraded", sensors({ok, degraded}), 3},
        {"one failed, one degraded", sensors({degraded, failed}), 4},
        {"only absent ones", sensors({{{"present", false}}}), 1},
        {"an absent one counts for none", sensors({{{"present", false}}, ok}), 2},
        {"a read fails", {{"faults", {command_fault(256, 1)}}}, 1},
        // The sensors decide, not the health hardware's word.
        {"the word says critical", {{"ccsm", {{"temp_status", 0x81}}}}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.patch);
        // The sensors are consulted when their probe has succeeded. Checking it here keeps a
        // failed probe from passing for a sensor result.
        ASSERT_EQ(he().vars.probe_result[PROBE_TEMPERATURE], 0);
        EXPECT_EQ(temp_status(), c.status);
        next_case();
    }
}
