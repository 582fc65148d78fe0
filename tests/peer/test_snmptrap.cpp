// The SNMPv1 trap sender against the machine's daemons: a private snmpd as
// the local SNMP daemon, snmptrapd as the trap sinks, and the simulated
// board recording the board packet.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/obj.h"
#include "common/paths.h"
#include "family.h"
#include "mailpayload.h"
#include "peer/mib/mibdefs.h"
#include "peer/traps/snmpclient.h"
#include "peer/traps/snmpconf.h"
#include "peer/traps/snmptrap.h"
#include "sim_fixture.h"
#include "snmp/snmpd.h"
#include "snmp/trapd.h"
#include "snmp/library_env.h"

namespace {

using snmptest::ReceivedTrap;
using snmptest::Snmpd;
using snmptest::TrapReceiver;

// Drives do_snmp_trap() from an agent's message to what the receivers got. carrier() stores an
// object file with typed items, daemon_conf() names the sinks, and trap() lays out the message and
// passes it in; the test then reads a TrapReceiver for the SNMP side and board_packets() for the
// board side. One snmpd serves the suite and answers the sender's queries for the system name and
// the trap flags. Library settings, the sender's remembered state and the stderr capture belong to
// the process, so SetUp renews the default port, that state and the capture, and tests write their
// sinks before the first trap.
constexpr const char *SYSNAME = "trapper";
constexpr long FLAGS = 5;
const std::string ENTERPRISE = ".1.3.6.1.4.1.32473";
const std::string SYSNAME_OID = ".1.3.6.1.2.1.1.5";
const std::string FLAGS_OID = ".1.3.6.1.4.1.32473.11.2.11.1";
// Communities of the tests' configurations: none may reach the log.
const char *const COMMUNITIES[] = {"sinkcomm", "trapcomm", "localcomm"};

// One item of a carrier object.
struct Item {
    const char *name;
    uint8_t type;
    // The bytes as they go into the object file; their number becomes the item's size.
    std::vector<uint8_t> value;
};

// Lowest byte first: word(uint32_t(-3)) gives FD FF FF FF, which a signed item reads back as -3.
std::vector<uint8_t> word(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }
// The terminating zero belongs to the value, so text("board ok") has 9 bytes.
std::vector<uint8_t> text(const std::string &s) { return std::vector<uint8_t>(s.c_str(), s.c_str() + s.size() + 1); }

// The library uses this port for a peer that is named without one, and the setting holds for the
// whole process.
void set_default_port(uint16_t port) { netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DEFAULT_PORT, port); }

// The local SNMP daemon: sysName.0 and the trap flags, to "public" unless
// `access` says otherwise.
Snmpd *local_daemon(const std::string &sys_name, long flags, std::vector<std::string> access = {}) {
    snmptest::SnmpdOptions o;
    o.with_module = false;
    // Must be read before the next line moves `access` away. With access lines given, the default
    // communities stay off and those lines decide who sees what.
    o.default_communities = access.empty();
    o.conf_lines = std::move(access);
    o.conf_lines.push_back("sysName " + sys_name);
    // The override is for the scalar's instance, hence the .0 that FLAGS_OID does not have.
    o.conf_lines.push_back("override .1.3.6.1.4.1.32473.11.2.11.1.0 integer " + std::to_string(flags));
    // The caller owns the daemon: the suite deletes its own at the end, and a test that needs a
    // second one holds it in a unique_ptr.
    auto *d = new Snmpd(o);
    // The daemon's start-up probe turns the library's reading of
    // configuration files off in this process; the trap sender needs it.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 0);
    return d;
}

