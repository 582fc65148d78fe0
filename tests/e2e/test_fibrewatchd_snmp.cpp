// The whole road for the fibre channel array agent: the bundled storage
// scenario, fibrewatchd writing its files, the storage Peer Manager and the
// machine's snmpd with our module answering an SNMP manager.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_mail.h"
#include "healthy_scenario.h"

#include "platform/platform.h"
#include "snmp/trapd.h"
#include "snmpd_chain.h"
#include "text_file.h"

namespace {

const std::string FCA = "1.3.6.1.4.1.32473.16";
const std::string MODULE_TABLE = FCA + ".2.1.4.2.1";
const std::string SS = "1.3.6.1.4.1.32473.8.2.2";

class FibrewatchdSnmp : public SnmpdChainTest {
protected:
    pid_t agent = -1;
    std::string log_path = root->dir() + "/fibrewatchd.log";
    const char *poll_seconds = "30";
    std::string scenario_path = std::string(VLX_SOURCE_DIR) + "/platform/scenarios/healthy-storage.json";

    void SetUp() override {
        start_chain();
        if (HasFatalFailure()) return;
        agent = start_logged_program(*root, FIBREWATCHD, {"fibrewatchd", "-p", poll_seconds, "-c", "unused"}, log_path,
                                     {{PLAT_SCENARIO_ENV, scenario_path}});
        ASSERT_TRUE(peer->wait_err("fibrewatchd", 20s))
            << "the agent connected: " << peer->err() << read_text_file(log_path);
    }
    void TearDown() override {
        if (agent > 0) {
            kill(agent, SIGKILL);
            waitpid(agent, nullptr, 0);
        }
        SnmpdChainTest::TearDown();
    }
};

TEST_F(FibrewatchdSnmp, AWalkShowsTheAgentsModuleRows) {
    const snmptest::ToolRun walk = tool("snmpwalk", {MODULE_TABLE});
    ASSERT_EQ(walk.status, 0) << walk.err;
    const std::vector<std::string> expected = {
        "." + MODULE_TABLE + ".1.0 = Counter32: 0",
        "." + MODULE_TABLE + ".1.1 = Counter32: 1",
        "." + MODULE_TABLE + ".2.0 = \"\"",
        "." + MODULE_TABLE + ".2.1 = \"\"",
        "." + MODULE_TABLE + ".4.0 = Hex-STRING: 00 00 00 00 00 00 00",
    };
    for (const std::string &line : expected) EXPECT_NE(walk.out.find(line), std::string::npos) << line << "\n" << walk.out;
    const snmptest::ToolRun get = tool("snmpget", {MODULE_TABLE + ".1.1"});
    EXPECT_NE(get.out.find("Counter32: 1"), std::string::npos) << get.out << get.err;
}

// What the status pass derives from the bundled box reaches a manager:
// the pair of controllers, the accelerator, the drives and the spare.
TEST_F(FibrewatchdSnmp, GetsAnswerTheValuesTheBundledBoxImplies) {
    const struct {
        std::string oid, value;
    } cases[] = {
        {FCA + ".1.2.0", "Counter32: 8"},                 // revision minor
        {FCA + ".1.3.0", "Counter32: 2"},                 // the agent's condition
        {FCA + ".2.7.1.1.8.5", "Counter32: 2"},           // host in slot 5: overall condition
        {FCA + ".2.7.1.1.7.5", "Hex-STRING: 01 00 01 00"},   // box 1 through both controllers
        {FCA + ".2.2.1.1.5.1.1", "Counter32: 2"},         // controller status
        {FCA + ".2.2.1.1.10.1.1", "Counter32: 3"},        // active
        {FCA + ".2.2.1.1.10.1.2", "Counter32: 4"},        // standby
        {FCA + ".2.2.1.1.8.1.2", "STRING: \"500805F30001A111\""},
        {FCA + ".2.2.2.1.3.1.1", "Counter32: 3"},         // accelerator enabled
        {FCA + ".2.2.2.1.6.1.1", "Counter32: 2"},         // batteries ok
        {FCA + ".2.2.2.1.13.1.1", "Counter32: 64"},
        {FCA + ".2.3.1.1.4.1.1", "Counter32: 2"},         // logical drive ok
        {FCA + ".2.3.1.1.6.1.1", "Counter32: 4294967295"},   // no rebuild
        {FCA + ".2.3.1.1.8.1.1", "Hex-STRING: 05"},       // spare in bay 5
        {FCA + ".2.5.1.1.6.1.4", "Counter32: 3"},         // a drive in use
        {FCA + ".2.5.1.1.8.1.0", "Counter32: 10000"},     // reference hours
        {FCA + ".2.5.1.1.43.1.5", "STRING: \"FD0A117005\""},
        {FCA + ".2.6.1.1.5.1.0", "Counter32: 80"},        // function test threshold
        {FCA + ".2.4.1.1.3.1.5", "Counter32: 2"},         // the spare
    };
    for (const auto &c : cases) {
        const snmptest::ToolRun get = tool("snmpget", {c.oid});
        EXPECT_NE(get.out.find("." + c.oid + " = " + c.value), std::string::npos) << c.oid << ": " << get.out << get.err;
    }
    // Six drives, each with its threshold row; nothing for bays without one.
    const snmptest::ToolRun walk = tool("snmpwalk", {FCA + ".2.5.1.1.6"});
    ASSERT_EQ(walk.status, 0) << walk.err;
    for (int bay = 0; bay < 6; ++bay)
        EXPECT_NE(walk.out.find("." + FCA + ".2.5.1.1.6.1." + std::to_string(bay) + " = "), std::string::npos) << walk.out;
    EXPECT_EQ(walk.out.find("." + FCA + ".2.5.1.1.6.1.6 = "), std::string::npos) << walk.out;
}

// The storage-system rows of the bundled box: its chassis, I/O slots,
// supplies, fan, sensors and backplanes.
TEST_F(FibrewatchdSnmp, TheBoxsStorageSystemRowsAnswerWhatTheScenarioImplies) {
    const snmptest::ToolRun walk = tool("snmpwalk", {SS});
    ASSERT_EQ(walk.status, 0) << walk.err;
    const std::pair<std::string, std::string> cases[] = {
        {".1.1.1.1", "Counter32: 1"},                     // chassis index
        {".1.1.2.1", "Counter32: 2"},                     // identified
        {".1.1.3.1", "STRING: \"FB9A2K0117\""},
        {".1.1.4.1", "STRING: \"Storage Box 1\""},
        {".1.1.9.1", "STRING: \"SC9A2K0117\""},
        {".1.1.11.1", "Counter32: 2"},                    // overall condition
        {".1.1.18.1", "Counter32: 946684800"},
        {".2.1.3.1.1", "Counter32: 4"},                   // a controller in each I/O slot
        {".2.1.3.1.2", "Counter32: 4"},
        {".3.1.3.1.1", "Counter32: 2"},                   // supply bays
        {".3.1.3.1.2", "Counter32: 3"},
        {".3.1.4.1.2", "Counter32: 3"},                   // supply ok
        {".3.1.7.1.2", "STRING: \"PS29A2K0117\""},
        {".3.1.9.1.1", "STRING: \"1.05\""},
        {".4.1.3.1.1", "Counter32: 3"},                   // the fan ok
        {".4.1.6.1.1", "STRING: \"FN9A2K0117\""},
        {".5.1.3.1.1", "Counter32: 2"},                   // sensor ok
        {".5.1.6.1.2", "Counter32: 28"},
        {".5.1.7.1.3", "Counter32: 60"},
        {".5.1.5.1.3", "Counter32: 2"},
        {".6.1.3.1.1", "STRING: \"1.22\""},
        {".6.1.4.1.2", "Counter32: 7"},
        {".6.1.5.1.1", "Counter32: 2"},
    };
    for (const auto &[oid, want] : cases)
        EXPECT_NE(walk.out.find("." + SS + oid + " = " + want + "\n"), std::string::npos) << oid << "\n" << walk.out;
    // One fan and three sensors.
    EXPECT_EQ(walk.out.find("." + SS + ".4.1.3.1.2 = "), std::string::npos) << walk.out;
    EXPECT_EQ(walk.out.find("." + SS + ".5.1.3.1.4 = "), std::string::npos) << walk.out;
}

// The bundled box in a scenario file of the test's own, polled every
// second, so that a change of the hardware reaches the manager.
class FibrewatchdChange : public FibrewatchdSnmp {
protected:
    // The scenario the agent starts with.
    nlohmann::json first_doc = bundled_scenario("healthy-storage.json");

