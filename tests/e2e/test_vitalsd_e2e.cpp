// The health agent on the whole road: the simulated server's scenario,
// vitalsd and its registry files, the Peer Manager, the machine's snmpd
// with our module (snmpget, snmpset), and the traps through the Peer
// Manager to snmptrapd and the trap mail command.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_mail.h"
#include "healthy_scenario.h"
#include "no_new_files.h"
#include "platform/platform.h"
#include "snmp/trapd.h"
#include "snmpd_chain.h"

namespace {

using json = nlohmann::json;
using snmptest::Client;
using snmptest::ToolRun;

const std::string HE = "1.3.6.1.4.1.32473.6";
const std::string THERMAL = HE + ".2.6";
const std::string CORR = HE + ".2.3";

class VitalsdE2E : public SnmpdChainTest {
protected:
    std::unique_ptr<snmptest::TrapReceiver> sink;
    std::unique_ptr<agent_program> vitalsd;

    // The bundled healthy server with `patch` merged over it, as the
    // scenario file that the agent reads.
    void scenario(const json &patch) {
        const std::string path = root->dir() + "/scenario.json";
        std::ofstream(path + ".new") << healthy_scenario(patch).dump(1);
        std::filesystem::rename(path + ".new", path);
    }

    // snmpd and the Peer Manager with a trap sink and the trap mail
    // command, then vitalsd polling every `period` seconds, connected.
    void start(const json &patch, const std::string &period = "1") {
        scenario(patch);
        setenv(PLAT_SCENARIO_ENV, (root->dir() + "/scenario.json").c_str(), 1);
        sink = std::make_unique<snmptest::TrapReceiver>();
        start_chain_with_traps(sink->address());
        vitalsd = std::make_unique<agent_program>(*root, VITALSD, std::vector<std::string>{"vitalsd", "-p", period});
        ASSERT_TRUE(peer->wait_err("vitalsd", 10s)) << peer->err() << vitalsd->log();
    }

    void TearDown() override {
        if (HasFailure() && vitalsd) std::printf("vitalsd:\n%s\n", vitalsd->log().c_str());
        if (vitalsd) {
            EXPECT_EQ(vitalsd->stop(SIGTERM, 10s), 0) << vitalsd->log();
        }
        vitalsd.reset();
        SnmpdChainTest::TearDown();
        unsetenv(PLAT_SCENARIO_ENV);
        unsetenv("SNMPCONFPATH");
    }

    // snmpget of INTEGER objects: their values, "?" for one not answered so.
    std::vector<std::string> get_ints(const std::vector<std::string> &oids) {
        const ToolRun r = tool("snmpget", oids);
        std::vector<std::string> out;
        for (const std::string &o : oids) {
            std::string v = "?";
            for (const auto &l : r.lines)
                if (l.oid == o && l.type == "INTEGER") v = l.value;
            out.push_back(v);
        }
        return out;
    }
    // Waits, a second's poll at a time, until the object holds `want`.
    bool wait_int(const std::string &oid, const std::string &want) {
        for (auto end = test_clock::now() + 15s; test_clock::now() < end; std::this_thread::sleep_for(100ms))
            if (get_ints({oid})[0] == want) return true;
        return false;
    }
    // The bytes of an OCTET STRING object, "?" when it has none.
    std::string get_octets(const std::string &oid) {
        Client c(snmpd->address());
        const auto r = c.get({snmptest::parse_oid(oid)});
        if (r.vars.size() != 1 || r.vars[0].type != ASN_OCTET_STR) return "?";
        return r.vars[0].octets;
    }
    bool wait_octets(const std::string &oid, const std::string &want) {
        for (auto end = test_clock::now() + 15s; test_clock::now() < end; std::this_thread::sleep_for(100ms))
            if (get_octets(oid) == want) return true;
        return false;
    }
    // The firmware variables the simulated server holds after sets.
    json evs() {
        std::ifstream state(root->path("/var/spool/varnel/sim/state.json"));
        const json st = state ? json::parse(state, nullptr, false) : json::object();
        return st.is_object() && st.contains("evs") ? st["evs"] : json::object();
    }
};

}  // namespace

