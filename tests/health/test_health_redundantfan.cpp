// The redundant fans of the command node: both answer forms, the group
// rules that give the newer form's conditions and partners, the traps on
// each change and the fan statuses the thermal object takes from the fans'
// files.
#include <string>
#include <vector>

#include "agents/health/modules.h"
#include "agents/health/redundantfan.h"
#include "agents/health/thermal.h"
#include "health_traps.h"

namespace {

const char CDT[] = "/dev/vrnhealth/cdt";

// The helpers read back what redundant_fan_poll wrote. Fans are numbered from 1 in file names and
// from 0 in the command's unit and in redundant_fan_read.
class RedundantFanTest : public HealthTrapTest {
protected:
    // The position in the list gives the fan its number: the first entry is fan 1.
    static json fans(const std::vector<json> &list) {
        return {{"cdt", {{"redundant_fans", {{"fans", json(list)}}}}}};
    }
    static json grouped(int group, int minimum, const json &more = json::object()) {
        json f = {{"group", {{"number", group}, {"minimum", minimum}}}};
        // Fields in more win over those set above, and an empty object changes nothing.
        f.merge_patch(more);
        return f;
    }
    std::vector<int32_t> fan_file(int n) {
        const std::string name = "redundantfan.1." + std::to_string(n);
        // Checked first so that a fan without a file gives an empty vector instead of ten failed
        // reads.
        if (!std::filesystem::exists(health_obj_path(name.c_str()))) return {};
        std::vector<int32_t> v;
        for (int i = 0; i < 10; ++i) v.push_back(file_int(name.c_str(), i));
        return v;
    }
    // Items 8 and 7 of the fan's file, counted from 0 in the order listed in ReadsBothAnswerForms.
    int32_t condition(int n) { return file_int(("redundantfan.1." + std::to_string(n)).c_str(), 8); }
    int32_t partner(int n) { return file_int(("redundantfan.1." + std::to_string(n)).c_str(), 7); }
    // (trap, fan) pairs of the traps since the last call.
    std::vector<std::pair<int, std::string>> fan_traps() {
        std::vector<std::pair<int, std::string>> out;
        // Keeps what follows the last dot, so health/redundantfan.1.2 becomes "2". Taking the
        // traps also clears them, which lets a test check one poll at a time.
        for (const trap &t : traps()) out.emplace_back(t.id, t.object.substr(t.object.rfind('.') + 1));
        return out;
    }
};

using trap_list = std::vector<std::pair<int, std::string>>;

}  // namespace