    void SetUp() override {
        poll_seconds = "1";
        scenario_path = root->dir() + "/scenario.json";
        write_doc(first_doc);
        FibrewatchdSnmp::SetUp();
    }
    // The bundled scenario with its box patched.
    void write(const nlohmann::json &box_patch) {
        nlohmann::json doc = bundled_scenario("healthy-storage.json");
        doc["fca"]["boxes"][0].merge_patch(box_patch);
        write_doc(doc);
    }
    void write_doc(const nlohmann::json &doc) {
        std::ofstream(scenario_path + ".new") << doc.dump(1);
        std::filesystem::rename(scenario_path + ".new", scenario_path);
    }
    bool agent_running() const { return agent > 0 && waitpid(agent, nullptr, WNOHANG) == 0; }
    std::string get(const std::string &oid) {
        const snmptest::ToolRun r = tool("snmpget", {oid});
        const size_t eq = r.out.find(" = ");
        if (eq == std::string::npos) return "?";
        std::string v = r.out.substr(eq + 3);
        while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
        return v;
    }
    bool wait_for(const std::string &oid, const std::string &want) {
        for (auto end = test_clock::now() + 15s; test_clock::now() < end; std::this_thread::sleep_for(100ms))
            if (get(oid) == want) return true;
        return false;
    }
};

TEST_F(FibrewatchdChange, ADriveThatFailsKeepsItsIdentityAndFailsItsLogicalDrive) {
    ASSERT_EQ(get(FCA + ".1.3.0"), "Counter32: 2");
    nlohmann::json ld0 = bundled_scenario("healthy-storage.json")["fca"]["boxes"][0]["logical_drives"];
    ld0[0]["status"] = 1;           // failed
    ld0[0]["failed"] = {1};
    write({{"logical_drives", ld0}});
    ASSERT_TRUE(wait_for(FCA + ".1.3.0", "Counter32: 4")) << read_text_file(log_path);
    const std::pair<std::string, std::string> cases[] = {
        {".2.5.1.1.6.1.1", "Counter32: 6"},                  // the drive failed
        {".2.5.1.1.31.1.1", "Counter32: 4"},
        {".2.5.1.1.8.1.1", "Counter32: 4294967295"},         // its hours unknown
        {".2.5.1.1.43.1.1", "STRING: \"FD0A117001\""},      // what it told stays
        {".2.5.1.1.38.1.1", "Counter32: 8683"},
        {".2.5.1.1.6.1.0", "Counter32: 3"},                  // its neighbours are fine
        {".2.3.1.1.4.1.1", "Counter32: 3"},                  // the logical drive failed
        {".2.3.1.1.11.1.1", "Counter32: 4"},
        {".2.3.1.1.11.1.2", "Counter32: 2"},
        {".2.7.1.1.8.5", "Counter32: 4"},                    // and the host with it
    };
    for (const auto &[oid, want] : cases) EXPECT_EQ(get(FCA + oid), want) << oid;
    // Repaired: the box is healthy again.
    write(nlohmann::json::object());
    ASSERT_TRUE(wait_for(FCA + ".1.3.0", "Counter32: 2")) << read_text_file(log_path);
    EXPECT_EQ(get(FCA + ".2.5.1.1.6.1.1"), "Counter32: 3");
}

// The same with traps to a private snmptrapd and to the trap mail command.
class FibrewatchdTraps : public FibrewatchdChange {
protected:
    snmptest::TrapReceiver sink;

