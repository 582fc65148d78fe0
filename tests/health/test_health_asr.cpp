// Automatic server recovery: health/asr from the watchdog node and the
// recovery variables, its condition, trap 6025 once per recovery, and the
// sets that change the variables (and nothing when they are refused).
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "agents/health/asr.h"
#include "agents/health/modules.h"
#include "common/catobj.h"
#include "common/paths.h"
#include "health_traps.h"
#include "mib/condition.h"

namespace {

// Drives the health agent's ASR module over a simulated watchdog node and simulated firmware
// variables. A scenario starts the agent, asr_poll fills the health/asr object and its file, and
// asr_set_action changes items in two phases. The journal then shows which variables were written,
// which watchdog requests were made and which commands were run. A test polls before it sets,
// because a set is judged against the item's current value, and calls next_case before starting
// another scenario.
const char CASR[] = "/dev/vrnhealth/casr";
constexpr int ITEMS = 19;
// Positions of the items in the object, and so the columns of the expected lists below. Those
// without a name here (1 to 4, 7 and 12) are given as plain numbers where a test needs them.
enum { STATUS = 0, RESET = 5, REBOOT = 6, REBOOT_COUNT = 8, PAGER = 9, PAGER_NUMBER = 10, COMM = 11,
       PAGER_MESSAGE = 13, CONDITION = 14, DIAL_IN = 15, DIAL_OUT = 16, DIAL_OUT_NUMBER = 17, NETWORK = 18 };

class AsrTest : public HealthTrapTest {
protected:
    static json evs(const json &values) { return {{"firmware", {{"evs", values}}}}; }
    static json casr(const json &fields) { return {{"casr", fields}}; }

    // The integer items of the file, the texts as -1.
    std::vector<int32_t> ints() {
        std::vector<int32_t> v;
        for (int i = 0; i < ITEMS; ++i)
            v.push_back(i == PAGER_NUMBER || i == PAGER_MESSAGE || i == DIAL_OUT_NUMBER ? -1 : file_int("asr", i));
        return v;
    }
    std::string text(int item) {
        mib_obj *img = file("asr");
        // A missing file gives "?", which fails the comparison instead of crashing. The image
        // belongs to the caller, so the text is copied before it is freed.
        if (!img) return "?";
        std::string t = static_cast<const char *>(item_value(obj_items(img) + item));
        std::free(img);
        return t;
    }
    // Looked up at each use, because restart() deletes the objects and a kept pointer would
    // dangle.
    mib_obj *obj() { return find_obj(&obj_list, 0, "health/asr"); }
    // Both phases of a set as the Peer Manager gives them; the first
    // refusal is the result.
    int set_raw(int item, const void *value, int len) {
        mib_obj *o = obj();
        mib_item *it = obj_items(o) + item;
        // A refusal in phase 1 ends the set, so phase 2 is never entered for it.
        const int rc = asr_set_action(1, o, it, value, len);
        return rc != 0 ? rc : asr_set_action(2, o, it, value, len);
    }
    int set(int item, int32_t v) { return set_raw(item, &v, sizeof v); }
    // The length leaves out the NUL, so the module has to end the text by the count.
    int set(int item, const std::string &t) { return set_raw(item, t.c_str(), int(t.size())); }
    // "NAME=value" of each EV written, oldest first.
    std::vector<std::string> ev_writes() {
        std::vector<std::string> out;
        // The journal gives values as hex bytes: the character '0' shows as 30, and "3000" is '0'
        // followed by a NUL.
        for (const json &e : journal("ev_write")) out.push_back(e["name"].get<std::string>() + "=" + e["value"].get<std::string>());
        return out;
    }
    std::vector<std::string> watchdog_switches() {
        std::vector<std::string> out;
        // The journal holds the ioctls of other nodes too; only the watchdog's are kept.
        for (const json &e : journal("ioctl"))
            if (e.value("node", "") == CASR) out.push_back(e["what"]);
        return out;
    }
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (const json &e : journal("command")) out.push_back(e["cmd"]);
        return out;
    }
    // A fatal failure in here ends only this helper, not the test that called it.
    void poll() { ASSERT_EQ(asr_poll(), 0); }
    // The firmware counts a recovery: its value replaces what a set wrote.
    void recovered_again(const char *count) {
        const std::string path = root_ + "/var/spool/varnel/sim/state.json";
        json st = json::parse(std::ifstream(path));
        // A written variable hides the scenario's, so without the erase the cleared count would
        // still be read instead of the new one.
        st["evs"].erase("XVHRCN");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the scenario changes.
        std::ofstream(path) << st.dump();
        change(evs({{"XVHRCN", count}}));
    }
    // The agent started afresh on the same server and root.
    void restart() {
        // The process goes on, so the objects and the module's state are dropped by hand before
        // the agent is set up again. Files under the root stay as they were.
        delete_obj(&obj_list, nullptr, 0);
        he().asr = asr_module{};
        ASSERT_EQ(health_init(), 0);
    }
};

}  // namespace

