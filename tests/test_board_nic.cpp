// The network adapter of a class 1 board against the simulated board: its
// configuration and counters, when their files are written, its condition
// in the board's overall condition, and a board that misses answers.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "agents/board/nic.h"
#include "board_fixture.h"
#include "le_bytes.h"
#include "mib/catalogue.h"

namespace {

using json = nlohmann::json;
using bytes = std::vector<uint8_t>;

// Two upper-case digits per byte without separators, the form in which a response body goes into
// the scenario.
std::string hex(const bytes &b) {
    std::string out;
    char two[3];
    for (uint8_t v : b) {
        std::snprintf(two, sizeof two, "%02X", v);
        out += two;
    }
    return out;
}

// The bytes of a RAW item of an object in the agent's list.
bytes raw_item(const char *name, int item) {
    // The object must already be in the list, so a step that creates it has to run first.
    const mib_item *it = obj_items(find_obj(&obj_list, 0, name)) + item;
    const auto *v = static_cast<const uint8_t *>(item_value(it));
    // Copies the item's full size, including unused bytes.
    return {v, v + it->max_size};
}

// Reads the adapter through three steps that depend on each other: the controller step learns the
// model and the overall condition, the configuration step reads the addresses, and the statistics
// step brings the counters, speed and duplex and writes the configuration file.
class BoardNicTest : public BoardTest {
protected:
    // One poll of a class 1 board's steps that matter here.
    void poll() {
        // The order matters. The statistics step runs before the configuration step, so values
        // read by the latter without a change of condition reach the file in the next poll.
        // Likewise the controller step sees a new adapter condition one poll later.
        ASSERT_EQ(step(do_ctlr).first, 1);
        ASSERT_EQ(step(do_nicstat).first, 1);
        ASSERT_EQ(step(do_niccfg).first, 1);
    }
};

TEST_F(BoardNicTest, BundledAdapterConfigurationAndCounters) {
    board(class1());
    ASSERT_EQ(step(do_niccfg).first, 1);
    // Runs after the configuration step, because the speed and duplex checked in the configuration
    // file come from the statistics answer.
    ASSERT_EQ(step(do_nicstat).first, 1);
    const char *cfg = "niccfg.2";
    EXPECT_EQ(file_int(cfg, nc("vrnSm2NicLocation")), 2);
    EXPECT_EQ(file_text(cfg, nc("vrnSm2NicModel")), "Quorell 10/100 board adapter");
    EXPECT_EQ(file_int(cfg, nc("vrnSm2NicType")), 2);
    EXPECT_EQ(file_raw(cfg, nc("vrnSm2NicMacAddress")), (bytes{0x00, 0x10, 0xA4, 0xC0, 0xFF, 0xEE}));
    EXPECT_EQ(file_raw(cfg, nc("vrnSm2NicIpAddress")), (bytes{192, 168, 1, 10}));
    EXPECT_EQ(file_raw(cfg, nc("vrnSm2NicIpSubnetMask")), (bytes{255, 255, 255, 0}));
    EXPECT_EQ(file_raw(cfg, nc("vrnSm2NicGatewayIpAddress")), (bytes{192, 168, 1, 1}));
    EXPECT_EQ(file_int(cfg, nc("vrnSm2NicEnabledStatus")), 2);
    EXPECT_EQ(file_int(cfg, nc("vrnSm2NicDhcpUse")), 3);
    EXPECT_EQ(file_int(cfg, nc("vrnSm2NicDuplexState")), 3);
    EXPECT_EQ(file_int(cfg, nc("vrnSm2NicSpeed")), 100);
    EXPECT_EQ(file_int(cfg, nc("vrnSm2NicCondition")), 2);
    EXPECT_EQ(file_int(cfg, nc("vrnSm2NicMtu")), 1500);
    EXPECT_EQ(file_text(cfg, nc("vrnSm2NicRqbFullQualDnsName")), "") << "not a model 4 board";
    EXPECT_TRUE(packets(RQB_CMD_DNS_NAMES).empty());
    // In item order, starting with the location, so the index is the item number.
    const int32_t counters[] = {2, 1048576, 2048, 2000, 48, 0, 0, 0, 2097152, 4096, 4000, 96, 0, 0, 0};
    for (int i = 0; i < int(nicstat_k::count); ++i) EXPECT_EQ(file_int("nicstat.2", i), counters[i]) << "item " << i;
}

// The packet holds addresses with the last part first: 0A 01 A8 C0 becomes C0 A8 01 0A, which is
// 192.168.1.10. The decoder returns the condition, here 2, and takes a null pointer when there are
// no DNS names.
TEST_F(BoardNicTest, AddressBytesAreTurnedAround) {
    mib_obj *o = cat_create_obj(nullptr, *mib_cat_kind_find(CRQB_GROUP, "niccfg"), "niccfg.2");
    ASSERT_NE(o, nullptr);
    uint8_t c[sizeof(rqb_nic_config_pkt)] = {};
    const uint8_t ip[4] = {0x0A, 0x01, 0xA8, 0xC0};
    std::memcpy(c + offsetof(rqb_nic_config_pkt, ip), ip, 4);
    c[offsetof(rqb_nic_config_pkt, condition)] = 2;
    EXPECT_EQ(niccfg_decode(o, c, nullptr), 2);
    const auto *v = static_cast<const uint8_t *>(item_value(obj_items(o) + nc("vrnSm2NicIpAddress")));
    EXPECT_EQ(bytes(v, v + 4), (bytes{0xC0, 0xA8, 0x01, 0x0A}));
    // The object is made and released within this test.
    std::free(o);
}

// The DHCP value has two sources. Without model 4 it follows the adapter's flags: flags 3 give 2,
// and flags 0 give 3 even with DNS flags 1. On model 4 the DNS flags decide: flags 2 with DNS
// flags 0 give 3, and DNS flags 1 give 2. The enabled value follows the adapter's flags on both,
// so flags 2 still mean 3.
TEST_F(BoardNicTest, FlagsAndDnsNamesByModel) {
    struct Case {
        const char *what;
        bool model4;
        int flags, dns_flags, enabled, dhcp;
        const char *name;
    } cases[] = {
        {"flags 3", false, 3, 0, 2, 2, ""},
        {"flags 0", false, 0, 1, 3, 3, ""},
        {"model 4, DHCP by its DNS flags", true, 2, 0, 3, 3, "rqb-host.example.net"},
        {"model 4, DNS DHCP", true, 0, 1, 3, 2, "rqb-host.example.net"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset_board_state();
        board(class1({{"status", {{"model_valid", 1}, {"model", c.model4 ? 1 : 0}}},
                      {"nic", {{"flags", c.flags}, {"dns_flags", c.dns_flags}}}}));
        // The start reads the configuration before the model is known; the
        // DNS names come with the polls' configuration steps, written by
        // the statistics step of the poll after.
        ASSERT_EQ(step(do_niccfg).first, 1);
        poll();
        poll();
        EXPECT_EQ(ctlr_model4(), c.model4);
        EXPECT_EQ(file_int("niccfg.2", nc("vrnSm2NicEnabledStatus")), c.enabled);
        EXPECT_EQ(file_int("niccfg.2", nc("vrnSm2NicDhcpUse")), c.dhcp);
        EXPECT_EQ(file_text("niccfg.2", nc("vrnSm2NicRqbFullQualDnsName")), c.name);
        // The first configuration step asks for no names, as the model is not known yet; each of
        // the two polls asks once.
        EXPECT_EQ(packets(RQB_CMD_DNS_NAMES).size(), c.model4 ? 2u : 0u);
        std::filesystem::remove(sim_journal_path());
    }
}

// The configuration step writes its file on the first read and when the condition changes. Other
// changes wait in the object until the statistics step writes the file.
TEST_F(BoardNicTest, ConfigurationFileFollowsTheConditionAndTheStatistics) {
    board(class1());
    ASSERT_EQ(step(do_niccfg).first, 1) << "the start writes the file";
    EXPECT_EQ(file_raw("niccfg.2", nc("vrnSm2NicIpAddress")), (bytes{192, 168, 1, 10}));
    poll();
    EXPECT_EQ(condition(), 2);

    // A new address with the same condition: the configuration step keeps
    // the file; the next statistics step writes it.
    board(class1({{"nic", {{"ip", "10.0.0.5"}}}}));
    ASSERT_EQ(step(do_niccfg).first, 1);
    EXPECT_EQ(file_raw("niccfg.2", nc("vrnSm2NicIpAddress")), (bytes{192, 168, 1, 10}));
    ASSERT_EQ(step(do_nicstat).first, 1);
    EXPECT_EQ(file_raw("niccfg.2", nc("vrnSm2NicIpAddress")), (bytes{10, 0, 0, 5}));

    // A degraded adapter is written at once and degrades the board.
    board(class1({{"nic", {{"condition", 3}}}}));
    ASSERT_EQ(step(do_niccfg).first, 1);
    EXPECT_EQ(file_int("niccfg.2", nc("vrnSm2NicCondition")), 3);
    // The configuration step has already run, so one controller step is enough to take in the new
    // condition.
    ASSERT_EQ(step(do_ctlr).first, 1);
    EXPECT_EQ(condition(), 3);
    board(class1({{"nic", {{"condition", 4}}}}));
    // Two polls are needed here: in the first, the controller step runs before the configuration
    // step has read the new condition.
    poll();
    poll();
    EXPECT_EQ(condition(), 4);
    board(class1());
    poll();
    poll();
    EXPECT_EQ(condition(), 2);
}

// A condition of 200 is stored as 1 and logged, and the step still succeeds, so one odd value does
// not stop the rest of the configuration from being read.
TEST_F(BoardNicTest, ConditionOutOfRangeIsLoggedAndBounded) {
    board(class1({{"nic", {{"condition", 200}}}}));
    const auto [r, log] = step(do_niccfg);
    EXPECT_EQ(r, 1);
    EXPECT_NE(log.find("NIC condition 200 out of range"), std::string::npos) << log;
    EXPECT_EQ(file_int("niccfg.2", nc("vrnSm2NicCondition")), 1);
}

TEST_F(BoardNicTest, StatisticsAnsweredWithStatus62AreTaken) {
    bytes body(sizeof(rqb_nic_stats_pkt) - sizeof(rqb_pkt_hdr));
    // Turns an offset in the whole packet into a place in the body, which starts after the header.
    auto at = [&](size_t off) { return body.data() + off - sizeof(rqb_pkt_hdr); };
    put_le32(at(offsetof(rqb_nic_stats_pkt, speed)), 1000);
    *at(offsetof(rqb_nic_stats_pkt, duplex)) = 0;
    put_le32(at(offsetof(rqb_nic_stats_pkt, recv_unknown)), 77);
    // The null entry stands for a call that passes, the other for one that fails with EIO yet
    // leaves the answer in the buffer. Both must be taken.
    for (const json &errno_key : {json(nullptr), json(EIO)}) {
        SCOPED_TRACE(errno_key.dump());
        json answer = {{"status", 62}, {"body", {{"hex", hex(body)}}}};
        if (!errno_key.is_null()) answer["errno"] = errno_key;
        board(class1({{"responses", {{"52", answer}}}}));
        ASSERT_EQ(step(do_niccfg).first, 1);
        ASSERT_EQ(step(do_nicstat).first, 1);
        EXPECT_EQ(file_int("niccfg.2", nc("vrnSm2NicSpeed")), 1000);
        // Duplex 0 in the packet is reported as 2.
        EXPECT_EQ(file_int("niccfg.2", nc("vrnSm2NicDuplexState")), 2);
        EXPECT_EQ(file_int("nicstat.2", ns("vrnSm2NicRecvUnknownPackets")), 77);
    }
}

// A missing answer makes a step return 0 and an error response makes it return 2, each with its
// own message. In neither case may the objects change, so each row first loads good values and
// then offers different ones along with the fault.
TEST_F(BoardNicTest, MissedAnswersAndErrorResponses) {
    struct Case {
        const char *what;
        json patch;
        json faults;
        int (*run)();
        int result;
        const char *logged;
    } cases[] = {
        {"configuration unanswered", class1(), no_answer(RQB_CMD_NIC_CONFIG), do_niccfg, 0,
         "mgmtboardd : upd_niccfg : RQB_SENDPKT ioctl failed\n"},
        {"configuration error", class1({{"responses", {{"50", {{"command", "0xFFFF"}}}}}}), json::array(), do_niccfg,
         2, "mgmtboardd : upd_niccfg : RQB_SENDPKT - Error response received \n"},
        {"DNS names error",
         class1({{"status", {{"model_valid", 1}, {"model", 1}}}, {"responses", {{"61", {{"command", "0xFFFF"}}}}}}),
         json::array(), do_niccfg, 2, "mgmtboardd : upd_niccfg : RQB_SENDPKT - Error response received (DNS )\n"},
        {"statistics unanswered", class1(), no_answer(RQB_CMD_NIC_STATS), do_nicstat, 0,
         "mgmtboardd : upd_nicstat: RQB_SENDPKT:Get NIC statistics ioctl faliled\n"},
        {"statistics error", class1({{"responses", {{"52", {{"command", "0xFFFF"}}}}}}), json::array(), do_nicstat,
         2, "mgmtboardd : upd_nicstat : RQB_SENDPKT - Error response received \n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset_board_state();
        json good = c.patch;
        // Only the forced responses go; the model setting stays, so the good polls run on the same
        // kind of board. Erasing a key that is absent does nothing.
        good.erase("responses");
        board(good);
        ASSERT_EQ(step(do_niccfg).first, 1);
        poll();  // good polls first: the objects hold their values
        json changed = c.patch;
        // These values differ from the good ones, so an answer taken by mistake would show in the
        // checks below.
        changed["nic"] = {{"ip", "10.9.9.9"}, {"speed", 10}, {"stats", {{"xmit_bytes", 5}}}};
        board(changed, c.faults);
        const auto [r, log] = step(c.run);
        EXPECT_EQ(r, c.result);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(raw_item("crqb/niccfg.2", nc("vrnSm2NicIpAddress")), (bytes{192, 168, 1, 10})) << "the configuration keeps its values";
        EXPECT_EQ(file_int("niccfg.2", nc("vrnSm2NicSpeed")), 100);
        EXPECT_EQ(file_int("nicstat.2", ns("vrnSm2NicXmitBytes")), 1048576);
        std::filesystem::remove(sim_journal_path());
    }
}

}  // namespace