    void SetUp() override {
        root->write("/snmpconf/snmpd.conf", "trapsink " + sink.address() + "\n");
        install_fake_mail(root->dir());
        peer_conf = "trapemail " + root->dir() + "/bin/mailx -s trap root\n";
        FibrewatchdChange::SetUp();
    }
    std::vector<snmptest::ReceivedTrap> traps_of(int id) const {
        std::vector<snmptest::ReceivedTrap> out;
        for (const auto &t : sink.traps())
            if (t.specific == id) out.push_back(t);
        return out;
    }
    bool wait_traps(int id, size_t n) const {
        for (auto end = test_clock::now() + 15s; test_clock::now() < end; std::this_thread::sleep_for(50ms))
            if (traps_of(id).size() >= n) return true;
        return false;
    }
    std::string mails() const {
        std::string all;
        for (const std::string &m : fake_mails(root->dir())) all += m;
        return all;
    }
    bool wait_mail(const std::string &text) const {
        for (auto end = test_clock::now() + 15s; test_clock::now() < end; std::this_thread::sleep_for(50ms))
            if (mails().find(text) != std::string::npos) return true;
        return false;
    }
    // The trap's variable of this definition, "" when it has none.
    static std::string var(const snmptest::ReceivedTrap &t, const std::string &oid) {
        for (const auto &v : t.vars)
            if (v.oid == "." + oid) return v.value;
        return "";
    }
};

// Both supplies fail in one poll, then the fan: each supply's trap carries
// its own bay and serial number, and the fan's its status.
TEST_F(FibrewatchdTraps, SuppliesAndTheFanFailingReachTheManagerEachWithItsOwnValues) {
    ASSERT_EQ(get(SS + ".3.1.4.1.1"), "Counter32: 3");
    EXPECT_TRUE(sink.traps().empty()) << "a healthy start raises no trap: " << sink.log();
    nlohmann::json enclosure = bundled_scenario("healthy-storage.json")["fca"]["boxes"][0]["enclosure"];
    enclosure["supplies"] = {0xC0, 0xC1};
    write({{"enclosure", enclosure}});
    ASSERT_TRUE(wait_traps(8021, 2)) << sink.log() << read_text_file(log_path);
    const std::vector<snmptest::ReceivedTrap> supplies = traps_of(8021);
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto &t : supplies) {
        EXPECT_EQ(var(t, SS + ".3.1.4"), "4");
        EXPECT_EQ(var(t, SS + ".1.1.4"), "Storage Box 1");
        seen.emplace_back(var(t, SS + ".3.1.3"), var(t, SS + ".3.1.7"));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"2", "PS19A2K0117"}, {"3", "PS29A2K0117"}}));
    EXPECT_EQ(get(SS + ".1.1.12.1"), "Counter32: 4");     // both failed: the supplies' condition

    enclosure["fan"] = 0xC0;
    write({{"enclosure", enclosure}});
    ASSERT_TRUE(wait_traps(8020, 1)) << sink.log();
    const snmptest::ReceivedTrap fan = traps_of(8020)[0];
    EXPECT_EQ(var(fan, SS + ".4.1.3"), "4");
    EXPECT_EQ(var(fan, SS + ".4.1.6"), "FN9A2K0117");
    EXPECT_EQ(var(fan, SS + ".1.1.18"), "946684800");
    EXPECT_EQ(traps_of(8021).size(), 2u) << "nothing new for the supplies";
    if (mail_can_arrive()) {
        EXPECT_TRUE(wait_mail("Storage system fan status changed to 4.")) << mails();
        EXPECT_NE(mails().find("Storage system power supply status changed to 4."), std::string::npos) << mails();
    }
}

