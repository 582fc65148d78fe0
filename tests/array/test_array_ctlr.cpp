// The drive array agent's controller families: the controller object's
// identity, redundancy and condition roll-up, the performance object, the
// accelerator with its traps, and what the object files hold.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "agents/array/ctlr.h"
#include "agents/array/misc.h"
#include "agents/array/poll.h"
#include "array_objects.h"
#include "common/catobj.h"
#include "fake_mail.h"
#include "firmware/pcislots.h"
#include "mib/catalogue.h"
#include "mib/condition.h"

namespace fs = std::filesystem;

namespace {

using json = nlohmann::json;

// The kinds are found at compile time, and the tests turn item names into indexes through them.
// Where a test uses a bare number instead, as with the accelerator's items 1 to 8, it depends on
// the item order in the catalogue.
constexpr const mib_cat_kind *CTLR = mib_cat_kind_find("arx", "ctlr");
constexpr const mib_cat_kind *ACCEL = mib_cat_kind_find("arx", "accel");
constexpr const mib_cat_kind *PERF = mib_cat_kind_find("arx", "ctlrpf");

// The tests describe a server in JSON, load it with scenario(), read the slot table, run a number
// of polls and then read back the object files the agent wrote. How many polls are run matters:
// some objects appear later than others, and traps come from a change between one refresh and the
// next. Agent state lives on between the steps of a test, so table tests reset it for each row.
class Ctlr : public ArrayObjectsTest {
protected:
    // The bundled storage server with `patch` merged over it; slots from its table.
    void storage(const json &patch = json::object()) {
        // A JSON merge patch merges objects key by key but replaces an array as a whole. It suits
        // top-level additions such as "faults"; one controller inside the "controllers" array
        // cannot be altered this way without losing the rest of the list.
        json doc = bundled();
        doc.merge_patch(patch);
        scenario(doc);
        // Read after scenario(), because the slots come from the table of the scenario just
        // loaded. A failed ASSERT here leaves this helper and marks the test failed, but the
        // calling test carries on.
        ASSERT_EQ(read_pci_slot_table(), 0);
    }
    // The arx controller of the bundled server with the keys of `config`
    // in place of its own (a null removes one).
    void arx_controller(const json &config) {
        json doc = bundled();
        // A reference into doc, so the edits below land in the document that is then loaded.
        json &c = doc["arx"]["controllers"][0];
        for (const auto &[key, value] : config.items()) {
            // A key's value is replaced entirely, not merged: an "accelerator" given with two keys
            // has just those two and none of the bundled ones.
            if (value.is_null()) c.erase(key);
            else c[key] = value;
        }
        scenario(doc);
        ASSERT_EQ(read_pci_slot_table(), 0);
    }