TEST_F(VitalsdE2E, FailingFanGivesTheThermalValuesAndOneTrap6020) {
    // The health hardware's words decide: no sensors or redundant fans.
    const json words_only = {{"cdt", {{"temperature", nullptr}, {"redundant_fans", nullptr}}}};
    auto with = [&](json patch) {
        json p = words_only;
        p.merge_patch(patch);
        return p;
    };
    start(words_only);
    const std::vector<std::string> thermal = {THERMAL + ".1.0", THERMAL + ".2.0", THERMAL + ".3.0", THERMAL + ".4.0",
                                              THERMAL + ".5.0"};
    EXPECT_EQ(get_ints(thermal), (std::vector<std::string>{"2", "2", "2", "2", "2"}));
    // Fans 1 to 3 are present; 1 and 2 required, 3 cools a processor.
    EXPECT_EQ(get_ints({THERMAL + ".6.1.2.1", THERMAL + ".6.1.3.3", THERMAL + ".6.1.4.3", THERMAL + ".6.1.5.2"}),
              (std::vector<std::string>{"3", "3", "3", "2"}));

    scenario(with({{"ccsm", {{"fan_status", 2}}}}));   // fan 2, a required one, stops
    ASSERT_TRUE(wait_int(THERMAL + ".4.0", "4")) << vitalsd->log();
    EXPECT_EQ(get_ints(thermal), (std::vector<std::string>{"4", "2", "2", "4", "2"}));
    EXPECT_EQ(get_ints({THERMAL + ".6.1.5.2", THERMAL + ".6.1.5.1", HE + ".1.3.0"}),
              (std::vector<std::string>{"4", "2", "4"}));

    ASSERT_TRUE(sink->wait_for(1)) << peer->err();
    const auto t = sink->traps().at(0);
    EXPECT_EQ(t.enterprise, ".1.3.6.1.4.1.32473");
    EXPECT_EQ(t.generic, 6);
    EXPECT_EQ(t.specific, 6020);
    ASSERT_EQ(t.vars.size(), 3u);
    EXPECT_EQ(t.vars[2].oid, "." + THERMAL + ".2");
    EXPECT_EQ(t.vars[2].type, "INTEGER");
    EXPECT_EQ(t.vars[2].value, "2");

    // A second fan failing later changes the fan objects but not the
    // system fan status: no second trap.
    scenario(with({{"ccsm", {{"fan_status", 3}}}}));
    ASSERT_TRUE(wait_int(THERMAL + ".6.1.5.1", "4"));
    EXPECT_EQ(sink->traps().size(), 1u);

    // The degraded action is set through snmpset into XVHCSM's bit 0.
    const ToolRun set = tool("snmpset", {THERMAL + ".2.0", "i", "3"});
    EXPECT_EQ(set.status, 0) << set.out << set.err;
    EXPECT_EQ(get_ints({THERMAL + ".2.0"})[0], "3");
    std::ifstream state(root->path("/var/spool/varnel/sim/state.json"));
    EXPECT_EQ(json::parse(state)["evs"]["XVHCSM"], "010000000000");
    EXPECT_NE(tool("snmpset", {THERMAL + ".2.0", "i", "4"}).status, 0) << "4 is no action";
    if (mail_can_arrive()) {
        const auto mails = fake_mails(root->dir());
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0], "ARGS: -s trap root\nTrap-ID=6020\n\nA required system fan is not operating normally.\n\n");
    }
}

// The trap of `specific` among those received, with its variables after
// sysName and vrnHoTrapFlags as "oid=value"; empty when none came.
std::vector<std::string> trap_vars(const std::vector<snmptest::ReceivedTrap> &traps, int specific) {
    for (const auto &t : traps) {
        if (t.specific != specific) continue;
        std::vector<std::string> out;
        for (size_t i = 2; i < t.vars.size(); ++i) out.push_back(t.vars[i].oid + "=" + t.vars[i].value);
        return out;
    }
    return {};
}
bool received(const std::vector<snmptest::ReceivedTrap> &traps, int specific) {
    for (const auto &t : traps)
        if (t.specific == specific) return true;
    return false;
}

