// The controller commands and enclosure pages: what each request carries,
// and each reply parsed from what the simulated controller builds out of
// the scenario.
#include <vector>

#include "agents/fibre/commands.h"
#include "fibre_fixture.h"

namespace {

// Runs controller commands against a simulated controller and checks both directions: the request
// it received, and the structure parsed from the reply it built. A test first describes one
// controller and its box, which also probes the device and stores its handle; commands sent after
// that use this handle, and the reply bytes go to the matching parser. The handle and the scenario
// are the shared state, so a test that sets up several controllers in turn resets the fibre state
// between them. The last test needs no device and feeds short byte vectors to the text helpers and
// parsers.
class FcaCommands : public FibreTest {
protected:
    // One controller on sdb with this controller description merged in and
    // this box.
    void one(const json &ctlr_extra, const json &box, const json &faults = json::array()) {
        json c = controller("/dev/sdb", 0, 0, "CT-1");
        // Merge patch semantics apply: a key given by the test replaces the default, nested
        // objects are merged, arrays are replaced whole and a null removes the key.
        c.merge_patch(ctlr_extra);
        fibre(json::array({adapter(4, 2, 0)}), json::array({c}), {{"boxes", json::array({box})}}, faults);
        // The scenario must be written before the probe looks at it, and the handle is fetched
        // after that.
        probe();
        h = handle_of("/dev/sdb");
    }
    std::vector<uint8_t> send(uint8_t code, unsigned arg = 0) {
        std::vector<uint8_t> r;
        // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
        // After a failure the reply is still returned, so the parser checks that follow may fail
        // as well.
        EXPECT_EQ(fca_command(&h, code, arg, r), 0) << int(code);
        EXPECT_EQ(r.size(), fca_command_length(code));
        return r;
    }
    fca_handle h{};
};

TEST_F(FcaCommands, EachCommandPutsItsArgumentWhereTheControllerReadsIt) {
    struct request_case {
        uint8_t code;
        unsigned arg;
        const char *cdb;   // hex, 16 bytes
        int target;        // the word at 18
        unsigned length;
    };
    // Byte 6 carries the command code and bytes 7 and 8 the reply length, high byte first: 02 60
    // is 608. The argument goes to byte 1, 2 or 5 depending on the command, and for some also into
    // the target word. Rows such as the box sense pass 3 although the command takes no argument,
    // to show that it leaves no trace; the event read has a fixed 1 in byte 5.
    const request_case cases[] = {
        {FCA_CMD_ID_LOGDRV, 3, "26030000000010020000000000000000", 0, 512},
        {FCA_CMD_ID_CTLR, 3, "26000000000011020000000000000000", 0, 512},
        {FCA_CMD_SENSE_LOGDRV, 3, "26030000000012040000000000000000", 3, 1024},
        {FCA_CMD_ID_PHYDRV, 9, "26000000000915010000000000000000", 9, 256},
        {FCA_CMD_SENSE_BOX, 3, "26000000000064020000000000000000", 0, 512},
        {FCA_CMD_SENSE_BUS, 1, "26000000000165020000000000000000", 0, 512},
        {FCA_CMD_SENSE_SUBSYS, 3, "26000000000066020000000000000000", 0, 512},
        {FCA_CMD_LOGDRV_PARAMS, 3, "26030000000070026000000000000000", 0, 608},
        {FCA_CMD_THRESHOLDS, 9, "260009000000a200a000000000000000", 9, 160},
        {FCA_CMD_MONITOR_CTRL, 9, "260009000000a4008000000000000000", 9, 128},
        {FCA_CMD_ACCEL_STATUS, 3, "260000000000c1020000000000000000", 0, 512},
        {FCA_CMD_READ_EVENT, 3, "260000000001d0020000000000000000", 0, 512},
    };
    one(json::object(), {{"serial", "BOX1"}});
    for (const auto &c : cases) {
        send(c.code, c.arg);
        // Must follow its send directly, since just the latest request of the node is returned.
        const json req = last_request("/dev/sdb");
        EXPECT_EQ(req["cdb"], c.cdb) << int(c.code);
        EXPECT_EQ(req["target"], c.target) << int(c.code);
        EXPECT_EQ(req["length"], c.length) << int(c.code);
    }
    std::vector<uint8_t> r;
    // This read has a call of its own with two arguments; the 5 lands in byte 2, and 01 00 in
    // bytes 7 and 8 asks for 256 bytes.
    EXPECT_EQ(fca_monitor_data(&h, 5, 1, r), 0);
    EXPECT_EQ(last_request("/dev/sdb")["cdb"], "260005010200a0010000000000000000");
    EXPECT_EQ(r.size(), 256u);
    EXPECT_EQ(fca_command(&h, 0x82, 0, r), -1) << "not a command of this agent";
    // An unknown code leaves the reply empty, unlike a known command that fails, which leaves
    // zeros of its full length.
    EXPECT_TRUE(r.empty());
}

TEST_F(FcaCommands, IdentifyControllerGivesRevisionsMapsAndTheRoleInAPair) {
    struct id_case {
        json ctlr;
        const char *revision;
        bool standby;
    };
    // The revision counts just when it is a letter. A zero byte and '@', the character right
    // before 'A', both give an empty text.
    const id_case cases[] = {
        {{{"product_revision", "B"}, {"role", "standby"}}, "B", true},
        {{{"product_revision", {{"hex", "00"}}}, {"role", "active"}}, "", false},
        {{{"product_revision", "@"}}, "", false},   // 0x40 is no letter
    };
    for (const auto &c : cases) {
        json ctlr = c.ctlr;
        ctlr["firmware"] = "2.48";
        ctlr["board_id"] = "0xE0015A4E";
        ctlr["placement"] = 0x5;
        // Unit 5 is configured without drives and must not be counted. Bay 2 is used by unit 4 but
        // missing from the drive list, so it shows which of the two the drive map follows.
        one(ctlr, {{"serial", "BOX1"},
                   {"logical_drives", {{{"unit", 0}, {"drives", {0, 1}}}, {{"unit", 4}, {"drives", {2}}}, {{"unit", 5}}}},
                   {"drives", {{{"bay", 0}}, {{"bay", 1}}, {{"bay", 13}}}}});
        const fca_ctlr_id id = fca_parse_ctlr_id(send(FCA_CMD_ID_CTLR));
        EXPECT_EQ(id.logdrvs, 2) << "units with drives";
        EXPECT_EQ(id.firmware, "2.48");
        // One bit per listed bay: bit 13 is 0x2000, bits 1 and 0 add 3. Bay 2 stays clear.
        EXPECT_EQ(id.drive_map, 0x2003u);
        EXPECT_EQ(id.placement, 5u);
        EXPECT_EQ(id.board_id, FCA_BOARD_ID_MODEL2);
        EXPECT_EQ(id.product_revision, c.revision);
        EXPECT_EQ(id.standby(), c.standby);
        // The next round describes a new controller on the same node, so what this round's probe
        // recorded has to go first.
        reset_fibre_state();
    }
}

TEST_F(FcaCommands, LogicalDriveRepliesFollowTheUnit) {
    one(json::object(),
        {{"serial", "BOX1"},
         {"logical_drives",
          {{{"unit", 2}, {"drives", {1, 3, 4}}, {"spares", {6}}, {"fault_tolerance", 3}, {"blocks", 2097152},
            {"block_size", 512}, {"stripe", 64}, {"delay", 35}, {"config", "0x12345603"}}}}});
    const fca_logdrv_id id = fca_parse_logdrv_id(send(FCA_CMD_ID_LOGDRV, 2));
    EXPECT_EQ(id.blocks, 2097152u);
    EXPECT_EQ(id.block_size, 512);
    const fca_config cfg = fca_parse_config(send(FCA_CMD_SENSE_CONFIG, 2));
    EXPECT_EQ(cfg.word, 0x12345603u);
    EXPECT_EQ(cfg.drives, 3);
    EXPECT_EQ(cfg.fault_tolerance, 3);
    // Bits 1, 3 and 4 give 0x02 + 0x08 + 0x10. The spare in bay 6 is kept out of this map and of
    // the drive count, and appears as 0x40 in its own map.
    EXPECT_EQ(cfg.data_map, 0x1Au);
    EXPECT_EQ(cfg.stripe, 64);
    EXPECT_EQ(cfg.spare_map, 0x40u);
    EXPECT_EQ(fca_parse_logdrv_delay(send(FCA_CMD_LOGDRV_PARAMS, 2)), 35);
    // Asking for a unit that is not there succeeds for this command and yields zero, while sense
    // configuration below reports it as a failure.
    EXPECT_EQ(fca_parse_logdrv_delay(send(FCA_CMD_LOGDRV_PARAMS, 1)), 0) << "another unit's parameters";

    // A unit the controller does not have fails sense configuration with
    // its own result, which a scan can tell from a failed controller.
    std::vector<uint8_t> r;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fca_command(&h, FCA_CMD_SENSE_CONFIG, 1, r), FCA_UNIT_NOT_CONFIGURED);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ioctl: No Logical Drives configured\n"), std::string::npos);
}