    // An item of the object file `name` under the group directory.
    int file_int(const std::string &name, int item) {
        // The item is given by its index in the kind. An unreadable file yields -999, a value that
        // no expectation here uses, so a missing object shows up as a mismatch and not as a crash.
        // The object read is the caller's to free.
        mib_obj *o = read_obj((arx_dir() + "/" + name).c_str());
        if (!o) return -999;
        int v = obj_get_int(o, item);
        std::free(o);
        return v;
    }
    std::string file_text(const std::string &name, int item) {
        mib_obj *o = read_obj((arx_dir() + "/" + name).c_str());
        if (!o) return "<none>";
        // The text is copied into the string before the object that holds it is freed.
        std::string v(static_cast<const char *>(item_value(obj_items(o) + item)));
        std::free(o);
        return v;
    }

};

// Two polls are enough for the controller objects, and two more for the accelerator objects, which
// do not exist yet at the halfway check. The performance object is read at the end as well.
TEST_F(Ctlr, BundledControllersShowTheirIdentityAndAreOk) {
    storage();
    polls(2);
    struct want {
        const char *item;
        int arx, nqdev;
    };
    // Slot 3 (arx, 0x5A4E4050) and slot 4 (nqdev, 0x5A4E4070), both unpaired.
    const want ints[] = {
        {"vrnDaCntlrIndex", 3, 4},          {"vrnDaCntlrModel", 14, 17},        {"vrnDaCntlrStndIntr", 5, 5},
        {"vrnDaCntlrSlot", 3, 4},           {"vrnDaCntlrCondition", 2, 2},      {"vrnDaCntlrPartnerSlot", -1, -1},
        {"vrnDaCntlrCurrentRole", 2, 2},    {"vrnDaCntlrBoardStatus", 2, 2},    {"vrnDaCntlrPartnerBoardStatus", 2, 2},
        {"vrnDaCntlrBoardCondition", 2, 2}, {"vrnDaCntlrDriveOwnership", 2, 2}, {"vrnDaCntlrRedundancyType", 2, 2},
        {"vrnDaCntlrRedundancyError", 1, 1}, {"vrnDaCntlrAccessModuleStatus", 2, 3},
    };
    // Each item is checked in both files, so a value stored under the wrong slot is noticed
    // wherever the two controllers differ, as in the model codes 14 and 17.
    for (const want &w : ints) {
        const int i = mib_cat_item_index(*CTLR, w.item);
        EXPECT_EQ(file_int("ctlr.3", i), w.arx) << w.item;
        EXPECT_EQ(file_int("ctlr.4", i), w.nqdev) << w.item;
    }
    EXPECT_EQ(file_text("ctlr.3", mib_cat_item_index(*CTLR, "vrnDaCntlrFWRev")), "2.50");
    EXPECT_EQ(file_text("ctlr.4", mib_cat_item_index(*CTLR, "vrnDaCntlrFWRev")), "1.62");
    EXPECT_EQ(file_text("ctlr.3", mib_cat_item_index(*CTLR, "vrnDaCntlrProductRev")), "B");
    EXPECT_EQ(file_text("ctlr.3", mib_cat_item_index(*CTLR, "vrnDaCntlrSerialNumber")), "Varnel Array Storage Box");
    EXPECT_EQ(file_text("ctlr.4", mib_cat_item_index(*CTLR, "vrnDaCntlrSerialNumber")), " ") << "never read";
    EXPECT_EQ(arx().ctlr_condition[3], COND_OK);
    EXPECT_FALSE(fs::exists(arx_dir() + "/accel.3")) << "the accelerator is created in the third poll";

    polls(2);
    // These values stand in item order, since the loop index is used directly as the item index.
    // The first is the slot, 3, which is also the first number in the file name.
    const int perf[] = {3, 1, 30, 1, 12, 5000, 3};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(file_int("ctlrpf.3.1", i), perf[i]) << PERF->items[size_t(i)].name;
    struct accel_want {
        const char *item;
        int slot3, slot4;
    };
    // The memory sizes add up: 98304 plus 32768 read memory is the total of 131072 for slot 3, and
    // 49152 plus 16384 is 65536 for slot 4.
    const accel_want accel[] = {
        {"vrnDaAccelCntlrIndex", 3, 4},  {"vrnDaAccelStatus", 3, 3},    {"vrnDaAccelMemory", 98304, 49152},
        {"vrnDaAccelBadData", 2, 2},     {"vrnDaAccelErrCode", 2, 2},   {"vrnDaAccelBattery", 2, 2},
        {"vrnDaAccelCondition", 2, 2},   {"vrnDaAccelReadMemory", 32768, 16384},
        {"vrnDaAccelTotalMemory", 131072, 65536},
    };
    for (const accel_want &w : accel) {
        const int i = mib_cat_item_index(*ACCEL, w.item);
        EXPECT_EQ(file_int("accel.3", i), w.slot3) << w.item;
        EXPECT_EQ(file_int("accel.4", i), w.slot4) << w.item;
    }
    EXPECT_EQ(file_text("accel.3", mib_cat_item_index(*ACCEL, "vrnDaAccelSerialNumber")), "Rev A");
    EXPECT_EQ(do_misc(), 0);
    EXPECT_EQ(overall_condition(), COND_OK);
}

// The two header words that lead to the items and to the data must be offsets from the start of
// the object. A pointer stored there would differ from run to run and mean nothing to another
// process reading the file.
TEST_F(Ctlr, ObjectFilesHoldNoAddressOfTheAgent) {
    storage();
    polls(4);
    ASSERT_EQ(do_misc(), 0);
    for (const char *name : {"ctlr.3", "ctlrpf.3.1", "accel.3", "misc"}) {
        SCOPED_TRACE(name);
        mib_obj *o = read_obj((arx_dir() + "/" + name).c_str());
        ASSERT_NE(o, nullptr);
        // The file is read a second time as plain bytes, so that the header words are compared as
        // they are stored and not as read_obj returns them.
        std::ifstream in(arx_dir() + "/" + name, std::ios::binary);
        std::vector<char> raw{std::istreambuf_iterator<char>(in), {}};
        uint32_t items_word, data_word;
        std::memcpy(&items_word, raw.data() + offsetof(mib_obj, items_word), 4);
        std::memcpy(&data_word, raw.data() + offsetof(mib_obj, data_word), 4);
        EXPECT_EQ(items_word, OBJ_HEADER_SIZE);
        // The data starts right behind the item table, so its offset is the header size plus one
        // ITEM_SIZE for each item.
        EXPECT_EQ(data_word, OBJ_HEADER_SIZE + ITEM_SIZE * o->item_count);
        if (std::string(name) != "misc") {
            uint32_t tail;
            // The last four bytes of the data area are copied out with memcpy because nothing here
            // guarantees their alignment.
            std::memcpy(&tail, obj_data(o) + o->data_size - 4, 4);
            EXPECT_EQ(tail, 0u) << "the bytes behind the values";
        }
        std::free(o);
    }
}

// The board id alone does not settle the model: 0x5A4E4030 is 7 at revision B and 11 at revision
// C. The same id with its 16-bit halves swapped, 0x40305A4E, must give the same answer, and an id
// that is not known falls back to model 1.
TEST_F(Ctlr, ModelAndInterfaceCodesFollowTheBoardId) {
    struct row {
        const char *board, *rev;
        int model, interface;
    };
    const row rows[] = {
        {"0x5A4E4001", "A", 2, 3}, {"0x5A4E4002", "A", 4, 3}, {"0x5A4E4010", "A", 3, 5},
        {"0x5A4E4030", "B", 7, 5}, {"0x5A4E4030", "C", 11, 5}, {"0x40305A4E", "C", 11, 5},
        {"0x5A4E4048", "A", 18, 5}, {"0x12345678", "A", 1, 3},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.board) + " rev " + r.rev);
        // Without the reset a row would start with the objects and replies of the previous board,
        // and two polls would no longer be the first two.
        reset_array_state();
        // Logical drive 0's configuration gives interface code 1 (-> 3) where the board does not force 5.
        arx_controller({{"board_id", r.board}, {"hw_rev", r.rev},
                        {"replies", {{{"command", CMD_SENSE_CONFIG}, {"unit", 0}, {"at", 4}, {"bytes", {1, 0}}}}}});
        polls(2);
        EXPECT_EQ(file_int("ctlr.3", mib_cat_item_index(*CTLR, "vrnDaCntlrModel")), r.model);
        EXPECT_EQ(file_int("ctlr.3", mib_cat_item_index(*CTLR, "vrnDaCntlrStndIntr")), r.interface);
    }
}