TEST_F(VitalsdE2E, SensorCrossingItsThresholdGivesItsValuesAndTraps) {
    const std::string TEMP = THERMAL + ".8.1";
    start(json::object());
    // Sensor 1: caution threshold, location code 1; sensor 3 answers in the
    // older form.
    EXPECT_EQ(get_ints({TEMP + ".1.1.1", TEMP + ".2.1.1", TEMP + ".3.1.1", TEMP + ".4.1.1", TEMP + ".5.1.1",
                        TEMP + ".6.1.1", TEMP + ".7.1.1"}),
              (std::vector<std::string>{"1", "1", "4", "38", "62", "2", "9"}));
    EXPECT_EQ(get_ints({TEMP + ".7.1.2", TEMP + ".3.1.3", TEMP + ".7.1.3", TEMP + ".6.1.3"}),
              (std::vector<std::string>{"15", "11", "0", "2"}));
    // The objects written once at start.
    EXPECT_EQ(get_ints({HE + ".2.10.1.0", HE + ".2.12.1.0"}), (std::vector<std::string>{"4", "3"}));
    EXPECT_EQ(get_octets(HE + ".2.12.2.0"), "");
    EXPECT_NE(tool("snmpset", {TEMP + ".5.1.1", "i", "50"}).status, 0) << "the threshold is not settable";
    EXPECT_EQ(get_ints({TEMP + ".5.1.1"})[0], "62");

    json sensors = healthy_scenario()["cdt"]["temperature"]["sensors"];
    sensors[0]["celsius"] = 70;   // beyond its caution threshold
    scenario({{"cdt", {{"temperature", {{"sensors", sensors}}}}}});
    ASSERT_TRUE(wait_int(TEMP + ".6.1.1", "3")) << vitalsd->log();
    EXPECT_EQ(get_ints({TEMP + ".4.1.1"})[0], "70");
    ASSERT_TRUE(wait_int(THERMAL + ".3.0", "3"));
    EXPECT_EQ(get_ints({THERMAL + ".1.0"})[0], "3");
    ASSERT_TRUE(sink->wait_for(2)) << peer->err();
    // Degraded action, chassis and locale, each under its own definition.
    EXPECT_EQ(trap_vars(sink->traps(), 6041),
              (std::vector<std::string>{"." + THERMAL + ".2=2", "." + TEMP + ".1=1", "." + TEMP + ".3=4"}));
    EXPECT_TRUE(received(sink->traps(), 6018)) << "the thermal object follows";

    sensors[1]["celsius"] = 95;   // beyond its critical threshold
    scenario({{"cdt", {{"temperature", {{"sensors", sensors}}}}}});
    ASSERT_TRUE(wait_int(TEMP + ".6.1.2", "4"));
    ASSERT_TRUE(sink->wait_for(4)) << peer->err();
    EXPECT_EQ(trap_vars(sink->traps(), 6040), (std::vector<std::string>{"." + TEMP + ".1=1", "." + TEMP + ".3=6"}));
    EXPECT_TRUE(received(sink->traps(), 6017));
    EXPECT_EQ(get_ints({THERMAL + ".1.0", HE + ".1.3.0"}), (std::vector<std::string>{"4", "4"}));
}

TEST_F(VitalsdE2E, FanFailingInARedundantPairGivesItsValuesAndTraps) {
    const std::string FAN = THERMAL + ".7.1";
    start(json::object());
    // Fan 1 cools a processor on its own; fans 2 and 3 are a pair that
    // needs both.
    EXPECT_EQ(get_ints({FAN + ".3.1.1", FAN + ".7.1.1", FAN + ".8.1.1", FAN + ".9.1.1", FAN + ".10.1.1"}),
              (std::vector<std::string>{"4", "2", "0", "2", "3"}));
    EXPECT_EQ(get_ints({FAN + ".7.1.2", FAN + ".8.1.2", FAN + ".8.1.3", FAN + ".9.1.3"}),
              (std::vector<std::string>{"3", "3", "2", "2"}));

    json fans = healthy_scenario()["cdt"]["redundant_fans"]["fans"];
    fans[2]["failed"] = true;
    scenario({{"cdt", {{"redundant_fans", {{"fans", fans}}}}}});
    ASSERT_TRUE(wait_int(FAN + ".9.1.3", "3")) << vitalsd->log();
    EXPECT_EQ(get_ints({FAN + ".9.1.2", FAN + ".4.1.3"}), (std::vector<std::string>{"2", "3"}));
    ASSERT_TRUE(sink->wait_for(2)) << peer->err();
    EXPECT_EQ(trap_vars(sink->traps(), 6037), std::vector<std::string>{"." + FAN + ".1=1"}) << "the pair's first fan";
    EXPECT_EQ(trap_vars(sink->traps(), 6035), (std::vector<std::string>{"." + FAN + ".1=1", "." + FAN + ".2=3"}));
    // The thermal object reads the fans' files one poll later.
    ASSERT_TRUE(wait_int(THERMAL + ".4.0", "3"));
    EXPECT_EQ(get_ints({THERMAL + ".1.0", THERMAL + ".5.0"}), (std::vector<std::string>{"3", "2"}));
    ASSERT_TRUE(sink->wait_for(3)) << peer->err();
    EXPECT_EQ(sink->traps().at(2).specific, 6021);
    if (mail_can_arrive()) {
        const auto mails = fake_mails(root->dir());
        ASSERT_GE(mails.size(), 2u);
        EXPECT_EQ(mails[0], "ARGS: -s trap root\nTrap-ID=6037\n\nThe redundant fan has lost redundancy.\n\n");
        EXPECT_EQ(mails[1], "ARGS: -s trap root\nTrap-ID=6035\n\nThe redundant fan has degraded.\n\n");
    }
}

