// The power supplies (health/ps.0.<bay>) and the fault-tolerant power
// supply summary (health/ftps): the values the command node's replies
// give, the traps on each change, the failures that end a pass, and the
// summary's words and its report to the overall condition.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "agents/health/modules.h"
#include "agents/health/powerconv.h"
#include "agents/health/ps.h"
#include "cdtpower.h"
#include "power_fixture.h"

namespace {

const char CDT[] = "/dev/vrnhealth/cdt";

// A test starts the server with a patch, polls, and compares the files and the traps; change()
// swaps the hardware between two polls of the same run.
class PowerSupplyTest : public PowerTrapTest {
protected:
    // The bundled supplies with fields of supply 1 and 2 changed, and the
    // summary's own fields.
    static json supplies(const json &first, const json &second = json::object(), const json &summary = json::object()) {
        return cdt_units("power_supplies", first, second, summary);
    }
    static json with_faults(json patch, const json &one) {
        patch["faults"] = json::array({one});
        return patch;
    }

    // The supply's file as text: the 32-bit items as numbers, the texts as
    // they stand and the auto revision in hex; empty when there is none.
    static std::vector<std::string> supply(int bay) {
        std::vector<std::string> out;
        mib_obj *img = file(("ps.0." + std::to_string(bay)).c_str());
        if (!img) return out;
        for (uint32_t i = 0; i < img->item_count; ++i) {
            const mib_item &it = obj_items(img)[i];
            const auto *v = static_cast<const char *>(item_value(&it));
            if (it.type == STRING) {
                out.emplace_back(v, strnlen(v, it.max_size));
            } else if (it.type == RAW) {
                std::string hex;
                char b[3];
                // The cast keeps a byte above 7Fh from being widened as a negative number, which
                // would print more than two digits.
                for (int k = 0; k < it.cur_len; ++k) std::snprintf(b, sizeof b, "%02x", uint8_t(v[k])), hex += b;
                out.push_back(hex);
            } else {
                int32_t n;
                // The value may lie at an unaligned offset in the data area, so it is copied out
                // rather than read through a pointer.
                std::memcpy(&n, v, sizeof n);
                out.push_back(std::to_string(n));
            }
        }
        std::free(img);
        return out;
    }
    using row = std::vector<std::string>;
};

// Supply 1 of the bundled server as its object shows it.
const std::vector<std::string> HEALTHY_1 = {"0", "1", "3", "2", "1", "12", "210", "500", "3",
                                            "VRN 500W PSU", "PS0001A", "01020302", "3", "2.10"};
// By position: 2 says present (3) or not (2), 3 is the condition, 4 the status, 5 to 7 the voltage
// and the used and greatest capacity, 8 the redundancy, 12 the hot-plug state. For an absent
// supply, condition, status, redundancy and hot-plug read 1 and the amounts 0.
const std::vector<std::string> ABSENT_1 = {"0", "1", "2", "1", "1", "0", "0", "0", "1", "", "", "00000000", "1", ""};

}  // namespace