// The first flag byte builds the status up: no bit gives 3, 0x01 gives 4, adding 0x04 gives 5 and
// adding 0x02 as well gives 7. With all three set, 0x40 in the second byte turns the 7 into 6.
TEST_F(Ctlr, AccessModuleStatusOfTheNqdevDriverComesFromTheIdentifyFlags) {
    const std::pair<std::vector<int>, int> rows[] = {
        {{0x00, 0x00}, 3}, {{0x01, 0x00}, 4}, {{0x05, 0x00}, 5}, {{0x07, 0x40}, 6}, {{0x07, 0x00}, 7}};
    for (const auto &[flags, want] : rows) {
        SCOPED_TRACE(want);
        reset_array_state();
        json doc = bundled();
        // The reply override replaces two bytes of the identify reply at IDC_ACCESS_FLAGS; the
        // other tests see status 3 from the bundled reply.
        doc["nqdev"]["controllers"][0]["replies"] = {{{"command", CMD_ID_CTLR}, {"at", IDC_ACCESS_FLAGS}, {"bytes", flags}}};
        scenario(doc);
        ASSERT_EQ(read_pci_slot_table(), 0);
        polls(2);
        EXPECT_EQ(file_int("ctlr.4", mib_cat_item_index(*CTLR, "vrnDaCntlrAccessModuleStatus")), want);
    }
}

