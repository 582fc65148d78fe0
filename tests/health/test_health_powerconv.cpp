// The DC-DC power converters (health/power_conv.0.<n>) and their summary
// (health/power_conv_status): values from the command replies, the traps
// on each change, the summary one poll late, and the failures that leave a
// converter's file as it was.
#include <string>
#include <vector>

#include "agents/health/modules.h"
#include "agents/health/powerconv.h"
#include "cdtpower.h"
#include "power_fixture.h"

namespace {

// Key that the fault and absence patches below use to pick out the command node.
const char CDT[] = "/dev/vrnhealth/cdt";

// Checks go through the files a poll leaves behind, not through the module's own memory, so a
// value counts only once it has been written.
class PowerConvTest : public PowerTrapTest {
protected:
    // The bundled converters with fields of converter 1 and 2 changed.
    static json converters(const json &first, const json &second = json::object(), const json &summary = json::object()) {
        return cdt_units("power_converters", first, second, summary);
    }
    // The converter's eight items; empty when it has no file.
    std::vector<int32_t> converter(int n) {
        std::vector<int32_t> v;
        const std::string name = "power_conv.0." + std::to_string(n);
        // The image is heap memory that the caller must free; a null pointer means there is no
        // file. Returning an empty vector then keeps a missing file apart from one full of zeros.
        if (mib_obj *img = file(name.c_str())) std::free(img);
        else return v;
        for (int i = 0; i < 8; ++i) v.push_back(file_int(name.c_str(), i));
        return v;
    }
    // Item 1 is the overall condition, on the same scale as a converter's last item: 2 ok, 3
    // degraded, 4 failed.
    std::vector<int32_t> summary() { return {file_int("power_conv_status", 0), file_int("power_conv_status", 1)}; }
};

// Read in item order: chassis 0, index 1, present, slot 1, socket 1, redundant, group 1, condition
// ok.
const std::vector<int32_t> HEALTHY_1 = {0, 1, 3, 1, 1, 3, 1, 2};

}  // namespace

