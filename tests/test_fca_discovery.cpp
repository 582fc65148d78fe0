// Discovery: which disk nodes are this driver's controllers, their order
// and numbers, the adapters' slots, the controller walk and what is learnt
// about an adapter.
#include <cstring>
#include <vector>

#include "fibre_fixture.h"
#include "firmware/pcislots.h"
#include "platform/fcacall.h"

namespace {

class FcaDiscovery : public FibreTest {
protected:
    // Gives the scenario the health driver's slot table with this text
    // (null: no table).
    void vrnpci(const json &text) {
        std::ifstream in(scenario_path_);
        json doc = json::parse(in);
        if (text.is_null()) doc.erase("vrnpci");
        else doc["vrnpci"] = text;
        scenario(doc);
    }
    struct seen {
        std::string path;
        int lc, node, slot;
        bool operator==(const seen &) const = default;
    };
    std::vector<seen> table() {
        std::vector<seen> out;
        for (int i = 0; i < fca_device_count(); ++i) {
            const fca_device &d = fca_device_at(i);
            out.push_back({d.path, d.lc, d.node, d.slot});
        }
        return out;
    }
};

TEST_F(FcaDiscovery, NodesAreSortedByAdapterLocationAndNumberedBehindIt) {
    // sda behind an adapter at a higher location than the one of sdb and
    // sdd; the adapter at function 5 matches the slot row of function 5.
    fibre(json::array({adapter(5, 1, 0), adapter(2, 3, 5)}),
          json::array({controller("/dev/sda", 0), controller("/dev/sdb", 1), controller("/dev/sdd", 1)}));
    // The last line has no line end: its sixth number is the slot.
    vrnpci("Bus Dev Fn (slot table)\n"
           "02 03 04 5a4e a0ec 10  9\n"
           "02 03 05 5a4e a0ec 11  6\n"
           "05 01 00 5a4e a0ec 11");
    testing::internal::CaptureStderr();
    ASSERT_EQ(read_pci_slot_table(pci_unended_line::sixth_number), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("line not ended with a CR\n"), std::string::npos);
    EXPECT_EQ(fca_probe_devices(), 3);
    fca_assign_lc_node();
    EXPECT_EQ(table(), (std::vector<seen>{{"/dev/sdb", 0, 0, 6}, {"/dev/sdd", 0, 1, 6}, {"/dev/sda", 1, 0, 11}}));
    EXPECT_EQ(fca_host_count(), 2);

    auto first = fca_next_host(nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->lc, 0);
    EXPECT_EQ(first->slot, 6);
    EXPECT_EQ(first->fd, handle_of("/dev/sdb").fd);
    auto second = fca_next_host(&*first);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->lc, 1);
    EXPECT_EQ(second->slot, 11);
    EXPECT_FALSE(fca_next_host(&*second));
}

TEST_F(FcaDiscovery, NodesOfOtherDriversGetNoRequestOfThisDriver) {
    // sda: a disk of another PCI SCSI host; sdc: a disk of a host that is
    // not on PCI; sde: no node at all.
    fibre(json::array({adapter(4, 2, 0)}), json::array({controller("/dev/sdb", 0), controller("/dev/sdd", 0)}),
          {{"other_disks", json::array({{{"node", "/dev/sda"}, {"pci", true}}, {{"node", "/dev/sdc"}}})}});
    testing::internal::CaptureStderr();
    probe();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(table(), (std::vector<seen>{{"/dev/sdb", 0, 0, 0}, {"/dev/sdd", 0, 1, 0}}));
    EXPECT_EQ(last_request("/dev/sda")["request"], FCA_GET_PCI_INFO) << "it was asked to identify itself";
    EXPECT_EQ(last_request("/dev/sdc")["request"], FCA_SCSI_GET_PCI);

    // A whole walk of the controllers reaches only the driver's nodes.
    std::vector<uint8_t> subsys(FCA_SUBSYS_LEN);
    auto host = fca_next_host(nullptr);
    ASSERT_TRUE(host);
    int last = 0, found = 0;
    std::optional<fca_handle> prev;
    while (auto h = fca_next_ctlr(*host, prev ? &*prev : nullptr, subsys.data(), &last)) prev = h, ++found;
    EXPECT_EQ(found, 2);
    EXPECT_EQ(last_request("/dev/sda")["request"], FCA_GET_PCI_INFO);
}

