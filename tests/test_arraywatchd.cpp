// The drive array agent in the whole chain: the simulated storage server,
// arraywatchd, its registry files, the storage Peer Manager diskbridged,
// snmpd with our module and an SNMP manager; a failing controller and the
// end of the agent when no controller answers.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "arxdrv.h"
#include "family.h"
#include "peer_harness.h"
#include "platform/platform.h"
#include "snmp/client.h"
#include "snmpd_chain.h"

namespace {

using json = nlohmann::json;
using snmptest::Client;
using snmptest::Var;
namespace fs = std::filesystem;

// Must stay ahead of the two strings below, which are built from it when the program starts.
const std::string DA = "1.3.6.1.4.1.32473.3";
const std::string CONDITION = DA + ".1.3.0";
const std::string POLL_FREQ = DA + ".2.1.4.1.0";

// arraywatchd under the root, with its scenario and its log in a file.
class arraywatchd_process {
public:
    arraywatchd_process(const scoped_root &root, const std::string &scenario, const std::vector<std::string> &opts)
        : log_(root.dir() + "/arraywatchd.log") {
        std::vector<std::string> args = {"arraywatchd"};
        args.insert(args.end(), opts.begin(), opts.end());
        pid_ = start_logged_program(root, ARRAYWATCHD, args, log_, {{PLAT_SCENARIO_ENV, scenario}});
    }
    // The guard matters: after wait_exit has reaped the agent pid_ is -1, and kill(-1) would
    // signal every process the user may signal. The waitpid leaves no zombie behind.
    ~arraywatchd_process() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status once it ended within the time, else -1.
    int wait_exit(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // An agent ended by a signal also gives -1, so a test that expects 0 accepts a
                // normal exit only.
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

class ArrayChain : public SnmpdChainTest {
protected:
    std::unique_ptr<arraywatchd_process> agent;
    // Can use root because the base class's members are built before this one.
    std::string scenario_path = root->dir() + "/scenario.json";

    // The scenario file is written first, so that it is there by the time start() launches the
    // agent with its path.
    void SetUp() override {
        scenario();
        start_chain();
    }
    void TearDown() override {
        // The agent is killed while the Peer Manager and the queue still exist; the base class
        // then takes those down.
        agent.reset();
        SnmpdChainTest::TearDown();
    }

    // The bundled storage server with `patch` merged over it, replaced whole.
    void scenario(const json &patch = json::object()) {
        std::ifstream in(std::string(VLX_SOURCE_DIR) + "/platform/scenarios/healthy-storage.json");
        json doc = json::parse(in);
        // A merge patch merges objects key by key but replaces an array whole. Since the bundled
        // file is read afresh on each call, patches do not add up, and a call without one removes
        // earlier faults.
        doc.merge_patch(patch);
        std::ofstream(scenario_path + ".tmp") << doc.dump(1);
        // The temporary stream above is closed at the end of its statement, so the text is
        // complete before the rename. The rename swaps the file in one step, and the running agent
        // can't read a half-written scenario.
        fs::rename(scenario_path + ".tmp", scenario_path);
    }
    void start() {
        agent = std::make_unique<arraywatchd_process>(*root, scenario_path, std::vector<std::string>{"-p", "1"});
        // Waits until the Peer Manager's error output names the agent, so that the GETs that
        // follow are not sent before it has noticed the agent.
        ASSERT_TRUE(peer->wait_err("arraywatchd", std::chrono::seconds(10))) << agent->log();
    }
    // The value of an INTEGER object once it reads `want` (bounded wait).
    long wait_int(const std::string &oid, long want, int ms = 10000) {
        Client c(snmpd->address());
        // Returned as it is when no GET brought an integer; otherwise the caller gets the last
        // value read, which a failed comparison then shows. Only the sleeps count towards `ms`,
        // 200 rounds for the default, so slow replies lengthen the wait.
        long got = -999;
        for (int waited = 0; waited < ms; waited += 50) {
            snmptest::Response r = c.get({snmptest::parse_oid(oid)});
            if (r.answered && r.errstat == 0 && r.vars.size() == 1 && r.vars[0].type == ASN_INTEGER) {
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
    std::vector<std::pair<std::string, long>> got;
    for (const Var &v : walk) got.emplace_back(snmptest::dotted(v.oid), v.number);
    // The whole list is compared in walk order, so an extra, missing or misplaced object fails the
    // test as well as a wrong value.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, long>>{
                       {DA + ".1.1.0", 1}, {DA + ".1.2.0", 17}, {DA + ".1.3.0", 2}, {POLL_FREQ, 1}}));

    Client rw(snmpd->address(), "private");
    snmptest::Response r = rw.set({Var::integer(snmptest::parse_oid(POLL_FREQ), 45)});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.errstat, 0);
    EXPECT_EQ(wait_int(POLL_FREQ, 45), 45);
    r = rw.set({Var::integer(snmptest::parse_oid(POLL_FREQ), 0)});
    ASSERT_TRUE(r.answered);
    EXPECT_NE(r.errstat, 0) << "a period of 0 is refused";
    // The refused SET must leave the 45 of the accepted one in place.
    EXPECT_EQ(wait_int(POLL_FREQ, 45), 45);
    EXPECT_EQ(agent->log().find("failed"), std::string::npos) << agent->log();
}

TEST_F(ArrayChain, AFailingControllerFailsTheGroupAndTheAgentGoesOn) {
    start();
    ASSERT_EQ(wait_int(CONDITION, 2), 2) << agent->log();
    // Only one of the two controller nodes that the last test names is made to fail. The condition
    // then goes from 2 to 4 while the agent keeps running, which the recovery below depends on.
    scenario({{"faults", json::array({{{"node", "/dev/arx/c0d0"}, {"on", "command"}, {"request", CMD_ID_CTLR}}})}});
    EXPECT_EQ(wait_int(CONDITION, 4), 4) << agent->log();
    EXPECT_NE(agent->log().find("Controller initialization failed, device: /dev/arx/c0d0, slot: 3"),
              std::string::npos);
    scenario();
    EXPECT_EQ(wait_int(CONDITION, 2), 2) << "the controller answers again";
}

TEST_F(ArrayChain, NoControllerAnsweringEndsTheAgentAndItsFilesGo) {
    start();
    ASSERT_EQ(wait_int(CONDITION, 2), 2) << agent->log();
    // Both nodes must be in this one patch, as a second call would replace the first fault instead
    // of adding to it.
    scenario({{"faults", json::array({{{"node", "/dev/arx/c0d0"}, {"on", "command"}, {"request", CMD_ID_CTLR}},
                                      {{"node", "/dev/nqdev/c0d0"}, {"on", "command"}, {"request", CMD_ID_CTLR}}})}});
    EXPECT_EQ(agent->wait_exit(std::chrono::seconds(10)), 0) << agent->log();
    EXPECT_NE(agent->log().find("do_arx() failed"), std::string::npos) << agent->log();
    // Looked at only after the exit has been seen, when the agent can no longer be in the middle
    // of removing its files.
    EXPECT_FALSE(fs::exists(root->path(std::string(REGISTRY_ROOT) + "/arx")));
    EXPECT_FALSE(fs::exists(root->path(std::string(REGISTRY_ROOT) + "/stsys")));
}

}  // namespace
