// The drive array agent's drive bookkeeping: positions and maps, the maps
// and per-drive replies a poll builds from the configuration, the
// redundant pair table and the spare status table.
#include <algorithm>

#include "agents/array/drives.h"
#include "agents/array/pairs.h"
#include "agents/array/poll.h"
#include "agents/array/sparestat.h"
#include "array_fixture.h"

namespace {

using json = nlohmann::json;

const char ARX0[] = "/dev/arx/c0d0";
const char ARX1[] = "/dev/arx/c1d0";

class Drives : public ArrayTest {
protected:
    // The identify reply of a controller without bus addressing (flat) or
    // with `buses` buses of `per_bus` positions.
    static void geometry(bool bus, unsigned buses = 1, unsigned per_bus = 16, bool new_features = false) {
        array_state &st = arx();
        st.r.identify[IDC_FLAGS] = bus ? IDC_BUS_ADDRESSING : 0;
        st.r.identify[IDC_BUS_COUNT] = uint8_t(buses);
        st.r.identify[IDC_DRIVES_PER_BUS] = uint8_t(per_bus);
        st.ctx.slot = 1;
        st.ctx.new_features = new_features;
        reset_drive_buffers();
        alloc_drive_buffers();
    }
};

TEST_F(Drives, PositionsMapToBitsByTheControllersAddressing) {
    const uint16_t map[8] = {0x0004, 0x0004, 0, 0, 0, 0, 0, 0};
    struct row {
        bool bus;
        unsigned per_bus, p;
        int in_map, in_word_map;
        unsigned bus_index;
        uint8_t byte;
    };
    const row rows[] = {
        // Without bus addressing: 7 positions a word for one map, one flat word for the other.
        {false, 7, 9, 1, 0, 0, 9},
        {false, 7, 2, 1, 1, 0, 2},
        {false, 7, 7, 0, 0, 0, 7},
        // With it, the same word for both: 16 positions a bus.
        {true, 16, 18, 1, 1, 1, 18 | 0x80},
        {true, 16, 9, 0, 0, 0, 9 | 0x80},
        {true, 16, 2, 1, 1, 0, 2 | 0x80},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "bus " << r.bus << " p " << r.p);
        geometry(r.bus, 2, r.per_bus);
        EXPECT_EQ(drive_in_map(r.p, map), r.in_map);
        EXPECT_EQ(drive_in_word_map(r.p, map), r.in_word_map);
        EXPECT_EQ(drive_bus_index(r.p), r.bus_index);
        EXPECT_EQ(drive_byte(r.p), r.byte);
        // Marking a position sets the one bit the word-map reading finds.
        uint16_t marked[8] = {};
        set_drive_in_word_map(r.p, marked);
        EXPECT_EQ(drive_in_word_map(r.p, marked), 1);
        int bits = 0;
        for (uint16_t w : marked) bits += __builtin_popcount(w);
        EXPECT_EQ(bits, 1);
    }
    // Without bus addressing a new-features controller counts positions 7 on as bus 1.
    geometry(false, 2, 7, true);
    EXPECT_EQ(drive_bus_index(6), 0u);
    EXPECT_EQ(drive_bus_index(7), 1u);
}

TEST_F(Drives, PresentDrivesComeFromTheFlatOrThePerBusMap) {
    array_state &st = arx();
    geometry(false);
    st.r.identify[IDC_DRIVE_MAP] = 0x05;        // positions 0 and 2
    st.r.identify[IDC_BUS_DRIVE_MAP] = 0xFF;    // not looked at
    EXPECT_EQ(drive_present(0), 1);
    EXPECT_EQ(drive_present(1), 0);
    EXPECT_EQ(drive_present(2), 1);
    EXPECT_EQ(drive_present(40), 0);
    EXPECT_EQ(has_phys_drives(), 1);
    geometry(true, 2, 8);
    st.r.identify[IDC_BUS_DRIVE_MAP + 2] = 0x02;   // bus 1, target 1
    EXPECT_EQ(drive_present(9), 1);
    EXPECT_EQ(drive_present(1), 1) << "bus 0 has 0xFF";
    EXPECT_EQ(drive_present(10), 0);
    std::fill(std::begin(st.r.member_map), std::end(st.r.member_map), 0);
    EXPECT_EQ(has_phys_drives(), 0) << "no drive belongs to a logical drive";
    st.r.member_map[0] = 1;
    EXPECT_EQ(has_phys_drives(), 1);
    // One member word per bus, also on buses of fewer than 16 positions.
    geometry(true, 4, 8);
    std::fill(std::begin(st.r.member_map), std::end(st.r.member_map), 0);
    st.r.member_map[3] = 0x10;   // bus 3, target 4
    EXPECT_EQ(has_phys_drives(), 1);
    st.r.member_map[3] = 0;
    st.r.member_map[4] = 1;      // beyond the buses the controller has
    EXPECT_EQ(has_phys_drives(), 0);
}