// The condition roll-up over what the other families stored for the slot.
TEST_F(Ctlr, ConditionRollsUpBoxesDrivesAcceleratorSparesAndDriveRecords) {
    struct row {
        const char *what;
        uint8_t box1, ld0, ld1, accel, spare, drive;
        int board_status, want;
    };
    // A failed box or logical drive fails the controller (4), while a failed accelerator, spare or
    // drive record merely degrades it (3). The board status comes last: a cable problem (4) raises
    // a degraded 3 to 4, and an unknown status (1) turns an otherwise good 2 into 1.
    const row rows[] = {
        {"all well", 0, 2, 2, 2, 2, 0, 2, 2},
        {"failed box and degraded logical drive", 4, 3, 2, 2, 2, 0, 2, 4},
        {"failed logical drive and degraded drive record", 0, 4, 2, 2, 2, 3, 2, 4},
        {"degraded logical drive", 0, 2, 3, 2, 2, 0, 2, 3},
        {"failed accelerator", 0, 2, 2, 4, 2, 0, 2, 3},
        {"failed spare", 0, 2, 2, 2, 4, 0, 2, 3},
        {"degraded drive record", 0, 2, 2, 2, 2, 3, 2, 3},
        {"failed drive outside every logical drive", 0, 2, 2, 2, 2, 4, 2, 3},
        {"degraded with a cable problem", 0, 3, 2, 2, 2, 0, 4, 4},
        {"ok with unknown board status", 0, 2, 2, 2, 2, 0, 1, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        reset_array_state();
        array_state &st = arx();
        st.ctx.slot = 3;
        st.ctx.new_features = true;
        st.r.identify[IDC_BUS_COUNT] = 2;
        st.r.identify[IDC_LDRIVE_COUNT] = 2;
        // The box condition set below counts in the failed box row: the degraded logical drive
        // there would give 3 by itself, and the box makes it 4.
        st.r.bus_param[0][BUSP_BOX_PRESENT] = 1;
        st.slots[3].ldrive_map = 0x5;   // logical drives 0 and 2
        ctlr_memory &m = st.mem[3];
        m.box_condition[1] = r.box1;
        m.ldrive_condition[0] = r.ld0;
        // The second configured logical drive is number 2, not 1, because the map is 0x5. A
        // roll-up that took the first two entries instead of following the map would meet the 4
        // planted at entry 1 and fail the "all well" row.
        m.ldrive_condition[2] = r.ld1;
        m.ldrive_condition[1] = 4;      // not configured: not looked at
        m.accel_condition = r.accel;
        m.spare_condition = r.spare;
        // The slot's state owns the record. Position 5 is the single one filled, so the roll-up
        // also has to pass over positions without a record.
        st.drives[3].record[5] = std::make_unique<drive_record>();
        st.drives[3].record[5]->condition = r.drive;
        EXPECT_EQ(controller_condition(r.board_status), r.want);
    }
}

// The state is deliberately kept between the steps, because the object must already exist when the
// controller stops answering. One poll is enough to show the failure and one to recover from it,
// and the controller in slot 4 is unaffected.
TEST_F(Ctlr, AControllerThatNoLongerAnswersShowsFailedInItsObject) {
    storage();
    polls(3);
    const int cond = mib_cat_item_index(*CTLR, "vrnDaCntlrCondition");
    ASSERT_EQ(file_int("ctlr.3", cond), 2);
    // This fault has no "times", so the command goes on failing for as long as this scenario is
    // loaded.
    storage({{"faults", {{{"node", "/dev/arx/c0d0"}, {"on", "command"}, {"request", CMD_LDRIVE_STATUS}}}}});
    polls(1);
    EXPECT_EQ(file_int("ctlr.3", cond), 4);
    EXPECT_EQ(file_int("ctlr.4", cond), 2);
    // Loading the plain bundled document again removes the fault.
    storage();
    polls(1);
    EXPECT_EQ(file_int("ctlr.3", cond), 2);
}

// In the first poll a single identify command fails, in the second they fail without limit.
// Missing those early polls must not cost the controller its objects: they are made in the first
// poll in which it answers again.
TEST_F(Ctlr, AFailingControllerStillGetsItsObjectOnceItAnswers) {
    storage({{"faults", {{{"node", "/dev/arx/c0d0"}, {"on", "command"}, {"request", CMD_ID_CTLR}, {"times", 1}}}}});
    polls(1);
    storage({{"faults", {{{"node", "/dev/arx/c0d0"}, {"on", "command"}, {"request", CMD_ID_CTLR}}}}});
    polls(1);
    EXPECT_FALSE(fs::exists(arx_dir() + "/ctlr.3"));
    storage();
    polls(1);
    EXPECT_EQ(file_int("ctlr.3", mib_cat_item_index(*CTLR, "vrnDaCntlrCondition")), 2) << log_;
    EXPECT_EQ(file_int("ctlrpf.3.1", 0), 3);
}

// The flag bits select the status: 1 enabled, 2 temporarily and 4 permanently disabled, with 8
// added for bad data, so 9 is enabled with bad data. The failed and charged batteries are bit
// masks: 7 means three charged and 3 means two. With one of four failed, three charged give
// battery status 5 and two give 3; two failed give 4. Having no battery gives 6 and leaves the
// condition at 2.
TEST_F(Ctlr, AcceleratorStatusBatteryAndConditionFollowThePostedWriteStatus) {
    struct row {
        const char *what;
        json accel;
        int status, bad_data, err, battery, condition;
    };
    const row rows[] = {
        {"enabled", {{"flags", 1}, {"batteries", 4}}, 3, 2, 2, 2, 2},
        {"temporarily disabled, code 16", {{"flags", 2}, {"error_code", 16}, {"batteries", 4}}, 4, 2, 8, 2, 3},
        {"permanently disabled, code 5", {{"flags", 4}, {"error_code", 5}, {"batteries", 4}}, 5, 2, 12, 2, 4},
        {"disabled", {{"disabled", 1}, {"batteries", 4}}, 2, 2, 2, 2, 1},
        {"bad data", {{"flags", 9}, {"batteries", 4}}, 3, 3, 2, 2, 3},
        {"one of four failed, three charged", {{"flags", 1}, {"batteries", 4}, {"failed_batteries", 1}, {"charged_batteries", 7}}, 3, 2, 2, 5, 3},
        {"one of four failed, two charged", {{"flags", 1}, {"batteries", 4}, {"failed_batteries", 1}, {"charged_batteries", 3}}, 3, 2, 2, 3, 3},
        {"two of four failed", {{"flags", 1}, {"batteries", 4}, {"failed_batteries", 3}}, 3, 2, 2, 4, 4},
        {"no battery", {{"flags", 1}}, 3, 2, 2, 6, 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        reset_array_state();
        json a = r.accel;
        a["memory"] = 8;
        arx_controller({{"accelerator", a}});
        polls(4);
        // Pairs of item index and expected value. Item 2 is the memory size, which is set to 8 for
        // all rows above.
        const int want[][2] = {{1, r.status}, {3, r.bad_data}, {4, r.err}, {5, r.battery}, {8, r.condition}, {2, 8}};
        for (const auto &w : want) EXPECT_EQ(file_int("accel.3", w[0]), w[1]) << ACCEL->items[size_t(w[0])].name;
        // The condition must also reach the slot's memory, since that is where the controller's
        // roll-up takes it from.
        EXPECT_EQ(arx().mem[3].accel_condition, r.condition);
    }
}

TEST_F(Ctlr, AcceleratorChangesTrapAfterTheirFileIsWritten) {
    if (!capture_traps()) GTEST_SKIP() << "trap mail needs root";
    // An empty config changes no key, so this is the bundled controller with its slot table read.
    arx_controller({});
    polls(4);
    EXPECT_TRUE(traps().empty()) << "healthy at the first refresh: no trap";
    // Flags 10 is 2 plus 8, temporarily disabled with bad data, and mask 3 marks two of four
    // batteries as failed. Three items change in one refresh, so three traps are due, in the order
    // status, bad data, battery.
    arx_controller({{"accelerator", {{"flags", 10}, {"batteries", 4}, {"failed_batteries", 3}}}});
    polls(1);
    const auto got = traps();
    ASSERT_EQ(got.size(), 3u) << log_;
    EXPECT_EQ(got[0].text,
              "Trap-ID=3012\n\nAccelerator Board Status Change for device: /dev/arx/c0d0, slot number: 3.\nStatus is now Temporarily "
              "disabled.\n\n");
    EXPECT_NE(got[1].text.find("Trap-ID=3013\n\nAccelerator Board Bad Data, device: /dev/arx/c0d0, slot number : 3."), std::string::npos);
    EXPECT_NE(got[2].text.find("Trap-ID=3014\n"), std::string::npos);
    EXPECT_NE(got[2].text.find("Battery failed. Status: Failed..\n"), std::string::npos) << got[2].text;
    for (const mailed_trap &t : got) {
        // The file each trap's variables are read from already held the new values.
        EXPECT_EQ(snapshot_int(t, "accel.3", 1), 4);
        EXPECT_EQ(snapshot_int(t, "accel.3", 3), 3);
        EXPECT_EQ(snapshot_int(t, "accel.3", 5), 4);
    }
    polls(1);
    EXPECT_EQ(traps().size(), 3u) << "unchanged: no trap again";
    // Batteries gone: not present never traps.
    arx_controller({{"accelerator", {{"flags", 10}, {"batteries", 0}}}});
    polls(1);
    // The flags stay at 10, so neither status nor bad data changes again. The failed mask is set
    // here with a battery count of 0, and the count has to win.
    arx_controller({{"accelerator", {{"flags", 10}, {"batteries", 0}, {"failed_batteries", 3}}}});
    polls(1);
    EXPECT_EQ(traps().size(), 3u);
}

// A first refresh is not silent by itself: the healthy controller sends nothing, but one that is
// already disabled is reported. Bad data and the batteries are in order here, which leaves one
// trap.
TEST_F(Ctlr, AnAcceleratorThatStartsDisabledTrapsAtItsFirstRefresh) {
    if (!capture_traps()) GTEST_SKIP() << "trap mail needs root";
    arx_controller({{"accelerator", {{"flags", 2}, {"batteries", 2}}}});
    polls(4);
    const auto got = traps();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].text.find("Status is now Temporarily disabled."), std::string::npos);
}