TEST_F(RedundantFanTest, ReadsBothAnswerForms) {
    struct Case {
        const char *what;
        json fan;
        // chassis, index, locale, present, type, speed, redundant, partner, condition, hot plug
        std::vector<int32_t> rec;
    };
    // Locale is the location plus 3 (0 gives 3, 31 gives 34), and the older form's 255 gives 1,
    // unknown. The newer form carries no condition or partner, so the read leaves 1 and 0 for the
    // group pass to fill in. The older form brings both itself: severity 9 becomes 3 and 15
    // becomes 4. An absent older fan keeps its locale and partner but loses type, speed and
    // redundancy.
    const Case cases[] = {
        {"newer form, all given", {{"location", 1}, {"type", 1}, {"speed", 2}, {"redundant", true}},
         {1, 1, 4, 3, 2, 3, 3, 0, 1, 3}},
        {"newer form, other type and speed", {{"location", 0}, {"type", 4}, {"speed", 1}, {"hot_plug", false}},
         {1, 1, 3, 3, 3, 2, 2, 0, 1, 2}},
        {"newer form, type and speed not given", {{"location", 31}}, {1, 1, 34, 3, 1, 1, 2, 0, 1, 3}},
        {"newer form, absent", {{"present", false}}, {1, 1, 3, 2, 1, 1, 2, 0, 1, 3}},
        {"newer form, details not valid", {{"valid", false}, {"type", 1}}, {1, 1, 1, 1, 2, 1, 1, 0, 1, 3}},
        {"older form", {{"form", "older"}, {"location", 2}, {"type", 1}, {"speed", 2}, {"redundant", true},
                        {"partner", 2}, {"severity", 9}},
         {1, 1, 5, 3, 2, 3, 3, 2, 3, 1}},
        {"older form, no location, not redundant", {{"form", "older"}, {"location", 255}, {"severity", 15}},
         {1, 1, 1, 3, 3, 2, 2, 0, 4, 1}},
        {"older form, absent", {{"form", "older"}, {"present", false}, {"location", 2}, {"type", 1}, {"partner", 2}},
         {1, 1, 5, 2, 1, 1, 1, 2, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(fans({c.fan}));
        fan_record r;
        // Read directly, without a poll, so the group rules have not yet touched the record.
        ASSERT_EQ(redundant_fan_read(&r, 0), 0);
        EXPECT_EQ((std::vector<int32_t>{r.chassis, r.index, r.locale, r.present, r.type, r.speed, r.redundant, r.partner,
                                        r.condition, r.hot_plug}),
                  c.rec);
        next_case();
    }
    // The older form depends on 352, the newer on both 353 and 356; a failure of the one command
    // must fail the whole read.
    for (int command : {352, 353, 356}) {
        SCOPED_TRACE(command);
        json patch = fans({{{"form", command == 352 ? "older" : "newer"}}});
        patch["faults"] = {{{"node", CDT}, {"on", "command"}, {"request", command}}};
        start(patch);
        fan_record r;
        EXPECT_EQ(redundant_fan_read(&r, 0), -1);
        next_case();
    }
    start({{"cdt", {{"redundant_fans", {{"supported", false}}}}}});
    EXPECT_EQ(redundant_fan_probe(), -1) << "not supported";
    next_case();
    start();
    EXPECT_EQ(redundant_fan_probe(), 0);
}

TEST_F(RedundantFanTest, GroupsGiveConditionsAndPartnerRings) {
    struct Case {
        const char *what;
        std::vector<json> fans;
        std::vector<int32_t> conditions, partners;
    };
    // Partners form a ring in fan order: each member names the next of its group and the last
    // names the first, so three fans give 2, 3, 1. An absent member stays in the ring. A failed
    // member is degraded (3) while another one remains after it or still works; when both fail,
    // the last gets 4. A fan without a group has partner 0 and goes straight to 4.
    const Case cases[] = {
        {"two fans in group 0", {grouped(0, 1), grouped(0, 1)}, {2, 2}, {2, 1}},
        {"three fans in group 3", {grouped(3, 1), grouped(3, 1), grouped(3, 1)}, {2, 2, 2}, {2, 3, 1}},
        {"a single member is its own partner", {grouped(5, 1)}, {2}, {1}},
        {"two groups interleaved", {grouped(1, 1), grouped(2, 1), grouped(1, 1), grouped(2, 1)}, {2, 2, 2, 2},
         {3, 4, 1, 2}},
        {"one of a pair failed", {grouped(0, 2), grouped(0, 2, {{"failed", true}})}, {2, 3}, {2, 1}},
        {"both of a pair failed: the last is failed", {grouped(0, 2, {{"failed", true}}), grouped(0, 2, {{"failed", true}})},
         {3, 4}, {2, 1}},
        {"an absent member keeps condition 1", {grouped(0, 1, {{"present", false}}), grouped(0, 1)}, {1, 2}, {2, 1}},
        {"ungrouped fans", {json::object(), {{"failed", true}}, {{"present", false}}}, {2, 4, 1}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(fans(c.fans));
        ASSERT_EQ(redundant_fan_poll(), 0);
        // The vectors count from 0 and the fans from 1.
        for (size_t i = 0; i < c.conditions.size(); ++i) {
            EXPECT_EQ(condition(int(i) + 1), c.conditions[i]) << "fan " << i + 1;
            EXPECT_EQ(partner(int(i) + 1), c.partners[i]) << "fan " << i + 1;
        }
        next_case();
    }
}

TEST_F(RedundantFanTest, BundledFansAreWellAndSendNothing) {
    start();
    ASSERT_EQ(redundant_fan_poll(), 0);
    // Fan 1 stands alone with partner 0, while fans 2 and 3 name each other. Condition is 2 here
    // because the poll has applied the group rules.
    EXPECT_EQ(fan_file(1), (std::vector<int32_t>{1, 1, 4, 3, 2, 2, 2, 0, 2, 3}));
    EXPECT_EQ(fan_file(2), (std::vector<int32_t>{1, 2, 3, 3, 2, 2, 3, 3, 2, 3}));
    EXPECT_EQ(fan_file(3), (std::vector<int32_t>{1, 3, 3, 3, 2, 2, 3, 2, 2, 3}));
    EXPECT_TRUE(traps().empty());
}

TEST_F(RedundantFanTest, AFanFailingInAPairDegradesItAndLosesRedundancyOnce) {
    const json pair = fans({grouped(0, 2), grouped(0, 2)});
    start(pair);
    ASSERT_EQ(redundant_fan_poll(), 0);
    EXPECT_TRUE(traps().empty());

    // One working fan is below the minimum of 2, so redundancy is lost, although the fan still
    // running keeps condition 2.
    change(fans({grouped(0, 2), grouped(0, 2, {{"failed", true}})}));
    ASSERT_EQ(redundant_fan_poll(), 0);
    EXPECT_EQ(condition(2), 3);
    EXPECT_EQ(condition(1), 2);
    // In fan order: the group's first member loses redundancy, fan 2 degrades.
    const auto t = traps();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].id, 6037);
    EXPECT_EQ(t[0].object, "health/redundantfan.1.1");
    // The redundancy trap carries just the chassis item, the condition trap below the chassis and
    // index items.
    EXPECT_EQ(t[0].items, std::vector<int>{0});
    EXPECT_EQ(t[0].text, "The redundant fan has lost redundancy.\n");
    EXPECT_EQ(t[1].id, 6035);
    EXPECT_EQ(t[1].object, "health/redundantfan.1.2");
    EXPECT_EQ(t[1].items, (std::vector<int>{0, 1}));
    EXPECT_EQ(t[1].text, "The redundant fan has degraded.\n");
    ASSERT_EQ(redundant_fan_poll(), 0);
    EXPECT_TRUE(traps().empty()) << "the same state again";

    // Fan 1 goes from 2 to 3 and fan 2 from 3 to 4. No second 6037 comes, since the group had
    // already lost its redundancy.
    change(fans({grouped(0, 2, {{"failed", true}}), grouped(0, 2, {{"failed", true}})}));
    ASSERT_EQ(redundant_fan_poll(), 0);
    EXPECT_EQ(condition(1), 3);
    EXPECT_EQ(condition(2), 4);
    EXPECT_EQ(fan_traps(), (trap_list{{6035, "1"}, {6036, "2"}}));

    // Mended: redundancy is back, and a later loss is reported again.
    change(pair);
    ASSERT_EQ(redundant_fan_poll(), 0);
    EXPECT_TRUE(traps().empty()) << "no trap for a fan returning to ok";
    // Fan 1 is both the failed fan and the group's first member, so both traps name it, with the
    // condition trap ahead of the redundancy trap.
    change(fans({grouped(0, 2, {{"failed", true}}), grouped(0, 2)}));
    ASSERT_EQ(redundant_fan_poll(), 0);
    EXPECT_EQ(fan_traps(), (trap_list{{6035, "1"}, {6037, "1"}}));
}

TEST_F(RedundantFanTest, StartStateIsRecordedNotReported) {
    struct Case {
        const char *what;
        json fans;
        trap_list first, second;   // traps of the first poll and of a second one with the same state
    };
    // A bad condition found at the first poll is stored silently, but a redundant group already
    // below its minimum does send 6037, once. With redundancy reported as false on the first
    // member there is nothing to lose, so that case stays silent.
    const Case cases[] = {
        {"an ungrouped fan failed at start", fans({{{"failed", true}}}), {}, {}},
        {"a redundant pair short of a fan at start", fans({grouped(0, 2), grouped(0, 2, {{"failed", true}})}),
         {{6037, "1"}}, {}},
        {"redundancy lost at start, never reported redundant",
         fans({grouped(0, 2, {{"redundant", false}}), grouped(0, 2, {{"failed", true}})}), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.fans);
        ASSERT_EQ(redundant_fan_poll(), 0);
        EXPECT_EQ(fan_traps(), c.first);
        ASSERT_EQ(redundant_fan_poll(), 0);
        EXPECT_EQ(fan_traps(), c.second);
        next_case();
    }
    // The same ungrouped fan as in the first case, but seen healthy first, so its failure is now a
    // change and is reported.
    start(fans({json::object()}));
    ASSERT_EQ(redundant_fan_poll(), 0);
    change(fans({{{"failed", true}}}));
    ASSERT_EQ(redundant_fan_poll(), 0);
    EXPECT_EQ(condition(1), 4);
    EXPECT_EQ(fan_traps(), (trap_list{{6036, "1"}})) << "an ungrouped fan failing later";
}

TEST_F(RedundantFanTest, RemovalAndInsertion) {
    // The minimum of 1 is what keeps 6037 out of this test: with one fan removed the other still
    // meets it. With a minimum of 2 the removal would also cost the group its redundancy.
    start(fans({grouped(0, 1), grouped(0, 1)}));
    ASSERT_EQ(redundant_fan_poll(), 0);
    change(fans({grouped(0, 1), grouped(0, 1, {{"present", false}})}));
    ASSERT_EQ(redundant_fan_poll(), 0);
    const auto t = traps();
    ASSERT_EQ(t.size(), 1u) << "one working fan is still the group's minimum";
    EXPECT_EQ(t[0].id, 6039);
    EXPECT_EQ(t[0].text, "The redundant fan was removed.\n");
    EXPECT_EQ(t[0].object, "health/redundantfan.1.2");
    EXPECT_EQ(t[0].items, (std::vector<int>{0, 1}));
    change(fans({grouped(0, 1), grouped(0, 1)}));
    ASSERT_EQ(redundant_fan_poll(), 0);
    EXPECT_EQ(fan_traps(), (trap_list{{6038, "2"}}));
}

TEST_F(RedundantFanTest, OlderFormReportsALostPartnerOnce) {
    const json older = {{"form", "older"}, {"severity", 2}, {"redundant", true}};
    // Builds two older-form fans that name each other; the severity of the first is the one thing
    // that varies. Partners come from the replies here, not from a group ring.
    auto pair = [&](int severity1) {
        json a = older, b = older;
        a["partner"] = 2, a["severity"] = severity1;
        b["partner"] = 1;
        return fans({a, b});
    };
    start(pair(2));
    ASSERT_EQ(redundant_fan_poll(), 0);
    EXPECT_TRUE(traps().empty());
    change(pair(15));
    ASSERT_EQ(redundant_fan_poll(), 0);
    // Severity 15 makes fan 1 failed, and with a valid partner this also counts as lost
    // redundancy, reported on the same fan.
    EXPECT_EQ(fan_traps(), (trap_list{{6036, "1"}, {6037, "1"}}));
    ASSERT_EQ(redundant_fan_poll(), 0);
    EXPECT_TRUE(traps().empty());

    // A partner number out of range changes nothing.
    next_case();
    json lone = older;
    // With a single fan there is no fan 7 to pair with, so the failure below sends its condition
    // trap and no 6037.
    lone["partner"] = 7;
    start(fans({lone}));
    ASSERT_EQ(redundant_fan_poll(), 0);
    lone["severity"] = 15;
    change(fans({lone}));
    ASSERT_EQ(redundant_fan_poll(), 0);
    EXPECT_EQ(fan_traps(), (trap_list{{6036, "1"}}));
}

TEST_F(RedundantFanTest, FansSeenLateGetTheirObjectsWithoutEndingTheAgent) {
    // The first pass is cut short at fan 3.
    start({{"faults", {{{"node", CDT}, {"on", "command"}, {"request", 353}, {"unit", 2}, {"times", 1}}}}});
    // Unit 2 is fan 3. The failed read still lets the poll return 0, with fans 1 and 2 written and
    // fan 3 left for the next pass.
    ASSERT_EQ(redundant_fan_poll(), 0);
    EXPECT_FALSE(fan_file(2).empty());
    EXPECT_TRUE(fan_file(3).empty());
    ASSERT_EQ(redundant_fan_poll(), 0);
    EXPECT_EQ(fan_file(3), (std::vector<int32_t>{1, 3, 3, 3, 2, 2, 3, 2, 2, 3}));
    EXPECT_TRUE(traps().empty()) << "healthy fans recorded on their first complete pass";

    // A fan the count reports only later.
    change(fans({json::object(), json::object(), json::object(), {{"failed", true}}}));
    ASSERT_EQ(redundant_fan_poll(), 0);
    // The fourth fan has already failed when first seen: the file shows 4, but there was no
    // earlier state to change from. Fans 2 and 3 leave their group in the same list, which sends
    // nothing either.
    EXPECT_EQ(condition(4), 4);
    EXPECT_TRUE(traps().empty()) << "its start state is recorded";
}

TEST_F(RedundantFanTest, FansAboveTheTwentiethHaveObjectsButNoTraps) {
    // Parentheses matter: they make 21 equal entries, where braces would make a list of two
    // values.
    std::vector<json> list(21, json::object());
    start(fans(list));
    ASSERT_EQ(redundant_fan_poll(), 0);
    // Entries 19 and 20 are fans 20 and 21, on either side of the limit. Both fail in the same
    // poll, so the missing trap for fan 21 comes from its number, not from its state.
    list[19] = {{"failed", true}};
    list[20] = {{"failed", true}};
    change(fans(list));
    ASSERT_EQ(redundant_fan_poll(), 0);
    EXPECT_EQ(condition(21), 4);
    EXPECT_EQ(fan_traps(), (trap_list{{6036, "20"}}));
}

TEST_F(RedundantFanTest, ThermalFanStatusesFollowTheFansFiles) {
    struct Case {
        const char *what;
        json fans;
        int system, cpu;
    };
    const json cpu = {{"location", 1}};   // locale 4: a processor fan
    // Fans without a location get locale 3 and count as system fans. Conditions 2 and 3 in the
    // pair give a system status of 3, the worse one. The processor fan has no group, so its
    // failure gives 4 and leaves the system status at 2.
    const Case cases[] = {
        {"all well", fans({cpu, grouped(0, 2), grouped(0, 2)}), 2, 2},
        {"a system fan of a pair failed", fans({cpu, grouped(0, 2), grouped(0, 2, {{"failed", true}})}), 3, 2},
        {"the processor fan failed", fans({{{"location", 1}, {"failed", true}}, grouped(0, 2), grouped(0, 2)}), 2, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.fans);
        ASSERT_EQ(he().vars.probe_result[PROBE_REDUNDANT_FAN], 0);
        // The poll must come before the two status calls, because it writes the fan files they
        // take their values from.
        ASSERT_EQ(redundant_fan_poll(), 0);
        EXPECT_EQ(system_fan_status(), c.system);
        EXPECT_EQ(cpu_fan_status(), c.cpu);
        next_case();
    }
}