class SnmpTrapTest : public SimTest {
protected:
    static void SetUpTestSuite() {
        snmptest::init_test_snmp("test_snmptrap");
        init_snmp_appname(PEER_MBOX_NAME);
        ASSERT_EQ(get_mib_defs(), 0);
        local_ = local_daemon(SYSNAME, FLAGS);
    }
    static void TearDownTestSuite() {
        delete local_;
        release_mibdefs();
    }
    void SetUp() override {
        SimTest::SetUp();
        // Some tests point the default port elsewhere, so it goes back to the suite's daemon here.
        set_default_port(local_->port());
        snmp_trap_forget();
        conf_dir_ = root_ + "/snmpconf";
        std::filesystem::create_directories(conf_dir_);
        setenv("SNMPCONFPATH", conf_dir_.c_str(), 1);
        testing::internal::CaptureStderr();
        capturing_ = true;
    }
    void TearDown() override {
        // Ends the capture or takes the text a test has already fetched, so the search for
        // communities works in both cases.
        const std::string log = stderr_text();
        for (const char *c : COMMUNITIES) EXPECT_EQ(log.find(c), std::string::npos) << c << " logged:\n" << log;
        if (HasFailure()) std::printf("log of the test:\n%s\n", log.c_str());
        snmp_trap_forget();
        SimTest::TearDown();
    }

    // The log so far (capturing ends at the first call).
    std::string stderr_text() {
        // A capture can be fetched once, so the text is kept in log_ for later calls, TearDown's
        // among them.
        if (capturing_) log_ = testing::internal::GetCapturedStderr();
        capturing_ = false;
        return log_;
    }

    // The SNMP daemon's configuration as the Peer Manager reads it.
    void daemon_conf(const std::string &lines) { std::ofstream(conf_dir_ + "/snmpd.conf") << lines; }

    // Writes the carrier object `name` (group/object) with `items`.
    void carrier(const std::string &name, const std::vector<Item> &items) {
        // The object is created with one data area for its items, so the total size must be known
        // beforehand.
        unsigned size = 0;
        for (const auto &i : items) size += unsigned(i.value.size());
        mib_obj *o = create_obj(nullptr, next_obj_key(), (registry_root() + "/" + name).c_str(), 0, size,
                                unsigned(items.size()));
        ASSERT_NE(o, nullptr);
        unsigned char *at = obj_data(o);
        for (size_t i = 0; i < items.size(); ++i) {
            // An empty vector may have a null data pointer, which memcpy must not get even for
            // zero bytes.
            if (!items[i].value.empty()) std::memcpy(at, items[i].value.data(), items[i].value.size());
            define_item(int(i), &obj_items(o)[i], items[i].name, int(items[i].value.size()), items[i].type, RD, ENABLED,
                        at, nullptr);
            // The values lie back to back in item order: sizes 4, 9 and 2 put them at 0, 4 and 13.
            at += items[i].value.size();
        }
        // The object must reach its file before a trap names it; the copy in memory is not needed
        // after that.
        ASSERT_EQ(log_data(o), 0);
        std::free(o);
    }

    // do_snmp_trap with the message an agent sends for trap `id` of `obj`
    // ("" for none) listing `items`.
    int trap(int id, const std::string &obj = "", const std::vector<int32_t> &items = {}) {
        const std::string body = "Trap-ID=" + std::to_string(id) + "\n\nsomething changed";
        // The message is the fixed part, one 4-byte index per item and then the text. The buffer
        // is zeroed and longer than the text, so the text ends in a zero.
        std::vector<uint8_t> payload(PAYLOAD_FIXED_SIZE + 4 * items.size() + body.size() + 1 + 4, 0);
        auto *t = reinterpret_cast<trap_msg *>(payload.data());
        std::snprintf(t->obj_name, sizeof t->obj_name, "%s", obj.empty() ? TRAP_NO_OBJECT : obj.c_str());
        t->trap_id = id;
        t->var_count = int32_t(items.size());
        // Two items add 8 bytes and the text its own length. The same count goes into the message
        // and into the call.
        const int count = TRAP_COUNT_BASE + int(4 * items.size() + body.size());
        t->size = uint32_t(count);
        if (!items.empty()) std::memcpy(trap_items(t), items.data(), 4 * items.size());
        // The text starts right behind the last index, so its place moves with the number of
        // items.
        std::memcpy(payload.data() + PAYLOAD_FIXED_SIZE + 4 * items.size(), body.c_str(), body.size());
        return do_snmp_trap(t, count);
    }