TEST_F(Drives, APollMergesMembersSparesAndFailedDrivesAndReadsEachPresentDrive) {
    const json drives = {{{"bus", 0}, {"target", 0}}, {{"bus", 0}, {"target", 1}}, {{"bus", 0}, {"target", 2}},
                         {{"bus", 1}, {"target", 3}, {"monitored", true}}};
    const json lds = {{{"status", 0},
                       {"members", {{{"bus", 0}, {"target", 0}}, {{"bus", 0}, {"target", 1}}}},
                       {"spares", {{{"bus", 0}, {"target", 2}}}},
                       {"failed", {{{"bus", 0}, {"target", 1}}}}},
                      {{"status", 0}, {"members", {{{"bus", 1}, {"target", 3}}}}}};
    controllers(json::array({controller("arx", 0, {{"buses", 2}, {"physical_drives", drives}, {"logical_drives", lds}})}));
    ASSERT_EQ(poll(), 0);
    ASSERT_EQ(poll(), 0) << log_;
    const array_state &st = arx();
    const int slot = st.ctx.slot;
    ASSERT_EQ(slot, 1);
    // The maps of the last visit: bus 0 members 0-2 (a spare counts), target 1 failed; bus 1 target 3.
    EXPECT_EQ(st.r.member_map[0], 0x7);
    EXPECT_EQ(st.r.failed_map[0], 0x2);
    EXPECT_EQ(st.r.member_map[1], 0x8);
    EXPECT_EQ(st.drives[slot].spare_map[0], 0x4);
    EXPECT_EQ(st.drives[slot].ldrive_spare_word[0], 0x4);
    EXPECT_EQ(st.drives[slot].bus_spare_word[0][0], 0x4);
    EXPECT_EQ(st.drives[slot].ldrive_spare_word[1], 0) << "logical drive 1 has no spare on bus 0";
    // Each present drive had its replies read with its drive byte.
    for (unsigned p : {0u, 1u, 2u, 19u}) {
        SCOPED_TRACE(p);
        const long at = long(p | 0x80) << 24;
        EXPECT_EQ(sent(cmd(ARX0, CMD_ID_PDRIVE, 0, at)), 1u);
        EXPECT_EQ(sent(cmd(ARX0, CMD_RET_PHYS_STAT, 0, at | 0x200)), 1u);
        EXPECT_EQ(sent(cmd(ARX0, CMD_RET_PHYS_STAT, 0, at | 0x10200)), 1u);
        EXPECT_EQ(sent(cmd(ARX0, CMD_MP_THRESHOLDS, 0, at)), 1u);
        EXPECT_EQ(sent(cmd(ARX0, CMD_MP_CONTROLS, 0, at)), 1u);
        EXPECT_TRUE(drive_seen(slot, p));
        ASSERT_TRUE(st.drives[slot].record[p]);
        EXPECT_EQ(st.drives[slot].record[p]->monitor_mode, p == 19 ? 3 : 2);
    }
    EXPECT_FALSE(drive_seen(slot, 3));
    EXPECT_FALSE(st.drives[slot].buf[3]);
}