// A redundant pair: slot 3 (arx c0) and slot 4 (nqdev c0) name each other.
json pair_member(bool active) {
    // Both members carry the same slot list and differ only in "active", which is how each one
    // learns who its partner is.
    return {{"redundant", {{"mode", 1}, {"error", 0}, {"active", active}, {"slots", {3, 4}}}}};
}

TEST_F(Ctlr, ARedundantPairReportsItsRolesAndTrapsWhenTheStandbyBecomesActive) {
    if (!capture_traps()) GTEST_SKIP() << "trap mail needs root";
    // The two flags are always opposite, so one member is active in either scenario. The slot
    // table is read once, outside, because switching roles does not move a controller.
    auto pair = [&](bool arx_active) {
        json doc = bundled();
        doc["arx"]["controllers"][0].merge_patch(pair_member(arx_active));
        doc["nqdev"]["controllers"][0].merge_patch(pair_member(!arx_active));
        scenario(doc);
    };
    pair(true);
    ASSERT_EQ(read_pci_slot_table(), 0);
    polls(4);
    const int role = mib_cat_item_index(*CTLR, "vrnDaCntlrCurrentRole");
    const int partner = mib_cat_item_index(*CTLR, "vrnDaCntlrPartnerSlot");
    const int owner = mib_cat_item_index(*CTLR, "vrnDaCntlrDriveOwnership");
    const int type = mib_cat_item_index(*CTLR, "vrnDaCntlrRedundancyType");
    const int error = mib_cat_item_index(*CTLR, "vrnDaCntlrRedundancyError");
    // Role 3 is the active controller and 4 the standby; an unpaired one has 2.
    EXPECT_EQ(file_int("ctlr.3", role), 3);
    EXPECT_EQ(file_int("ctlr.4", role), 4);
    EXPECT_EQ(file_int("ctlr.3", partner), 4);
    EXPECT_EQ(file_int("ctlr.4", partner), 3);
    EXPECT_EQ(file_int("ctlr.3", owner), 2);
    EXPECT_EQ(file_int("ctlr.4", owner), 3) << "the pair's drives are named by slot 3";
    EXPECT_EQ(file_int("ctlr.4", type), 4);
    EXPECT_EQ(file_int("ctlr.4", error), 2);
    EXPECT_TRUE(fs::exists(arx_dir() + "/accel.3"));
    EXPECT_FALSE(fs::exists(arx_dir() + "/accel.4")) << "a standby's accelerator is reported by the active one";
    EXPECT_TRUE(traps().empty());

    pair(false);
    // One poll carries the whole switch: both roles, the trap and the accelerator object. Both
    // controllers change role, but just the one that becomes active is reported.
    polls(1);
    EXPECT_EQ(file_int("ctlr.3", role), 4);
    EXPECT_EQ(file_int("ctlr.4", role), 3);
    EXPECT_EQ(file_int("ctlr.3", partner), 4);
    EXPECT_EQ(file_int("ctlr.4", partner), 3);
    const auto got = traps();
    ASSERT_EQ(got.size(), 1u) << log_;
    EXPECT_EQ(got[0].text, "Trap-ID=3016\n\nController Role Changes : Controller in slot 4 is now active\n\n");
    EXPECT_EQ(snapshot_int(got[0], "ctlr.4", role), 3);
    // The accelerator object follows the active role: it appears under slot 4 and the one under
    // slot 3 is removed.
    EXPECT_TRUE(fs::exists(arx_dir() + "/accel.4"));
    EXPECT_FALSE(fs::exists(arx_dir() + "/accel.3"));
}