    std::vector<json> board_packets() const { return journal("board_packet"); }

    static std::string my_address() {
        in_addr a{};
        // The address is stored without conversion, as get_myaddr() gives it in network byte
        // order.
        a.s_addr = get_myaddr();
        return inet_ntoa(a);
    }

    static Snmpd *local_;
    std::string conf_dir_;
    bool capturing_ = false;
    std::string log_;
};

Snmpd *SnmpTrapTest::local_ = nullptr;

// The variables a trap of this system always starts with.
void expect_standard_vars(const ReceivedTrap &t, long flags = FLAGS) {
    // A fatal assertion leaves only this helper, so a caller that reads further variables checks
    // the count itself.
    ASSERT_GE(t.vars.size(), 2u);
    EXPECT_EQ(t.vars[0].oid, SYSNAME_OID);
    EXPECT_EQ(t.vars[0].type, "STRING");
    EXPECT_EQ(t.vars[0].value, SYSNAME);
    EXPECT_EQ(t.vars[1].oid, FLAGS_OID);
    EXPECT_EQ(t.vars[1].type, "INTEGER");
    EXPECT_EQ(t.vars[1].value, std::to_string(flags));
}

TEST_F(SnmpTrapTest, EachSinkGetsTheTrapAndTheBoardOnePacket) {
    TrapReceiver with_own, with_default;
    daemon_conf("trapcommunity trapcomm\n"
                "trapsink " + with_own.address() + " sinkcomm\n"
                "trapsink " + with_default.address() + "\n");
    EXPECT_EQ(trap(6017), 0);
    // Traps travel as UDP datagrams and may arrive after do_snmp_trap() has returned, so the test
    // waits before it reads them.
    ASSERT_TRUE(with_own.wait_for(1));
    ASSERT_TRUE(with_default.wait_for(1));
    const auto a = with_own.traps(), b = with_default.traps();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    // A community on the sink's own line wins; the sink without one gets the trapcommunity value.
    EXPECT_EQ(a[0].community, "sinkcomm");
    EXPECT_EQ(b[0].community, "trapcomm");
    for (const auto &t : {a[0], b[0]}) {
        EXPECT_EQ(t.enterprise, ENTERPRISE);
        // In SNMPv1, generic 6 means enterprise-specific, and the trap's own number is in the
        // specific field.
        EXPECT_EQ(t.generic, 6);
        EXPECT_EQ(t.specific, 6017);
        EXPECT_EQ(t.agent, my_address());
        EXPECT_EQ(t.vars.size(), 2u);
        expect_standard_vars(t);
    }
    // One packet for the board, whatever the number of sinks.
    const auto packets = board_packets();
    ASSERT_EQ(packets.size(), 1u);
    const json &p = packets[0];
    EXPECT_EQ(p["command"], 14);
    // 52 + 51 + 60 = 163. The 7 is the length of "trapper", which goes out without a terminating
    // zero.
    EXPECT_EQ(p["length"], 52 + (12 + 32 + 7) + (12 + 44 + 4));
    EXPECT_EQ(p["bytes"], p["length"]);
    const json &tr = p["trap"];
    EXPECT_EQ(tr["generic"], 6);
    EXPECT_EQ(tr["specific"], 6017);
    EXPECT_EQ(tr["enterprise"], "1.3.6.1.4.1.32473");
    ASSERT_EQ(tr["variables"].size(), 2u);
    EXPECT_EQ(tr["variables"][0]["oid"], "1.3.6.1.2.1.1.5");
    EXPECT_EQ(tr["variables"][0]["text"], SYSNAME);
    // The second variable starts at 103, right behind the name and not on a word boundary.
    EXPECT_EQ(tr["variables"][1]["offset"], 52 + 12 + 32 + 7);
    EXPECT_EQ(tr["variables"][1]["integer"], FLAGS);
    EXPECT_FALSE(tr.contains("malformed"));
}

