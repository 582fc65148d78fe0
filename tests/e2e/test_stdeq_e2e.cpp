// The standard equipment agent on the whole road: the simulated server,
// hwinventd and vitalsd, their registry files, the server Peer Manager and
// the machine's snmpd with our module, asked with snmpwalk, snmpget and
// snmpset.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "fake_mail.h"
#include "common/segment.h"
#include "healthy_scenario.h"
#include "platform/platform.h"
#include "smbios_table.h"
#include "snmp/trapd.h"
#include "snmpd_chain.h"

namespace {

using namespace std::chrono_literals;
using snmptest::ToolRun;

// The OID constants here carry no leading dot. snmpwalk prints numeric OIDs with one, so
// expectations matched against raw output put "." in front.
const std::string MODULE_TABLE = "1.3.6.1.4.1.32473.1.2.1.4.2.1";

// Fixture for all the tests here. SetUp prepares the root, the scenario and the server chain but
// starts no agent: each test starts its own, so it can still rewrite the scenario first. The
// agents are locals of the test body and so are gone before TearDown runs, even when an ASSERT
// leaves the test early.
class StdeqEndToEnd : public SnmpdChainTest {
protected:
    void SetUp() override {
        // The directory is created before the first call of seheshm_key() in a test, which is on
        // the next line.
        std::filesystem::create_directories(vlx_path(SEHESHM_KEY_PATH));
        // With size 0 and no IPC_CREAT, shmget only looks up a segment and creates nothing, so a
        // negative result means that none has this key. A segment left behind would let a test
        // read state that its own agents never wrote.
        ASSERT_LT(shmget(seheshm_key(), 0, 0), 0) << "another segment has this root's key";
        // The board-ID database as an installation provides it.
        const std::string db = vlx_path("/opt/varnel/server/etc/vrnbssa.txt");
        // copy_file neither creates missing directories nor overwrites: it throws when the parent
        // is absent or the target already exists. Hence the directories come first, and the root
        // must not hold a database yet.
        std::filesystem::create_directories(std::filesystem::path(db).parent_path());
        std::filesystem::copy_file(std::string(VLX_SOURCE_DIR) + "/agents/stdeq/vrnbssa.txt", db);
        write_scenario(healthy_scenario());
        // The Peer Manager's trap sink, and the private snmpd as the local
        // daemon it asks for sysName.
        sink = std::make_unique<snmptest::TrapReceiver>();
        // The sink has to exist by now, because its address is handed to the chain as the place
        // where traps go.
        start_chain_with_traps(sink->address());
    }
    // Replaces the scenario in place, so it is called before an agent starts; a change under a
    // running agent needs the write and rename used by the bus utilisation test. The ofstream is a
    // temporary that closes at the end of its statement, so the file is complete before the
    // environment names it.
    void write_scenario(const nlohmann::json &doc) {
        const std::string scenario = root->dir() + "/scenario.json";
        std::ofstream(scenario) << doc.dump(1);
        setenv(PLAT_SCENARIO_ENV, scenario.c_str(), 1);
    }
    // System V segments outlive the processes that used them, so one left by a test that ended
    // early is removed here by hand. After a clean stop of the agents the lookup fails and there
    // is nothing to remove. The variables are unset because all tests run in the same process and
    // would otherwise inherit them.
    void TearDown() override {
        SnmpdChainTest::TearDown();
        const int id = shmget(seheshm_key(), 0, 0);
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
        unsetenv(PLAT_SCENARIO_ENV);
        unsetenv("SNMPCONFPATH");
    }
    // The values of a walk, by numeric OID without the leading ".".
    std::map<std::string, std::string> walk_values(const std::string &oid) {
        // The status of the walk is not checked: a failed walk gives a map without its values.
        // Callers compare with v[oid], where a missing object reads as an empty string and fails
        // the comparison. As [] also inserts the key, absence has to be tested with count().
        const ToolRun w = tool("snmpwalk", {oid});
        std::map<std::string, std::string> out;
        for (const auto &l : w.lines) out[l.oid] = l.type + ": " + l.value;
        return out;
    }
    // Owned by the fixture, so it still receives while the test body and the base class's TearDown
    // run.
    std::unique_ptr<snmptest::TrapReceiver> sink;
};

TEST_F(StdeqEndToEnd, ModuleObjectThroughSnmpdBesideTheHealthAgent) {
    // The agents start one after the other, each awaited until the Peer Manager's error output
    // names it, because requests sent earlier could find no objects. Tests that wait for vitalsd
    // to change a value pass it "-p", "1" instead of 30.
    agent_program hw(*root, HWINVENTD, {"hwinventd", "-p", "30"});
    ASSERT_TRUE(peer->wait_err("hwinventd", 10s)) << "connected: " << peer->err() << hw.log();
    agent_program health(*root, VITALSD, {"vitalsd", "-p", "30"});
    ASSERT_TRUE(peer->wait_err("vitalsd", 10s)) << "connected: " << peer->err() << health.log();

    const ToolRun walk = tool("snmpwalk", {MODULE_TABLE});
    ASSERT_EQ(walk.status, 0) << walk.err;
    // Each entry is a whole output line up to its value: table, column, then instance 1. They are
    // looked for as substrings, so their order in the walk does not matter.
    const std::string want[] = {
        "." + MODULE_TABLE + ".1.1 = INTEGER: 1",
        "." + MODULE_TABLE + ".2.1 = STRING: \"Varnel Standard Equipment Agent for Linux\"",
        "." + MODULE_TABLE + ".3.1 = STRING: \"1.10\"",
        "." + MODULE_TABLE + ".4.1 = Hex-STRING: 00 00 00 00 00 00 00",
        "." + MODULE_TABLE + ".5.1 = STRING: \"To gather Standard Equipment data for Linux.\"",
    };
    for (const std::string &w : want) EXPECT_NE(walk.out.find(w), std::string::npos) << w << "\n" << walk.out;

    // A failed status alone would not show that the value survived, so the name is read again
    // after the refused set.
    const ToolRun set = tool("snmpset", {MODULE_TABLE + ".2.1", "s", "renamed"});
    EXPECT_NE(set.status, 0) << "read-only: " << set.out;
    const ToolRun get = tool("snmpget", {MODULE_TABLE + ".2.1"});
    EXPECT_NE(get.out.find("Varnel Standard Equipment Agent for Linux"), std::string::npos) << get.out;

    // Both agents share the segment: the health agent's start-up poll has
    // taken the refresh the standard equipment agent offered at its attach.
    seheshm *seg = seheshm_attach_existing();
    // The attach gives null when there is no segment, and the checks below read through the
    // pointer, so this one has to be fatal.
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->ready, 1);
    EXPECT_EQ(seg->cpu_data_consumed, 0);
    // The three characters are taken by length, so the field needs no terminating zero after them.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(seg->board_eisa_id), 3), "VRN");
    // The test lets go of its own mapping before the agents stop, so that it holds no attachment
    // when the end of the segment is checked below.
    seheshm_detach(seg);