TEST_F(PowerSupplyTest, ObjectValuesFromTheCommandReplies) {
    struct Case {
        const char *what;
        json patch;
        std::vector<std::string> want;   // supply 1's items
    };
    // Works on a copy, so HEALTHY_1 stays whole. Each text is copied into the row during the call,
    // so the c_str() of a temporary string may be passed.
    const auto with = [](std::vector<std::string> v, std::initializer_list<std::pair<int, const char *>> changes) {
        for (const auto &[i, s] : changes) v[i] = s;
        return v;
    };
    // Severity 9 gives condition 3, while 15 and 20 give 4. A fault flag gives 4 without
    // redundancy and 3 with it, and flags without a fault do not lower what the severity gave. A
    // healthy supply shows status 1; a degraded or failed one shows its code plus 2, so 5 becomes
    // 7 and 0 becomes 2. Amounts are divided by 1000 as unsigned numbers: 12999 gives 12, 999
    // gives 0 and 4294967295 gives 4294967, where a signed division of the same bits would give 0.
    const Case cases[] = {
        {"healthy", json::object(), HEALTHY_1},
        {"absent: no texts and no further commands", supplies({{"present", false}}), ABSENT_1},
        {"severity 9 degrades, status code + 2", supplies({{"severity", 9}, {"status", 5}}),
         with(HEALTHY_1, {{3, "3"}, {4, "7"}})},
        {"severity 15 fails", supplies({{"severity", 15}, {"status", 1}}), with(HEALTHY_1, {{3, "4"}, {4, "3"}})},
        {"fault flag without redundancy fails", supplies({{"fault", true}, {"redundant", false}, {"status", 6}}),
         with(HEALTHY_1, {{3, "4"}, {4, "8"}, {8, "2"}})},
        {"fault flag, status code 0", supplies({{"fault", true}, {"redundant", false}}),
         with(HEALTHY_1, {{3, "4"}, {4, "2"}, {8, "2"}})},
        {"fault flag of a redundant supply degrades", supplies({{"fault", true}}),
         with(HEALTHY_1, {{3, "3"}, {4, "2"}})},
        {"the flags raise a condition, never lower it", supplies({{"severity", 20}, {"status", 4}}),
         with(HEALTHY_1, {{3, "4"}, {4, "6"}})},
        {"present by its command, absent by its flags", supplies({{"flags_present", false}}),
         with(HEALTHY_1, {{2, "2"}, {3, "1"}})},
        {"flags not valid: redundancy from the summary", supplies({{"status_valid", false}, {"redundant", false}},
                                                                  json::object(), {{"redundant", false}}),
         with(HEALTHY_1, {{8, "2"}})},
        {"not hot-pluggable", supplies({{"hot_plug", false}}), with(HEALTHY_1, {{12, "2"}})},
        {"no firmware revision", supplies({{"firmware", {0, 0}}, {"revision", {{"hex", "0a 0b 0c"}}}}),
         with(HEALTHY_1, {{11, "0a0b0c00"}, {13, ""}})},
        {"amounts divided unsigned, rounded down",
         supplies({{"voltage", 12999}, {"capacity_used", 999}, {"capacity_max", 4294967295u}}),
         with(HEALTHY_1, {{5, "12"}, {6, "0"}, {7, "4294967"}})},
        {"texts that fill their fields are cut to 32",
         supplies({{"serial", std::string(40, 'S')}, {"model", std::string(32, 'M')}}),
         with(HEALTHY_1, {{9, std::string(32, 'M').c_str()}, {10, std::string(32, 'S').c_str()}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.patch);
        ASSERT_EQ(power_supply_probe(), 0);
        EXPECT_EQ(power_supply_poll(), 0);
        EXPECT_EQ(supply(1), c.want);
        next_case();
    }
}

// A trap goes out when a poll sees something other than the poll before: 6034 removed, 6033
// inserted, 6030 degraded, 6031 failed, 6032 redundancy lost. A repeated state is silent, and so
// are a return to ok and regained redundancy.
TEST_F(PowerSupplyTest, TrapsOnEachChangeOfPresenceConditionAndRedundancy) {
    struct Case {
        const char *what;
        std::vector<json> polls;             // the hardware at each poll
        std::vector<std::vector<int>> want;  // trap ids at each poll
    };
    const json ok = json::object();
    // The first poll has nothing to compare with, and the states are treated differently: a supply
    // already degraded traps at once, but one already absent or a server without redundancy does
    // not.
    const Case cases[] = {
        {"a supply removed and put back",
         {ok, supplies(ok, {{"present", false}}), supplies(ok, {{"present", false}}), ok}, {{}, {6034}, {}, {6033}}},
        {"degrading, failing, recovering",
         {ok, supplies({{"severity", 9}}), supplies({{"severity", 9}}), supplies({{"severity", 15}}), ok},
         {{}, {6030}, {}, {6031}, {}}},
        {"degraded at start", {supplies({{"severity", 9}}), supplies({{"severity", 9}})}, {{6030}, {}}},
        {"absent at start, then inserted", {supplies(ok, {{"present", false}}), ok}, {{}, {6033}}},
        {"redundancy lost once, regained silently",
         {ok, supplies(ok, ok, {{"redundant", false}}), supplies(ok, ok, {{"redundant", false}}), ok},
         {{}, {6032}, {}, {}}},
        {"not redundant from the start", {supplies(ok, ok, {{"redundant", false}})}, {{}}},
        {"redundancy lost while no supply is reported",
         {ok, supplies(ok, ok, {{"redundant", false}, {"count", 0}}), supplies(ok, ok, {{"count", 0}})},
         {{}, {6032}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        poll_sequence(c.polls, power_supply_poll, [&](size_t i) { EXPECT_EQ(trap_ids(), c.want[i]); });
        next_case();
    }
}

TEST_F(PowerSupplyTest, TrapsCarryTheSupplyAndTheirTexts) {
    start();
    // The first poll of the healthy server sets the state that the changes are measured against.
    ASSERT_EQ(power_supply_poll(), 0);
    // Three changes in one pass fix the order of the traps: supply 1, supply 2, then the lost
    // redundancy once the supplies are done.
    change(supplies({{"severity", 9}}, {{"present", false}}, {{"redundant", false}}));
    ASSERT_EQ(power_supply_poll(), 0);
    const auto t = traps();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].id, 6030);
    EXPECT_EQ(t[0].object, "health/ps.0.1");
    // These are the first two items of the supply's object, with the supply number in item 1; the
    // redundancy trap below names item 0 alone.
    EXPECT_EQ(t[0].items, (std::vector<int>{0, 1}));
    EXPECT_EQ(t[0].text, "The power supply  has degraded.\n");
    EXPECT_EQ(t[1].id, 6034);
    EXPECT_EQ(t[1].object, "health/ps.0.2");
    EXPECT_EQ(t[1].text, "The power supply was removed.\n");
    EXPECT_EQ(t[2].id, 6032);
    EXPECT_EQ(t[2].object, "health/ps.0.2");   // the last supply of the pass
    EXPECT_EQ(t[2].items, (std::vector<int>{0}));
    EXPECT_EQ(t[2].text, "The power supply has lost redundancy.\n");
    std::vector<std::string> absent_2 = ABSENT_1;
    absent_2[1] = "2";
    EXPECT_EQ(supply(2), absent_2);
}

// With a count of 0 the pass handles no supply whose object the trap could name, yet the loss
// itself must still be reported.
TEST_F(PowerSupplyTest, LostRedundancyWithNoSupplyHandledGoesOutWithoutAnObject) {
    start();
    ASSERT_EQ(power_supply_poll(), 0);
    change(supplies(json::object(), json::object(), {{"redundant", false}, {"count", 0}}));
    ASSERT_EQ(power_supply_poll(), 0);
    const auto t = traps();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, 6032);
    EXPECT_EQ(t[0].object, "NOOBJNEEDED");
    EXPECT_TRUE(t[0].items.empty());
    EXPECT_EQ(t[0].text, "The power supply has lost redundancy.\n");
}

TEST_F(PowerSupplyTest, SuppliesAboveTheTwentiethHaveObjectsButNoTraps) {
    json units = json::array();
    // Index 20 is the twenty-first supply. Severity 9 would bring trap 6030 at the first poll for
    // one of the first twenty; here only its condition 3 shows.
    for (int i = 0; i < 21; ++i) units.push_back({{"severity", i == 20 ? 9 : 0}});
    start({{"cdt", {{"power_supplies", {{"units", units}}}}}});
    ASSERT_EQ(power_supply_poll(), 0);
    // at() throws when the supply has no file, so a missing object fails the test instead of
    // reading past the vector.
    EXPECT_EQ(supply(21).at(3), "3");
    EXPECT_TRUE(trap_ids().empty());
}

// A pass cut short is not an error for the agent: the poll gives 0 and the next one goes over the
// supplies anew.
TEST_F(PowerSupplyTest, PassesEndQuietlyAndLaterSuppliesGetTheirObjects) {
    // A failed command ends the pass with the supplies before it written;
    // a supply first seen at a later poll gets its object then.
    struct Case {
        const char *what;
        json first;                      // the hardware at the first poll
        std::vector<bool> first_files;   // ps.0.1 and ps.0.2 after it
    };
    const json one = supplies(json::object(), json::object(), {{"count", 1}});
    // Each supply is read with presence, details, status flags and hot-plug, and its object is
    // written only when they have succeeded: a failing hot-plug command for supply 1 leaves no
    // file at all. The unit index in a fault counts from 0, so 1 is supply 2.
    const Case cases[] = {
        {"presence of supply 2 fails", with_faults(json::object(), command_fault(CDT_PS_PRESENCE, 1, 1)),
         {true, false}},
        {"details of supply 1 fail", with_faults(json::object(), command_fault(CDT_PS_INFO, 0, 1)), {false, false}},
        {"flags of supply 2 fail", with_faults(json::object(), command_fault(CDT_PS_STATUS, 1, 1)), {true, false}},
        {"hot-plug of supply 1 fails", with_faults(json::object(), command_fault(CDT_PS_HOT_PLUG, 0, 1)),
         {false, false}},
        {"supply 2 reported only later", one, {true, false}},
        {"summary fails after the probe",
         with_faults(json::object(),
                     {{"node", CDT}, {"on", "command"}, {"request", CDT_PS_SUMMARY}, {"after", 1}, {"times", 1}}),
         {false, false}},
        {"supplies not supported", supplies(json::object(), json::object(), {{"supported", false}}), {false, false}},
        {"no supplies", supplies(json::object(), json::object(), {{"count", 0}}), {false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.first);
        ASSERT_EQ(power_supply_poll(), 0);
        EXPECT_EQ(!supply(1).empty(), c.first_files[0]);
        EXPECT_EQ(!supply(2).empty(), c.first_files[1]);
        // The next poll reads both supplies; nothing was lost or doubled.
        change(json::object());
        ASSERT_EQ(power_supply_poll(), 0);
        EXPECT_EQ(supply(1), HEALTHY_1);
        EXPECT_EQ(supply(2).at(1), "2");
        // Supplies seen here for the first time are present and healthy, which must not count as
        // inserted.
        EXPECT_TRUE(trap_ids().empty());
        next_case();
    }
}

// The condition found before the pass broke off must be remembered. Otherwise the second poll
// would treat supply 1 as new and, as it is still degraded, send 6030 again.
TEST_F(PowerSupplyTest, DegradedSupplyCutShortAtStartTrapsOnce) {
    // Supply 1 degraded, supply 2 unreadable at the first poll: one 6030
    // then, none at the complete second pass.
    start(with_faults(supplies({{"severity", 9}}), command_fault(CDT_PS_INFO, 1, 1)));
    ASSERT_EQ(power_supply_poll(), 0);
    EXPECT_EQ(trap_ids(), (std::vector<int>{6030}));
    change(supplies({{"severity", 9}}));
    ASSERT_EQ(power_supply_poll(), 0);
    EXPECT_TRUE(trap_ids().empty());
}

TEST_F(PowerSupplyTest, ProbeFindsTheSuppliesOnlyWhenTheSummaryReportsThem) {
    struct Case {
        const char *what;
        json patch;
        int want;
    };
    const Case cases[] = {
        {"reported", json::object(), 0},
        {"not supported", supplies(json::object(), json::object(), {{"supported", false}}), -1},
        {"summary fails", with_faults(json::object(), command_fault(CDT_PS_SUMMARY)), -1},
        {"no command node", {{"absent", {CDT}}}, -1},
        {"no supply description", {{"cdt", {{"power_supplies", nullptr}}}}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.patch);
        EXPECT_EQ(power_supply_probe(), c.want);
        // The result is both returned and kept, because the agent's poll decides by the stored
        // value whether to read the supplies.
        EXPECT_EQ(he().vars.probe_result[PROBE_POWER_SUPPLY], c.want);
        next_case();
    }
}

TEST_F(PowerSupplyTest, CommandsGoOutWithTheUnitIndexAndTheirReplyLengths) {
    // The last command of each call, seen by the command node; a failed
    // command is the last one of its call.
    struct Case {
        const char *what;
        json faults;
        std::function<void()> call;
        // The unit counts from 0, so converter 2 goes out as unit 1. The reply length belongs to
        // the command: 5 for presence, 136 for the details, 13 for the status flags.
        int command, unit, reply_len;
    };
    ps_record r;
    // Only the last command can be seen. A command in the middle of a read is made the last by
    // letting it fail, which also shows that nothing is sent after a failure; the hot-plug command
    // ends a full read and needs no fault.
    const Case cases[] = {
        {"summary", json::array(), [] { power_supply_probe(); }, CDT_PS_SUMMARY, 0, 5},
        {"presence", json::array({command_fault(CDT_PS_PRESENCE)}), [&] { power_supply_read(&r, 1, 1); },
         CDT_PS_PRESENCE, 1, 5},
        {"details", json::array({command_fault(CDT_PS_INFO)}), [&] { power_supply_read(&r, 1, 1); }, CDT_PS_INFO,
         1, 136},
        {"status flags", json::array({command_fault(CDT_PS_STATUS)}), [&] { power_supply_read(&r, 1, 1); },
         CDT_PS_STATUS, 1, 13},
        {"hot-plug", json::array(), [&] { power_supply_read(&r, 1, 1); }, CDT_PS_HOT_PLUG, 1, 3},
        {"converter poll, ending at converter 2", json::array(), [] { power_conv_poll(); }, CDT_CONV_STATUS, 1, 13},
        {"converter location", json::array({command_fault(CDT_CONV_LOCATION)}),
         [] { power_conv_read(0, 2, true); }, CDT_CONV_LOCATION, 1, 6},
        {"converter status", json::array(), [] { power_conv_read(0, 2, true); }, CDT_CONV_STATUS, 1, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start({{"faults", c.faults}});
        c.call();
        const json req = last_request(CDT);
        EXPECT_EQ(req["request"], CDT_COMMAND);
        EXPECT_EQ(req["command"], c.command);
        EXPECT_EQ(req["unit"], c.unit);
        EXPECT_EQ(req["reply_len"], c.reply_len);
        // The filler of the request has to go out as 0, not as whatever the memory held.
        EXPECT_EQ(req["pad"], 0);
        next_case();
    }
    // The converters' summary, failing, is the only command of its poll.
    start({{"faults", json::array({command_fault(CDT_CONV_SUMMARY)})}});
    power_conv_poll();
    EXPECT_EQ(last_request(CDT)["reply_len"], 3);
}

// The summary health/ftps.
class FtpsTest : public PowerSupplyTest {
protected:
    std::vector<int32_t> ftps() { return {file_int("ftps", 0), file_int("ftps", 1)}; }   // condition, status
    int overall() { return file_int("health", 0); }
};

// The words come from the supplies when the probe found them and from the health hardware
// otherwise; ftps_poll gives 0 either way, also when a command fails.
TEST_F(FtpsTest, WordsFromTheSuppliesOrTheHealthHardware) {
    struct Case {
        const char *what;
        json patch;
        std::vector<int32_t> want;   // condition, status
        int component;               // what the overall condition got, 0 none
    };
    // A null takes the supplies away, so the probe fails and the summary has to turn to the health
    // hardware.
    const json no_supplies = {{"cdt", {{"power_supplies", nullptr}}}};
    const auto ccsm = [&](const json &f) {
        json p = no_supplies;
        p["ccsm"] = f;
        return p;
    };
    // The worst supply decides: severities 15 and 9 together give 4. A supply or summary that
    // cannot be read counts as failed, {4, 1}. The hardware's words are passed on with the
    // condition first, so status 5 and condition 3 become {3, 5}, but condition 0 becomes {1, 3}
    // and drops the status. With csm_status 0 and no capabilities the answer is {1, 2} even when
    // supplies are reported.
    const Case cases[] = {
        {"supplies all ok", json::object(), {2, 1}, 2},
        {"one degraded", supplies(json::object(), {{"severity", 9}}), {3, 1}, 3},
        {"one failed, one degraded", supplies({{"severity", 15}}, {{"severity", 9}}), {4, 1}, 4},
        {"an absent supply counts for nothing", supplies({{"present", false}}), {2, 1}, 2},
        {"a supply unreadable", with_faults(json::object(), command_fault(CDT_PS_INFO, 1)), {4, 1}, 4},
        {"the summary fails after the probe", with_faults(json::object(), {{"node", CDT}, {"on", "command"},
                                                                           {"request", CDT_PS_SUMMARY}, {"after", 1}}),
         {4, 1}, 4},
        {"no health hardware, no capabilities", ccsm({{"csm_status", 0}}), {1, 2}, 1},
        {"no health hardware, no capabilities, supplies reported", {{"ccsm", {{"csm_status", 0}}}}, {1, 2}, 1},
        {"words of the health hardware", ccsm({{"ps", {{"status", 5}, {"condition", 3}}}}), {3, 5}, 3},
        {"health hardware condition 0", ccsm({{"ps", {{"status", 5}, {"condition", 0}}}}), {1, 3}, 1},
        {"health hardware request fails", with_faults(no_supplies, fault("/dev/vrnhealth/ccsm", "ioctl", CSM_GET_PS_STATUS)),
         {4, 1}, 4},
        {"capabilities: the words are not asked for", ccsm({{"capabilities", 1}}), {1, 3}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.patch);
        ASSERT_EQ(ftps_poll(), 0);
        EXPECT_EQ(ftps(), c.want);
        EXPECT_EQ(he().component_condition[COMP_FTPS], c.component);
        next_case();
    }
}

TEST_F(FtpsTest, DegradedSummaryTrapsOnceAndReportsAfterAnOkReport) {
    struct Case {
        const char *what;
        std::vector<json> polls;
        std::vector<std::vector<int>> traps;
        std::vector<int> overall;   // health/health after each poll
    };
    const json ok = json::object(), degraded = supplies({{"severity", 9}}), failed = supplies({{"severity", 15}});
    // Trap 6028 marks the change to degraded, from ok as well as from failed; a failed summary
    // sends none. The overall condition holds on longer: after failed it stays 4 through the
    // degraded poll, an ok poll brings it to 2, and only then does degraded show as 3.
    const Case cases[] = {
        {"ok, then degraded twice", {ok, degraded, degraded}, {{}, {6028}, {}}, {2, 3, 3}},
        {"degraded at start is reported at start", {degraded, degraded, ok}, {{6028}, {}, {}}, {3, 3, 2}},
        {"failed, then degraded keeps failed until ok", {failed, degraded, ok, degraded},
         {{}, {6028}, {}, {6028}}, {4, 4, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        poll_sequence(c.polls, ftps_poll, [&](size_t i) {
            std::vector<int> ids;
            for (const auto &x : traps()) {
                ids.push_back(x.id);
                EXPECT_EQ(x.object, "NOOBJNEEDED");
                EXPECT_EQ(x.text, "The server power supply status has become degraded.\n");
            }
            EXPECT_EQ(ids, c.traps[i]);
            EXPECT_EQ(overall(), c.overall[i]);
        });
        next_case();
    }
}

TEST_F(FtpsTest, MissingObjectEndsTheStep) {
    start();
    // The first poll makes the object. Once it is taken out of the list, a later poll does not
    // make it again but gives -1, and a nonzero result from a step like this ends the agent's
    // poll.
    ASSERT_EQ(ftps_poll(), 0);
    mib_obj *o = find_obj(&obj_list, 0, "health/ftps");
    ASSERT_NE(o, nullptr);
    delete_obj(&obj_list, o, 0);
    EXPECT_EQ(ftps_poll(), -1);
}