// A drive fails: its logical drive's trap reaches the manager; the drive's
// own trap carries a variable the MIB does not define, so it reaches only
// the trap mail command, with what the drive published before failing.
TEST_F(FibrewatchdTraps, AFailingDriveTrapsItsLogicalDriveAndMailsItsOwnChange) {
    ASSERT_EQ(get(FCA + ".2.5.1.1.6.1.1"), "Counter32: 3");
    nlohmann::json ld0 = bundled_scenario("healthy-storage.json")["fca"]["boxes"][0]["logical_drives"];
    ld0[0]["status"] = 1;
    ld0[0]["failed"] = {1};
    write({{"logical_drives", ld0}});
    ASSERT_TRUE(wait_traps(16001, 1)) << sink.log() << read_text_file(log_path);
    const snmptest::ReceivedTrap ld = traps_of(16001)[0];
    EXPECT_EQ(var(ld, FCA + ".2.3.1.1.2"), "1");       // logical drive 1
    EXPECT_EQ(var(ld, FCA + ".2.3.1.1.4"), "3");       // failed
    EXPECT_EQ(var(ld, SS + ".1.1.4"), "Storage Box 1");
    if (mail_can_arrive()) {
        ASSERT_TRUE(wait_mail("Physical Drive Status Change. Status is now 6 for physical drive on bus ")) << mails();
        EXPECT_NE(mails().find("Logical drive status changes. Status is now 3"), std::string::npos) << mails();
    }
    EXPECT_TRUE(traps_of(16016).empty()) << sink.log();
    // The carrier of the drive's trap holds what it published.
    const std::string carrier = read_text_file(root->dir() + "/" + std::string(REGISTRY_ROOT) + "/fca/trap16003.0");
    EXPECT_NE(carrier.find("FD0A117001"), std::string::npos);
}