TEST_F(Ctlr, ACableProblemOfAPairedControllerTrapsItsBoardStatus) {
    if (!capture_traps()) GTEST_SKIP() << "trap mail needs root";
    json doc = bundled();
    doc["arx"]["controllers"][0].merge_patch(pair_member(true));
    doc["nqdev"]["controllers"][0].merge_patch(pair_member(false));
    scenario(doc);
    ASSERT_EQ(read_pci_slot_table(), 0);
    polls(3);
    // The document is kept and edited in place, so the second scenario differs from the first in
    // this one value, on the standby alone.
    doc["nqdev"]["controllers"][0]["redundant"]["error"] = 3;
    scenario(doc);
    polls(2);
    const auto got = traps();
    // Two polls ran with the problem present, yet there is one trap: the second finds nothing
    // changed, and the partner in slot 3 sends none of its own.
    ASSERT_EQ(got.size(), 1u) << log_;
    EXPECT_EQ(got[0].text, "Trap-ID=3015\n\nController Status Changes:  slot number: 4.\nStatus is now having cable problem\n\n");
    EXPECT_EQ(file_int("ctlr.4", mib_cat_item_index(*CTLR, "vrnDaCntlrBoardStatus")), 4);
    // The stored code is the controller's error plus 2: error 0 reads 2 in the pair test above,
    // and error 3 reads 5 here.
    EXPECT_EQ(file_int("ctlr.4", mib_cat_item_index(*CTLR, "vrnDaCntlrRedundancyError")), 5);
    EXPECT_EQ(file_int("ctlr.3", mib_cat_item_index(*CTLR, "vrnDaCntlrPartnerBoardStatus")), 4);
    EXPECT_EQ(file_int("ctlr.3", mib_cat_item_index(*CTLR, "vrnDaCntlrPartnerBoardCondition")), 4);
}

// The 25 equals 10 commands times 10, divided by the interval of 4. An interval of 0 must give 0
// and not a division by zero. 4000000000 would still fit in 32 bits unscaled, but ten times that
// does not, so the count stops at 4294967295, which reads as -1 through an int.
TEST_F(Ctlr, ControllerPerformanceCommandCountIsPerSampleAndBounded) {
    const std::pair<json, int> rows[] = {
        {{{"interval", 4}, {"commands", 10}}, 25},
        {{{"interval", 0}, {"commands", 10}}, 0},
        {{{"interval", 1}, {"commands", 4000000000u}}, -1},   // bounded at the largest unsigned value
    };
    for (const auto &[perf, want] : rows) {
        reset_array_state();
        arx_controller({{"performance", perf}});
        polls(3);
        EXPECT_EQ(file_int("ctlrpf.3.1", mib_cat_item_index(*PERF, "vrnDaCntlrPerfCommandCount")), want) << perf.dump();
    }
}

}  // namespace