    // Both agents must end with status 0 on SIGTERM within ten seconds. Only after that are the
    // objects and the segment expected to be gone, so the two checks below have to stay behind the
    // stops.
    EXPECT_EQ(health.stop(SIGTERM, 10s), 0);
    EXPECT_EQ(hw.stop(SIGTERM, 10s), 0);
    const ToolRun gone = tool("snmpget", {MODULE_TABLE + ".2.1"});
    EXPECT_EQ(gone.out.find("Varnel Standard Equipment Agent"), std::string::npos) << "its files went with it";
    EXPECT_LT(shmget(seheshm_key(), 0, 0), 0) << "and the segment";
}

// The system information objects that the inventory derives from the
// scenario's SMBIOS table, asked through snmpd.
TEST_F(StdeqEndToEnd, InventoryObjectsThroughSnmpd) {
    // The structure added below is an SMBIOS type 17 record, a memory device. Its byte fields are
    // the form factor at 0x0E (0x0D is SODIMM) and the number of the locator string at 0x10. Its
    // word fields are the array handle at 4, the size in MB at 0x0C, the type detail at 0x13 (bit
    // 9 is EDO) and the speed at 0x15. String 1 is "DIMM 7".
    nlohmann::json doc = healthy_scenario();
    // A third module: 256 MB, SODIMM, EDO, 100 MHz, located "DIMM 7".
    doc["memory"]["smbios"]["structures"].push_back(smbios_st(
        17, 0x1107, 0x17, {{0x0E, 0x0D}, {0x10, 1}}, {{4, 0x1000}, {0x0C, 256}, {0x13, 1 << 9}, {0x15, 100}}, {"DIMM 7"}));
    // SetUp has already written the plain healthy scenario; this replaces it while no agent is
    // running yet.
    write_scenario(doc);
    agent_program hw(*root, HWINVENTD, {"hwinventd", "-p", "30"});
    ASSERT_TRUE(peer->wait_err("hwinventd", 10s)) << "connected: " << peer->err() << hw.log();

    const std::string module = "1.3.6.1.4.1.32473.2.2.4.5.1";
    const ToolRun walk = tool("snmpwalk", {module});
    ASSERT_EQ(walk.status, 0) << walk.err;
    // The last arc is the module number, and the added module appears as 7, as in its locator
    // "DIMM 7", not as the next free number. Column 3 is in kilobytes: 256 MB * 1024 = 262144, and
    // 1048576 is a module of 1024 MB.
    const std::string want[] = {
        "." + module + ".2.0.1 = INTEGER: 1",       "." + module + ".2.0.2 = INTEGER: 2",
        "." + module + ".3.0.1 = INTEGER: 1048576", "." + module + ".3.0.7 = INTEGER: 262144",
        "." + module + ".4.0.1 = INTEGER: 8",       "." + module + ".4.0.7 = INTEGER: 9",
        "." + module + ".5.0.1 = INTEGER: 7",       "." + module + ".5.0.7 = INTEGER: 10",
        "." + module + ".6.0.1 = INTEGER: 5",       "." + module + ".6.0.7 = INTEGER: 3",
    };
    for (const std::string &w : want) EXPECT_NE(walk.out.find(w), std::string::npos) << w << "\n" << walk.out;

    const ToolRun sinfo = tool("snmpget", {"1.3.6.1.4.1.32473.2.1.2.0", "1.3.6.1.4.1.32473.2.2.4.4.0",
                                           "1.3.6.1.4.1.32473.2.2.1.4.2.1.3.1"});
    ASSERT_EQ(sinfo.status, 0) << sinfo.err;
    // Only the tail of each OID is matched, together with the value, which is enough to tell the
    // three replies apart.
    EXPECT_NE(sinfo.out.find("2.1.2.0 = INTEGER: 17"), std::string::npos) << sinfo.out;
    EXPECT_NE(sinfo.out.find("2.2.4.4.0 = INTEGER: 3"), std::string::npos) << sinfo.out;
    EXPECT_NE(sinfo.out.find("2.2.1.4.2.1.3.1 = STRING: \"NA\""), std::string::npos) << sinfo.out;

    // The form factor is settable in the MIB, but the agent refuses every set.
    const ToolRun set = tool("snmpset", {"1.3.6.1.4.1.32473.2.2.2.2.0", "i", "3"});
    EXPECT_NE(set.status, 0) << set.out;
    // The refused set asked for 3; the object must still give 4.
    const ToolRun form = tool("snmpget", {"1.3.6.1.4.1.32473.2.2.2.2.0"});
    EXPECT_NE(form.out.find("INTEGER: 4"), std::string::npos) << "as the ROM table gives it: " << form.out;
    EXPECT_EQ(hw.stop(SIGTERM, 10s), 0);
}

