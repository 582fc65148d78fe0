// The objects written once at start: the IRC state from the ROM table and
// the firmware, and the management display from the command node.
#include <string>

#include "agents/health/modules.h"
#include "health_traps.h"
#include "healthdrv.h"

namespace {

const char CROM[] = "/dev/vrnhealth/crom";
const char CDT[] = "/dev/vrnhealth/cdt";

class StartObjectsTest : public HealthTrapTest {
protected:
    // The ROM table with the memory record and, when given, record 15.
    static json rom_table(const json &irc_record) {
        // Record 12 is there in each table built here. A JSON null for irc_record leaves record 15
        // out, so rom_table(nullptr) gives a table with record 12 alone.
        json records = {{{"type", 12}, {"data", {{"hex", "01 02 04 00 00 00 00 00"}}}}};
        if (!irc_record.is_null()) records.push_back({{"type", 15}, {"data", irc_record}});
        return {{"memory", {{"sit", {{"records", records}}}}}};
    }
    static json with(json a, const json &b) {
        // Merging goes key by key through nested objects, but an array replaces the other array
        // whole. Since a is a copy, the caller's patch stays as it was.
        a.merge_patch(b);
        return a;
    }
    // A null in the patch takes the bundled answer away.
    static json without_firmware_irc(json patch) {
        patch["firmware"]["irc"] = nullptr;
        return patch;
    }
    static json firmware_irc(const char *bx, int cl) { return {{"firmware", {{"irc", {{"bx", bx}, {"cl", cl}}}}}}; }
    // The request number of the last call on the ROM-call node, 0 when none.
    unsigned long last_rom_request() {
        const std::string r = sim_last_request(CROM);
        return r.empty() ? 0 : json::parse(r).value("request", 0ul);
    }
};

}  // namespace

TEST_F(StartObjectsTest, IrcStateFromTheRomTableAndTheFirmware) {
    // Nine bytes, and bit 0 of the ninth is what counts. The record of 8 bytes below also ends in
    // 01 but has no ninth byte, and FE has bit 0 clear; both give status 2 without a call.
    const json feature = {{"hex", "00 00 00 00 00 00 00 00 01"}};
    struct Case {
        const char *what;
        json patch;
        int32_t status;
        bool rom_call;
    };
    // Once the feature is there, BX must read 0x2643 for CL to count: CL 0 gives 3 and CL 1 gives
    // 4, while 0x2644 gives 2 in spite of CL 1. A refused or failing call gives 1, the same as a
    // missing record, so only rom_call tells them apart.
    const Case cases[] = {
        {"the bundled server: on", json::object(), 4, true},
        {"no record 15", rom_table(nullptr), 1, false},
        {"record of 8 bytes", rom_table({{"hex", "00 00 00 00 00 00 00 01"}}), 2, false},
        {"feature bit clear", rom_table({{"hex", "00 00 00 00 00 00 00 00 FE"}}), 2, false},
        {"feature there, off", with(rom_table(feature), firmware_irc("0x2643", 0)), 3, true},
        {"feature there, on", with(rom_table(feature), firmware_irc("0x2643", 1)), 4, true},
        {"no mark in BX", with(rom_table(feature), firmware_irc("0x2644", 1)), 2, true},
        {"the firmware refuses the call", without_firmware_irc(rom_table(feature)), 1, true},
        {"the call fails", with(rom_table(feature), {{"faults", {fault(CROM, "rom", 0x20)}}}), 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.patch);
        ASSERT_EQ(irc_init(), 0);
        EXPECT_EQ(file_int("irc", 0), c.status);
        // A last request of another kind counts as no call. A refused or failing call still counts
        // as one, because the node saw the request.
        EXPECT_EQ(last_rom_request() == CROM_CALL_REGS, c.rom_call);
        // irc_init gives 0 only while no object of its name exists, so the object of this case has
        // to be gone before the next pass.
        next_case();
    }
}

TEST_F(StartObjectsTest, IrcThatCannotBeCreatedFailsTheStart) {
    start();
    ASSERT_EQ(irc_init(), 0);
    EXPECT_EQ(irc_init(), -1) << "a second object of the name is refused";
}

// An object of type 1 is written even when the init gives -1, so the return code alone shows that
// a command failed.
TEST_F(StartObjectsTest, ManagementDisplayFromTheCommandNode) {
    struct Case {
        const char *what;
        json patch;
        int rc;
        int32_t type;
        bool details_asked;
    };
    // The reply {1, 0} to command 1071 does not count as present: the type stays 1 and 1072 is not
    // sent.
    const json present_only = {{"cdt", {{"replies", {{"1071", {{"hex", "01 00"}}}}}}}};
    const Case cases[] = {
        {"the bundled display", json::object(), 0, 3, true},
        {"no display", {{"cdt", {{"display", {{"present", false}}}}}}, 0, 1, false},
        {"the node does not answer", {{"cdt", {{"display", nullptr}}}}, -1, 1, false},
        {"presence {1, 0}", present_only, 0, 1, false},
        {"details say none", {{"cdt", {{"display", {{"present", true}, {"details", 0}}}}}}, 0, 1, true},
        {"presence cannot be asked",
         {{"faults", {{{"node", CDT}, {"on", "command"}, {"request", 1071}}}}}, -1, 1, false},
        {"details cannot be asked",
         {{"faults", {{{"node", CDT}, {"on", "command"}, {"request", 1072}}}}}, -1, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.patch);
        EXPECT_EQ(mgmt_info_init(), c.rc);
        EXPECT_EQ(file_int("mgmt_info", 0), c.type);
        mib_obj *img = file("mgmt_info");
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->data_size, 260u);
        EXPECT_STREQ(static_cast<const char *>(item_value(obj_items(img) + 1)), "") << "the text is always empty";
        std::free(img);
        EXPECT_EQ(last_request(CDT).value("command", 0) == 1072, c.details_asked);
        // A second call finds the object it made.
        EXPECT_EQ(mgmt_info_init(), c.rc);
        next_case();
    }
}