TEST_F(SnmpTrapTest, ListedItemsGoOutUnderTheirDefinitionsWithTheirTypes) {
    TrapReceiver sink;
    daemon_conf("trapsink " + sink.address() + "\n");
    carrier("crqb/trapvars", {
                                 {"vrnSm2MibCondition", SIGNED, word(uint32_t(-3))},
                                 {"vrnSm2CntlrVideoStatus", UNSIGNED, word(2)},
                                 {"vrnSm2OsCommonModuleName", STRING, text("board ok")},
                                 {"vrnSm2OsCommonModuleDate", RAW, {0x00, 0xAB}},
                                 {"vrnSm2MibRevMajor", OID, text("enterprises.5.6")},
                                 {"vrnSm2MibRevMinor", OID, text("1.3.6.1.2.1")},
                             });
    // Listed out of file order, one item twice.
    EXPECT_EQ(trap(9005, "crqb/trapvars", {3, 0, 1, 2, 4, 5, 0}), 0);
    ASSERT_TRUE(sink.wait_for(1));
    const auto t = sink.traps().at(0);
    expect_standard_vars(t);
    ASSERT_EQ(t.vars.size(), 9u);
    struct Want {
        const char *name;
        const char *type;
        std::string value;
    } want[] = {
        {"vrnSm2OsCommonModuleDate", "Hex-STRING", "00 AB "},
        {"vrnSm2MibCondition", "INTEGER", "-3"},
        {"vrnSm2CntlrVideoStatus", "INTEGER", "2"},
        {"vrnSm2OsCommonModuleName", "STRING", "board ok"},
        {"vrnSm2MibRevMajor", "OID", ".1.3.6.1.4.1.5.6"},
        {"vrnSm2MibRevMinor", "OID", ".1.3.6.1.2.1"},
        {"vrnSm2MibCondition", "INTEGER", "-3"},
    };
    // The first two variables are the standard ones, so want[i] belongs to vars[i + 2].
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        char *dotted = mib_name_to_oid(want[i].name);
        ASSERT_NE(dotted, nullptr);
        // The looked-up OID has no leading dot while the received one does, so the dot is added
        // for the comparison.
        EXPECT_EQ(t.vars[i + 2].oid, std::string(".") + dotted);
        std::free(dotted);
        EXPECT_EQ(t.vars[i + 2].type, want[i].type);
        EXPECT_EQ(t.vars[i + 2].value, want[i].value);
    }
    // The first byte is zero, so handling the value as a C string would lose it.
    EXPECT_EQ(t.vars[2].octets(), (std::vector<uint8_t>{0x00, 0xAB}));

    // The board gets the same variables, raw bytes as bytes.
    const auto packets = board_packets();
    ASSERT_EQ(packets.size(), 1u);
    const json &vars = packets[0]["trap"]["variables"];
    ASSERT_EQ(vars.size(), 9u);
    // Type 4 is a string of octets, with raw bytes shown as hex and text as text; type 6 below is
    // an OID.
    EXPECT_EQ(vars[2]["type"], 4);
    EXPECT_EQ(vars[2]["hex"], "00ab");
    EXPECT_EQ(vars[3]["integer"], -3);
    EXPECT_EQ(vars[5]["text"], "board ok");
    EXPECT_EQ(vars[6]["type"], 6);
    EXPECT_EQ(vars[6]["oid_value"], "1.3.6.1.4.1.5.6");
    EXPECT_FALSE(packets[0]["trap"].contains("malformed"));
}

TEST_F(SnmpTrapTest, ValuesAreReadFromTheFileAtEachTrap) {
    TrapReceiver sink;
    daemon_conf("trapsink " + sink.address() + "\n");
    carrier("crqb/level", {{"vrnSm2MibCondition", SIGNED, word(2)}});
    EXPECT_EQ(trap(9003, "crqb/level", {0}), 0);
    // Writes the same object again with a new value; a value remembered from the first trap would
    // show up as a second "2".
    carrier("crqb/level", {{"vrnSm2MibCondition", SIGNED, word(4)}});
    EXPECT_EQ(trap(9003, "crqb/level", {0}), 0);
    ASSERT_TRUE(sink.wait_for(2));
    const auto t = sink.traps();
    EXPECT_EQ(t[0].vars.at(2).value, "2");
    EXPECT_EQ(t[1].vars.at(2).value, "4");
}