// The on/off variables map as '0' to 2 (off), '1' to 3 (on) and anything else or unreadable to 1,
// so XVHNET "x" gives 1. The comm port is stored one lower than its item: "0" is port 1. A limit
// of 200 is 128 + 72, so bit 7 is set and the item becomes 0.
TEST_F(AsrTest, ItemsFromTheWatchdogAndTheVariables) {
    // The condition follows from the reset item, the count and the limit. Reset 4 gives 2. Reset 3
    // gives 3 with a count of 1 under the limit of 3, and 4 once the count is 3. An unknown state,
    // an unreadable reset variable or a missing node gives 1.
    struct Case {
        const char *what;
        json patch;
        // Status is 4 only when the watchdog is on and serviced, by the daemon or by the driver;
        // on but not serviced counts as off, 3. An unknown state is 1 and a node that is missing
        // or fails its state request is 2, with the remaining items at 0 or 1.
        std::vector<int32_t> items;
    };
    // status, major, minor, timeout, base I/O, reset, reboot, limit, count, pager, -, comm port,
    // baud, -, condition, dial-in, dial-out, -, network
    const Case cases[] = {
        {"bundled server", json::object(), {4, 1, 2, 10, 0xC80, 4, 3, 3, 0, 2, -1, 2, 9600, -1, 2, 2, 2, -1, 2}},
        {"limit with bit 7, comm port 0, dial-in on, odd baud",
         evs({{"XVHRLM", "200"}, {"XVHCOM", "0"}, {"XVHDIS", "1"}, {"XVHBPS", "7"}, {"XVHNET", "x"}}),
         {4, 1, 2, 10, 0xC80, 4, 3, 0, 0, 2, -1, 1, 0, -1, 2, 3, 2, -1, 1}},
        {"reset 3 below the limit", evs({{"XVHRST", "1"}, {"XVHRCN", "1"}}),
         {4, 1, 2, 10, 0xC80, 3, 3, 3, 1, 2, -1, 2, 9600, -1, 3, 2, 2, -1, 2}},
        {"reset 3 at the limit", evs({{"XVHRST", "1"}, {"XVHRCN", "3"}}),
         {4, 1, 2, 10, 0xC80, 3, 3, 3, 3, 2, -1, 2, 9600, -1, 4, 2, 2, -1, 2}},
        {"variables unreadable",
         {{"faults", {fault("/dev/vrnhealth/crom", "rom", 0xD8A4)}}},
         {4, 1, 2, 10, 0xC80, 1, 1, 0, 0, 1, -1, 0, 0, -1, 1, 1, 1, -1, 1}},
        {"watchdog off", casr({{"state", 0}}), {3, 1, 2, 10, 0xC80, 4, 3, 3, 0, 2, -1, 2, 9600, -1, 2, 2, 2, -1, 2}},
        {"state unknown", casr({{"state", -1}}), {1, 1, 2, 10, 0xC80, 4, 3, 3, 0, 2, -1, 2, 9600, -1, 1, 2, 2, -1, 2}},
        {"on but not serviced", casr({{"serviced", 0}}), {3, 1, 2, 10, 0xC80, 4, 3, 3, 0, 2, -1, 2, 9600, -1, 2, 2, 2, -1, 2}},
        {"serviced by the driver", {{"ccsm", {{"capabilities", 1}}}, {"casr", {{"serviced", 0}}}},
         {4, 1, 2, 10, 0xC80, 4, 3, 3, 0, 2, -1, 2, 9600, -1, 2, 2, 2, -1, 2}},
        {"no watchdog node", {{"absent", {CASR}}}, {2, 0, 0, 0, 0, 1, 1, 0, 0, 1, -1, 0, 0, -1, 1, 1, 1, -1, 1}},
        {"state request failing", {{"faults", {fault(CASR, "ioctl", 6)}}},
         {2, 0, 0, 0, 0, 1, 1, 0, 0, 1, -1, 0, 0, -1, 1, 1, 1, -1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.patch);
        poll();
        EXPECT_EQ(ints(), c.items);
        next_case();
    }
}

TEST_F(AsrTest, TextsAreReadAtEveryPollAndEndAtTheirLengthOrNul) {
    // The hex value has a NUL after "12", so the 39 behind it must not appear. The 70 sevens are
    // cut to 59, as the item has 60 bytes with its NUL.
    start(evs({{"XVHPNM", "5551234"}, {"XVHMSG", {{"hex", "31 32 00 39"}}}, {"XVHDON", std::string(70, '7')}}));
    poll();
    EXPECT_EQ(text(PAGER_NUMBER), "5551234");
    EXPECT_EQ(text(PAGER_MESSAGE), "12");
    EXPECT_EQ(text(DIAL_OUT_NUMBER), std::string(59, '7')) << "cut to the item, its NUL kept";
    // Both variables change under the running agent, but only the text follows at the next poll.
    change(evs({{"XVHPNM", "999"}, {"XVHRCN", "5"}}));
    poll();
    EXPECT_EQ(text(PAGER_NUMBER), "999");
    EXPECT_EQ(file_int("asr", REBOOT_COUNT), 0) << "the count is read at the first poll only";
}

TEST_F(AsrTest, ConditionReachesTheServersHealth) {
    // The count equals the bundled limit of 3, which makes the condition failed.
    start(evs({{"XVHRST", "1"}, {"XVHRCN", "3"}}));
    poll();
    EXPECT_EQ(he().component_condition[COMP_ASR], COND_FAILED);
    EXPECT_EQ(file_int("health", 0), COND_FAILED);
    // The count still stands at the limit; reset 4 alone brings the condition back to OK.
    ASSERT_EQ(set(RESET, 4), 0);
    poll();
    EXPECT_EQ(file_int("asr", CONDITION), COND_OK);
    EXPECT_EQ(he().component_condition[COMP_ASR], COND_OK);
}

TEST_F(AsrTest, RecoveryTrapOncePerRecovery) {
    const json recovered = evs({{"XVHRCN", "2"}});
    start(recovered);
    poll();
    // The second poll sees the same count of 2 and must add no trap.
    poll();
    // Returns the traps since the last look, so the next check starts from an empty list.
    ASSERT_EQ(trap_ids(), std::vector<int>{6025});
    // The agent starts again on the same server: the recovery was reported.
    restart();
    poll();
    EXPECT_TRUE(trap_ids().empty());
    // Another recovery raises the count: one more trap.
    restart();
    // Changed before the first poll of the restarted agent, since a later poll would not read the
    // count again.
    change(evs({{"XVHRCN", "3"}}));
    poll();
    const auto t = traps();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, 6025);
    EXPECT_EQ(t[0].object, "NOOBJNEEDED");
    EXPECT_EQ(t[0].text, "An 'ASR Recover Complete' trap signifies that the system has\nbeen shutdown by the ASR "
                         "feature and has just become operational\nagain.\n");
    // Cleared by a set, the count starts over: the next recovery at 1 is new.
    ASSERT_EQ(set(REBOOT_COUNT, 0), 0);
    restart();
    // 1 is below the 3 reported before. It counts as a new recovery only because the set also
    // cleared what had been reported.
    recovered_again("1");
    poll();
    EXPECT_EQ(trap_ids(), std::vector<int>{6025});
    next_case();
    // These are the bytes a clearing set writes, '0' and a NUL; they must read as a count of 0 and
    // raise no trap.
    start(evs({{"XVHRCN", {{"hex", "30 00"}}}}));
    poll();
    EXPECT_TRUE(trap_ids().empty());
}