TEST_F(FcaCommands, PhysicalDriveRepliesAreBoundedToTheirFields) {
    // Sixty characters exceed the 40-byte serial field, and the nine of the firmware text exceed
    // its 8, so both must be cut without running into the next field.
    const std::string long_serial(60, 'S');
    one(json::object(),
        {{"serial", "BOX1"},
         {"drives",
          {{{"bay", 4}, {"bus", 1}, {"blocks", 8388608}, {"block_size", 512}, {"model", "DISK 9GB"},
            {"serial", long_serial}, {"firmware", "B00712345"}, {"monitor", true}, {"failure", 7},
            {"transfer", 0x4D}, {"prefail", 4},
            {"thresholds", {{"spin_up", 300}, {"tests", {11, 22, 33}}, {"realloc", 70000}}}}}}});
    const fca_phydrv_id p = fca_parse_phydrv_id(send(FCA_CMD_ID_PHYDRV, 4));
    EXPECT_EQ(p.bus, 1);
    EXPECT_EQ(p.bay, 4);
    EXPECT_EQ(p.blocks, 8388608u);
    EXPECT_EQ(p.block_size, 512);
    EXPECT_EQ(p.model, "DISK 9GB");
    EXPECT_EQ(p.serial, std::string(40, 'S')) << "40 bytes at most";
    EXPECT_EQ(p.firmware, "B0071234") << "8 bytes at most";
    EXPECT_TRUE(p.keeps_monitor_data);
    EXPECT_EQ(p.failure, 7);
    EXPECT_EQ(p.transfer, 0x4D);
    EXPECT_EQ(p.prefail, 4);
    const fca_thresholds t = fca_parse_thresholds(send(FCA_CMD_THRESHOLDS, 4));
    EXPECT_EQ(t.spin_up, 300);
    EXPECT_EQ(std::vector<uint16_t>(t.tests, t.tests + 3), (std::vector<uint16_t>{11, 22, 33}));
    // Larger than 65535, so a parser that took 16 bits would return 4464.
    EXPECT_EQ(t.realloc, 70000u);
    // The command itself succeeds for an empty bay, as send checks; the empty serial is what tells
    // a caller that no drive is there.
    EXPECT_EQ(fca_parse_phydrv_id(send(FCA_CMD_ID_PHYDRV, 5)).serial, "") << "an empty bay";
}