TEST_F(SnmpTrapTest, MessagesThatSendNoTrap) {
    TrapReceiver sink;
    daemon_conf("trapsink " + sink.address() + "\n");
    carrier("crqb/unserved", {{"vrnNoSuchObject", SIGNED, word(1)}});
    // A valid object outside the registry tree that a name could reach.
    carrier("../outside", {{"vrnSm2MibCondition", SIGNED, word(1)}});
    ASSERT_TRUE(std::filesystem::exists(registry_root() + "/../outside"));
    struct Case {
        const char *what;
        std::string obj;
        std::vector<int32_t> items;
        const char *logged;
    } cases[] = {
        {"unserved item", "crqb/unserved", {0}, "do_snmp_trap: MIB vrnNoSuchObject NOT FOUND!\n"},
        {"no such object", "crqb/missing", {0}, "do_snmp_trap: object: crqb/missing NOT FOUND!\n"},
        {"items but no object", "", {0}, "do_snmp_trap: object: NOOBJNEEDED NOT FOUND!\n"},
        {"name leaving the registry", "../outside", {0}, "do_snmp_trap: object: ../outside NOT FOUND!\n"},
        {"absolute name", registry_root() + "/../outside", {0}, " NOT FOUND!\n"},
    };
    // One item or object that cannot be resolved refuses the whole message with -1, and nothing
    // goes to the sinks or the board.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(trap(9004, c.obj, c.items), -1);
    }
    // A trap that goes out afterwards is the only one the sink has.
    EXPECT_EQ(trap(9010), 0);
    // Had one of the refused messages sent a trap, it would have gone out before this one, and the
    // count or the number below would differ.
    ASSERT_TRUE(sink.wait_for(1));
    const auto t = sink.traps();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].specific, 9010);
    EXPECT_EQ(board_packets().size(), 1u);
    const std::string log = stderr_text();
    // Checked after the loop because the capture is fetched once for all cases.
    for (const auto &c : cases) EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged;
}

TEST_F(SnmpTrapTest, ItemsThatGiveNoVariableAreLeftOut) {
    TrapReceiver sink;
    daemon_conf("trapsink " + sink.address() + "\n");
    carrier("crqb/odd", {{"vrnSm2MibCondition", SIGNED, word(3)}, {"vrnSm2MibRevMajor", 9, word(1)}});
    // Index 1 has the unknown type 9 and index 7 lies beyond the two items, so item 0 alone joins
    // the standard variables. Unlike an item whose name is not found, these two do not stop the
    // trap.
    EXPECT_EQ(trap(9006, "crqb/odd", {1, 0, 7}), 0);
    ASSERT_TRUE(sink.wait_for(1));
    const auto t = sink.traps().at(0);
    ASSERT_EQ(t.vars.size(), 3u);
    EXPECT_EQ(t.vars[2].value, "3");
    const std::string log = stderr_text();
    EXPECT_NE(log.find("do_snmp_trap: info->type(9) is not recognized, trap id = 9006\n"), std::string::npos);
    EXPECT_NE(log.find("do_snmp_trap: item index 7 is not in object crqb/odd, trap id = 9006\n"), std::string::npos);
}

TEST_F(SnmpTrapTest, WithoutTrapSinksNothingIsSentAndOneWarningGiven) {
    daemon_conf("trap2sink 127.0.0.1:1\ninformsink 127.0.0.1:1\n");
    // Having no destination is not an error for the caller: the result is 0, and the board gets no
    // packet either.
    EXPECT_EQ(trap(6017), 0);
    EXPECT_EQ(trap(6018), 0);
    EXPECT_TRUE(board_packets().empty());
    const std::string log = stderr_text();
    const std::string warning = "No trap destination (host) is defined in snmpd.conf\n";
    const size_t first = log.find(warning);
    EXPECT_NE(first, std::string::npos);
    // The search goes on one character behind the first hit, so a second warning would be found.
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos);
}