// Every controller of the box stops answering, in each of the ways it
// can: its node goes, its cable is cut, its adapter is taken out. The
// controllers stay, reported failed with their box and host, their traps
// and mails go out once, the agent polls on, and when they answer again
// they are reported ok.
TEST_F(FibrewatchdTraps, ControllersThatStopAnsweringAreReportedFailedAndTheAgentPollsOn) {
    const nlohmann::json healthy = bundled_scenario("healthy-storage.json");
    const struct {
        const char *what;
        nlohmann::json patch;   // merged over the bundled scenario
    } cases[] = {
        {"their nodes vanish", {{"fca", {{"disks", {{"1", nullptr}, {"2", nullptr}}}}}}},
        {"their cable is cut", {{"fca", {{"disks", {{"1", {{"answering", false}}}, {"2", {{"answering", false}}}}}}}}},
        {"their adapter is removed", {{"fca", {{"adapters", nlohmann::json::array()}}}}},
    };
    const std::string ctlr = FCA + ".2.2.1.1";
    ASSERT_EQ(get(ctlr + ".5.1.1"), "Counter32: 2");
    ASSERT_EQ(get(ctlr + ".5.1.2"), "Counter32: 2");
    EXPECT_TRUE(sink.traps().empty()) << sink.log();
    size_t seen = 0;
    bool waited_out = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json doc = healthy;
        doc.merge_patch(c.patch);
        write_doc(doc);
        ASSERT_TRUE(wait_traps(16020, seen + 2)) << sink.log() << read_text_file(log_path);
        const std::pair<std::string, std::string> failed[] = {
            {ctlr + ".5.1.1", "Counter32: 4"},       {ctlr + ".5.1.2", "Counter32: 4"},
            {ctlr + ".6.1.1", "Counter32: 4"},       {ctlr + ".6.1.2", "Counter32: 4"},
            {SS + ".1.1.15.1", "Counter32: 4"},      // the box's controller condition
            {SS + ".1.1.11.1", "Counter32: 4"},      // and its overall condition
            {FCA + ".2.7.1.1.8.5", "Counter32: 4"},  // the host's overall condition
            {FCA + ".1.3.0", "Counter32: 4"},
        };
        for (const auto &[oid, want] : failed) EXPECT_TRUE(wait_for(oid, want)) << oid << ": " << get(oid);
        std::vector<std::string> slots;
        for (size_t i = seen; i < seen + 2; ++i) {
            EXPECT_EQ(var(traps_of(16020)[i], ctlr + ".5"), "4");
            slots.push_back(var(traps_of(16020)[i], ctlr + ".2"));
        }
        std::sort(slots.begin(), slots.end());
        EXPECT_EQ(slots, (std::vector<std::string>{"1", "2"}));
        if (!waited_out) {
            // More polls than the five failed ones that would end it.
            std::this_thread::sleep_for(6s);
            waited_out = true;
            EXPECT_TRUE(agent_running()) << read_text_file(log_path);
            EXPECT_EQ(get(ctlr + ".5.1.1"), "Counter32: 4");
        }
        EXPECT_EQ(traps_of(16020).size(), seen + 2) << "reported once: " << sink.log();
        EXPECT_EQ(read_text_file(log_path).find("do_fca() failed"), std::string::npos) << read_text_file(log_path);

        write_doc(healthy);
        ASSERT_TRUE(wait_traps(16020, seen + 4)) << sink.log() << read_text_file(log_path);
        for (size_t i = seen + 2; i < seen + 4; ++i) EXPECT_EQ(var(traps_of(16020)[i], ctlr + ".5"), "2");
        const std::pair<std::string, std::string> well[] = {
            {FCA + ".1.3.0", "Counter32: 2"},
            {ctlr + ".5.1.1", "Counter32: 2"},
            {ctlr + ".10.1.1", "Counter32: 3"},   // the active one is active again
            {SS + ".1.1.15.1", "Counter32: 2"},
        };
        for (const auto &[oid, want] : well) EXPECT_TRUE(wait_for(oid, want)) << oid << ": " << get(oid);
        seen += 4;
    }
    EXPECT_TRUE(agent_running()) << read_text_file(log_path);
    if (mail_can_arrive()) {
        EXPECT_TRUE(wait_mail("Array Controller Status Change. Status is now: 2")) << mails();
        EXPECT_NE(mails().find("Array Controller Status Change. Status is now: 4"), std::string::npos) << mails();
    }
}