TEST_F(Drives, AFailingDriveCommandFailsOnlyThatReply) {
    const json drives = {{{"bus", 0}, {"target", 0}}, {{"bus", 0}, {"target", 1}}};
    controllers(json::array({controller("arx", 0, {{"physical_drives", drives}})}),
                {{"faults", {{{"node", ARX0}, {"on", "command"}, {"request", CMD_MP_THRESHOLDS}, {"block", 0x80u << 24}}}}});
    ASSERT_EQ(poll(), 0);
    ASSERT_EQ(poll(), 0);
    EXPECT_NE(log_.find("slot 1 drive 0  return M & P thresholds failed!"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("drive 1  return M & P thresholds failed!"), std::string::npos) << log_;
    EXPECT_EQ(sent(cmd(ARX0, CMD_MP_CONTROLS, 0, long(0x81) << 24)), 1u);
}

// The pair table after registering (slot, active) in order, with the
// parameters naming slots a and b.
struct reg {
    int slot;
    bool active;
};
std::vector<red_pair> pairs_after(uint8_t a, uint8_t b, std::initializer_list<reg> regs, std::vector<int> *slots = nullptr) {
    uint8_t r[LEN_SENSE_RED_CNTL_PARM] = {};
    r[120] = a;
    r[121] = b;
    for (const reg &g : regs) {
        int s = g.slot;
        register_pair(r, g.active, &s);
        if (slots) slots->push_back(s);
    }
    return {arx().pairs, arx().pairs + arx().pair_count};
}

TEST_F(Drives, PairIsRecordedOnceBothControllersAreIdentified) {
    reset_pairs();
    auto got = pairs_after(3, 5, {{3, true}});
    EXPECT_TRUE(got.empty()) << "one controller of the pair is not yet a pair";
    got = pairs_after(3, 5, {{5, false}});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].active, 3);
    EXPECT_EQ(got[0].standby, 5);
    EXPECT_EQ(ctlr_index_of(3), 3);
    EXPECT_EQ(ctlr_index_of(5), 3);
    EXPECT_EQ(is_standby_ctlr(5), 1);
    EXPECT_EQ(is_active_ctlr(3), 1);
    EXPECT_EQ(pair_partner(3), 5);
    EXPECT_EQ(pair_partner(5), 3);
    EXPECT_EQ(find_pair(7), -1);
    EXPECT_EQ(ctlr_index_of(7), 7);

    // The next poll: the count starts again, the entries stay; now 5 is active.
    restart_pair_count();
    got = pairs_after(3, 5, {{3, false}});
    ASSERT_EQ(got.size(), 1u) << "counted at once: the entry names both";
    EXPECT_EQ(got[0].standby, 3);
    EXPECT_EQ(got[0].active, 5) << "the controller that was active no longer is";
    EXPECT_EQ(pair_partner(3), 5);
    EXPECT_TRUE(is_standby_ctlr(3));
    got = pairs_after(3, 5, {{5, true}});
    EXPECT_EQ(got[0].active, 5);
    EXPECT_EQ(got[0].standby, 3);
    EXPECT_EQ(ctlr_index_of(5), 3) << "the lower slot names the pair's drives";
}

TEST_F(Drives, APairedControllerTakesTheSlotItsParametersNameForIt) {
    reset_pairs();
    std::vector<int> slots;
    // The active one in slot 3; the standby has a fallback slot 1 the parameters do not name.
    pairs_after(3, 5, {{3, true}, {1, false}}, &slots);
    EXPECT_EQ(slots, (std::vector<int>{3, 5}));
}

TEST_F(Drives, APairedControllerInSlot0IsNeverRecorded) {
    reset_pairs();
    auto got = pairs_after(0, 4, {{0, true}, {4, false}});
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(is_standby_ctlr(4), 0);
}

TEST_F(Drives, SpareStateSumsUpEveryEntryOfThePosition) {
    set_spare_status(1, 0, 6, 21);
    EXPECT_EQ(spare_state_of(6), 6);
    set_spare_status(2, 3, 6, 19);
    EXPECT_EQ(spare_state_of(6), 5) << "building wins over active";
    set_spare_status(2, 3, 6, 0);
    EXPECT_EQ(spare_state_of(6), 6) << "the entry was replaced";
    EXPECT_EQ(spare_state_of(7), 4);
    EXPECT_EQ(GetSpareStatus(2, 3, 6), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetSpareStatus(2, 3, 7), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("GetSpareStatus Error: slot 2 logic drive id 3 spare id 7"),
              std::string::npos);
    for (int i = 0; i < 200; ++i) set_spare_status(3, 0, i, 17);
    EXPECT_EQ(arx().spare_count, ARX_SPARE_ENTRIES);
}

}  // namespace