TEST_F(VitalsdE2E, CorrectableErrorIsLoggedTrappedAndClearedBySet) {
    // Memory on the processor board (type 3), threshold 5; an empty log.
    const json memory = json::parse(
        R"({"memory": {"sit": {"records": [{"type": 12, "data": {"hex": "00 00 00 03 05 00 00 00"}}]}}})");
    start(memory);
    EXPECT_EQ(get_ints({CORR + ".1.0", CORR + ".2.0", CORR + ".5.0"}), (std::vector<std::string>{"4", "2", "5"}));

    // The firmware logs a location with 7 corrected errors, dated 05/14/2001 10am.
    json worn = memory;
    worn.merge_patch(json::parse(R"({"firmware": {"correctable_log": {"entry_size": 8, "newest": 2, "count": 16,
        "entries": ["", "", {"hex": "07 CA 55 19 C8 00 03 00"}]}}})"));
    scenario(worn);
    const std::string desc = CORR + ".4.1.6.0";
    ASSERT_TRUE(wait_octets(desc, "!\t05/14/2001 10am\tProcessor board, Replace Memory Module 3")) << get_octets(desc);
    EXPECT_EQ(get_ints({CORR + ".4.1.1.0", CORR + ".4.1.2.0"}), (std::vector<std::string>{"2", "7"}));
    ASSERT_TRUE(sink->wait_for(1)) << peer->err();
    EXPECT_EQ(sink->traps().at(0).specific, 6029);
    EXPECT_EQ(sink->traps().at(0).vars.size(), 2u);
    ASSERT_TRUE(wait_int(CORR + ".2.0", "3"));
    EXPECT_EQ(get_ints({HE + ".1.3.0"})[0], "3");

    const ToolRun refused = tool("snmpset", {CORR + ".4.1.2.0", "i", "1"});
    EXPECT_NE(refused.status, 0) << refused.out;
    const ToolRun cleared = tool("snmpset", {CORR + ".4.1.2.0", "i", "0"});
    EXPECT_EQ(cleared.status, 0) << cleared.out << cleared.err;
    EXPECT_EQ(get_ints({CORR + ".4.1.2.0"})[0], "0");
    ASSERT_TRUE(wait_octets(desc, " \t05/14/2001 10am\tProcessor board, Memory Module 3 Replaced")) << get_octets(desc);
    ASSERT_TRUE(wait_int(CORR + ".2.0", "2"));
    EXPECT_EQ(get_ints({HE + ".1.3.0"})[0], "2");
    EXPECT_EQ(sink->traps().size(), 1u);
}