// Root of the processor objects. The tests append arcs that begin with a dot, such as ".1.1.6.0"
// for column 6 of the first table, processor 0.
const std::string CPU = "1.3.6.1.4.1.32473.1.2.2";

// The processors the bundled server's SMBIOS table describes (last
// structure first), their coprocessors and caches, and the microcode
// patches of its ROM table.
TEST_F(StdeqEndToEnd, ProcessorObjectsThroughSnmpd) {
    agent_program hw(*root, HWINVENTD, {"hwinventd", "-p", "30"});
    ASSERT_TRUE(peer->wait_err("hwinventd", 10s)) << "connected: " << peer->err() << hw.log();
    std::map<std::string, std::string> v = walk_values(CPU);
    // Because the last structure comes first, index 0 is the processor in slot 2 and index 1 the
    // one in slot 1: column 2 reads 2 at .1.1.2.0 and 1 at .1.1.2.1. The threshold test below
    // relies on this order when it watches index 0.
    const std::pair<std::string, std::string> want[] = {
        {".1.1.2.0", "Counter32: 2"},  {".1.1.9.0", "Counter32: 2"},  {".1.1.3.0", "STRING: \"Pentium III\""},
        {".1.1.4.0", "Counter32: 800"}, {".1.1.6.0", "Counter32: 2"}, {".1.1.7.0", "Counter32: 133"},
        {".1.1.8.0", "Counter32: 2"},  {".1.1.10.0", "Counter32: 2"}, {".1.1.5.0", "Counter32: 1"},
        {".1.1.2.1", "Counter32: 1"},  {".1.1.9.1", "Counter32: 1"},  {".1.1.6.1", "Counter32: 2"},
        {".2.1.4.0.0", "STRING: \"FPU\""}, {".2.1.6.1.0", "Counter32: 2"},
        {".3.1.2.0.2", "Counter32: 2"}, {".3.1.3.0.2", "Counter32: 512"}, {".3.1.6.1.2", "Counter32: 2"},
    };
    // Equality is on the whole "type: value" text, so a wrong SNMP type fails as well as a wrong
    // value.
    for (const auto &[arc, value] : want) EXPECT_EQ(v[CPU + arc], value) << arc;

    const std::string patch = "1.3.6.1.4.1.32473.2.2.4.11.1";
    v = walk_values(patch);
    EXPECT_EQ(v[patch + ".1.0"], "INTEGER: 1");
    EXPECT_EQ(v[patch + ".1.1"], "INTEGER: 2");
    EXPECT_EQ(v[patch + ".2.1"], "INTEGER: 1729");
    // The space at the end belongs to the expected text: snmpwalk ends a hex string with one, and
    // here the complete value is compared.
    EXPECT_EQ(v[patch + ".3.0"], "Hex-STRING: 19 99 06 15 00 00 00 ");
    // Indices 0 and 1 exist and 2 must not. count() is used because [] would create the entry.
    EXPECT_EQ(v.count(patch + ".1.2"), 0u);
    EXPECT_EQ(hw.stop(SIGTERM, 10s), 0);
}