TEST_F(FcaDiscovery, TheWalkPassesOverControllersThatDoNotAnswer) {
    struct walk_case {
        const char *what;
        json faults;
        bool sdb_answers_pci;
        std::vector<std::string> found;
        bool last_failed;      // the result after the walk is a failure
    };
    const walk_case cases[] = {
        {"all answer", json::array(), true, {"/dev/sdb", "/dev/sdc", "/dev/sdd"}, false},
        {"first fails 0x66", json::array({fault("/dev/sdb", "command", FCA_CMD_SENSE_SUBSYS)}), true,
         {"/dev/sdc", "/dev/sdd"}, false},
        {"last fails 0x66", json::array({fault("/dev/sdd", "command", FCA_CMD_SENSE_SUBSYS)}), true,
         {"/dev/sdb", "/dev/sdc"}, true},
        {"first gone", json::array(), false, {"/dev/sdc", "/dev/sdd"}, false},
    };
    for (const auto &c : cases) {
        fibre(json::array({adapter(4, 2, 0)}),
              json::array({controller("/dev/sdb", 0), controller("/dev/sdc", 0), controller("/dev/sdd", 0)}),
              json::object(), c.faults);
        probe();
        if (!c.sdb_answers_pci)
            fibre(json::array({adapter(4, 2, 0)}),
                  json::array({{{"node", "/dev/sdb"}, {"adapter", 0}, {"answering", false}}, controller("/dev/sdc", 0),
                               controller("/dev/sdd", 0)}));
        auto host = fca_next_host(nullptr);
        ASSERT_TRUE(host) << c.what;
        std::vector<uint8_t> subsys(FCA_SUBSYS_LEN);
        std::vector<std::string> found;
        std::optional<fca_handle> prev;
        int last = 0;
        testing::internal::CaptureStderr();
        while (auto h = fca_next_ctlr(*host, prev ? &*prev : nullptr, subsys.data(), &last)) {
            found.push_back(fca_node_path(h->fd));
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(&subsys[FCA_SUBSYS_CTLR_SERIAL])),
                      "CT-" + found.back().substr(5)) << c.what;
            prev = h;
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(found, c.found) << c.what;
        EXPECT_EQ(last < 0, c.last_failed) << c.what;
        reset_fibre_state();
    }
}

TEST_F(FcaDiscovery, HostInformationFollowsTheBoardId) {
    struct model_case {
        const char *board_id;
        int model;
        const char *message;
    };
    const model_case cases[] = {
        {"0x5A4E7200", 3, nullptr},
        {"0x5A4EA0EC", 2, nullptr},
        {"0x5A4EA0FC", 4, nullptr},
        {"0x12345678", 1, "Unknown controller 0x12345678\n"},
    };
    for (const auto &c : cases) {
        fibre(json::array({adapter(4, 2, 0, c.board_id)}), json::array({controller("/dev/sdb", 0)}));
        probe();
        testing::internal::CaptureStderr();
        const fca_host_info_block info = fca_host_info(*fca_next_host(nullptr));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(info.model, c.model) << c.board_id;
        EXPECT_EQ(info.status, 2);
        EXPECT_EQ(info.wwn, "0000000000000000");
        EXPECT_NE(err.find("Varnel FCP-SCSI Driver version = 2.1.4\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("Unknown controller") != std::string::npos, c.message != nullptr) << err;
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        }
        reset_fibre_state();
    }
}

TEST_F(FcaDiscovery, WithoutTheSlotTableEveryAdapterHasSlotZero) {
    fibre(json::array({adapter(5, 1, 0), adapter(2, 3, 5)}),
          json::array({controller("/dev/sda", 0), controller("/dev/sdb", 1)}));
    vrnpci(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_pci_slot_table(pci_unended_line::sixth_number), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("WARNING: Varnel health driver not installed.\n"),
              std::string::npos);
    probe();
    EXPECT_EQ(table(), (std::vector<seen>{{"/dev/sdb", 0, 0, 0}, {"/dev/sda", 1, 0, 0}}));
}

}  // namespace

namespace {

// The kernel writes up to 20 bytes of the host's PCI name, whatever buffer
// the caller meant; the typed call takes them in a buffer of its own.
TEST_F(FcaDiscovery, TheHostNameAnswerNeverOverrunsTheCallersBuffer) {
    fibre(json::array({adapter(4, 2, 0)}), json::array({controller("/dev/sdb", 0)}));
    probe();
    struct {
        uint8_t name[FCA_SCSI_PCI_SIZE];
        uint8_t canary[8];
    } out;
    std::memset(&out, 0xEE, sizeof out);
    ASSERT_EQ(fca_scsi_get_pci(handle_of("/dev/sdb").fd, out.name), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.name), sizeof out.name), "0000:04:02.0");
    EXPECT_EQ(std::vector<uint8_t>(out.canary, out.canary + 8), std::vector<uint8_t>(8, 0xEE));
}

}  // namespace