TEST_F(SnmpTrapTest, BoardTroubleNeverStopsTheTraps) {
    struct Case {
        const char *what;
        json scenario;
        const char *logged;
        size_t packets;
    } cases[] = {
        {"board node missing", {{"absent", {"/dev/vrnhealth/crqd"}}},
         "do_snmp_trap: Open /dev/vrnhealth/crqd failed, traps will not be send over Remote Quorell Board.\n", 0},
        {"driver call fails",
         {{"faults", json::array({{{"node", "/dev/vrnhealth/crqd"}, {"on", "ioctl"}, {"errno", 5}}})}},
         "do_snmp_trap: send trap over Remote Quorell Board failed.\n", 0},
        {"error response", {{"crqd", {{"responses", {{"14", {{"command", "0xFFFF"}}}}}}}},
         "do_snmp_trap: Error Response received from Remote Quorell Board.\n", 2},
        {"bad status", {{"crqd", {{"responses", {{"14", {{"status", 9}}}}}}}},
         "do_snmp_trap: Error Response received from Remote Quorell Board.\n", 2},
    };
    // GoogleTest allows one stderr capture at a time, so the one from SetUp must end before the
    // loop starts its own.
    std::string all_logs = stderr_text();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh start: the missing board is reported once until this call, and
        // the new sink's address must be read.
        snmp_trap_forget();
        // Removing the journal makes the packet count below that of this case alone.
        std::filesystem::remove(sim_journal_path());
        scenario(c.scenario);
        TrapReceiver sink;
        daemon_conf("trapsink " + sink.address() + "\n");
        testing::internal::CaptureStderr();
        EXPECT_EQ(trap(9007), 0);
        EXPECT_EQ(trap(9008), 0);
        const std::string log = testing::internal::GetCapturedStderr();
        all_logs += log;
        EXPECT_TRUE(sink.wait_for(2));
        EXPECT_EQ(sink.traps().size(), 2u);
        // A packet that the board answers with an error still counts as delivered, hence 2; with
        // the node missing or the driver call failing there is none.
        EXPECT_EQ(board_packets().size(), c.packets);
        const size_t first = log.find(c.logged);
        EXPECT_NE(first, std::string::npos) << log;
        // The missing board is reported once per process, the others each time.
        EXPECT_EQ(log.find(c.logged, first + 1) != std::string::npos, c.packets != 0 || c.scenario.contains("faults"));
    }
    // Hands the logs of the separate captures to TearDown, which searches log_ for communities.
    log_ = all_logs;
}

TEST_F(SnmpTrapTest, PacketTooLargeForTheBoardIsSkipped) {
    TrapReceiver sink;
    daemon_conf("trapsink " + sink.address() + "\n");
    // The head, the standard variables, this item's three words and 3900 characters make 52 + 51 +
    // 60 + 12 + 3900 = 4075 bytes. Of the 4104 allowed, 29 are left, too few for a name of eight
    // or more sub-identifiers.
    carrier("crqb/big", {{"vrnSm2OsCommonModuleName", STRING, text(std::string(3900, 'b'))}});
    EXPECT_EQ(trap(9009, "crqb/big", {0}), 0);
    ASSERT_TRUE(sink.wait_for(1));
    // The sink gets the value in full, without the terminating zero stored in the file.
    EXPECT_EQ(sink.traps().at(0).vars.at(2).value.size(), 3900u);
    EXPECT_TRUE(board_packets().empty());
    EXPECT_NE(stderr_text().find("do_snmp_trap: rqb_trap_build() failed \n"), std::string::npos);
}