// Both agents on one server whose critical error log names the processor
// in slot 2, socket 2: the health agent flags it, the standard equipment
// agent's next poll makes it degraded and sends trap 1001 once.
TEST_F(StdeqEndToEnd, CorrectedErrorThresholdPassesThroughBothAgents) {
    // The argument is a patch laid over the healthy server, so everything but the critical log
    // stays as in the other tests. It is written before either agent starts.
    write_scenario(healthy_scenario(
        {{"firmware", {{"critical_log", {{"count", 4}, {"entries", {{{"hex", "25 00 00 00 02 02 00 00"}}}}}}}}}));
    // Both agents run with "-p", "1" because the result needs a poll of each in turn: vitalsd has
    // to set the flag, and a later poll of hwinventd has to see it.
    agent_program hw(*root, HWINVENTD, {"hwinventd", "-p", "1"});
    ASSERT_TRUE(peer->wait_err("hwinventd", 10s)) << "connected: " << peer->err() << hw.log();
    agent_program health(*root, VITALSD, {"vitalsd", "-p", "1"});
    ASSERT_TRUE(peer->wait_err("vitalsd", 10s)) << "connected: " << peer->err() << health.log();

    // Index 0 is the processor in slot 2, the one the log entry names. Both columns read 2 on the
    // healthy server and have to become 3.
    const std::string status = CPU + ".1.1.6.0", passed = CPU + ".1.1.10.0";
    std::map<std::string, std::string> v;
    // The loop ends only when one and the same walk shows both values. On a timeout v keeps the
    // last walk, so the checks after it report what was really seen.
    for (auto end = test_clock::now() + 15s; test_clock::now() < end; std::this_thread::sleep_for(100ms)) {
        // A walk reads each column at its own time: the status may be read
        // before a rewrite that the later column already shows.
        v = walk_values(CPU + ".1.1");
        if (v[passed] == "Counter32: 3" && v[status] == "Counter32: 3") break;
    }
    EXPECT_EQ(v[passed], "Counter32: 3") << hw.log() << health.log();
    EXPECT_EQ(v[status], "Counter32: 3");
    EXPECT_EQ(v[CPU + ".1.1.6.1"], "Counter32: 2") << "the other processor stays ok";
    EXPECT_EQ(v[CPU + ".1.1.10.1"], "Counter32: 2");

    // The trap travels apart from the objects, so seeing the new status does not mean that it has
    // arrived; it gets its own wait.
    ASSERT_TRUE(sink->wait_for(1)) << peer->err();
    // A few more refreshes: the flag stays set, so no further trap 1001.
    seheshm *seg = seheshm_attach_existing();
    ASSERT_NE(seg, nullptr);
    // In the segment 1 means that a refresh is on offer and 0 that the health agent has taken it.
    // Waiting for 0 and then for 1 therefore covers one full exchange, and three rounds give a
    // repeated trap time to show up. Both waits of a round share one ten-second limit, and running
    // into it ends the round without failing the test.
    for (int rounds = 0; rounds < 3; ++rounds) {
        auto end = test_clock::now() + 10s;
        while (seg->cpu_data_consumed != 0 && test_clock::now() < end) std::this_thread::sleep_for(20ms);
        while (seg->cpu_data_consumed != 1 && test_clock::now() < end) std::this_thread::sleep_for(20ms);
    }
    // The flag must still be set after those rounds; otherwise the absence of a second trap would
    // prove nothing about a flag that stays.
    EXPECT_EQ(seg->cpu_thresh_flag[0], 1);
    seheshm_detach(seg);
    // The sink may hold other traps as well, so those numbered 1001 are picked out before they are
    // counted.
    std::vector<snmptest::ReceivedTrap> cpu_traps;
    for (const auto &t : sink->traps())
        if (t.specific == 1001) cpu_traps.push_back(t);
    ASSERT_EQ(cpu_traps.size(), 1u) << sink->log();
    const auto &t = cpu_traps[0];
    EXPECT_EQ(t.enterprise, ".1.3.6.1.4.1.32473");
    // The size check is fatal because the lines below index into the vector. Variables 2 and 3
    // name the slot and socket columns without an instance arc; the value 2 in both identifies the
    // processor.
    ASSERT_EQ(t.vars.size(), 4u);
    EXPECT_EQ(t.vars[2].oid, "." + CPU + ".1.1.2");
    EXPECT_EQ(t.vars[2].value, "2");
    EXPECT_EQ(t.vars[3].oid, "." + CPU + ".1.1.9");
    EXPECT_EQ(t.vars[3].value, "2");
    const ToolRun condition = tool("snmpget", {"1.3.6.1.4.1.32473.1.1.3.0"});
    EXPECT_NE(condition.out.find("INTEGER: 3"), std::string::npos) << "the group is degraded: " << condition.out;
    // Mail is checked only where it can be delivered in this environment; elsewhere the trap
    // checks above stand alone.
    if (mail_can_arrive()) {
        std::vector<std::string> cpu_mails;
        // The newline in the pattern ends the number, so a longer ID that begins with 1001 does
        // not match.
        for (const std::string &m : fake_mails(root->dir()))
            if (m.find("Trap-ID=1001\n") != std::string::npos) cpu_mails.push_back(m);
        ASSERT_EQ(cpu_mails.size(), 1u);
        EXPECT_EQ(cpu_mails[0],
                  "ARGS: -s trap root\nTrap-ID=1001\n\nCPU internal corrected errors have passed a set threshold.\n");
    }
    EXPECT_EQ(health.stop(SIGTERM, 10s), 0);
    EXPECT_EQ(hw.stop(SIGTERM, 10s), 0);
}

// The PCI inventory of the bundled server through snmpd, and the bus list
// it publishes, which the health agent's bus utilisation objects follow.
TEST_F(StdeqEndToEnd, PciObjectsAndTheHealthAgentsBusList) {
    agent_program hw(*root, HWINVENTD, {"hwinventd", "-p", "30"});
    ASSERT_TRUE(peer->wait_err("hwinventd", 10s)) << "connected: " << peer->err() << hw.log();
    // vitalsd runs with "-p", "1" so that its bus objects, awaited at the end of the test, appear
    // soon; the PCI inventory needs no such haste.
    agent_program health(*root, VITALSD, {"vitalsd", "-p", "1"});
    ASSERT_TRUE(peer->wait_err("vitalsd", 10s)) << "connected: " << peer->err() << health.log();

    const std::string pci = "1.3.6.1.4.1.32473.1.2.13";
    const ToolRun walk = tool("snmpwalk", {pci});
    ASSERT_EQ(walk.status, 0) << walk.err;
    const std::string slot = "." + pci + ".1.1.", func = "." + pci + ".2.1.", mem = "." + pci + ".3.1.";
    // Addresses are shown as signed 32-bit integers, so one in the upper half comes out negative:
    // 0xF5000000 is 4110417920, and minus 4294967296 that gives -184549376. Below 0x80000000 the
    // value stands as it is, such as 8192 for 0x2000.
    const std::string want[] = {
        // pcislot.<bus>.<device>
        slot + "3.0.1 = Counter32: 1",
        slot + "4.0.1 = STRING: \"VRNB134\"",
        slot + "5.0.1 = STRING: \"Varnel Dual Port 10/100 Ethernet Adapter\"",
        slot + "6.0.1 = INTEGER: 3",
        slot + "7.0.1 = INTEGER: 3",
        slot + "8.0.1 = INTEGER: 7",
        slot + "4.0.2 = Hex-STRING: FF FF FF FF FF FF FF ",  // snmpwalk ends hex with a space
        slot + "5.0.2 = STRING: \"(Empty)\"",
        slot + "6.0.2 = INTEGER: 2",
        slot + "3.1.0 = Counter32: 3",
        slot + "5.1.0 = STRING: \"Ultra Wide SCSI Controller\"",
        slot + "5.0.0 = STRING: \"Intel 440 Host Bridge\"",
        // pcifunc.<bus>.<device>.<function>
        func + "4.0.0.0 = Hex-STRING: 00 00 06 42 ",
        func + "5.0.0.0 = STRING: \"Bridge device - Host/PCI bridge\"",
        func + "5.0.1.1 = STRING: \"Network controller - Ethernet controller\"",
        func + "6.0.1.0 = INTEGER: 4649",
        func + "7.0.1.0 = INTEGER: 32902",
        func + "9.0.1.0 = Counter32: 11",
        func + "9.0.3.0 = Counter32: 255",
        func + "5.0.3.0 = STRING: \"Bridge device - PCI/PCI bridge\"",
        func + "5.1.0.0 = STRING: \"Mass Storage controller - SCSI bus controller\"",
        func + "5.1.1.0 = STRING: \"disabled\"",
        func + "10.1.1.0 = INTEGER: 3",
        func + "10.1.0.0 = INTEGER: 2",
        // pcimem.<bus>.<device>.<function>.<n>
        mem + "4.0.1.0.3 = INTEGER: 3",
        mem + "5.0.1.0.1 = INTEGER: 8192",
        mem + "6.0.1.0.1 = INTEGER: 2",
        mem + "5.0.1.0.2 = INTEGER: -184549376",
        mem + "6.0.1.0.3 = INTEGER: 4",
        mem + "5.1.0.0.0 = INTEGER: 12288",
        mem + "7.1.0.0.1 = INTEGER: 0",
    };
    // The added newline makes the match cover the whole value, so "INTEGER: 3" cannot be satisfied
    // by "INTEGER: 32902". For the same reason the hex entries above must carry their trailing
    // space.
    for (const std::string &w : want) EXPECT_NE(walk.out.find(w + "\n"), std::string::npos) << w << "\n" << walk.out;
    // The space after the OID ends its last arc, so that only this exact instance is matched.
    EXPECT_EQ(walk.out.find(func + "1.0.2.0 "), std::string::npos) << "no function in the empty slot";
    EXPECT_EQ(walk.out.find(mem + "1.1.1.0.0 "), std::string::npos) << "a disabled device has no ranges";

    const ToolRun set = tool("snmpset", {pci + ".1.1.5.0.1", "s", "renamed"});
    EXPECT_NE(set.status, 0) << "read-only: " << set.out;

    // The health agent makes one sysutilpci.<n> per listed bus, 0 and 1.
    const std::string util = "1.3.6.1.4.1.32473.6.2.8.6.1.2";
    const std::string made = vlx_path("/var/spool/varnel/server/registry/health/sysutilpci.1");
    // Waits up to 200 * 50 ms = 10 s for the registry file of bus 1. If it never appears, the loop
    // just ends and the checks on the walk fail with the agent's log.
    for (int i = 0; i < 200 && !std::filesystem::exists(made); ++i) std::this_thread::sleep_for(50ms);
    const ToolRun buses = tool("snmpwalk", {util});
    ASSERT_EQ(buses.status, 0) << buses.err;
    EXPECT_NE(buses.out.find("." + util + ".0 = Counter32: 0\n"), std::string::npos) << buses.out << health.log();
    EXPECT_NE(buses.out.find("." + util + ".1 = Counter32: 1\n"), std::string::npos) << buses.out;
    // Bus 2 is not in the published list, so it must have no object.
    EXPECT_EQ(buses.out.find("." + util + ".2 "), std::string::npos) << buses.out;

    EXPECT_EQ(health.stop(SIGTERM, 10s), 0);
    EXPECT_EQ(hw.stop(SIGTERM, 10s), 0);
}