// What is written is the stored form, not the item's value: on is '1' (31), off is '0' (30), reset
// 4 is '4' (34). Some sets pull others along. Turning the pager or the dial-up on switches ASR on
// first, dial-out on brings dial-in with it, and ASR off takes the pager and both dial directions
// down.
TEST_F(AsrTest, AcceptedSetsWriteTheirVariables) {
    struct Case {
        const char *what;
        json patch;
        int item;
        int32_t value;
        // Compared in the order written, and an empty list counts too: setting ASR on while it is
        // on, or the pager off while it is off, is accepted without a write.
        std::vector<std::string> writes;
        std::vector<std::string> switches;
    };
    const Case cases[] = {
        {"ASR off turns the pager and dial-up off", evs({{"XVHPGN", "1"}, {"XVHDIS", "1"}}), STATUS, 3,
         {"XVHSTS=30", "XVHPGN=30", "XVHDIS=30", "XVHDOS=30"}, {"asr_off"}},
        {"ASR on while on", json::object(), STATUS, 4, {}, {}},
        {"ASR on, the daemon running", casr({{"serviced", 0}}), STATUS, 4, {"XVHSTS=31"}, {"asr_on"}},
        {"reset 3 to 4", evs({{"XVHRST", "1"}}), RESET, 4, {"XVHRST=34"}, {}},
        {"reboot off", json::object(), REBOOT, 2, {"XVHBOS=30"}, {}},
        {"reboot count cleared", evs({{"XVHRCN", "2"}}), REBOOT_COUNT, 0, {"XVHRCN=3000"}, {}},
        {"reboot count already 0", json::object(), REBOOT_COUNT, 0, {}, {}},
        {"pager on switches ASR on", casr({{"state", 0}}), PAGER, 3, {"XVHSTS=31", "XVHPGN=31"}, {"asr_on"}},
        {"comm port 1", json::object(), COMM, 1, {"XVHCOM=30"}, {}},
        // Dial-in, dial-out and network access are written also when the
        // value is the current one; turning the dial-up on switches ASR on.
        {"dial-in on", json::object(), DIAL_IN, 3, {"XVHSTS=31", "XVHDIS=31"}, {"asr_on"}},
        {"dial-in on while on, ASR off", {{"firmware", {{"evs", {{"XVHDIS", "1"}}}}}, {"casr", {{"state", 0}}}},
         DIAL_IN, 3, {"XVHSTS=31", "XVHDIS=31"}, {"asr_on"}},
        {"dial-in off while off", json::object(), DIAL_IN, 2, {"XVHDIS=30"}, {}},
        {"dial-out off while off", json::object(), DIAL_OUT, 2, {"XVHDOS=30"}, {}},
        {"dial-out on while on", evs({{"XVHDIS", "1"}, {"XVHDOS", "1"}}), DIAL_OUT, 3,
         {"XVHSTS=31", "XVHDIS=31", "XVHDOS=31"}, {"asr_on"}},
        {"network access off while off", json::object(), NETWORK, 2, {"XVHNET=30"}, {}},
        {"pager off while off: nothing", json::object(), PAGER, 2, {}, {}},
        {"dial-out on turns dial-in on", casr({{"state", 0}}), DIAL_OUT, 3, {"XVHSTS=31", "XVHDIS=31", "XVHDOS=31"},
         {"asr_on"}},
        {"network access on", json::object(), NETWORK, 3, {"XVHNET=31"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.patch);
        poll();
        EXPECT_EQ(set(c.item, c.value), 0);
        EXPECT_EQ(ev_writes(), c.writes);
        EXPECT_EQ(watchdog_switches(), c.switches);
        // Read from the object in memory with no poll since the set, so the set itself must have
        // stored the new value.
        EXPECT_EQ(obj_get_int(obj(), c.item), c.value);
        next_case();
    }
    // After ASR is switched off the file shows the dial-up off too.
    start(evs({{"XVHDIS", "1"}}));
    poll();
    ASSERT_EQ(set(STATUS, 3), 0);
    poll();
    EXPECT_EQ(file_int("asr", STATUS), 3);
    EXPECT_EQ(file_int("asr", DIAL_IN), 2);
    next_case();
    start(casr({{"state", 0}}));
    poll();
    ASSERT_EQ(set(DIAL_OUT, 3), 0);
    // No poll has run since the set, so the items that dial-out pulls along must already show in
    // the object: dial-in on and the status up from 3 to 4.
    EXPECT_EQ(obj_get_int(obj(), DIAL_IN), 3);
    EXPECT_EQ(obj_get_int(obj(), STATUS), 4);
}

TEST_F(AsrTest, EverySetCallPrintsItsTraceLine) {
    start();
    poll();
    // Starts after the first poll, so that only the output of the sets is compared.
    testing::internal::CaptureStdout();
    EXPECT_EQ(set(REBOOT, 2), 0);   // both phases
    EXPECT_EQ(set(3, 20), -1);      // the timeout, refused in phase 1
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Entering set_action \nEntering set_action \nEntering set_action \n");
}

// The limits are tried from both sides. A pager message takes digits, '#' and '*', and 7
// characters pass where 8 fail. A pager number takes 59 and refuses 60, which would leave no room
// for the NUL in the item.
TEST_F(AsrTest, TextSets) {
    struct Case {
        int item;
        std::string text;
        bool accepted;
        const char *ev;
    };
    const Case cases[] = {
        {PAGER_MESSAGE, "12#*", true, "XVHMSG"},
        {PAGER_MESSAGE, "1234567", true, "XVHMSG"},
        {PAGER_MESSAGE, "12A", false, nullptr},
        {PAGER_MESSAGE, "12345678", false, nullptr},
        {PAGER_NUMBER, "18005551234", true, "XVHPNM"},
        {PAGER_NUMBER, std::string(59, '5'), true, "XVHPNM"},
        {PAGER_NUMBER, std::string(60, '5'), false, nullptr},
        {DIAL_OUT_NUMBER, "5550100", true, "XVHDON"},
        {DIAL_OUT_NUMBER, std::string(61, '5'), false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        start();
        poll();
        EXPECT_EQ(set(c.item, c.text), c.accepted ? 0 : -1);
        if (c.accepted) {
            ASSERT_EQ(journal("ev_write").size(), 1u);
            EXPECT_EQ(journal("ev_write")[0]["name"], c.ev);
            // Two hex digits a byte: "12#*" gives 8, and a written NUL would make it 10.
            EXPECT_EQ(journal("ev_write")[0]["value"].get<std::string>().size(), 2 * c.text.size()) << "no NUL written";
            EXPECT_EQ(std::string(static_cast<const char *>(item_value(obj_items(obj()) + c.item))), c.text);
        } else {
            EXPECT_TRUE(journal("ev_write").empty());
        }
        next_case();
    }
}

// A refusal may come from the value, from the item's current state or from a later failure, and in
// each case the variables and the item must stay as they were. The write fault hits only 0xD8A5,
// so the poll still reads a good reboot value and the set fails at the write.
TEST_F(AsrTest, RefusedSetsChangeNothing) {
    struct Case {
        const char *what;
        json patch;
        int item;
        int32_t value;
    };
    // ASR is off and the process list shows only init, so each attempt to switch ASR on fails,
    // also when it comes from the pager or the dial-up.
    const json no_daemon = {{"casr", {{"state", 0}}},
                            {"commands", {{{"cmd", "/bin/ps -u root"}, {"output", "    1 ?  00:00:01 init\n"}}}}};
    const Case cases[] = {
        {"status to 2", json::object(), STATUS, 2},
        {"status while unknown", casr({{"state", -1}}), STATUS, 3},
        {"status without the node", {{"absent", {CASR}}}, STATUS, 3},
        {"ASR on, the daemon not to be found", no_daemon, STATUS, 4},
        {"ASR on, the daemon cannot start", {{"casr", {{"state", 0}}}, {"commands", {{{"match", "*", }, {"start", false}}}}},
         STATUS, 4},
        {"ASR on, the switch request failing", {{"casr", {{"state", 0}}}, {"faults", {fault(CASR, "ioctl", 4)}}}, STATUS, 4},
        {"ASR off, the switch request failing", {{"faults", {fault(CASR, "ioctl", 3)}}}, STATUS, 3},
        {"pager on, ASR cannot be switched on", no_daemon, PAGER, 3},
        {"dial-out on, ASR cannot be switched on", no_daemon, DIAL_OUT, 3},
        {"reset when not 3", json::object(), RESET, 4},
        {"reset 3 to 2", evs({{"XVHRST", "1"}}), RESET, 2},
        {"reboot unknown", evs({{"XVHBOS", "x"}}), REBOOT, 2},
        {"reboot to 4", json::object(), REBOOT, 4},
        {"reboot count to 1", json::object(), REBOOT_COUNT, 1},
        {"comm port not configured", evs({{"XVHCOM", "200"}}), COMM, 1},
        {"comm port 3", json::object(), COMM, 3},
        {"pager unknown", evs({{"XVHPGN", "9"}}), PAGER, 2},
        {"network to 1", json::object(), NETWORK, 1},
        {"timeout", json::object(), 3, 20},
        {"limit", json::object(), 7, 5},
        {"condition", json::object(), CONDITION, 2},
        {"variable write failing", {{"faults", {fault("/dev/vrnhealth/crom", "rom", 0xD8A5)}}}, REBOOT, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.patch);
        poll();
        const std::vector<int32_t> before = {obj_get_int(obj(), c.item)};
        EXPECT_EQ(set(c.item, c.value), -1);
        // Covers the dependent sets too: when ASR cannot be switched on, the pager's own variable
        // must not have been written before the failure.
        EXPECT_TRUE(ev_writes().empty());
        EXPECT_EQ(std::vector<int32_t>{obj_get_int(obj(), c.item)}, before);
        next_case();
    }
    // A value that is not a whole 32-bit word is refused, not cut.
    start();
    poll();
    // The low word is 2, a value the reboot item accepts, so code that looked at 32 bits only
    // would take it.
    const int64_t wide = (int64_t(1) << 32) | 2;
    EXPECT_EQ(set_raw(REBOOT, &wide, sizeof wide), -1);
    const int16_t narrow = 2;
    EXPECT_EQ(set_raw(REBOOT, &narrow, sizeof narrow), -1);
    EXPECT_TRUE(ev_writes().empty());
}

TEST_F(AsrTest, DaemonLookedForAndStartedAtMostThreeTimes) {
    // The module's commands appear in the journal with paths under the test root, so the expected
    // path is mapped in the same way.
    const std::string daemon = vlx_path("/usr/bin/varnel/asr/vrnasrd");
    // Not running: three rounds of look and start, then the enable fails.
    start({{"casr", {{"state", 0}}}, {"commands", {{{"cmd", "/bin/ps -u root"}, {"output", "1 ? init\n"}}}}});
    poll();
    EXPECT_EQ(set(STATUS, 4), -1);
    EXPECT_EQ(commands(), (std::vector<std::string>{"/bin/ps -u root", daemon, "/bin/ps -u root", daemon,
                                                     "/bin/ps -u root", daemon}));
    // The watchdog is switched on only once something can service it, so three failed rounds leave
    // no request.
    EXPECT_TRUE(watchdog_switches().empty());
    // A new case is needed here, as the six commands above would otherwise still stand in the
    // journal and break the exact list below.
    next_case();
    // Running: one look, no start.
    start(casr({{"state", 0}}));
    poll();
    EXPECT_EQ(set(STATUS, 4), 0);
    EXPECT_EQ(commands(), std::vector<std::string>{"/bin/ps -u root"});
    next_case();
    // Serviced by the driver: the daemon is not needed.
    start({{"casr", {{"state", 0}}}, {"ccsm", {{"capabilities", 1}}}});
    poll();
    EXPECT_EQ(set(STATUS, 4), 0);
    EXPECT_TRUE(commands().empty());
}