TEST_F(SnmpTrapTest, LocalQueriesUseTheConfiguredCommunityOnceRead) {
    // "public" sees the system group only; the trap flags need "localcomm".
    std::unique_ptr<Snmpd> strict(
        local_daemon("strict", 42, {"rocommunity public 127.0.0.1 .1.3.6.1.2.1.1", "rocommunity localcomm 127.0.0.1"}));
    // Queries now go to the strict daemon; the next SetUp points the port back to the suite's own.
    set_default_port(strict->port());
    TrapReceiver sink;
    daemon_conf("rocommunity localcomm 127.0.0.1\ntrapsink " + sink.address() + "\n");
    EXPECT_EQ(trap(6020), 0);
    EXPECT_EQ(trap(6021), 0);
    ASSERT_TRUE(sink.wait_for(2));
    const auto t = sink.traps();
    // The first trap's queries precede the reading of the configuration.
    EXPECT_EQ(t[0].vars.at(0).value, "strict");
    // "public" may not read the flags, and a failed query gives 0 instead of stopping the trap.
    EXPECT_EQ(t[0].vars.at(1).value, "0");
    // By the second trap the configured "localcomm" is in use, and it may read the flags.
    EXPECT_EQ(t[1].vars.at(1).value, "42");
}

TEST_F(SnmpTrapTest, WithoutALocalDaemonTheNodeNameIsTheSystemName) {
    // A free port has no daemon behind it, so the queries get no answer.
    set_default_port(testports::free_udp_port());
    // No retries and a one-second timeout keep the wait for the missing answers short.
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_RETRIES, 0);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TIMEOUT, 1);
    TrapReceiver sink;
    daemon_conf("trapsink " + sink.address() + "\n");
    EXPECT_EQ(trap(6022), 0);
    // -1 brings back the library's own defaults; these settings would otherwise carry over into
    // later tests.
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_RETRIES, -1);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TIMEOUT, -1);
    ASSERT_TRUE(sink.wait_for(1));
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    const auto t = sink.traps().at(0);
    // Without an answer the name comes from uname() and the flags are 0, yet the trap still goes
    // out.
    EXPECT_EQ(t.vars.at(0).value, u.nodename);
    EXPECT_EQ(t.vars.at(1).value, "0");
}

TEST_F(SnmpTrapTest, TrapSessionsGoToPort162UnlessTheSinkNamesAPort) {
    // SetUp made the suite's daemon the default port. Clearing it shows that 162 comes from the
    // trap session itself.
    set_default_port(0);
    struct Case {
        const char *host;
        const char *port;
    } cases[] = {{"127.0.0.1", ":162"}, {"127.0.0.1:9162", ":9162"}};
    for (const auto &c : cases) {
        // Opening sends nothing.
        snmp_session *s = snmp_open_trap_session(c.host, "trapcomm");
        ASSERT_NE(s, nullptr) << c.host;
        // The transport belongs to the session and goes away with snmp_close(), so it is not freed
        // here.
        netsnmp_transport *t = snmp_sess_transport(snmp_sess_pointer(s));
        ASSERT_NE(t, nullptr);
        char *addr = t->f_fmtaddr(t, t->remote, t->remote_length);
        ASSERT_NE(addr, nullptr);
        EXPECT_NE(std::string(addr).find(std::string("127.0.0.1]") + c.port), std::string::npos) << addr;
        // The formatted address is allocated for the caller, unlike the transport it describes.
        std::free(addr);
        snmp_close(s);
    }
}

TEST_F(SnmpTrapTest, MessageListingMoreItemsThanItCarriesIsRefused) {
    TrapReceiver sink;
    daemon_conf("trapsink " + sink.address() + "\n");
    // Behind the fixed part there are 8 bytes, room for two 4-byte indexes.
    std::vector<uint8_t> payload(PAYLOAD_FIXED_SIZE + 8, 0);
    auto *t = reinterpret_cast<trap_msg *>(payload.data());
    std::snprintf(t->obj_name, sizeof t->obj_name, "crqb/x");
    t->trap_id = 9003;
    // A thousand indexes would need 4000 bytes, far more than the payload holds, so they must not
    // be read on the strength of this number.
    t->var_count = 1000;
    EXPECT_EQ(do_snmp_trap(t, MAIL_HDR_SIZE + int(payload.size())), -1);
    EXPECT_TRUE(board_packets().empty());
}

}  // namespace