// The journal of the simulated platform: the programs the agent had run.
size_t runs_of(const scoped_root &root, const std::string &prefix) {
    size_t n = 0;
    // If there is no journal yet, the stream fails to open, the loop does not run and the count is
    // 0, which is right for a server on which nothing has been started.
    std::ifstream in(root.path("/var/spool/varnel/sim/journal.jsonl"));
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json e = nlohmann::json::parse(line);
        // value() supplies an empty string for a missing key, so entries of another kind are
        // passed over. rfind(prefix, 0) == 0 means "starts with": "/sbin/init" also counts
        // "/sbin/init 0", while the space in "/usr/bin/wall " ends the program name.
        if (e.value("via", "") == "run" && e.value("cmd", "").rfind(prefix, 0) == 0) ++n;
    }
    return n;
}
// Returns as soon as one matching run is in the journal, and looks at least once even with a limit
// of zero. It counts from the start of the journal, so it is only of use for a command that has
// not run earlier in the test; how often it ran is for runs_of to say.
bool await_run(const scoped_root &root, const std::string &prefix, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (runs_of(root, prefix) == 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// SE and SI are the two subtrees asked in the tests below. The expected replies leave out this
// common beginning: SE + ".1.2.0" is looked for as "1.2.0 = ".
const std::string SE = "1.3.6.1.4.1.32473.1", SI = "1.3.6.1.4.1.32473.2";

// The misc, system information, port and disk objects from the bundled
// server, every set these objects take or refuse, and a reboot request
// carried out by the poll that follows it.
TEST_F(StdeqEndToEnd, SystemObjectsSetsAndRebootRequest) {
    agent_program hw(*root, HWINVENTD, {"hwinventd", "-p", "30"});
    ASSERT_TRUE(peer->wait_err("hwinventd", 10s)) << "connected: " << peer->err() << hw.log();

    const ToolRun get = tool("snmpget", {SE + ".1.2.0", SE + ".2.6.1.0", SE + ".2.3.1.0", SE + ".2.7.1.0",
                                         SE + ".2.9.1.1.3.2", SE + ".2.10.1.1.3.1", SE + ".2.11.1.1.2.0",
                                         SE + ".2.12.1.1.6.0", SI + ".2.4.2.0", SI + ".2.4.17.0", SI + ".2.2.5.0",
                                         SI + ".2.4.9.0", SI + ".2.3.2.0", SI + ".2.4.10.0", SI + ".2.4.13.0"});
    ASSERT_EQ(get.status, 0) << get.err;
    const std::string want[] = {
        "1.2.0 = INTEGER: 9",
        "2.6.1.0 = STRING: \"12/01/99, Family 386P5, Type E2\"",
        "2.3.1.0 = Counter32: 639",
        "2.7.1.0 = STRING: \"101-Key Enhanced Keyboard\"",
        "2.9.1.1.3.2 = STRING: \"COM2 (Address 0x2F8)\"",
        "2.10.1.1.3.1 = STRING: \"LPT1 (Address 0x378)\"",
        "2.11.1.1.2.0 = INTEGER: 5",
        "2.12.1.1.6.0 = INTEGER: 504",
        "2.4.2.0 = STRING: \"Varnel Quorell 7200\"",
        "2.4.17.0 = STRING: \"VRN7200\"",
        "2.2.5.0 = STRING: \"SRV-0001\"",
        "2.4.9.0 = Hex-STRING: 07 CF 0C 01 00 00 00",
        "2.3.2.0 = INTEGER: 3",
        "2.4.10.0 = INTEGER: 3",
        "2.4.13.0 = INTEGER: 10",
    };
    for (const std::string &w : want) EXPECT_NE(get.out.find(w), std::string::npos) << w << "\n" << get.out;

    // The sets are sent in this order, and where an object has both a refused and an accepted
    // value the refused one comes first, so the final read shows the accepted one. The
    // 256-character string is one that has to be refused. No value here starts a reboot or a halt:
    // 4 and 7 for .2.4.10.0 and 16 for .2.4.13.0 are all refused.
    struct Set {
        std::string oid;
        const char *type;
        std::string value;
        bool accepted;
    } sets[] = {
        {SE + ".2.1.4.1.0", "i", "0", false},     {SE + ".2.1.4.1.0", "i", "45", true},
        {SI + ".2.6.1.0", "i", "4", false},       {SI + ".2.6.1.0", "i", "2", true},
        {SI + ".2.6.2.0", "s", std::string(256, 'm'), false}, {SI + ".2.6.2.0", "s", "rack-master", true},
        {SI + ".2.2.2.0", "i", "3", false},       {SI + ".2.4.10.0", "i", "4", false},
        {SI + ".2.4.10.0", "i", "7", false},      {SI + ".2.4.13.0", "i", "16", false},
        {SI + ".2.1.4.1.0", "i", "90", true},
    };
    for (const Set &s : sets) {
        // The trace names the failing row; the value is cut to 20 characters so that the long
        // string does not fill the report.
        SCOPED_TRACE(s.oid + " " + s.value.substr(0, 20));
        const ToolRun r = tool("snmpset", {s.oid, s.type, s.value});
        EXPECT_EQ(r.status == 0, s.accepted) << r.out << r.err;
    }
    // A good status from snmpset is not enough: the accepted values are read back. The form factor
    // is asked too and must still be 4 after the refused 3.
    const ToolRun after = tool("snmpget", {SE + ".2.1.4.1.0", SI + ".2.6.1.0", SI + ".2.6.2.0", SI + ".2.2.2.0",
                                           SI + ".2.1.4.1.0"});
    for (const char *w : {"1.2.1.4.1.0 = INTEGER: 45", "2.2.6.1.0 = INTEGER: 2", "2.2.6.2.0 = STRING: \"rack-master\"",
                          "2.2.2.2.0 = INTEGER: 4", "2.2.1.4.1.0 = INTEGER: 90"})
        EXPECT_NE(after.out.find(w), std::string::npos) << w << "\n" << after.out;

    // None of the sets above may have started a reboot. The zero also lets await_run below work,
    // since it would return at once on an earlier entry.
    EXPECT_EQ(runs_of(*root, "/sbin/reboot"), 0u);
    const ToolRun reboot = tool("snmpset", {SI + ".2.4.10.0", "i", "5"});
    ASSERT_EQ(reboot.status, 0) << reboot.out << reboot.err;
    ASSERT_TRUE(await_run(*root, "/sbin/reboot", 10s)) << "the poll that follows reboots" << hw.log();
    // Once the reboot is in the journal, the message to the users must already be there, and
    // exactly once.
    EXPECT_EQ(runs_of(*root, "/usr/bin/wall "), 1u);
    EXPECT_EQ(runs_of(*root, "/sbin/reboot"), 1u);
    EXPECT_EQ(runs_of(*root, "/sbin/init"), 0u) << "an ordinary reboot does not halt";
    EXPECT_NE(tool("snmpget", {SI + ".2.4.10.0"}).out.find("INTEGER: 5"), std::string::npos);

    // The halt value of the flags halts once the set is committed.
    const ToolRun halt = tool("snmpset", {SI + ".2.4.13.0", "i", "32"});
    ASSERT_EQ(halt.status, 0) << halt.out << halt.err;
    ASSERT_TRUE(await_run(*root, "/sbin/init 0", 10s)) << hw.log();
    // Counted without the argument, so a second init with any other runlevel would show as well.
    EXPECT_EQ(runs_of(*root, "/sbin/init"), 1u);
    EXPECT_EQ(hw.stop(SIGTERM, 10s), 0);
}

TEST_F(StdeqEndToEnd, RebootsNotOfferedRefuseEveryRequest) {
    // With "-r", "NOT_OK" the two reboot objects read 1 and 0, in place of the 3 and 10 of a
    // normal start.
    agent_program hw(*root, HWINVENTD, {"hwinventd", "-p", "30", "-r", "NOT_OK"});
    ASSERT_TRUE(peer->wait_err("hwinventd", 10s)) << "connected: " << peer->err() << hw.log();
    const ToolRun get = tool("snmpget", {SI + ".2.4.10.0", SI + ".2.4.13.0"});
    EXPECT_NE(get.out.find("2.4.10.0 = INTEGER: 1"), std::string::npos) << get.out;
    EXPECT_NE(get.out.find("2.4.13.0 = INTEGER: 0"), std::string::npos) << get.out;
    // Eight sets in all. Among them are 5 for .2.4.10.0 and 32 for .2.4.13.0, which the previous
    // test sees accepted and carried out, so the refusal here comes from the option and not from
    // the values.
    for (const char *oid : {".2.4.10.0", ".2.4.13.0"})
        for (const char *v : {"5", "6", "0", "32"}) {
            const ToolRun r = tool("snmpset", {SI + oid, "i", v});
            EXPECT_NE(r.status, 0) << oid << " " << v << r.out;
        }
    EXPECT_EQ(runs_of(*root, "/sbin/init"), 0u) << "the halt value halts nothing";
    EXPECT_EQ(hw.stop(SIGTERM, 10s), 0);
    // Checked after the agent has ended, so that no later poll can still carry out a reboot.
    EXPECT_EQ(runs_of(*root, "/sbin/reboot"), 0u);
}

// Both agents on one server: hwinventd publishes the bus list, vitalsd
// makes one sysutilpci.<n> per bus and, a sampling step per simulated
// minute, shows the last minute's percent busy and, from the fifth minute
// on, the five-minute mean.
TEST_F(StdeqEndToEnd, BusUtilisationFollowsThePublishedListMinuteByMinute) {
    const long start = 1000000000;
    // Idle counts of 30 ns in a 60 s sample: (1 - busy) * 2e9.
    const auto at_minute = [&](int minute, long bus0_idle) {
        // Sets the simulated clock to the given minute and the idle counts of both buses. A full
        // sample is 60 s / 30 ns = 2e9 counts: 1590000000 idle is 79.5 percent, so bus 0 is 20.5
        // percent busy. Bus 1 stays at 1790000000, which is 10.5 percent.
        nlohmann::json doc = healthy_scenario();
        doc["clock"] = {{"now", start + 60 * minute}};
        doc["ccsm"]["pci_util"] = {{"interval", 60}, {"count_ns", 30}, {"current", 0},
                                   {"buses", {{bus0_idle}, {1790000000L}}}};
        // The agents are running when later minutes are written. Renaming over the old file swaps
        // it in one step, so a reader finds either the old scenario or the new one, never half a
        // file. The path is the one SetUp put into the environment.
        const std::string path = root->dir() + "/scenario.json";
        std::ofstream(path + ".new") << doc.dump(1);
        std::filesystem::rename(path + ".new", path);
    };
    // Minute 0 has to be in place before the agents start, so that their first sample is taken at
    // the start time.
    at_minute(0, 1590000000L);
    agent_program hw(*root, HWINVENTD, {"hwinventd", "-p", "30"});
    ASSERT_TRUE(peer->wait_err("hwinventd", 10s)) << "connected: " << peer->err() << hw.log();
    agent_program health(*root, VITALSD, {"vitalsd", "-p", "1"});
    ASSERT_TRUE(peer->wait_err("vitalsd", 10s)) << "connected: " << peer->err() << health.log();

    const std::string util = "1.3.6.1.4.1.32473.6.2.8.6.1";
    // Builds the OID of column c for bus n.
    const auto column = [&](int c, int n) { return util + "." + std::to_string(c) + "." + std::to_string(n); };
    // 4294967295 is 2^32 - 1, the largest Counter32; it stands for a value that is not known.
    const std::string unknown = "Counter32: 4294967295";
    // Walks the table until one object has the wanted value and returns that whole walk, so the
    // caller can check other columns as they stood at the same time. A timeout records a failure
    // but does not end the test; the last walk is returned.
    const auto await = [&](const std::string &oid, const std::string &want) {
        std::map<std::string, std::string> v;
        for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(50ms)) {
            v = walk_values(util);
            if (v[oid] == want) return v;
        }
        ADD_FAILURE() << oid << " never became " << want << "; now " << v[oid] << "\n" << health.log();
        return v;
    };
    // Bus 1 is awaited, and the checks that follow read from the walk that showed it.
    std::map<std::string, std::string> v = await(column(2, 1), "Counter32: 1");
    EXPECT_EQ(v[column(1, 0)], "Counter32: 0");
    EXPECT_EQ(v[column(2, 0)], "Counter32: 0");
    EXPECT_EQ(v[column(3, 1)], unknown) << "no device";
    EXPECT_EQ(v[column(4, 0)], unknown) << "no minute has passed";
    EXPECT_EQ(v.count(column(1, 2)), 0u) << "two buses listed";

    // Bus 0 at 20.5, 40.5, 60.5, 80.5 and 40.5 percent busy, bus 1 at 10.5.
    const struct { long idle; const char *min; } minutes[] = {
        {1590000000L, "20"}, {1190000000L, "40"}, {790000000L, "60"}, {390000000L, "80"}, {1190000000L, "40"}};
    // The clock moves only here, and the next minute is not written until the current one has been
    // seen, so no sample is skipped. Bus 0 is awaited first because its figure differs from one
    // minute to the next. Bus 1 shows 10 every time and could not tell a new sample from an old
    // one. Shares are truncated: 20.5 shows as 20.
    for (int m = 1; m <= 5; ++m) {
        at_minute(m, minutes[m - 1].idle);
        await(column(4, 0), std::string("Counter32: ") + minutes[m - 1].min);
        v = await(column(4, 1), "Counter32: 10");
        if (m < 5) {
            EXPECT_EQ(v[column(5, 0)], unknown) << "minute " << m;
        }
    }
    // The sum is 242.5, a fifth of it 48.5, shown as 48.
    EXPECT_EQ(v[column(5, 0)], "Counter32: 48") << "(20.5 + 40.5 + 60.5 + 80.5 + 40.5) / 5, truncated";
    // Each bus is a file of its own: the walk may come between the two writes of a poll.
    v = await(column(5, 1), "Counter32: 10");
    // Five minutes of samples do not fill columns 6 and 7: they must still show the unknown value.
    EXPECT_EQ(v[column(6, 0)], unknown);
    EXPECT_EQ(v[column(7, 1)], unknown);

    EXPECT_EQ(health.stop(SIGTERM, 10s), 0);
    EXPECT_EQ(hw.stop(SIGTERM, 10s), 0);
}

// The bundled server's EISA configuration, board revisions and video text,
// walked and asked through snmpd.
TEST_F(StdeqEndToEnd, EisaConfigurationBoardRevisionsAndVideo) {
    agent_program hw(*root, HWINVENTD, {"hwinventd", "-p", "30"});
    ASSERT_TRUE(peer->wait_err("hwinventd", 10s)) << "connected: " << peer->err() << hw.log();

    const ToolRun walk = tool("snmpwalk", {SE + ".2.5"});
    ASSERT_EQ(walk.status, 0) << walk.err;
    // The arcs after the column are the indices: 2.5.2.1.3.2.1 is column 3 of slot 2, function 1.
    // The entries are matched without a line end, so the hex strings stand here without the space
    // that snmpwalk adds.
    const std::string eisa[] = {
        // slot.<s>: the system board, two EISA boards, a 16-bit ISA board
        // and the empty slot that the ISA slot map names.
        "2.5.1.1.2.0 = Hex-STRING: 00 10 10 01 34 12 04 57 5A 4E 72 00",
        "2.5.1.1.2.4 = Hex-STRING: FE 00 00 00 00 00 00 00 00 00 00 00",
        "2.5.1.1.3.1 = STRING: \"VRN3011\"",
        "2.5.1.1.4.0 = STRING: \"Varnel Quorell 7200 System Board\"",
        "2.5.1.1.4.1 = STRING: \"Varnel NetFlex-3 EISA Controller\"",
        "2.5.1.1.4.2 = STRING: \"VRN4011 - Varnel Computer Corporation\"",
        "2.5.1.1.4.4 = STRING: \"(Empty)\"",
        "2.5.1.1.5.1 = STRING: \"2.00\"",
        "2.5.1.1.5.4 = STRING: \"0.00\"",
        "2.5.1.1.6.0 = Counter32: 6", "2.5.1.1.6.2 = Counter32: 5", "2.5.1.1.6.3 = Counter32: 3",
        // func.<s>.<f>
        "2.5.2.1.3.2.1 = INTEGER: 2", "2.5.2.1.4.0.1 = STRING: \"OTH,ISA=MAP\"",
        "2.5.2.1.5.1.0 = STRING: \"02.01\"", "2.5.2.1.7.0.0 = Counter32: 23",
        // mem, irq, dma, port, free, init
        "2.5.3.1.4.0.0.1 = Counter32: 1024", "2.5.3.1.5.0.0.0 = Counter32: 655360",
        "2.5.3.1.10.0.0.0 = INTEGER: 2", "2.5.4.1.4.1.0.0 = INTEGER: 11", "2.5.4.1.6.1.0.0 = INTEGER: 2",
        "2.5.5.1.4.2.0.0 = INTEGER: 5", "2.5.5.1.6.2.0.0 = INTEGER: 4", "2.5.5.1.7.2.0.0 = INTEGER: 16",
        "2.5.6.1.4.1.0.0 = INTEGER: 7296", "2.5.6.1.6.1.0.0 = INTEGER: 15",
        "2.5.7.1.3.0.1 = Hex-STRING: 0F 40 60 23 40 E0 E0 E0 E0 E0 E0 E0 E0 E0 E0 E0",
        "2.5.8.1.6.1.0.1 = Counter32: 7302", "2.5.8.1.7.1.0.1 = Counter32: 4660", "2.5.8.1.8.1.0.1 = Counter32: 255",
    };
    for (const std::string &w : eisa) EXPECT_NE(walk.out.find(w), std::string::npos) << w << "\n" << walk.out;
    // Slot 4 is listed as empty because the map names it; slot 5 must have no row at all, not even
    // an empty one.
    EXPECT_EQ(walk.out.find("2.5.1.1.1.5 = "), std::string::npos) << "slot 5 is not in the map";

    const ToolRun get = tool("snmpget", {SI + ".2.5.1.0", SI + ".2.5.2.0", SE + ".2.8.1.0", SI + ".2.4.2.0"});
    ASSERT_EQ(get.status, 0) << get.err;
    for (const char *w : {"2.5.1.0 = STRING: \"09/25/98\"", "2.5.2.0 = STRING: \"03/10/97\"",
                          "2.8.1.0 = STRING: \"CGA-compatible Adapter\"", "2.4.2.0 = STRING: \"Varnel Quorell 7200\""})
        EXPECT_NE(get.out.find(w), std::string::npos) << w << "\n" << get.out;

    const ToolRun revs = tool("snmpwalk", {SI + ".2.5.3"});
    ASSERT_EQ(revs.status, 0) << revs.err;
    // The two last arcs place a board: 0.0 is the system board, 0.1 the first processor and 1.0
    // the first slot. A board without a revision reads "N/A" and keeps its row.
    const std::string boards[] = {
        "2.5.3.1.3.0.0 = STRING: \"System Board\"", "2.5.3.1.4.0.0 = STRING: \"B ver 5\"",
        "2.5.3.1.5.0.0 = STRING: \"B ver 1\"",      "2.5.3.1.3.0.1 = STRING: \"Processor 1\"",
        "2.5.3.1.5.0.1 = STRING: \"C ver 5\"",      "2.5.3.1.5.0.2 = STRING: \"N/A\"",
        "2.5.3.1.3.1.0 = STRING: \"Slot 1\"",       "2.5.3.1.1.1.0 = INTEGER: 1",
    };
    for (const std::string &w : boards) EXPECT_NE(revs.out.find(w), std::string::npos) << w << "\n" << revs.out;
    // Tried on a revision that the walk has just shown to exist, so the refusal cannot come from a
    // missing object.
    const ToolRun set = tool("snmpset", {SI + ".2.5.3.1.4.0.0", "s", "Z ver 9"});
    EXPECT_NE(set.status, 0) << "read-only: " << set.out;
    EXPECT_EQ(hw.stop(SIGTERM, 10s), 0);
}

}  // namespace