TEST_F(VitalsdE2E, RecoverySetsReachTheFirmwareVariablesAndRefusedOnesChangeNothing) {
    const std::string ASR = HE + ".2.5";
    start(json::object());
    // On, serviced; reset 4, reboot on, limit 3, comm port 2, 9600 baud, ok.
    EXPECT_EQ(get_ints({ASR + ".1.0", ASR + ".2.0", ASR + ".5.0", ASR + ".7.0", ASR + ".8.0", ASR + ".9.0",
                        ASR + ".13.0", ASR + ".14.0", ASR + ".17.0"}),
              (std::vector<std::string>{"4", "1", "3200", "4", "3", "3", "2", "9600", "2"}));
    const json before = evs();

    // Refused: the timeout is read-only here, a message with a letter, a
    // count other than 0, a reset that is not 3.
    const std::vector<std::vector<std::string>> refused = {
        {ASR + ".4.0", "i", "20"}, {ASR + ".15.0", "s", "12A"}, {ASR + ".10.0", "i", "1"}, {ASR + ".7.0", "i", "4"}};
    for (const auto &args : refused) EXPECT_NE(tool("snmpset", args).status, 0) << args[0];
    EXPECT_EQ(evs(), before);

    const ToolRun message = tool("snmpset", {ASR + ".15.0", "s", "12#*", ASR + ".8.0", "i", "2"});
    EXPECT_EQ(message.status, 0) << message.out << message.err;
    EXPECT_EQ(evs()["XVHMSG"], "3132232a");
    EXPECT_EQ(evs()["XVHBOS"], "30");
    EXPECT_EQ(get_octets(ASR + ".15.0"), "12#*");

    // ASR off: the watchdog switched off, then its variable and the dial-up's.
    const ToolRun off = tool("snmpset", {ASR + ".1.0", "i", "3"});
    EXPECT_EQ(off.status, 0) << off.out << off.err;
    EXPECT_EQ(evs()["XVHSTS"], "30");
    EXPECT_EQ(evs()["XVHDOS"], "30");
    ASSERT_TRUE(wait_int(ASR + ".1.0", "3"));
    bool switched_off = false;
    std::ifstream journal(root->path("/var/spool/varnel/sim/journal.jsonl"));
    for (std::string line; std::getline(journal, line);)
        switched_off |= line.find("\"asr_off\"") != std::string::npos;
    EXPECT_TRUE(switched_off);
}