TEST_F(FcaCommands, SubsystemBoxAndBusRepliesNameTheBoxAndItsBoards) {
    one({{"wwn", {{"hex", "50 08 05 F3 00 01 A1 10"}}}, {"accel_serial", "AC-1"}, {"slot", 1}},
        {{"serial", "BOX1"},
         {"chassis", "Rack 4"},
         {"scsi_board", {{"serial", "SC-77"}, {"revision", {{"hex", "01 0A FF"}}}}},
         {"supplies", {{{"serial", "PS-A"}, {"revision", {{"hex", "02 00 00"}}}, {"firmware", {1, 5}}},
                       {{"serial", "PS-B"}, {"firmware", {0, 7}}}}},
         {"backplanes", {{{"bays", 7}, {"duplex", 0x44}, {"firmware", "1.20"}}, {{"bays", 6}, {"firmware", "1.30"}}}}});
    const fca_subsys s = fca_parse_subsys(send(FCA_CMD_SENSE_SUBSYS));
    EXPECT_EQ(s.slot, 1);
    EXPECT_EQ(s.box_serial, "BOX1");
    // The spaces of the scenario's hex text are gone: the parser prints the eight raw bytes as 16
    // upper-case digits.
    EXPECT_EQ(s.wwn, "500805F30001A110");
    EXPECT_EQ(s.ctlr_serial, "CT-1");
    EXPECT_EQ(s.accel_serial, "AC-1");
    EXPECT_EQ(s.scsi.serial, "SC-77");
    EXPECT_EQ(s.scsi.revision, "010AFF");
    EXPECT_EQ(s.supply[0].serial, "PS-A");
    EXPECT_EQ(s.supply[0].revision, "020000");
    EXPECT_EQ(s.supply_fw[0][0], 1);
    EXPECT_EQ(s.supply_fw[0][1], 5);
    EXPECT_EQ(s.supply_fw[1][1], 7);
    EXPECT_EQ(fca_parse_chassis(send(FCA_CMD_SENSE_BOX)), "Rack 4");
    // The argument counts from 0 here, so 1 picks the second backplane. The enclosure page read
    // below counts from 1: bus 1 gives the first backplane with 7 bays and bus 2 the second with
    // 6.
    EXPECT_EQ(fca_parse_bus_firmware(send(FCA_CMD_SENSE_BUS, 1)), "1.30");

    std::vector<uint8_t> page;
    ASSERT_EQ(fca_read_enclosure_page(&h, FCA_PAGE_BACKPLANE, 1, page), 0);
    const json req = last_request("/dev/sdb");
    // Byte 3 is the page number, 0x87 or 135, and byte 4 the length asked for, 0xfc or 252. The
    // backplane is chosen by the bus of the request, not by the command bytes.
    EXPECT_EQ(req["cdb"], "08000087fc0000000000000000000006");
    EXPECT_EQ(req["bus"], 1);
    EXPECT_EQ(req["target"], FCA_ENCLOSURE_TARGET);
    const fca_backplane_page bp = fca_parse_backplane_page(page);
    EXPECT_EQ(bp.bays, 7);
    EXPECT_EQ(bp.duplex, 0x44);
    ASSERT_EQ(fca_read_enclosure_page(&h, FCA_PAGE_BACKPLANE, 2, page), 0);
    EXPECT_EQ(fca_parse_backplane_page(page).bays, 6);
}