// The box behind one controller only, whose identify-physical-drive
// command fails for one drive while the agent starts: the start and the
// first poll succeed, the drive is left out and the others are monitored.
// Later, a rebuild in which the command fails for every drive keeps each
// drive with what it last told.
class FibrewatchdDriveIdentify : public FibrewatchdTraps {
protected:
    void SetUp() override {
        first_doc = one_controller({{{"node", "/dev/sdb"}, {"on", "command"}, {"request", 0x15}, {"after", 2},
                                     {"times", 1}}});
        FibrewatchdTraps::SetUp();
    }
    static nlohmann::json one_controller(const nlohmann::json &faults, const std::string &chassis = "Storage Box 1") {
        nlohmann::json doc = bundled_scenario("healthy-storage.json");
        doc["fca"]["disks"].erase("2");
        doc["fca"]["boxes"][0]["chassis"] = chassis;
        doc["faults"] = faults;
        return doc;
    }
};

TEST_F(FibrewatchdDriveIdentify, ADriveThatCannotBeIdentifiedLeavesTheRestOfTheControllerMonitored) {
    const std::string phy = FCA + ".2.5.1.1";
    // The third drive's command failed during the first build.
    for (int bay : {0, 1, 3, 4, 5})
        EXPECT_EQ(get(phy + ".6.1." + std::to_string(bay)), "Counter32: 3") << bay;
    EXPECT_EQ(get(phy + ".43.1.4"), "STRING: \"FD0A117004\"");
    EXPECT_EQ(get(FCA + ".2.4.1.1.3.1.5"), "Counter32: 2") << "the spare";
    EXPECT_EQ(get(FCA + ".2.3.1.1.4.1.2"), "Counter32: 2") << "the second logical drive";
    EXPECT_EQ(get(FCA + ".2.2.1.1.5.1.1"), "Counter32: 2");
    const snmptest::ToolRun walk = tool("snmpwalk", {phy + ".6"});
    EXPECT_EQ(walk.out.find("." + phy + ".6.1.2 = "), std::string::npos) << walk.out;

    // A new chassis name makes the next poll rebuild; every drive's
    // command fails in it.
    write_doc(one_controller({{{"node", "/dev/sdb"}, {"on", "command"}, {"request", 0x15}}}, "Storage Box 9"));
    ASSERT_TRUE(wait_for(SS + ".1.1.4.1", "STRING: \"Storage Box 9\"")) << read_text_file(log_path);
    for (int bay : {0, 1, 3, 4, 5}) {
        EXPECT_EQ(get(phy + ".6.1." + std::to_string(bay)), "Counter32: 3") << bay;
        EXPECT_EQ(get(phy + ".43.1." + std::to_string(bay)), "STRING: \"FD0A11700" + std::to_string(bay) + "\"");
    }
    EXPECT_EQ(get(FCA + ".1.3.0"), "Counter32: 2");
    EXPECT_TRUE(traps_of(16016).empty()) << sink.log();
    const std::string log = read_text_file(log_path);
    EXPECT_EQ(log.find("do_fca() failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("Cannot create global FcaList"), std::string::npos) << log;
    EXPECT_TRUE(agent_running()) << log;
}

}  // namespace