// A value of a type the object does not take is refused with wrongType
// before the agent hears of it: the object's file, the firmware variables
// and what a GET answers stay as they were.
TEST_F(VitalsdE2E, SetOfAValueOfAnotherTypeIsRefusedAndChangesNothing) {
    const std::string ASR = HE + ".2.5", FREQ = HE + ".2.1.4.1.0";
    start(json::object());
    const json firmware = evs();
    expect_wrong_type({
        {"poll frequency as a string", FREQ, "s", "10", "health/OsCommon", "vrnHeOsCommonPollFreq"},
        {"poll frequency as hex", FREQ, "x", "0A", "health/OsCommon", "vrnHeOsCommonPollFreq"},
        {"poll frequency as an OID", FREQ, "o", "1.3.6.1", "health/OsCommon", "vrnHeOsCommonPollFreq"},
        {"poll frequency as Unsigned32", FREQ, "u", "10", "health/OsCommon", "vrnHeOsCommonPollFreq"},
        {"recovery status as a string", ASR + ".1.0", "s", "3", "health/asr", "vrnHeAsrStatus"},
        {"pager number as an OID", ASR + ".12.0", "o", "1.3.6.1.4.1", "health/asr", "vrnHeAsrPagerNumber"},
        {"dial-out number as an OID", ASR + ".20.0", "o", "1.3.6.1.4.1", "health/asr", "vrnHeAsrDialOutNumber"},
        {"pager message as an integer", ASR + ".15.0", "i", "12", "health/asr", "vrnHeAsrPagerMessage"},
    });
    EXPECT_EQ(evs(), firmware);
    // The type these objects take is taken as before.
    const ToolRun r = tool("snmpset", {FREQ, "i", "2"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(get_ints({FREQ})[0], "2");
}

// A set whose object file the agent cannot write fails its commit and
// changes nothing: neither the file nor what a GET answers. (No descriptor
// is left to the agent for the while; polls every 30 seconds keep its
// poll out of that while.)
TEST_F(VitalsdE2E, SetWhoseFileCannotBeWrittenFailsItsCommitAndChangesNothing) {
    const std::string FREQ = HE + ".2.1.4.1.0", file = "health/OsCommon", item = "vrnHeOsCommonPollFreq";
    start(json::object(), "30");
    ASSERT_EQ(get_ints({FREQ})[0], "30");
    const std::string stored = item_in_file(file, file, item);
    {
        no_new_files limit(vitalsd->pid());
        ASSERT_TRUE(limit.set());
        const ToolRun r = tool("snmpset", {FREQ, "i", "7"});
        EXPECT_EQ(set_error(r), "commitFailed") << r.out << r.err;
    }
    EXPECT_EQ(item_in_file(file, file, item), stored);
    EXPECT_EQ(get_ints({FREQ})[0], "30");
    EXPECT_NE(vitalsd->log().find("log_data: open failed"), std::string::npos) << vitalsd->log();
    // Once the file can be written the same set goes through.
    const ToolRun r = tool("snmpset", {FREQ, "i", "7"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(get_ints({FREQ})[0], "7");
    EXPECT_EQ(item_in_file(file, file, item), int_bytes(7));
}

TEST_F(VitalsdE2E, PostErrorsShownTrappedAndClearedBySet) {
    const std::string POST = HE + ".2.7";
    start({{"firmware", {{"evs", {{"XVHPMS", {{"hex", "05 00 12 00 00 00 00 00 00"}}}}}}}});
    EXPECT_EQ(get_ints({POST + ".1.0", POST + ".2.1.2.1", POST + ".2.1.2.3", HE + ".1.3.0"}),
              (std::vector<std::string>{"3", "5", "18", "3"}));
    EXPECT_EQ(get_octets(POST + ".2.1.3.3"), "501-Display Adapter Failure");
    EXPECT_EQ(get_octets(POST + ".3.0"), std::string("\x05\x00\x12\0\0\0\0\0\0", 9));
    ASSERT_TRUE(sink->wait_for(1)) << peer->err();
    EXPECT_EQ(sink->traps().at(0).specific, 6027);

    const ToolRun cleared = tool("snmpset", {POST + ".3.0", "x", "00"});
    EXPECT_EQ(cleared.status, 0) << cleared.out << cleared.err;
    ASSERT_TRUE(wait_int(POST + ".1.0", "2"));
    EXPECT_EQ(get_ints({POST + ".2.1.2.1", POST + ".2.1.2.3"}), (std::vector<std::string>{"?", "?"}));
    std::ifstream state(root->path("/var/spool/varnel/sim/state.json"));
    EXPECT_EQ(json::parse(state)["evs"]["XVHPMS"], "000000000000000000");
}

TEST_F(VitalsdE2E, EventsComeAndGoWithTheirTextsTrapsAndHandledSet) {
    const std::string entry = HE + ".2.11.3.1";
    const auto events = [](const json &list, int counter) {
        return json{{"cevt", {{"present", 1}, {"counter", counter}, {"events", list}}}};
    };
    const json overheating = {{"number", 5}, {"severity", 9}, {"class", 2}, {"code", 1},
                              {"data", {1, 0, 0, 2, 8, 45}}};
    start(events(json::array({overheating}), 1));
    ASSERT_TRUE(wait_octets(entry + ".8.5", "System Overheating (Zone 2, Location Ambient, Temperature 45C)"))
        << get_octets(entry + ".8.5");
    EXPECT_EQ(get_ints({entry + ".1.5", entry + ".2.5", HE + ".2.11.1.0", HE + ".2.11.2.0"}),
              (std::vector<std::string>{"5", "9", "3", "3"}));

    // An accelerator parity event appended: its object, its text and trap 6046.
    const json parity = {{"number", 6}, {"severity", 9}, {"class", 4}, {"code", 1}, {"data", {1}}};
    scenario(events(json::array({overheating, parity}), 2));
    ASSERT_TRUE(wait_octets(entry + ".8.6", "Accelerator Cache Memory Parity Error (Socket 1)"))
        << get_octets(entry + ".8.6");
    ASSERT_TRUE(sink->wait_for(1)) << peer->err();
    EXPECT_EQ(sink->traps().at(0).specific, 6046);

    // Marked handled through snmpset: written back into the server's log.
    EXPECT_NE(tool("snmpset", {entry + ".2.6", "i", "5"}).status, 0) << "only 6 marks an event handled";
    const ToolRun set = tool("snmpset", {entry + ".2.6", "i", "6"});
    EXPECT_EQ(set.status, 0) << set.out << set.err;
    EXPECT_EQ(get_ints({entry + ".2.6"})[0], "6");
    std::ifstream state(root->path("/var/spool/varnel/sim/state.json"));
    EXPECT_EQ(json::parse(state)["event_severity"]["6"], 6);

    // Event 5 removed while the log changed twice: its object goes.
    scenario(events(json::array({parity}), 4));
    ASSERT_TRUE(wait_octets(entry + ".8.5", "?")) << get_octets(entry + ".8.5");
    EXPECT_EQ(get_octets(entry + ".8.6"), "Accelerator Cache Memory Parity Error (Socket 1)");
    EXPECT_EQ(sink->traps().size(), 1u);
}

TEST_F(VitalsdE2E, CriticalLogEntryIsRepairedBySet) {
    const std::string crit = HE + ".2.2";
    // One unrepaired NMI at position 0 of a 4-entry log, 05/14/2001 10am.
    start(json::parse(R"({"firmware": {"critical_log": {"entry_size": 8, "newest": 0, "count": 4,
        "entries": [{"hex": "02 CA 55 19 00 00 00 00"}]}}})"));
    const std::string desc = crit + ".4.1.6.1";
    ASSERT_TRUE(wait_octets(desc, "!   05/14/2001 10am NMI - Expansion bus master timeout")) << get_octets(desc);
    EXPECT_EQ(get_ints({crit + ".1.0", crit + ".2.0", crit + ".4.1.2.1", crit + ".4.1.3.1"}),
              (std::vector<std::string>{"3", "3", "1", "4"}));

    EXPECT_NE(tool("snmpset", {crit + ".4.1.2.1", "i", "1"}).status, 0) << "1 does not repair";
    const ToolRun set = tool("snmpset", {crit + ".4.1.2.1", "i", "2"});
    EXPECT_EQ(set.status, 0) << set.out << set.err;
    EXPECT_EQ(get_ints({crit + ".4.1.2.1"})[0], "2");
    // The next walk reads the entry back repaired: the log is ok again.
    ASSERT_TRUE(wait_octets(desc, "    05/14/2001 10am NMI - Expansion bus master timeout")) << get_octets(desc);
    ASSERT_TRUE(wait_int(crit + ".2.0", "2"));
}

TEST_F(VitalsdE2E, SupplyRemovedAndConverterDegradingGiveTheirValuesAndTraps) {
    const std::string PS = HE + ".2.9", ENTRY = PS + ".3.1", CONV = HE + ".2.13", CONV_ENTRY = CONV + ".3.1";
    const auto column = [](const std::string &entry, int col, int n) {
        return entry + "." + std::to_string(col) + ".0." + std::to_string(n);
    };
    start(json::object());
    // Two redundant supplies, both ok; the summary read through the command node.
    EXPECT_EQ(get_ints({column(ENTRY, 2, 2), column(ENTRY, 3, 2), column(ENTRY, 4, 2), column(ENTRY, 5, 2),
                        column(ENTRY, 6, 2), column(ENTRY, 7, 2), column(ENTRY, 8, 2), column(ENTRY, 9, 2),
                        column(ENTRY, 13, 2), PS + ".1.0", PS + ".2.0"}),
              (std::vector<std::string>{"2", "3", "2", "1", "11", "198", "500", "3", "3", "2", "1"}));
    EXPECT_EQ(get_octets(column(ENTRY, 10, 2)), "VRN 500W PSU");
    EXPECT_EQ(get_octets(column(ENTRY, 11, 2)), "PS0002B");
    EXPECT_EQ(get_octets(column(ENTRY, 12, 2)), std::string("\x01\x02\x03\x02", 4));
    EXPECT_EQ(get_octets(column(ENTRY, 14, 2)), "2.10");
    // Two converters of group 1 in slot 1, sockets 1 and 2; the summary ok.
    EXPECT_EQ(get_ints({column(CONV_ENTRY, 3, 2), column(CONV_ENTRY, 4, 2), column(CONV_ENTRY, 5, 2),
                        column(CONV_ENTRY, 6, 2), column(CONV_ENTRY, 7, 2), column(CONV_ENTRY, 8, 2), CONV + ".1.0",
                        CONV + ".2.0"}),
              (std::vector<std::string>{"3", "1", "2", "3", "1", "2", "3", "2"}));

    json patch = healthy_scenario()["cdt"];
    patch["power_supplies"]["units"][1]["present"] = false;
    scenario({{"cdt", patch}});
    ASSERT_TRUE(wait_int(column(ENTRY, 3, 2), "2")) << vitalsd->log();
    EXPECT_EQ(get_ints({column(ENTRY, 4, 2), column(ENTRY, 5, 2), column(ENTRY, 6, 2), column(ENTRY, 9, 2),
                        column(ENTRY, 4, 1)}),
              (std::vector<std::string>{"1", "1", "0", "1", "2"}));
    EXPECT_EQ(get_octets(column(ENTRY, 10, 2)), "");
    ASSERT_TRUE(sink->wait_for(1)) << peer->err();
    const auto removed = sink->traps().at(0);
    EXPECT_EQ(removed.enterprise, ".1.3.6.1.4.1.32473");
    EXPECT_EQ(removed.specific, 6034);
    ASSERT_EQ(removed.vars.size(), 4u);
    EXPECT_EQ(removed.vars[2].oid, "." + ENTRY + ".1");
    EXPECT_EQ(removed.vars[2].value, "0");
    EXPECT_EQ(removed.vars[3].oid, "." + ENTRY + ".2");
    EXPECT_EQ(removed.vars[3].value, "2");

    // Converter 2 reports a fault; its group needs one working unit.
    patch["power_converters"]["units"][1]["fault"] = true;
    scenario({{"cdt", patch}});
    ASSERT_TRUE(wait_int(column(CONV_ENTRY, 8, 2), "3")) << vitalsd->log();
    ASSERT_TRUE(wait_int(CONV + ".2.0", "3"));
    ASSERT_TRUE(sink->wait_for(2)) << peer->err();
    const auto degraded = sink->traps().at(1);
    EXPECT_EQ(degraded.specific, 6043);
    ASSERT_EQ(degraded.vars.size(), 5u);
    EXPECT_EQ(degraded.vars[3].oid, "." + CONV_ENTRY + ".4");
    EXPECT_EQ(degraded.vars[3].value, "1");
    EXPECT_EQ(degraded.vars[4].oid, "." + CONV_ENTRY + ".5");
    EXPECT_EQ(degraded.vars[4].value, "2");
    EXPECT_EQ(get_ints({PS + ".1.0", HE + ".1.3.0"}), (std::vector<std::string>{"2", "2"}));
    EXPECT_EQ(sink->traps().size(), 2u);
    if (mail_can_arrive()) {
        const auto mails = fake_mails(root->dir());
        ASSERT_EQ(mails.size(), 2u);
        EXPECT_EQ(mails[0], "ARGS: -s trap root\nTrap-ID=6034\n\nThe power supply was removed.\n\n");
    }
}

namespace {

TEST_F(VitalsdE2E, LostRedundancyWithNoSupplyReportedStillTraps6032) {
    start(json::object());
    json patch = healthy_scenario()["cdt"];
    patch["power_supplies"]["count"] = 0;
    patch["power_supplies"]["redundant"] = false;
    scenario({{"cdt", patch}});
    ASSERT_TRUE(sink->wait_for(1)) << peer->err() << vitalsd->log();
    const auto t = sink->traps().at(0);
    EXPECT_EQ(t.specific, 6032);
    EXPECT_EQ(t.vars.size(), 2u) << "sysName and vrnHoTrapFlags only: no supply to name";
    if (mail_can_arrive()) {
        const auto mails = fake_mails(root->dir());
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0], "ARGS: -s trap root\nTrap-ID=6032\n\nThe power supply has lost redundancy.\n\n");
    }
}

TEST_F(VitalsdE2E, DialInSetToItsOwnValueSwitchesRecoveryOn) {
    const std::string ASR = HE + ".2.5";
    // The watchdog off, the dial-in already on.
    start({{"casr", {{"state", 0}}}, {"firmware", {{"evs", {{"XVHDIS", "1"}}}}}});
    ASSERT_EQ(get_ints({ASR + ".1.0", ASR + ".18.0"}), (std::vector<std::string>{"3", "3"}));
    const ToolRun set = tool("snmpset", {ASR + ".18.0", "i", "3"});
    EXPECT_EQ(set.status, 0) << set.out << set.err;
    EXPECT_EQ(get_ints({ASR + ".1.0", ASR + ".18.0"}), (std::vector<std::string>{"4", "3"}));
    std::ifstream state(root->path("/var/spool/varnel/sim/state.json"));
    const json st = json::parse(state);
    EXPECT_EQ(st["evs"]["XVHSTS"], "31");
    EXPECT_EQ(st["evs"]["XVHDIS"], "31");
}

}  // namespace
