// The drive array agent's storage boxes: what the ss objects show of the
// bundled storage server, the description and state rules with the box
// condition, the change traps, boxes that appear later, a failing bus read
// and controllers with more buses than are kept.
#include <cstdlib>
#include <filesystem>

#include "agents/array/ssbox.h"
#include "array_objects.h"
#include "fake_mail.h"
#include "firmware/pcislots.h"

namespace {

using json = nlohmann::json;

// The box kind belongs to the storage-system category, so its files are read from stsys_dir()
// while the controller's come from arx_dir().
constexpr const mib_cat_kind *SS = mib_cat_kind_find("stsys", "ss");
constexpr const mib_cat_kind *CTLR = mib_cat_kind_find("arx", "ctlr");

class Box : public ArrayObjectsTest {
protected:
    int box_int(const std::string &name, const char *item) { return file_int(stsys_dir(), name, *SS, item); }
    std::string box_text(const std::string &name, const char *item) {
        return file_text(stsys_dir(), name, *SS, item);
    }
    // The arx controller's box on bus 0 with `patch` merged over it.
    void box(const json &patch) {
        // Works on a copy of the bundled list, so patches do not add up from call to call: an
        // empty patch gives back the healthy box, and a patch for one part returns the others to
        // normal.
        json b = bundled()["arx"]["controllers"][0]["storage_boxes"];
        b[0].merge_patch(patch);
        storage("arx", {{"storage_boxes", b}});
    }
    // Only the agent's state is reset. The files of the row before stay until a refresh writes
    // over them, so a row has to poll at least four times before it reads values.
    void fresh() {
        reset_array_state();
    }
    // The ids and texts of the storage box traps mailed so far.
    std::vector<std::pair<int, std::string>> box_traps() const {
        std::vector<std::pair<int, std::string>> out;
        for (const std::string &m : fake_mails(std::getenv("VLX_ROOT"))) {
            // The prefix takes in the ids that begin with 80. "Trap-ID=" is 8 characters long, so
            // at + 8 points to the number and atoi reads it up to the first character that is not
            // a digit, 8008 for instance.
            const size_t at = m.find("Trap-ID=80");
            if (at != std::string::npos) out.emplace_back(std::atoi(m.c_str() + at + 8), m);
        }
        return out;
    }
    // The order of the mails is kept, so comparing with a list checks the sequence as well as the
    // ids.
    std::vector<int> box_trap_ids() const {
        std::vector<int> ids;
        for (const auto &t : box_traps()) ids.push_back(t.first);
        return ids;
    }
};

TEST_F(Box, BundledBoxesShowTheirIdentityAndAreOk) {
    storage();
    polls(4);
    struct want {
        const char *item;
        int arx, nqdev;
    };
    const want ints[] = {
        {"vrnSsBoxCntlrIndex", 3, 4},       {"vrnSsBoxBusIndex", 1, 1},          {"vrnSsBoxFanStatus", 2, 2},
        {"vrnSsBoxCondition", 2, 2},        {"vrnSsBoxTempStatus", 2, 2},        {"vrnSsBoxSidePanelStatus", 2, 2},
        {"vrnSsBoxFltTolPwrSupplyStatus", 2, 2}, {"vrnSsBoxBackPlaneVersion", 2, 1}, {"vrnSsBoxTotalBays", 12, 7},
        {"vrnSsBoxPlacement", 3, 2},        {"vrnSsBoxDuplexOption", 4, 2},      {"vrnSsBoxBoardRevision", 3, 1},
    };
    // The controllers sit in slots 3 and 4, and both boxes are on bus 0, which the objects count
    // as 1.
    for (const want &w : ints) {
        EXPECT_EQ(box_int("ss.3.1", w.item), w.arx) << w.item;
        EXPECT_EQ(box_int("ss.4.1", w.item), w.nqdev) << w.item;
    }
    EXPECT_EQ(box_text("ss.3.1", "vrnSsBoxModel"), "VSB-4200 1 CE DB");
    EXPECT_EQ(box_text("ss.4.1", "vrnSsBoxModel"), "VSB-2100 0 7I   ") << "blanks stay";
    EXPECT_EQ(box_text("ss.3.1", "vrnSsBoxVendor"), "VARNEL");
    EXPECT_EQ(box_text("ss.3.1", "vrnSsBoxFWRev"), "1.10");
    EXPECT_EQ(box_text("ss.3.1", "vrnSsBoxSerialNumber"), "");
    // Only the seven characters after the model name are kept here, indexed by slot.
    EXPECT_EQ(std::string(arx().drives[3].box_text), "1 CE DB") << "the description is kept for the drives";
    EXPECT_FALSE(std::filesystem::exists(arx_dir() + "/ss.3.1")) << "boxes live in the storage-system directory";
}

TEST_F(Box, DescriptionCharactersGiveBackplaneBaysPlacementAndDuplex) {
    struct row {
        const char *description;
        int backplane, bays, placement, duplex;
    };
    // The first digit plus one is the backplane version, so 2 gives 3. The third character is the
    // bay count as a hex digit in either case: C is 12, a is 10. The fourth gives the placement: E
    // 3, I 2, X 1. The sixth and seventh give the duplex option: D with B is 4, D with T 3, D with
    // a blank 2, while XB, or a blank with Z, gives 1.
    const row rows[] = {
        {"2 CE DB", 3, 12, 3, 4}, {"2 CE D ", 3, 12, 3, 2}, {"0 7I DT", 1, 7, 2, 3},
        {"9 aX  Z", 10, 10, 1, 1}, {"1 FE XB", 2, 15, 3, 1},
    };
    for (const row &r : rows) {
        fresh();
        // The nine characters before the description stay the same, because the fields are taken
        // by their place in the text.
        box({{"model", std::string("VSB-4200 ") + r.description}});
        polls(4);
        EXPECT_EQ(box_int("ss.3.1", "vrnSsBoxBackPlaneVersion"), r.backplane) << r.description;
        EXPECT_EQ(box_int("ss.3.1", "vrnSsBoxTotalBays"), r.bays) << r.description;
        EXPECT_EQ(box_int("ss.3.1", "vrnSsBoxPlacement"), r.placement) << r.description;
        EXPECT_EQ(box_int("ss.3.1", "vrnSsBoxDuplexOption"), r.duplex) << r.description;
    }
}

TEST_F(Box, StatesGiveTheBoxConditionAndTheControllers) {
    struct row {
        json box;
        int fan, temp, panel, ps, condition;
    };
    // The same word has different numbers in different columns: degraded is 5 for the fan but 3
    // for temperature and power supply, where 5 means unsensed. The condition is 4 for a failed
    // part and 3 for a degraded one or a removed side panel; none and unsensed leave it at 2.
    const row rows[] = {
        {json::object(), 2, 2, 2, 2, 2},
        {{{"fan", "failed"}}, 3, 2, 2, 2, 4},
        {{{"fan", "degraded"}}, 5, 2, 2, 2, 3},
        {{{"fan", "none"}}, 4, 2, 2, 2, 2},
        {{{"temperature", "unsensed"}}, 2, 5, 2, 2, 2},
        {{{"temperature", "degraded"}}, 2, 3, 2, 2, 3},
        {{{"temperature", "failed"}}, 2, 4, 2, 2, 4},
        {{{"side_panel", "removed"}}, 2, 2, 3, 2, 3},
        {{{"side_panel", "unsensed"}}, 2, 2, 4, 2, 2},
        {{{"power_supply", "degraded"}}, 2, 2, 2, 3, 3},
        {{{"power_supply", "unsensed"}}, 2, 2, 2, 5, 2},
    };
    for (const row &r : rows) {
        fresh();
        box(r.box);
        polls(5);
        const std::string what = r.box.dump();
        EXPECT_EQ(box_int("ss.3.1", "vrnSsBoxFanStatus"), r.fan) << what;
        EXPECT_EQ(box_int("ss.3.1", "vrnSsBoxTempStatus"), r.temp) << what;
        EXPECT_EQ(box_int("ss.3.1", "vrnSsBoxSidePanelStatus"), r.panel) << what;
        EXPECT_EQ(box_int("ss.3.1", "vrnSsBoxFltTolPwrSupplyStatus"), r.ps) << what;
        EXPECT_EQ(box_int("ss.3.1", "vrnSsBoxCondition"), r.condition) << what;
        // The controller takes over the box's condition unchanged, so a failed fan makes it 4 as
        // well.
        EXPECT_EQ(file_int(arx_dir(), "ctlr.3", *CTLR, "vrnDaCntlrCondition"), r.condition) << what;
    }
}

TEST_F(Box, ChangesTrapOnceEach) {
    if (!mail_can_arrive()) GTEST_SKIP() << "trap mail needs root";
    install_fake_mail(std::getenv("VLX_ROOT"));
    storage();
    polls(4);
    EXPECT_TRUE(box_traps().empty()) << "a healthy box raises nothing";
    struct step {
        json box;
        std::vector<int> new_traps;
    };
    // Each step is compared with the state the one before it left, so their order matters. The fan
    // traps in both directions, the power supply only when it degrades. Temperature and side panel
    // have an id for each state and stay silent for unsensed. Where a step returns the power
    // supply to normal while the temperature degrades, only 8010 comes.
    const step steps[] = {
        {{{"fan", "failed"}}, {8008}},
        {{{"fan", "failed"}}, {}},
        {json::object(), {8008}},
        {{{"power_supply", "degraded"}}, {8015}},
        {json::object(), {}},
        {{{"power_supply", "degraded"}}, {8015}},
        {{{"temperature", "degraded"}}, {8010}},
        {{{"temperature", "failed"}}, {8009}},
        {{{"temperature", "unsensed"}}, {}},
        {json::object(), {8011}},
        {{{"side_panel", "removed"}}, {8013}},
        {{{"side_panel", "unsensed"}}, {}},
        {json::object(), {8012}},
    };
    // Counts the mails already matched with a step. The mail file must only grow during the loop,
    // or the slice below would start beyond the end.
    size_t seen = 0;
    for (const step &s : steps) {
        box(s.box);
        polls(1);
        const std::vector<int> ids = box_trap_ids();
        // Compares just the mails this step added, so a late or repeated trap is charged to the
        // step in which it came.
        EXPECT_EQ(std::vector<int>(ids.begin() + long(seen), ids.end()), s.new_traps) << s.box.dump();
        seen = ids.size();
    }
    const auto traps = box_traps();
    ASSERT_GE(traps.size(), 1u);
    EXPECT_NE(traps[0].second.find("Fan Status Change, device: /dev/arx/c0d0, slot number: 3, bus number: 1.\n"
                                   "Storage system fan status changed to Failed."),
              std::string::npos)
        << traps[0].second;
}

TEST_F(Box, AtTheFirstRefreshOnlyTemperatureAndSidePanelTrap) {
    if (!mail_can_arrive()) GTEST_SKIP() << "trap mail needs root";
    install_fake_mail(std::getenv("VLX_ROOT"));
    // All four parts are bad before the agent has seen the box. Fan and power supply have no
    // earlier state to differ from and stay silent, while temperature and side panel report what
    // they find.
    box({{"fan", "failed"}, {"power_supply", "degraded"}, {"side_panel", "removed"}, {"temperature", "degraded"}});
    polls(4);
    // Temperature comes before the side panel, and the text check below picks the second mail by
    // that order.
    EXPECT_EQ(box_trap_ids(), (std::vector<int>{8010, 8013}));
    ASSERT_EQ(box_traps().size(), 2u);
    EXPECT_NE(box_traps()[1].second.find("Storage System side panel is removed, device: /dev/arx/c0d0, slot number: 3, "
                                         "bus number: 1.\n"),
              std::string::npos)
        << box_traps()[1].second;
}

TEST_F(Box, ABoxThatAppearsLaterGetsItsObjectAndOneThatLeavesKeepsIt) {
    // json::array() is written out because empty braces would not make an empty array.
    storage("arx", {{"storage_boxes", json::array()}});
    polls(5);
    EXPECT_FALSE(std::filesystem::exists(stsys_dir() + "/ss.3.1"));
    storage();
    // A single poll both makes the object and writes it, unlike at the start, where the boxes are
    // read after four.
    polls(1);
    EXPECT_EQ(box_int("ss.3.1", "vrnSsBoxBusIndex"), 1) << log_;
    EXPECT_EQ(box_int("ss.3.1", "vrnSsBoxCondition"), 2);
    box({{"fan", "failed"}});
    polls(1);
    // Taking the box away right after its fan failed leaves 3 on file, a value that differs from
    // the healthy 2 and so shows that nothing was rewritten.
    storage("arx", {{"storage_boxes", json::array()}});
    polls(1);
    EXPECT_EQ(box_int("ss.3.1", "vrnSsBoxFanStatus"), 3) << "the last values stay";
}

TEST_F(Box, TheLastBoxVisitedGivesTheControllersDescription) {
    storage("arx", {{"storage_boxes", json::array({{{"bus", 0}, {"model", "VSB-4200 1 CE DB"}},
                                                   {{"bus", 1}, {"model", "VSB-4200 2 7I  T"}}})}});
    polls(4);
    // Each box keeps its own values, 12 bays from the C and 7 from the 7. The description is held
    // once for each controller, so the box on bus 1, visited last, replaces the text from bus 0.
    EXPECT_EQ(box_int("ss.3.1", "vrnSsBoxTotalBays"), 12);
    EXPECT_EQ(box_int("ss.3.2", "vrnSsBoxTotalBays"), 7);
    EXPECT_EQ(std::string(arx().drives[3].box_text), "2 7I  T");
}

TEST_F(Box, AFailedBusReadShowsNoOtherControllersBox) {
    // The arx controller (visited first) has no box and its bus 0 does not
    // answer: what its reply buffer held, the nqdev controller's box of the
    // poll before, must not pass for its own.
    storage("arx", {{"storage_boxes", json::array()}},
            {{"faults", json::array({{{"node", "/dev/arx/c0d0"}, {"on", "command"},
                                      {"request", CMD_SENSE_BUS_PARAM}, {"block", 0}}})}});
    // More than one refresh is needed: only after the nqdev controller's box has been read once
    // could its reply still be in the buffer when the arx read fails.
    polls(5);
    EXPECT_EQ(box_int("ss.4.1", "vrnSsBoxBusIndex"), 1);
    EXPECT_FALSE(std::filesystem::exists(stsys_dir() + "/ss.3.1")) << log_;
    // The message proves that the read was tried and failed; without it the missing file could
    // just mean an empty bus.
    EXPECT_NE(log_.find("Can't sense bus parameter for device: /dev/arx/c0d0, slot: 3, bus number: 0"),
              std::string::npos);
}

TEST_F(Box, BoxesOnTheFirstFourBusesAreWatched) {
    // The boxes are on either side of the limit: bus 3 is the fourth and becomes ss.3.4, while bus
    // 4 would become ss.3.5 and must not show.
    storage("arx", {{"buses", 6}, {"storage_boxes", json::array({{{"bus", 3}}, {{"bus", 4}}})}});
    polls(4);
    EXPECT_EQ(box_int("ss.3.4", "vrnSsBoxBusIndex"), 4);
    EXPECT_FALSE(std::filesystem::exists(stsys_dir() + "/ss.3.5"));
    EXPECT_NE(log_.find("reports 6 buses; the first 4 are read"), std::string::npos) << log_;
}

}  // namespace
