// The drive array agent in the whole chain: the simulated storage server,
// arraywatchd, its registry files, the storage Peer Manager diskbridged,
// snmpd with our module and an SNMP manager; failing controllers.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "arxdrv.h"
#include "family.h"
#include "fake_mail.h"
#include "peer_harness.h"
#include "platform/platform.h"
#include "snmp/client.h"
#include "snmp/trapd.h"
#include "snmpd_chain.h"

namespace {

using json = nlohmann::json;
using snmptest::Client;
using snmptest::Var;
namespace fs = std::filesystem;

// The two scalars end in the instance .0, so a plain get can read them without a walk.
const std::string DA = "1.3.6.1.4.1.32473.3";
const std::string CONDITION = DA + ".1.3.0";
const std::string POLL_FREQ = DA + ".2.1.4.1.0";

// arraywatchd under the root, with its scenario and its log in a file.
class arraywatchd_process {
public:
    // log_ is set in the initialiser list because the program is started with it. The scenario
    // reaches the agent as a path in its environment, so a test changes the simulated hardware by
    // replacing the file at that path while the agent runs.
    arraywatchd_process(const scoped_root &root, const std::string &scenario, const std::vector<std::string> &opts)
        : log_(root.dir() + "/arraywatchd.log") {
        std::vector<std::string> args = {"arraywatchd"};
        args.insert(args.end(), opts.begin(), opts.end());
        pid_ = start_logged_program(root, ARRAYWATCHD, args, log_, {{PLAT_SCENARIO_ENV, scenario}});
    }
    ~arraywatchd_process() {
        // wait_exit sets pid_ to -1 once it has reaped the process. Without that, the signal here
        // could reach an unrelated process that was given the same number.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status once it ended within the time, else -1.
    int wait_exit(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        // WNOHANG makes waitpid return at once while the process lives, so the loop looks every 20
        // ms and can give up at the deadline. The steady clock keeps the limit independent of
        // changes to the system time.
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    std::string log() const {
        std::ifstream in(log_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    std::string log_;
    pid_t pid_ = -1;
};

// Runs the agent against the whole chain. SetUp writes the scenario and starts the chain but not
// the agent; each test calls start() itself, so it can put another scenario in place first. Tests
// then replace the scenario and wait with wait_int until the change has travelled through the
// agent's poll to the SNMP manager.
class ArrayChain : public SnmpdChainTest {
protected:
    std::unique_ptr<arraywatchd_process> agent;
    std::string scenario_path = root->dir() + "/scenario.json";

    void SetUp() override {
        scenario();
        start_chain();
    }
    void TearDown() override {
        // The agent is ended before the base class's teardown runs, also when a test stopped early
        // at a failed ASSERT.
        agent.reset();
        SnmpdChainTest::TearDown();
    }

    // The bundled storage server with `patch` merged over it, replaced whole.
    void scenario(const json &patch = json::object()) {
        // Every call begins with the bundled file, so patches do not add up: a call without
        // arguments restores the healthy server. A merge patch replaces arrays as a whole, so a
        // caller that changes one controller has to supply the complete controllers array.
        std::ifstream in(std::string(VLX_SOURCE_DIR) + "/platform/scenarios/healthy-storage.json");
        json doc = json::parse(in);
        doc.merge_patch(patch);
        // The temporary stream is closed at the end of this statement, so the text is complete
        // before the rename. The rename swaps the file in one step, and an agent reading at that
        // moment sees either the old scenario or the new one, not a half-written one.
        std::ofstream(scenario_path + ".tmp") << doc.dump(1);
        fs::rename(scenario_path + ".tmp", scenario_path);
    }
    void start() {
        // With a period of 1 a replaced scenario is picked up soon, which keeps the bounded waits
        // in the tests short.
        agent = std::make_unique<arraywatchd_process>(*root, scenario_path, std::vector<std::string>{"-p", "1"});
        ASSERT_TRUE(peer->wait_err("arraywatchd", std::chrono::seconds(10))) << agent->log();
    }
    // The value of an INTEGER (or a Counter) object once it reads `want`
    // (bounded wait).
    long wait_int(const std::string &oid, long want, int ms = 10000) {
        Client c(snmpd->address());
        // The last value read is returned even when it is not the wanted one, so the caller's
        // EXPECT_EQ shows what was served; -999 means that no usable answer came. The limit counts
        // only the sleeps, so slow requests make the real wait longer.
        long got = -999;
        for (int waited = 0; waited < ms; waited += 50) {
            snmptest::Response r = c.get({snmptest::parse_oid(oid)});
            if (r.answered && r.errstat == 0 && r.vars.size() == 1 &&
                (r.vars[0].type == ASN_INTEGER || r.vars[0].type == ASN_COUNTER)) {
                got = r.vars[0].number;
                if (got == want) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return got;
    }
};

TEST_F(ArrayChain, HealthyStorageServerShowsItsMiscObjectAndTakesPollSets) {
    start();
    ASSERT_EQ(wait_int(POLL_FREQ, 1), 1) << agent->log();
    Client c(snmpd->address());
    const std::vector<Var> walk = c.walk(snmptest::parse_oid(DA));
    // The scalars; the controller objects join them from the second poll on.
    std::vector<std::pair<std::string, long>> got;
    for (const Var &v : walk) {
        const std::string oid = snmptest::dotted(v.oid);
        if (oid.rfind(DA + ".1.", 0) == 0 || oid == POLL_FREQ) got.emplace_back(oid, v.number);
    }
    // A walk returns objects in OID order, so comparing the vectors checks the order and the
    // absence of further scalars as well as the values.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, long>>{
                       {DA + ".1.1.0", 1}, {DA + ".1.2.0", 17}, {DA + ".1.3.0", 2}, {POLL_FREQ, 1}}));

    Client rw(snmpd->address(), "private");
    snmptest::Response r = rw.set({Var::integer(snmptest::parse_oid(POLL_FREQ), 45)});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.errstat, 0);
    // The reply to the set only says that it was accepted. Waiting for 45 proves that the new
    // period is what the manager reads afterwards.
    EXPECT_EQ(wait_int(POLL_FREQ, 45), 45);
    r = rw.set({Var::integer(snmptest::parse_oid(POLL_FREQ), 0)});
    ASSERT_TRUE(r.answered);
    EXPECT_NE(r.errstat, 0) << "a period of 0 is refused";
    // The refused set must leave the earlier 45 in place.
    EXPECT_EQ(wait_int(POLL_FREQ, 45), 45);
    EXPECT_EQ(agent->log().find("failed"), std::string::npos) << agent->log();
}

TEST_F(ArrayChain, AFailingControllerFailsTheGroupAndTheAgentGoesOn) {
    start();
    ASSERT_EQ(wait_int(CONDITION, 2), 2) << agent->log();
    // The fault hits only the identify command of one node, and the nqdev controller keeps
    // answering. One failing controller is still enough to take the condition from 2, healthy, to
    // 4, failed.
    scenario({{"faults", json::array({{{"node", "/dev/arx/c0d0"}, {"on", "command"}, {"request", CMD_ID_CTLR}}})}});
    EXPECT_EQ(wait_int(CONDITION, 4), 4) << agent->log();
    EXPECT_NE(agent->log().find("Controller initialization failed, device: /dev/arx/c0d0, slot: 3"),
              std::string::npos);
    scenario();
    EXPECT_EQ(wait_int(CONDITION, 2), 2) << "the controller answers again";
}

// No controller answering (both failing, or one node gone and the other
// failing) fails the group; the agent goes on and sees them answer again.
TEST_F(ArrayChain, NoControllerAnsweringFailsTheGroupAndTheAgentGoesOn) {
    const json nqdev_fails = {{"node", "/dev/nqdev/c0d0"}, {"on", "command"}, {"request", CMD_ID_CTLR}};
    const json cases[] = {
        {{"faults", json::array({{{"node", "/dev/arx/c0d0"}, {"on", "command"}, {"request", CMD_ID_CTLR}},
                                 nqdev_fails})}},
        {{"absent", json::array({"/dev/arx/c0d0"})}, {"faults", json::array({nqdev_fails})}},
    };
    // One agent process serves both cases. It has to survive the first to be there for the second,
    // and the scenario() call at the end of each round brings back the 2 that the next round
    // starts from.
    start();
    for (const json &patch : cases) {
        SCOPED_TRACE(patch.dump());
        ASSERT_EQ(wait_int(CONDITION, 2), 2) << agent->log();
        scenario(patch);
        EXPECT_EQ(wait_int(CONDITION, 4), 4) << agent->log();
        // Here -1 is the wanted result. The 2500 ms span more than two polls at a period of 1, so
        // the agent has met the missing controllers more than once.
        EXPECT_EQ(agent->wait_exit(std::chrono::milliseconds(2500)), -1) << "still running\n" << agent->log();
        scenario();
    }
    EXPECT_EQ(wait_int(CONDITION, 2), 2) << "the controllers answer again";
    EXPECT_EQ(agent->log().find("do_arx() failed"), std::string::npos) << agent->log();
}

// The bundled storage server with its two controllers as a redundant pair
// (slot 3 behind the arx driver, slot 4 behind the nqdev driver), traps to
// a private snmptrapd and to the trap mail command.
class ArrayTrapChain : public ArrayChain {
protected:
    // The receiver is a member and so exists before SetUp runs, which needs its address for
    // snmpd's configuration.
    snmptest::TrapReceiver sink;

    // Replaces the parent's SetUp instead of calling it, because the trap settings and the
    // scenario have to be in place before start_chain() runs.
    void SetUp() override {
        send_traps();
        pair(true, {}, 0);
        start_chain();
    }
    // Traps to the receiver and to the trap mail command.
    void send_traps() {
        root->write("/snmpconf/snmpd.conf", "trapsink " + sink.address() + "\n");
        install_fake_mail(root->dir());
        peer_conf = "trapemail " + root->dir() + "/bin/mailx -s trap root\n";
    }
    // The pair with the arx controller active or not, its accelerator as
    // given and the nqdev controller's redundancy error.
    void pair(bool arx_active, const json &accel, int nqdev_error) {
        // Both controllers carry the same slot list and opposite active flags, so exactly one of
        // the pair is active. Only the nqdev side can be given an error.
        auto member = [](bool active, int error) {
            return json{{"redundant", {{"mode", 1}, {"error", error}, {"active", active}, {"slots", {3, 4}}}}};
        };
        json arx0 = member(arx_active, 0), nq0 = member(!arx_active, nqdev_error);
        // An empty accel leaves the bundled accelerator as it is.
        if (!accel.empty()) arx0["accelerator"] = accel;
        scenario({{"arx", {{"controllers", json::array({merged(0, "arx", arx0)})}}},
                  {"nqdev", {{"controllers", json::array({merged(0, "nqdev", nq0)})}}}});
    }
    static json merged(int n, const char *driver, const json &patch) {
        std::ifstream in(std::string(VLX_SOURCE_DIR) + "/platform/scenarios/healthy-storage.json");
        json c = json::parse(in)[driver]["controllers"][n];
        // Replaces whole top-level keys, unlike the recursive merge_patch in scenario(). A patch
        // for one logical drive must therefore bring the complete logical_drives array.
        for (const auto &[k, v] : patch.items()) c[k] = v;
        return c;
    }
    // The traps with this id received so far.
    std::vector<snmptest::ReceivedTrap> traps_of(int id) const {
        // Traps stay in the order of arrival, so index 0 is the first one with this id and later
        // indexes follow the state changes a test made.
        std::vector<snmptest::ReceivedTrap> out;
        for (const auto &t : sink.traps())
            if (t.specific == id) out.push_back(t);
        return out;
    }
    bool wait_trap(int id, int ms = 15000) const {
        for (int waited = 0; waited < ms; waited += 50) {
            if (!traps_of(id).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The trap's variable of this definition, "" when it has none.
    static std::string var(const snmptest::ReceivedTrap &t, const std::string &oid) {
        // The receiver writes OIDs with a leading dot. The traps name a column without its row, so
        // callers pass ACCEL + ".2" here where a get needs ACCEL + ".2.3".
        for (const auto &v : t.vars)
            if (v.oid == "." + oid) return v.value;
        return "";
    }
};

// Rows are named by slot: CTLR + ".6.3" is column 6 for the controller in slot 3.
const std::string CTLR = DA + ".2.2.1.1", ACCEL = DA + ".2.2.2.1";

TEST_F(ArrayTrapChain, AcceleratorBatteryFailingAndThePairSwitchingRolesReachTheManagerAndItsTraps) {
    start();
    // The healthy pair: slot 3 active, slot 4 its standby; the accelerator of slot 3 is reported.
    ASSERT_EQ(wait_int(ACCEL + ".6.3", 2, 20000), 2) << agent->log();
    // Column 9 is the role, 3 for active and 4 for standby. Column 8 names the other controller of
    // the pair, so slot 4 shows 3.
    EXPECT_EQ(wait_int(CTLR + ".9.3", 3), 3);
    EXPECT_EQ(wait_int(CTLR + ".9.4", 4), 4);
    EXPECT_EQ(wait_int(CTLR + ".8.4", 3), 3);
    EXPECT_EQ(wait_int(CTLR + ".14.4", 3), 3) << "the pair's drives are named by slot 3";
    // The first values an agent reports must not count as changes. This also means that the traps
    // awaited below come from the patches made here.
    EXPECT_TRUE(sink.traps().empty()) << "a healthy start raises no trap";

    // The accelerator loses two of its four batteries and its data, and is disabled for now.
    pair(true, {{"flags", 10}, {"batteries", 4}, {"failed_batteries", 3}, {"memory", 96}, {"scale", 10}}, 0);
    EXPECT_EQ(wait_int(ACCEL + ".6.3", 4), 4) << agent->log();
    EXPECT_EQ(wait_int(ACCEL + ".9.3", 4), 4);
    EXPECT_EQ(wait_int(ACCEL + ".2.3", 4), 4);
    // The accelerator's own 4 weighs only as a 3 on the controller and on the whole group, unlike
    // a failed fan in a storage box, which takes both to 4.
    EXPECT_EQ(wait_int(CTLR + ".6.3", 3), 3) << "the controller is degraded by its accelerator";
    EXPECT_EQ(wait_int(CONDITION, 3), 3);
    for (int id : {3012, 3013, 3014}) ASSERT_TRUE(wait_trap(id)) << id << "\n" << sink.log();
    EXPECT_EQ(var(traps_of(3012)[0], ACCEL + ".2"), "4");
    EXPECT_EQ(var(traps_of(3013)[0], ACCEL + ".4"), "3");
    EXPECT_EQ(var(traps_of(3014)[0], ACCEL + ".6"), "4");

    // The standby takes over, and then reports a cable problem.
    pair(false, {{"flags", 1}, {"batteries", 4}}, 0);
    // The roles of both slots change places.
    EXPECT_EQ(wait_int(CTLR + ".9.4", 3), 3) << agent->log();
    EXPECT_EQ(wait_int(CTLR + ".9.3", 4), 4);
    ASSERT_TRUE(wait_trap(3016)) << sink.log();
    const auto role = traps_of(3016);
    // Both controllers change role, yet only one trap is due, from the one that became active:
    // slot 4, with slot 3 as its partner.
    ASSERT_EQ(role.size(), 1u);
    EXPECT_EQ(var(role[0], CTLR + ".5"), "4");
    EXPECT_EQ(var(role[0], CTLR + ".8"), "3");
    // Repeats the previous patch with only the redundancy error changed, so the roles stay put and
    // trap 3015 is the new event.
    pair(false, {{"flags", 1}, {"batteries", 4}}, 3);
    EXPECT_EQ(wait_int(CTLR + ".10.4", 4), 4) << agent->log();
    EXPECT_EQ(wait_int(CTLR + ".17.4", 5), 5);
    ASSERT_TRUE(wait_trap(3015)) << sink.log();
    EXPECT_EQ(var(traps_of(3015)[0], CTLR + ".10"), "4");
    EXPECT_EQ(var(traps_of(3015)[0], CTLR + ".5"), "4");
    // The mail texts are checked only where mail can be delivered; elsewhere the test rests on the
    // SNMP values and the traps. All mails are joined because it does not matter which one holds a
    // text.
    if (mail_can_arrive()) {
        std::string all;
        for (const std::string &m : fake_mails(root->dir())) all += m;
        for (const char *text : {"Trap-ID=3014", "Battery failed. Status: Failed..", "Trap-ID=3016",
                                 "Controller in slot 4 is now active", "Trap-ID=3015", "having cable problem"})
            EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
    }
}

// The bundled storage server as it is (no pair), traps to the receiver.
class ArrayDriveChain : public ArrayTrapChain {
protected:
    // Sets up traps as the parent does but leaves out the redundant pair, again with everything
    // written before the chain starts.
    void SetUp() override {
        send_traps();
        scenario();
        start_chain();
    }
    // The bundled server with the arx controller's first logical drive, or
    // its storage box, patched.
    void first_drive(const json &patch) {
        // Starts from the bundled drives at each call, so a key set by an earlier call is gone
        // unless it is given again. The tests use this to clear a state by omission, and repeat
        // "failed" while a drive is meant to stay failed.
        json ld = merged(0, "arx", json::object())["logical_drives"];
        ld[0].merge_patch(patch);
        scenario({{"arx", {{"controllers", json::array({merged(0, "arx", {{"logical_drives", ld}})})}}}});
    }
    void first_box(const json &patch) {
        // Works like first_drive, on the first storage box.
        json b = merged(0, "arx", json::object())["storage_boxes"];
        b[0].merge_patch(patch);
        scenario({{"arx", {{"controllers", json::array({merged(0, "arx", {{"storage_boxes", b}})})}}}});
    }
    std::string mails() const {
        std::string all;
        for (const std::string &m : fake_mails(root->dir())) all += m;
        return all;
    }
};

// Logical drives are named by slot and drive: LOGDRV + ".4.3.1" is column 4 of drive 1 in slot 3.
const std::string LOGDRV = DA + ".2.3.1.1", LOGPERF = DA + ".2.8.1.1";
// The storage boxes live in a subtree of their own, outside DA, so a walk of DA does not include
// them.
const std::string SS = "1.3.6.1.4.1.32473.8", BOX = SS + ".2.1.1";

TEST_F(ArrayDriveChain, HealthyLogicalDrivesAndBoxesReachTheTools) {
    start();
    ASSERT_EQ(wait_int(LOGDRV + ".4.4.1", 2, 20000), 2) << agent->log();
    // Each of the three tables is waited for before the walks, because a walk takes a single
    // picture and does not wait for objects that are still to come.
    ASSERT_EQ(wait_int(BOX + ".8.4.1", 2), 2) << agent->log();
    ASSERT_EQ(wait_int(LOGPERF + ".8.3.2.1", 400), 400) << agent->log();
    const std::pair<std::string, std::string> want[] = {
        {LOGDRV + ".1.3.1", "Counter32: 3"},       {LOGDRV + ".2.3.2", "Counter32: 2"},
        {LOGDRV + ".3.3.1", "Counter32: 3"},       {LOGDRV + ".4.3.1", "Counter32: 2"},
        {LOGDRV + ".7.3.1", "Counter32: 4"},       {LOGDRV + ".8.3.1", "Hex-STRING: 02 "},
        {LOGDRV + ".9.3.1", "Counter32: 17359"},   {LOGDRV + ".10.3.1", "Hex-STRING: 00 01 "},
        {LOGDRV + ".10.3.2", "Hex-STRING: 10 11 "}, {LOGDRV + ".11.3.1", "Counter32: 2"},
        {LOGDRV + ".13.4.1", "Counter32: 32"},     {LOGDRV + ".9.4.1", "Counter32: 34718"},
        {LOGPERF + ".6.3.1.1", "Counter32: 1200"}, {LOGPERF + ".8.4.1.1", "Counter32: 750"},
        {BOX + ".2.3.1", "Counter32: 1"},          {BOX + ".4.3.1", "STRING: \"VSB-4200 1 CE DB\""},
        {BOX + ".6.4.1", "STRING: \"VARNEL\""},   {BOX + ".13.3.1", "Counter32: 12"},
        {BOX + ".14.4.1", "Counter32: 2"},         {BOX + ".15.3.1", "Counter32: 4"},
        {BOX + ".16.3.1", "Counter32: 3"},
    };
    snmptest::ToolRun walk =
        snmptest::run_tool({"snmpwalk", "-v2c", "-c", "public", "-On", "-r0", "-t5", snmpd->address(), LOGDRV});
    ASSERT_EQ(walk.status, 0) << walk.err;
    snmptest::ToolRun boxes =
        snmptest::run_tool({"snmpwalk", "-v2c", "-c", "public", "-On", "-r0", "-t5", snmpd->address(), SS + ".2.1"});
    ASSERT_EQ(boxes.status, 0) << boxes.err;
    snmptest::ToolRun perf =
        snmptest::run_tool({"snmpwalk", "-v2c", "-c", "public", "-On", "-r0", "-t5", snmpd->address(), LOGPERF});
    std::map<std::string, std::string> got;
    for (const auto *run : {&walk, &boxes, &perf})
        for (const snmptest::ToolLine &l : run->lines) got[l.oid] = l.type + ": " + l.value;
    // got[oid] gives an empty string for an object that was not served, so a missing object fails
    // the comparison like a wrong value. It also inserts the key, which is why the absence check
    // below uses count on an OID that is not in the list.
    for (const auto &[oid, value] : want) EXPECT_EQ(got[oid], value) << oid << "\n" << walk.out << boxes.out;
    EXPECT_EQ(got.count(LOGDRV + ".1.4.2"), 0u) << "the nqdev controller has one logical drive";
    EXPECT_TRUE(sink.traps().empty()) << sink.log();
}

TEST_F(ArrayDriveChain, AFailedDriveMakesTheLogicalDriveRecoverThenRebuild) {
    start();
    ASSERT_EQ(wait_int(LOGDRV + ".4.3.1", 2, 20000), 2) << agent->log();
    ASSERT_EQ(wait_int(CTLR + ".6.3", 2), 2) << agent->log();

    // A member fails: the drive recovers on what is left.
    first_drive({{"status", 3}, {"failed", json::array({{{"bus", 0}, {"target", 1}}})}});
    // The controller's status and the served one are different codes: the patched 3 is read here
    // as 5, and the later 5 as 7.
    EXPECT_EQ(wait_int(LOGDRV + ".4.3.1", 5), 5) << agent->log();
    EXPECT_EQ(wait_int(LOGDRV + ".11.3.1", 3), 3);
    EXPECT_EQ(wait_int(CTLR + ".6.3", 3), 3);
    EXPECT_EQ(wait_int(CONDITION, 3), 3);
    ASSERT_TRUE(wait_trap(3008)) << sink.log();
    EXPECT_EQ(var(traps_of(3008)[0], LOGDRV + ".4"), "5");

    // The spare takes its place and is rebuilt: a quarter of 71112000
    // blocks done (more blocks than 32 bits hold a hundred times).
    first_drive({{"status", 5}, {"blocks_left", 53334000}, {"rebuild_base", 71112000}});
    EXPECT_EQ(wait_int(LOGDRV + ".4.3.1", 7), 7) << agent->log();
    // Percent done is (71112000 - 53334000) / 71112000 = 25. Multiplied by 100 the total is
    // 7111200000, beyond the 32-bit limit of 4294967295, so 32-bit arithmetic would give a wrong
    // figure. Column 6 serves the blocks left unchanged.
    snmptest::ToolRun get = snmptest::run_tool({"snmpget", "-v2c", "-c", "public", "-On", "-r0", "-t5",
                                                snmpd->address(), LOGDRV + ".12.3.1", LOGDRV + ".6.3.1"});
    ASSERT_EQ(get.status, 0) << get.err;
    ASSERT_EQ(get.lines.size(), 2u) << get.out;
    EXPECT_EQ(get.lines[0].value, "25") << get.out;
    EXPECT_EQ(get.lines[1].value, "53334000") << get.out;
    // wait_trap would return at once, as the first 3008 trap is already there, so the loop waits
    // for the number of traps instead.
    for (int waited = 0; waited < 10000 && traps_of(3008).size() < 2; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(traps_of(3008).size(), 2u) << sink.log();
    EXPECT_EQ(var(traps_of(3008)[1], LOGDRV + ".4"), "7");

    // Rebuilt.
    first_drive(json::object());
    // The empty patch brings back the bundled drive and with it the healthy 2. This return to
    // health must raise a trap of its own, the third.
    EXPECT_EQ(wait_int(LOGDRV + ".4.3.1", 2), 2) << agent->log();
    EXPECT_EQ(wait_int(CONDITION, 2), 2);
    for (int waited = 0; waited < 10000 && traps_of(3008).size() < 3; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(traps_of(3008).size(), 3u) << sink.log();
    EXPECT_EQ(var(traps_of(3008)[2], LOGDRV + ".4"), "2");
    if (mail_can_arrive()) {
        for (const char *text : {"Logical Drive Status Change, device: /dev/arx/c0d0, slot number: 3, drive: 1.",
                                 "Status is now Recovering.", "Status is now Rebuilding.", "Status is now OK."})
            EXPECT_NE(mails().find(text), std::string::npos) << text << "\n" << mails();
    }
}

// Spares and drives are named by slot and position. With bus addressing a bus takes sixteen
// positions, so the drive at bus 1, target 0 has position 1 * 16 + 0 = 16 and its status is PHYS +
// ".6.3.16".
const std::string SPARE = DA + ".2.4.1.1", PHYS = DA + ".2.5.1.1", THRESHOLD = DA + ".2.6.1.1";

// Error log rows add the entry after slot and drive, with 0 as the newest: ".15.3.16.1" is column
// 15 of the second entry for drive 16 in slot 3.
const std::string PHYS_ERR = DA + ".2.5.2.1";

TEST_F(ArrayDriveChain, HealthySpareAndErrorLogReachTheTools) {
    start();
    ASSERT_EQ(wait_int(SPARE + ".3.3.2", 4, 20000), 4) << agent->log();
    ASSERT_EQ(wait_int(PHYS_ERR + ".15.3.16.1", 4), 4) << agent->log();
    // 4294967295 is -1 in an unsigned item. While the spare is idle there is no replaced drive to
    // name in column 4 and no percentage for column 11.
    const std::pair<std::string, std::string> want[] = {
        {SPARE + ".1.3.2", "Counter32: 3"},          {SPARE + ".2.3.2", "Counter32: 2"},
        {SPARE + ".4.3.2", "Counter32: 4294967295"}, {SPARE + ".6.3.2", "Counter32: 2"},
        {SPARE + ".7.3.2", "Counter32: 1"},          {SPARE + ".8.3.2", "Counter32: 2"},
        {SPARE + ".11.3.2", "Counter32: 4294967295"},
        // Newest first: the medium error, then the older CAM error.
        {PHYS_ERR + ".2.3.16.0", "Counter32: 16"},   {PHYS_ERR + ".3.3.16.1", "Counter32: 1"},
        {PHYS_ERR + ".4.3.16.0", "Counter32: 3"},    {PHYS_ERR + ".8.3.16.0", "Counter32: 3"},
        {PHYS_ERR + ".10.3.16.0", "Counter32: 17"},  {PHYS_ERR + ".11.3.16.0", "Counter32: 2"},
        {PHYS_ERR + ".12.3.16.0", "Counter32: 1048576"}, {PHYS_ERR + ".13.3.16.0", "Counter32: 120"},
        {PHYS_ERR + ".14.3.16.0", "STRING: \"Drive I/O Error\""}, {PHYS_ERR + ".15.3.16.0", "Counter32: 3"},
        {PHYS_ERR + ".4.3.16.1", "Counter32: 4"},    {PHYS_ERR + ".7.3.16.1", "Counter32: 20"},
        {PHYS_ERR + ".14.3.16.1", "STRING: \"SCSI Communication Error\""},
    };
    std::map<std::string, std::string> got;
    for (const std::string &base : {SPARE, PHYS_ERR}) {
        snmptest::ToolRun walk =
            snmptest::run_tool({"snmpwalk", "-v2c", "-c", "public", "-On", "-r0", "-t5", snmpd->address(), base});
        ASSERT_EQ(walk.status, 0) << walk.err;
        for (const snmptest::ToolLine &l : walk.lines) got[l.oid] = l.type + ": " + l.value;
    }
    for (const auto &[oid, value] : want) EXPECT_EQ(got[oid], value) << oid;
    // The count of entries must follow the drive's log; a third row would be one that the log does
    // not have.
    EXPECT_EQ(got.count(PHYS_ERR + ".1.3.16.2"), 0u) << "two entries, two objects";
    EXPECT_TRUE(sink.traps().empty()) << sink.log();
}

TEST_F(ArrayDriveChain, ARebuildOntoTheSpareFromTheDriveFailureToTheSpareActive) {
    start();
    ASSERT_EQ(wait_int(SPARE + ".3.3.2", 4, 20000), 4) << agent->log();
    // Kept in one variable because all three patches below need it: the drive stays failed through
    // the rebuild and after it.
    const json failed = json::array({{{"bus", 0}, {"target", 1}}});
    // Drive (0, 1) fails: the logical drive recovers and its spare is
    // about to be rebuilt.
    first_drive({{"status", 3}, {"failed", failed}, {"spare_status", 19}});
    // The spare's status is translated too: the patched 19 is served as 5, and the 21 at the end
    // as 6.
    EXPECT_EQ(wait_int(SPARE + ".3.3.2", 5), 5) << agent->log();
    EXPECT_EQ(wait_int(LOGDRV + ".4.3.1", 5), 5);
    ASSERT_TRUE(wait_trap(3017)) << sink.log();
    EXPECT_EQ(var(traps_of(3017)[0], SPARE + ".3"), "5");
    EXPECT_EQ(var(traps_of(3017)[0], SPARE + ".1"), "3");
    // Columns 7 and 8 place the spare at bus 1, drive 2, the same numbers that the mail text
    // gives.
    EXPECT_EQ(var(traps_of(3017)[0], SPARE + ".7"), "1");
    EXPECT_EQ(var(traps_of(3017)[0], SPARE + ".8"), "2");
    ASSERT_TRUE(wait_trap(3018)) << sink.log();
    EXPECT_EQ(var(traps_of(3018)[0], PHYS + ".6"), "3") << "the drive failed";
    EXPECT_EQ(var(traps_of(3018)[0], PHYS + ".5"), "1");

    // The rebuild onto the spare: a quarter done, the failed drive named.
    first_drive({{"status", 5}, {"failed", failed}, {"spare_status", 17}, {"blocks_left", 750},
                 {"rebuild_base", 1000}});
    // 750 of 1000 blocks are left, so (1000 - 750) / 1000 gives 25 percent. This value appears
    // only after the new patch was polled, so the get that follows reads the rebuild and not the
    // state before it.
    EXPECT_EQ(wait_int(SPARE + ".11.3.2", 25), 25) << agent->log();
    snmptest::ToolRun get =
        snmptest::run_tool({"snmpget", "-v2c", "-c", "public", "-On", "-r0", "-t5", snmpd->address(),
                            SPARE + ".4.3.2", SPARE + ".5.3.2", SPARE + ".9.3.2", SPARE + ".10.3.2"});
    ASSERT_EQ(get.status, 0) << get.err;
    ASSERT_EQ(get.lines.size(), 4u) << get.out;
    // The answers come in the order of the request. Column 4 names the failed drive, 1, and column
    // 5 has the 750 blocks left.
    EXPECT_EQ(get.lines[0].value, "1") << get.out;
    EXPECT_EQ(get.lines[1].value, "750") << get.out;
    EXPECT_EQ(get.lines[2].value, "1") << get.out;
    EXPECT_EQ(get.lines[3].value, "1") << get.out;
    EXPECT_EQ(wait_int(LOGDRV + ".4.3.1", 7), 7);

    // Rebuilt: the spare is in use in the failed drive's place.
    first_drive({{"failed", failed}, {"spare_status", 21}});
    // The patch leaves out "status" and the block counts, so the logical drive is back to its
    // bundled state while the replaced drive is still listed as failed.
    EXPECT_EQ(wait_int(SPARE + ".3.3.2", 6), 6) << agent->log();
    EXPECT_EQ(wait_int(SPARE + ".5.3.2", 4294967295L), 4294967295L) << "-1 as the unsigned item serves it";
    EXPECT_EQ(wait_int(SPARE + ".4.3.2", 1), 1) << "the spare still names the drive it replaced";
    // Spare and logical drive send their traps separately, so both counts must be reached before
    // either list is looked at.
    for (int waited = 0; waited < 10000 && (traps_of(3017).size() < 2 || traps_of(3008).size() < 3); waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto spare = traps_of(3017), ldrive = traps_of(3008);
    // Two spare traps for three patches: the step into the running rebuild keeps the served status
    // at 5 and must not raise another.
    ASSERT_EQ(spare.size(), 2u) << sink.log();
    EXPECT_EQ(var(spare[1], SPARE + ".3"), "6");
    ASSERT_EQ(ldrive.size(), 3u) << sink.log();
    // The drive is listed as failed in all three patches, so its status changes once and is
    // reported once.
    EXPECT_EQ(traps_of(3018).size(), 1u) << "the failed drive stays failed: " << sink.log();
    EXPECT_EQ(var(ldrive[0], LOGDRV + ".4"), "5");
    EXPECT_EQ(var(ldrive[1], LOGDRV + ".4"), "7");
    EXPECT_EQ(var(ldrive[2], LOGDRV + ".4"), "2");
    if (mail_can_arrive()) {
        // The line break in each text ties the status to the line that names the spare, so a
        // status from another drive's mail cannot match.
        for (const char *text : {"Spare Drive Status Change, device: /dev/arx/c0d0, bus number: 1, drive: 2.\n"
                                 "Status is now Building.",
                                 "Spare Drive Status Change, device: /dev/arx/c0d0, bus number: 1, drive: 2.\n"
                                 "Status is now Active."})
            EXPECT_NE(mails().find(text), std::string::npos) << text << "\n" << mails();
    }
}

TEST_F(ArrayDriveChain, AStorageBoxFanFailingTrapsAndFailsTheController) {
    start();
    ASSERT_EQ(wait_int(BOX + ".7.3.1", 2, 20000), 2) << agent->log();
    first_box({{"fan", "failed"}});
    // The failed fan shows as 3 in the fan's own column, and the 4 it gives the box is passed up
    // to the controller and to the group's condition.
    EXPECT_EQ(wait_int(BOX + ".7.3.1", 3), 3) << agent->log();
    EXPECT_EQ(wait_int(BOX + ".8.3.1", 4), 4);
    EXPECT_EQ(wait_int(CTLR + ".6.3", 4), 4);
    EXPECT_EQ(wait_int(CONDITION, 4), 4);
    ASSERT_TRUE(wait_trap(8008)) << sink.log();
    // The agent goes on polling while the fan stays failed, and by now the change has been
    // reported exactly once.
    ASSERT_EQ(traps_of(8008).size(), 1u);
    EXPECT_EQ(var(traps_of(8008)[0], BOX + ".7"), "3");
    if (mail_can_arrive()) {
        EXPECT_NE(mails().find("Storage system fan status changed to Failed."), std::string::npos) << mails();
    }
}

// The drives of the bundled server: one failing and one passing its threshold.

TEST_F(ArrayDriveChain, AFailingDriveAndAPassedThresholdReachTheManagerAndTheirTraps) {
    start();
    // Slot 3's drive at bus 0, target 1 is phys.3.1; the nqdev controller's drives are under slot 4.
    ASSERT_EQ(wait_int(PHYS + ".6.3.1", 2, 20000), 2) << agent->log();
    EXPECT_EQ(wait_int(PHYS + ".37.3.1", 2), 2);
    EXPECT_EQ(wait_int(PHYS + ".45.3.1", 8683), 8683) << "MB from the drive's identify reply";
    EXPECT_EQ(wait_int(PHYS + ".9.3.1", 2000), 2000) << "refresh hours";
    EXPECT_EQ(wait_int(PHYS + ".23.3.1", 100), 100) << "functional test 1";
    EXPECT_EQ(wait_int(PHYS + ".50.3.16", 2), 2) << "bus number";
    EXPECT_EQ(wait_int(PHYS + ".6.4.1", 2), 2);
    EXPECT_EQ(wait_int(THRESHOLD + ".4.3.0", 10000), 10000) << "threshold refresh hours";
    EXPECT_EQ(wait_int(THRESHOLD + ".30.3.0", 1), 1);
    Client c(snmpd->address());
    snmptest::Response model = c.get({snmptest::parse_oid(PHYS + ".3.3.0")});
    ASSERT_TRUE(model.answered);
    ASSERT_EQ(model.vars.size(), 1u);
    // Going through c_str() ends the text at the first zero byte, so padding after the model name
    // does not disturb the comparison.
    EXPECT_EQ(std::string(model.vars[0].octets.c_str()), "FD9100 9.1GB");
    EXPECT_TRUE(sink.traps().empty()) << "a healthy start raises no trap";

    // The first logical drive's second member fails; the drive at bus 1, target 0 passes its threshold.
    json arx0 = merged(0, "arx", json::object());
    arx0["logical_drives"][0]["failed"] = json::array({json{{"bus", 0}, {"target", 1}}});
    // Entry 3 is the drive at bus 1, target 0. Both changes are made to one controller object and
    // published together, so the agent can meet them in the same poll.
    arx0["physical_drives"][3]["threshold_passed"] = true;
    scenario({{"arx", {{"controllers", json::array({arx0})}}}});
    // A failed drive shows 3 in column 6 and 4 in column 37, while one past its threshold shows 2
    // in column 35 and only 3 in column 37. Together they degrade the controller without failing
    // it.
    EXPECT_EQ(wait_int(PHYS + ".6.3.1", 3), 3) << agent->log();
    EXPECT_EQ(wait_int(PHYS + ".37.3.1", 4), 4);
    EXPECT_EQ(wait_int(PHYS + ".35.3.16", 2), 2);
    EXPECT_EQ(wait_int(PHYS + ".37.3.16", 3), 3);
    EXPECT_EQ(wait_int(CTLR + ".6.3", 3), 3) << "the controller is degraded by its drives";
    EXPECT_EQ(wait_int(CONDITION, 3), 3);
    ASSERT_TRUE(wait_trap(3018)) << sink.log();
    ASSERT_TRUE(wait_trap(3019)) << sink.log();
    const auto status = traps_of(3018)[0];
    // A trap identifies the drive by slot, bus number and bay. Bus numbers are served from 1 and
    // bays from 0, so the drive at bus 0, target 1 is "1" and "1", and the one at bus 1, target 0
    // is "2" and "0".
    EXPECT_EQ(var(status, PHYS + ".6"), "3");
    EXPECT_EQ(var(status, PHYS + ".1"), "3");
    EXPECT_EQ(var(status, PHYS + ".50"), "1");
    EXPECT_EQ(var(status, PHYS + ".5"), "1");
    const auto passed = traps_of(3019)[0];
    EXPECT_EQ(var(passed, PHYS + ".1"), "3");
    EXPECT_EQ(var(passed, PHYS + ".50"), "2");
    EXPECT_EQ(var(passed, PHYS + ".5"), "0");
    if (mail_can_arrive()) {
        for (const char *text : {"Trap-ID=3018", "bus number: 1, drive: 1.\nStatus is now Failed.", "Trap-ID=3019",
                                 "Physical Drive Threshold passed for device: /dev/arx/c0d0"})
            EXPECT_NE(mails().find(text), std::string::npos) << text << "\n" << mails();
    }
}

// The arx controller without bus addressing: its fourteen positions are
// seven a bus, and its failed map is one word with a bit per position.
// Drives that fail at either side of position 7 are each reported failed,
// with their traps; so is one whose capacity cannot be read.
TEST_F(ArrayDriveChain, WithoutBusAddressingAFailedDriveAtAnyPositionIsReportedFailed) {
    // Makes an additional drive as a copy of the first bundled one. The serial ends in the
    // position, bus * 7 + target, so (1, 2) gets 9 and (1, 6) gets 13, and the copies do not share
    // a serial.
    auto drive = [](int bus, int target, const json &extra) {
        json d = merged(0, "arx", json::object())["physical_drives"][0];
        d["bus"] = bus;
        d["target"] = target;
        d["serial"] = "FD0A35F" + std::to_string(bus * 7 + target);
        d.merge_patch(extra);
        return d;
    };
    // Positions 0, 1, 2 and 7, 8 as bundled, with 9 (in no logical drive)
    // and 13 (a member of the second one) added.
    auto flat = [&](const json &failed_first, const json &failed_second, bool capacity_9) {
        // Captures by reference to use the drive helper above, and builds the whole controller
        // anew at each call, so the failed lists and the capacity of position 9 are the only
        // differences between the healthy and the failing scenario.
        json c = merged(0, "arx", {{"bus_addressing", false}});
        c["physical_drives"].push_back(drive(1, 2, {{"capacity", capacity_9}}));
        c["physical_drives"].push_back(drive(1, 6, json::object()));
        c["logical_drives"][1]["members"].push_back({{"bus", 1}, {"target", 6}});
        c["logical_drives"][0]["failed"] = failed_first;
        c["logical_drives"][1]["failed"] = failed_second;
        scenario({{"arx", {{"controllers", json::array({c})}}}});
    };
    // The healthy layout replaces the one from SetUp before the agent starts, so that the agent
    // never sees the controller change its addressing.
    flat(json::array(), json::array(), true);
    start();
    for (int p : {0, 1, 2, 7, 8, 9, 13})
        ASSERT_EQ(wait_int(PHYS + ".6.3." + std::to_string(p), 2, 20000), 2) << p << "\n" << agent->log();
    EXPECT_TRUE(sink.traps().empty()) << "a healthy start raises no trap: " << sink.log();

    // Targets (0, 1), (1, 0) and (1, 6) become positions 1, 7 and 13 in the failed maps. Position
    // 9 is in no logical drive and so in neither map; it fails only because its capacity can no
    // longer be read.
    flat(json::array({{{"bus", 0}, {"target", 1}}}), json::array({{{"bus", 1}, {"target", 0}}, {{"bus", 1}, {"target", 6}}}),
         false);
    // Position 13 is 1 * 7 + 6, which the trap carries as bus "2", counted from 1, and bay "6".
    const struct {
        int p;
        const char *bus, *bay;   // as the trap carries them
    } failed[] = {{1, "1", "1"}, {7, "2", "0"}, {9, "2", "2"}, {13, "2", "6"}};
    for (const auto &f : failed) {
        EXPECT_EQ(wait_int(PHYS + ".6.3." + std::to_string(f.p), 3), 3) << f.p << "\n" << agent->log();
        EXPECT_EQ(wait_int(PHYS + ".37.3." + std::to_string(f.p), 4), 4) << f.p;
    }
    // The neighbours must stay healthy. Position 8 lies between the failed 7 and 9, so a map read
    // one place off would show here.
    for (int p : {0, 2, 8}) EXPECT_EQ(wait_int(PHYS + ".6.3." + std::to_string(p), 2), 2) << p;
    for (int waited = 0; waited < 10000 && traps_of(3018).size() < 4; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto traps = traps_of(3018);
    // Exactly four traps are due, one for each failed drive and none for the healthy ones.
    ASSERT_EQ(traps.size(), 4u) << sink.log();
    std::vector<std::pair<std::string, std::string>> got, want;
    for (const auto &t : traps) {
        EXPECT_EQ(var(t, PHYS + ".6"), "3");
        EXPECT_EQ(var(t, PHYS + ".1"), "3");
        got.emplace_back(var(t, PHYS + ".50"), var(t, PHYS + ".5"));
    }
    for (const auto &f : failed) want.emplace_back(f.bus, f.bay);
    // The order in which the drives' traps arrive is not part of what is checked, so both lists
    // are sorted. Comparing lists rather than sets still catches a drive reported twice in place
    // of another.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    if (mail_can_arrive()) {
        for (const char *text : {"bus number: 1, drive: 1.\nStatus is now Failed.", "bus number: 2, drive: 0.\nStatus is now Failed.",
                                 "bus number: 2, drive: 6.\nStatus is now Failed.", "bus number: 2, drive: 2.\nStatus is now Failed."})
            EXPECT_NE(mails().find(text), std::string::npos) << text << "\n" << mails();
    }
}

}  // namespace