// The replies the status pass reads are given raw in the scenario.
TEST_F(FcaCommands, RawRepliesAndPagesParseByteForByte) {
    // Builds a reply of len zero bytes with the listed offsets set, as a JSON array of numbers.
    // Offsets must be below len. Because the rest is zero, a parser that reads a wrong offset
    // finds 0 instead of the expected value.
    auto at = [](std::initializer_list<std::pair<size_t, uint8_t>> bytes, size_t len) {
        std::vector<int> b(len, 0);
        for (auto [off, v] : bytes) b[off] = v;
        return json(b);
    };
    // Keys are decimal command codes, with the argument after a slash where the reply depends on
    // it: "18/1" is command 0x12 for unit 1, "164/2" is 0xa4 for drive 2. The page keys are
    // decimal page numbers.
    one({{"replies",
          {{"18/1", at({{0, 3}, {1, 0x05}, {421, 0x10}, {422, 0x27}, {425, 6}, {494, 0x40}, {498, 3}, {505, 9}}, 1024)},
           {"164/2", at({{29, 0x20}, {33, 0x30}, {41, 0x10}}, 128)},
           {"193", at({{0, 0xFE}, {4, 16}, {8, 1}, {32, 0x12}, {36, 4}, {38, 64}, {40, 2}, {42, 1}, {44, 9}, {208, 2}}, 512)},
           {"208", at({{4, 5}, {6, 1}, {8, 2}, {12, 3}, {13, 4}}, 512)}}}},
        {{"serial", "BOX1"},
         {"pages",
          {{"131", at({{4, 0xC9}}, 252)},
           {"132", at({{2, 0x41}, {4, 0xC2}}, 252)},
           {"133", at({{2, 0x43}, {3, 30}, {4, 55}, {5, 3}, {10, 0xC1}, {11, 90}}, 252)}}}});
    const fca_logdrv_status st = fca_parse_logdrv_status(send(FCA_CMD_SENSE_LOGDRV, 1));
    EXPECT_EQ(st.status, 3);
    EXPECT_EQ(st.failed_map, 5u);
    // Stored low byte first at an odd offset: 0x10 at 421 and 0x27 at 422 make 0x2710, or 10000.
    EXPECT_EQ(st.blocks_left, 0x2710u);
    EXPECT_EQ(st.rebuild_bay, 6);
    EXPECT_EQ(st.spares_used, 0x40u);
    // The byte at 498 is 3, yet the flag reads 1, so the parser reduces the byte instead of
    // passing it on whole.
    EXPECT_EQ(st.config_flag, 1);
    EXPECT_EQ(st.replaced[6], 9);
    const fca_monitor_ctrl m = fca_parse_monitor_ctrl(send(FCA_CMD_MONITOR_CTRL, 2));
    // 0x20 alone means monitored and 0x10 means exceeded; 0x30 and a bare 0x10 both count as
    // exceeded.
    EXPECT_TRUE(fca_monitor_ctrl::monitored(m.control[0]));
    EXPECT_FALSE(fca_monitor_ctrl::exceeded(m.control[0]));
    EXPECT_TRUE(fca_monitor_ctrl::exceeded(m.control[1]));
    EXPECT_TRUE(fca_monitor_ctrl::exceeded(m.control[4]));
    const fca_accel_status a = fca_parse_accel_status(send(FCA_CMD_ACCEL_STATUS));
    EXPECT_EQ(a.unused_map, 0xFEu);
    EXPECT_EQ(a.read_cache, 16);
    EXPECT_TRUE(a.not_usable);
    EXPECT_EQ(a.flags, 0x12u);
    EXPECT_EQ(a.error, 4);
    EXPECT_EQ(a.memory, 64);
    EXPECT_EQ(a.batteries, 2);
    EXPECT_EQ(a.charged, 1);
    EXPECT_EQ(a.read_errors, 9);
    EXPECT_EQ(a.failed_batteries, 2);
    const fca_event e = fca_parse_event(send(FCA_CMD_READ_EVENT));
    EXPECT_EQ((std::vector<int>{e.cls, e.subclass, e.detail, e.old_state, e.new_state}), (std::vector<int>{5, 1, 2, 3, 4}));
    EXPECT_FALSE(e.empty());

    std::vector<uint8_t> page;
    // The result is not checked, but a failed read would leave zeros and so fail the comparison
    // that follows.
    fca_read_enclosure_page(&h, FCA_PAGE_FANS, 1, page);
    EXPECT_EQ(fca_parse_fan_page(page).raw, 0xC9);
    fca_read_enclosure_page(&h, FCA_PAGE_POWER, 1, page);
    fca_page_item ps[2];
    fca_parse_power_page(page, ps);
    EXPECT_TRUE(ps[0].installed() && !ps[0].failed());
    EXPECT_TRUE(ps[1].installed() && ps[1].failed());
    fca_read_enclosure_page(&h, FCA_PAGE_TEMPERATURE, 1, page);
    fca_sensor t[3];
    fca_parse_temp_page(page, t);
    // A sensor takes four bytes from offset 2: flags, current, limit, hysteresis. The second
    // starts at 6, where the page is zero, so it is not installed; the third starts at 10 with
    // 0xC1.
    EXPECT_EQ((std::vector<int>{t[0].flags.raw, t[0].current, t[0].limit, t[0].hysteresis}), (std::vector<int>{0x43, 30, 55, 3}));
    EXPECT_FALSE(t[1].flags.installed());
    EXPECT_TRUE(t[2].flags.failed());
    EXPECT_EQ(t[2].current, 90);
}