TEST_F(PowerConvTest, ObjectValuesFromTheCommandReplies) {
    struct Case {
        const char *what;
        json unit;
        std::vector<int32_t> want;   // chassis, index, present, slot, socket, redundant, group, condition
    };
    // Present and redundant use 3 for yes and 2 for no; redundant 1 and condition 1 mean unknown.
    // Invalid location zeroes slot and socket even though slot 7 was given. Both converters are in
    // group 1, so a fault in one leaves one working: a minimum of 1 is still met and gives 3
    // (degraded), a minimum of 2 is not and gives 4 (failed).
    const Case cases[] = {
        {"healthy", json::object(), HEALTHY_1},
        {"another slot, socket and group", {{"slot", 7}, {"socket", 3}, {"group", 31}}, {0, 1, 3, 7, 3, 3, 31, 2}},
        {"location not valid", {{"location_valid", false}, {"slot", 7}}, {0, 1, 3, 0, 0, 3, 1, 2}},
        {"status not valid", {{"status_valid", false}}, {0, 1, 2, 1, 1, 1, 0, 1}},
        {"absent", {{"present", false}}, {0, 1, 2, 1, 1, 3, 1, 1}},
        {"not redundant", {{"redundant", false}}, {0, 1, 3, 1, 1, 2, 1, 2}},
        {"fault, group needs one working unit: degraded", {{"fault", true}, {"min_working", 1}},
         {0, 1, 3, 1, 1, 3, 1, 3}},
        {"fault, group needs two: failed", {{"fault", true}, {"min_working", 2}}, {0, 1, 3, 1, 1, 3, 1, 4}},
        {"fault of an absent converter", {{"fault", true}, {"present", false}}, {0, 1, 2, 1, 1, 3, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(converters(c.unit));
        EXPECT_EQ(power_conv_poll(), 0);
        EXPECT_EQ(converter(1), c.want);
        // Converter 2 is unpatched, so these values must hold whatever was done to converter 1.
        EXPECT_EQ(converter(2), (std::vector<int32_t>{0, 2, 3, 1, 2, 3, 1, 2}));
        next_case();
    }
}

TEST_F(PowerConvTest, TrapsOnEachChangeOfConditionAndLostRedundancy) {
    struct Case {
        const char *what;
        std::vector<json> polls;
        std::vector<std::vector<int>> want;
    };
    const json ok = json::object();
    // A fault alone gives degraded because the bundled group minimum is still met by the other
    // converter.
    const json degraded = converters({{"fault", true}}), failed = converters({{"fault", true}, {"min_working", 2}});
    const json alone = converters({{"redundant", false}});
    // Traps follow changes, not states: a second degraded poll is silent, and so is recovery. A
    // bad condition at the first poll is reported, but redundancy must have been seen as present
    // (3) before its loss sends 6045, so starting at 2 or going from 1 to 2 sends nothing.
    const Case cases[] = {
        {"degrading, failing, recovering", {ok, degraded, degraded, failed, ok}, {{}, {6043}, {}, {6044}, {}}},
        {"degraded at start", {degraded}, {{6043}}},
        {"failed at start", {failed}, {{6044}}},
        {"absent at start", {converters({{"present", false}})}, {{}}},
        {"redundancy lost once, regained silently", {ok, alone, alone, ok}, {{}, {6045}, {}, {}}},
        {"not redundant at start", {alone, alone}, {{}, {}}},
        {"redundancy unknown, then not redundant", {converters({{"status_valid", false}}), alone}, {{}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        poll_sequence(c.polls, power_conv_poll, [&](size_t i) { EXPECT_EQ(trap_ids(), c.want[i]); });
        next_case();
    }
}

TEST_F(PowerConvTest, TrapsCarryTheConverterAndTheirTexts) {
    start();
    ASSERT_EQ(power_conv_poll(), 0);
    // Condition and redundancy change within one poll, which fixes the order of the two traps:
    // condition first.
    change(converters({{"fault", true}, {"redundant", false}, {"min_working", 2}, {"slot", 4}, {"socket", 9}}));
    ASSERT_EQ(power_conv_poll(), 0);
    const auto t = traps();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].id, 6044);
    EXPECT_EQ(t[0].object, "health/power_conv.0.1");
    // These are item numbers, not values: chassis, slot and socket are items 0, 3 and 4, while the
    // slot and socket values here are 4 and 9.
    EXPECT_EQ(t[0].items, (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(t[0].text, "The DC-DC Power Converter condition has been set to Failed\n");
    EXPECT_EQ(t[1].id, 6045);
    EXPECT_EQ(t[1].items, (std::vector<int>{0}));
    EXPECT_EQ(t[1].text, "The DC-DC Power Converters have lost redundancy\n");
    EXPECT_EQ(converter(1), (std::vector<int32_t>{0, 1, 3, 4, 9, 2, 1, 4}));

    // Converter 1 is healthy again in this patch; its recovery is silent, so the single trap
    // belongs to converter 2.
    change(converters(json::object(), {{"fault", true}}));
    ASSERT_EQ(power_conv_poll(), 0);
    const auto d = traps();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].object, "health/power_conv.0.2");
    EXPECT_EQ(d[0].text, "The DC-DC Power Converter condition has been set to degraded\n");
}

TEST_F(PowerConvTest, SummaryFollowsTheConvertersOnePollLate) {
    // The summary uses the conditions stored by the poll before. Converter 2 has failed from the
    // start, yet the first poll still writes 2, and 4 appears on the second. The later change to
    // degraded lags in the same way, from 4 to 3.
    start(converters(json::object(), {{"fault", true}, {"min_working", 2}}));
    ASSERT_EQ(power_conv_poll(), 0);
    EXPECT_EQ(summary(), (std::vector<int32_t>{3, 2}));
    ASSERT_EQ(power_conv_poll(), 0);
    EXPECT_EQ(summary(), (std::vector<int32_t>{3, 4}));
    change(converters(json::object(), {{"fault", true}}));
    ASSERT_EQ(power_conv_poll(), 0);
    EXPECT_EQ(summary(), (std::vector<int32_t>{3, 4}));
    ASSERT_EQ(power_conv_poll(), 0);
    EXPECT_EQ(summary(), (std::vector<int32_t>{3, 3}));
}

TEST_F(PowerConvTest, SummaryCommandDecidesWhetherAnythingIsTouched) {
    struct Case {
        const char *what;
        json patch;
        int result;
    };
    // A command that cannot be carried out gives -1, while a reply with a nonzero result or
    // without support counts as nothing to do and gives 0. Neither way may leave files or traps
    // behind.
    const Case cases[] = {
        {"summary fails", {{"faults", {{{"node", CDT}, {"on", "command"}, {"request", CDT_CONV_SUMMARY}}}}}, -1},
        {"command node answers with a nonzero result",
         {{"faults", {{{"node", CDT}, {"on", "ioctl"}, {"request", CDT_COMMAND}, {"result", 1}}}}}, 0},
        {"converters not supported", converters(json::object(), json::object(), {{"supported", false}}), 0},
        {"no command node", {{"absent", {CDT}}}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.patch);
        EXPECT_EQ(power_conv_poll(), c.result);
        EXPECT_EQ(file("power_conv_status"), nullptr);
        EXPECT_TRUE(converter(1).empty());
        EXPECT_TRUE(trap_ids().empty());
        next_case();
    }
}

TEST_F(PowerConvTest, FailedCommandLeavesTheConvertersFileAsItWas) {
    start();
    ASSERT_EQ(power_conv_poll(), 0);
    for (uint16_t cmd : {CDT_CONV_LOCATION, CDT_CONV_STATUS}) {
        SCOPED_TRACE(cmd);
        json patch = converters({{"fault", true}, {"slot", 5}}, {{"slot", 6}});
        // Unit 0 is converter 1. Its new fault and slot 5 must not reach its file, while converter
        // 2 still takes slot 6, so one failed unit does not end the pass.
        patch["faults"] = json::array({command_fault(cmd, 0, 1)});
        change(patch);
        ASSERT_EQ(power_conv_poll(), 0);
        EXPECT_EQ(converter(1), HEALTHY_1);
        EXPECT_EQ(converter(2), (std::vector<int32_t>{0, 2, 3, 6, 2, 3, 1, 2}));
        EXPECT_TRUE(trap_ids().empty());
        // Polling the bundled state again gives the second command the same starting files as the
        // first.
        change(json::object());
        ASSERT_EQ(power_conv_poll(), 0);
    }
}

TEST_F(PowerConvTest, ConverterReportedOnlyAfterTheFirstPollIsSkipped) {
    // The first successful poll settles how many converters are followed. Converter 2 appears
    // afterwards with a fault, and gets neither a file nor a trap.
    start(converters(json::object(), json::object(), {{"count", 1}}));
    ASSERT_EQ(power_conv_poll(), 0);
    change(converters(json::object(), {{"fault", true}}));
    ASSERT_EQ(power_conv_poll(), 0);
    EXPECT_EQ(converter(1), HEALTHY_1);
    EXPECT_TRUE(converter(2).empty());
    EXPECT_TRUE(trap_ids().empty());
}

TEST_F(PowerConvTest, FailedFirstSummaryLeavesTheFirstPollForLater) {
    // The fault hits one summary command, so the second poll succeeds and does the first poll's
    // work, creating the converter and summary files.
    start({{"faults", {{{"node", CDT}, {"on", "command"}, {"request", CDT_CONV_SUMMARY}, {"times", 1}}}}});
    EXPECT_EQ(power_conv_poll(), -1);
    EXPECT_EQ(power_conv_poll(), 0);
    EXPECT_EQ(converter(1), HEALTHY_1);
    EXPECT_EQ(summary(), (std::vector<int32_t>{3, 2}));
}