TEST_F(FcaCommands, AFailedCommandOrPageLeavesZeros) {
    // Both the command and the page have nonzero contents prepared, so zeros afterwards cannot
    // come from the simulated data, just from the handling of the injected faults.
    one({{"replies", {{"17", json(std::vector<int>(512, 0x41))}}}},
        {{"serial", "BOX1"}, {"pages", {{"135", json(std::vector<int>(252, 9))}}}},
        json::array({fault("/dev/sdb", "command", FCA_CMD_ID_CTLR), fault("/dev/sdb", "page", FCA_PAGE_BACKPLANE)}));
    // Starts with the wrong size and nonzero bytes, to show that a failure resizes and clears the
    // buffer instead of leaving it untouched. The second call then has to shrink it from 512 to
    // 252.
    std::vector<uint8_t> r(4, 0xEE);
    testing::internal::CaptureStderr();
    EXPECT_LT(fca_command(&h, FCA_CMD_ID_CTLR, 0, r), 0);
    EXPECT_EQ(r, std::vector<uint8_t>(512, 0));
    EXPECT_LT(fca_read_enclosure_page(&h, FCA_PAGE_BACKPLANE, 1, r), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, std::vector<uint8_t>(252, 0));
}

TEST(FcaReplyText, TextsStopAtTheirNulTheirBoundAndTheReplysEnd) {
    const std::vector<uint8_t> r = {'A', 'B', 0, 'C', 'D', 'E', 'F'};
    // Each call meets a different end first: the NUL, the bound of 2, then the end of the vector.
    // An offset past the end gives an empty text.
    EXPECT_EQ(fca_reply_text(r, 0, 10), "AB");
    EXPECT_EQ(fca_reply_text(r, 3, 2), "CD");
    EXPECT_EQ(fca_reply_text(r, 3, 10), "CDEF");
    EXPECT_EQ(fca_reply_text(r, 40, 10), "");
    const uint8_t b[] = {0x01, 0x0A, 0xFF};
    EXPECT_EQ(fca_hex_string(b, 3), "010AFF");
    // A reply shorter than its fields reads zeros beyond its end.
    EXPECT_EQ(fca_parse_ctlr_id({}).drive_map, 0u);
    // Two bytes are far short of the field, but the text keeps its 16 digits, so absence looks
    // like a name of zeros and not like an empty string.
    EXPECT_EQ(fca_parse_subsys({1, 2}).wwn, "0000000000000000");
}

}  // namespace
