// The transport to the array controllers and enclosures: the requests as
// the simulated driver decodes them, the 0x50 unit check, the failures and
// their once-only messages.
#include <cstring>
#include <vector>

#include "fibre_fixture.h"
#include "platform/fcacall.h"

namespace {

// Sends requests through FcaPassthrough and FcaScsiPassthrough to a simulated driver and checks
// both ends: the request as the driver decoded it and the reply, result and messages the caller
// gets. A test first describes the hardware, then takes a handle by node name, and must take a new
// one after a reset. Reply buffers are filled with a marker byte beforehand, so that bytes written
// and bytes left alone can be told apart. The record of failures already reported is shared
// between calls, which is what makes a message appear once.
class FcaTransport : public FibreTest {};

struct command_case {
    fca_cmd_block blk;
    const char *cdb;      // expected command block, hex
    int target;           // expected word at 18
};

TEST_F(FcaTransport, ControllerCommandsAreEncodedByteForByte) {
    // In the second row 26 is the mark, 00 the unit, 03010200 the four bytes of the block, a0 the
    // command and 0100 the length 256, high byte first. The last row has unit 4 but target 0,
    // which shows that the target comes from its own field and is not copied from the unit.
    const command_case cases[] = {
        {{FCA_CMD_SENSE_SUBSYS, 0, {}, 0, 512}, "26000000000066020000000000000000", 0},
        {{FCA_CMD_MONITOR_DATA, 0, {3, 1, 2, 0}, 3, 256}, "260003010200a0010000000000000000", 3},
        {{FCA_CMD_ID_PHYDRV, 0, {0, 0, 0, 9}, 9, 256}, "26000000000915010000000000000000", 9},
        {{FCA_CMD_ID_LOGDRV, 4, {}, 0, 512}, "26040000000010020000000000000000", 0},
    };
    for (const auto &c : cases) {
        two_controllers();
        const fca_handle h = handle_of("/dev/sdb");
        std::vector<uint8_t> reply(c.blk.length, 0xAB);
        ASSERT_EQ(FcaPassthrough(&h, c.blk, reply.data()), 0) << c.cdb;
        const json req = last_request("/dev/sdb");
        EXPECT_EQ(req["cdb"], c.cdb);
        EXPECT_EQ(req["target"], c.target) << c.cdb;
        EXPECT_EQ(req["length"], c.blk.length) << c.cdb;
        EXPECT_EQ(req["bus"], 0);
        EXPECT_EQ(req["mark"], 0x26);
        EXPECT_EQ(req["zeros"], true);
        EXPECT_EQ(req["lc"], 0);
        EXPECT_EQ(req["node"], 0);
        reset_fibre_state();
    }
}

TEST_F(FcaTransport, ReplyComesFromTheControllerAndEveryRequestCarriesAdapterAndNodeZero) {
    json sdc = controller("/dev/sdc", 0, 1, "SECOND");
    // A key with a number after the slash answers requests for that bay; the plain key answers the
    // command for the others.
    sdc["replies"] = {{"0xA4/5", {{"hex", "01 02 03"}}}, {"0xA4", {{"hex", "09"}}}};
    fibre(json::array({adapter(4, 2, 0)}), json::array({controller("/dev/sdb", 0), sdc}));
    probe();
    const fca_handle h = handle_of("/dev/sdc");
    // The handle knows its node as 1, yet the request must carry 0, because the open descriptor
    // already selects the controller.
    ASSERT_EQ(h.node, 1);

    std::vector<uint8_t> reply(FCA_SUBSYS_LEN, 0xFF);
    fca_cmd_block subsys{FCA_CMD_SENSE_SUBSYS, 0, {}, 0, FCA_SUBSYS_LEN};
    ASSERT_EQ(FcaPassthrough(&h, subsys, reply.data()), 0);
    EXPECT_EQ(reply[FCA_SUBSYS_SLOT], 1);
    // The string comparison needs a terminating zero, and in a buffer filled with 0xFF that zero
    // can come from nowhere but the reply.
    EXPECT_STREQ(reinterpret_cast<const char *>(&reply[FCA_SUBSYS_CTLR_SERIAL]), "SECOND");
    EXPECT_STREQ(reinterpret_cast<const char *>(&reply[FCA_SUBSYS_BOX_SERIAL]), "BOX1");
    EXPECT_EQ(last_request("/dev/sdc")["node"], 0) << "the second node behind the adapter is addressed by its descriptor";

    std::vector<uint8_t> ctl(128, 0xFF);
    fca_cmd_block bay5{FCA_CMD_MONITOR_CTRL, 0, {5, 0, 0, 0}, 5, 128};
    ASSERT_EQ(FcaPassthrough(&h, bay5, ctl.data()), 0);
    // The scripted reply has three bytes; the fourth is 0 and no longer 0xFF, so a short reply is
    // padded with zeros.
    EXPECT_EQ(std::vector<uint8_t>(ctl.begin(), ctl.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 0}));
    fca_cmd_block bay6{FCA_CMD_MONITOR_CTRL, 0, {6, 0, 0, 0}, 6, 128};
    ASSERT_EQ(FcaPassthrough(&h, bay6, ctl.data()), 0);
    EXPECT_EQ(ctl[0], 9);
    // The buffer still held 1, 2, 3 from bay 5. A 0 in the second place shows that the shorter
    // reply replaced the old contents instead of leaving part of them.
    EXPECT_EQ(ctl[1], 0);
}

TEST_F(FcaTransport, SenseConfigurationChecksItsUnitFirst) {
    two_controllers();
    const fca_handle h = handle_of("/dev/sdb");
    std::vector<uint8_t> reply(512, 0xAB);

    // Unit 0 is configured: the 0x12 check passes, then 0x50 goes out.
    ASSERT_EQ(FcaPassthrough(&h, {FCA_CMD_SENSE_CONFIG, 0, {}, 0, 512}, reply.data()), 0);
    // One call makes two requests here, and the last one seen by the driver is the command the
    // caller asked for.
    EXPECT_EQ(last_request("/dev/sdb")["command"], FCA_CMD_SENSE_CONFIG);

    // Unit 3 is not: refused after the check, the buffer as it was.
    std::fill(reply.begin(), reply.end(), 0xAB);
    testing::internal::CaptureStderr();
    // The check was answered but does not list unit 3, so the caller gets a result of its own,
    // distinct from the -1 of a check that failed.
    EXPECT_EQ(FcaPassthrough(&h, {FCA_CMD_SENSE_CONFIG, 3, {}, 3, 512}, reply.data()), FCA_UNIT_NOT_CONFIGURED);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ioctl: No Logical Drives configured\n"), std::string::npos);
    // The last request is still the check, which proves that 0x50 was not sent. Its block carries
    // unit 3 in the second byte and 0400, or 1024, as the length.
    const json check = last_request("/dev/sdb");
    EXPECT_EQ(check["cdb"], "26030000000012040000000000000000");
    EXPECT_EQ(check["target"], 3);
    // The check asks for 1024 bytes although the caller's buffer has 512, so its reply must go to
    // separate storage; the marker in the caller's buffer confirms it.
    EXPECT_EQ(check["length"], 1024);
    EXPECT_EQ(reply[0], 0xAB);

    // The check itself fails.
    reset_fibre_state();
    two_controllers(json::array({fault("/dev/sdb", "command", FCA_CMD_SENSE_LOGDRV)}));
    // The reset discarded the earlier setup, so the handle is taken again from the new one.
    const fca_handle h2 = handle_of("/dev/sdb");
    testing::internal::CaptureStderr();
    EXPECT_EQ(FcaPassthrough(&h2, {FCA_CMD_SENSE_CONFIG, 0, {}, 0, 512}, reply.data()), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ioctl: Can't identify logical status"), std::string::npos);
    EXPECT_EQ(last_request("/dev/sdb")["command"], FCA_CMD_SENSE_LOGDRV) << "0x50 must not follow a failed check";
}

TEST_F(FcaTransport, AFailedCommandIsReportedOncePerNodeAndLeavesTheReplyAlone) {
    // 0x15 too: a failed drive identification is a failure, not a reply.
    for (uint8_t code : {FCA_CMD_ID_CTLR, FCA_CMD_ID_PHYDRV}) {
        two_controllers(json::array({fault("/dev/sdb", "command", code), fault("/dev/sdc", "command", code)}));
        const fca_handle b = handle_of("/dev/sdb"), c = handle_of("/dev/sdc");
        std::vector<uint8_t> reply(512, 0xAB);
        // The physical drive command is sent with length 256 and the controller command with 512,
        // the same lengths as in the encoding table above.
        const fca_cmd_block blk{code, 0, {}, 0, code == FCA_CMD_ID_PHYDRV ? 256u : 512u};
        testing::internal::CaptureStderr();
        // The first node fails twice and the second once. One message for each is expected, since
        // the descriptor is a part of what is remembered.
        EXPECT_LT(FcaPassthrough(&b, blk, reply.data()), 0);
        EXPECT_LT(FcaPassthrough(&b, blk, reply.data()), 0);
        EXPECT_LT(FcaPassthrough(&c, blk, reply.data()), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        char line[128];
        snprintf(line, sizeof line, "FcaPassthrough: lumo_ioctl error: cmd = x%x fd=%d lc =0 node=0\n", code, b.fd);
        EXPECT_EQ(count_of(err, line), 1u) << err;
        snprintf(line, sizeof line, "FcaPassthrough: lumo_ioctl error: cmd = x%x fd=%d lc =0 node=0\n", code, c.fd);
        EXPECT_EQ(count_of(err, line), 1u) << err;
        // Compares the first 256 bytes, the shorter of the two request lengths, so the same check
        // serves both commands.
        EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 256), std::vector<uint8_t>(256, 0xAB));
        reset_fibre_state();
    }
    // A null handle is refused with -1 before the reply pointer, null as well, could be written
    // through.
    EXPECT_EQ(FcaPassthrough(nullptr, {FCA_CMD_ID_CTLR, 0, {}, 0, 512}, nullptr), -1);
}

TEST_F(FcaTransport, TheFailureTableRemembers255Failures) {
    // The result is 1 for a failure that should be reported and 0 for one already known. 255
    // different commands fill the table exactly.
    for (int i = 0; i < 255; ++i) EXPECT_EQ(fca_error_seen(uint8_t(i), 3, 0, 0), 1);
    EXPECT_EQ(fca_error_seen(0, 3, 0, 0), 0);
    EXPECT_EQ(fca_error_seen(254, 3, 0, 0), 0);
    // Full: a new failure is reported every time.
    EXPECT_EQ(fca_error_seen(255, 3, 0, 0), 1);
    // The same failure gives 1 a second time, so it was not stored, and the entries already there
    // were not pushed out to make room.
    EXPECT_EQ(fca_error_seen(255, 3, 0, 0), 1);
    // Each field is a part of the key.
    reset_fibre_state();
    // The next four calls each change one field of this one and must all count as new; the repeat
    // after them must be known.
    EXPECT_EQ(fca_error_seen(0x11, 3, 1, 2), 1);
    EXPECT_EQ(fca_error_seen(0x11, 3, 1, 3), 1);
    EXPECT_EQ(fca_error_seen(0x11, 3, 2, 2), 1);
    EXPECT_EQ(fca_error_seen(0x11, 4, 1, 2), 1);
    EXPECT_EQ(fca_error_seen(0x12, 3, 1, 2), 1);
    EXPECT_EQ(fca_error_seen(0x11, 3, 1, 2), 0);
    // A descriptor above 255 stays in its own field: it is not taken for
    // another command's failure.
    EXPECT_EQ(fca_error_seen(0x11, 3, 0, 0), 1);
    // 259 is 0x103. In a key that packed the descriptor into eight bits, the extra bit would turn
    // command 0x10 into 0x11 with descriptor 3, the failure stored just above, and this one would
    // be lost.
    EXPECT_EQ(fca_error_seen(0x10, 259, 0, 0), 1);
}

// Builds a six-byte SCSI read with the page in byte 3 and the page length in byte 4. The length of
// the command itself goes into a later byte of the block, and the bus chooses the enclosure.
fca_scsi_block read_page(uint8_t page, uint16_t bus) {
    fca_scsi_block b;
    const uint8_t cdb[6] = {FCA_SCSI_READ6, 0, 0, page, FCA_PAGE_LENGTH, 0};
    std::memcpy(b.cdb, cdb, 6);
    b.cdb[FCA_CDB_SCSI_LENGTH] = 6;
    b.bus = bus;
    return b;
}

TEST_F(FcaTransport, EnclosurePagesAreReadByBusAndPage) {
    // The page is scripted twice: once for bus 2 and once without a bus, which serves the other
    // buses.
    fibre(json::array({adapter(4, 2, 0)}), json::array({controller("/dev/sdb", 0)}),
          {{"boxes", json::array({{{"serial", "BOX1"},
                                   {"pages", {{"0x87/2", {{"hex", "00 00 00 00 0E 00 44"}}},
                                              {"0x87", {{"hex", "00 00 00 00 07"}}}}}}})}});
    probe();
    const fca_handle h = handle_of("/dev/sdb");
    std::vector<uint8_t> page(FCA_PAGE_LENGTH, 0xAB);
    ASSERT_EQ(FcaScsiPassthrough(&h, read_page(FCA_PAGE_BACKPLANE, 2), FCA_PAGE_LENGTH, page.data()), 0);
    const json req = last_request("/dev/sdb");
    // 08 is the read, 87 the page and fc the length 252; the closing 06 is the command length in
    // the last of the sixteen bytes.
    EXPECT_EQ(req["cdb"], "08000087fc0000000000000000000006");
    EXPECT_EQ(req["bus"], 2);
    // read_page sets no target, so the 7 is supplied by the transport itself.
    EXPECT_EQ(req["target"], 7);
    EXPECT_EQ(req["length"], 252);
    EXPECT_EQ(req["lc"], 0);
    EXPECT_EQ(page[4], 14);
    EXPECT_EQ(page[6], 0x44);
    EXPECT_EQ(page[7], 0) << "the rest of the page is zero";
    ASSERT_EQ(FcaScsiPassthrough(&h, read_page(FCA_PAGE_BACKPLANE, 1), FCA_PAGE_LENGTH, page.data()), 0);
    // Bus 1 has no entry of its own, so the general one answers with 7 where bus 2 gave 14.
    EXPECT_EQ(page[4], 7);
    EXPECT_EQ(FcaScsiPassthrough(nullptr, read_page(FCA_PAGE_FANS, 1), FCA_PAGE_LENGTH, page.data()), -1);
}

TEST_F(FcaTransport, AFailedEnclosureReadIsAFailureNotAPageOfZeros) {
    // The page has contents and a fault at once. The fault must win, and the caller must learn of
    // it from the result.
    fibre(json::array({adapter(4, 2, 0)}), json::array({controller("/dev/sdb", 0)}),
          {{"boxes", json::array({{{"serial", "BOX1"}, {"pages", {{"0x83", {{"hex", "00 00 00 00 C1"}}}}}}})}},
          json::array({fault("/dev/sdb", "page", FCA_PAGE_FANS)}));
    probe();
    const fca_handle h = handle_of("/dev/sdb");
    std::vector<uint8_t> page(FCA_PAGE_LENGTH, 0xAB);
    testing::internal::CaptureStderr();
    EXPECT_LT(FcaScsiPassthrough(&h, read_page(FCA_PAGE_FANS, 1), FCA_PAGE_LENGTH, page.data()), 0);
    EXPECT_LT(FcaScsiPassthrough(&h, read_page(FCA_PAGE_FANS, 1), FCA_PAGE_LENGTH, page.data()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "FcaScsiPassthrough: lumo_ioctl call error\n"), 1u) << err;
    // The page still holds the marker throughout, so a caller that ignored the result would be
    // reading its own old bytes.
    EXPECT_EQ(page, std::vector<uint8_t>(FCA_PAGE_LENGTH, 0xAB));
}

// The simulated driver refuses what a real one could not make sense of, so
// an encoding fault of the agent shows in its tests.
TEST_F(FcaTransport, TheSimulatedDriverRefusesMalformedRequests) {
    two_controllers();
    const int fd = handle_of("/dev/sdb").fd;
    std::vector<uint8_t> data(512);
    // Calls the driver below the agent's transport, which would not produce such requests. The
    // high length byte 2 stands for 0x0200, matching the length of 512.
    fca_passthrough_req good;
    good.cdb[0] = FCA_REQUEST_MARK;
    good.cdb[FCA_CDB_COMMAND] = FCA_CMD_SENSE_SUBSYS;
    good.cdb[FCA_CDB_LEN_HIGH] = 2;
    good.length = 512;
    // The unaltered request has to pass first; otherwise the refusals below would not show that
    // the altered field is the cause.
    EXPECT_EQ(fca_passthrough(fd, 0, 0, good, data.data()), 0);

    fca_passthrough_req wrong_length = good;
    // The command block still says 512, so the two lengths in the request contradict each other.
    wrong_length.length = 256;
    fca_passthrough_req no_mark = good;
    no_mark.cdb[0] = 0;
    fca_passthrough_req unknown = good;
    unknown.cdb[FCA_CDB_COMMAND] = 0x82;
    fca_passthrough_req enclosure_target;
    const uint8_t cdb[6] = {FCA_SCSI_READ6, 0, 0, FCA_PAGE_FANS, FCA_PAGE_LENGTH, 0};
    std::memcpy(enclosure_target.cdb, cdb, 6);
    enclosure_target.cdb[15] = 6;
    enclosure_target.length = FCA_PAGE_LENGTH;
    // Apart from the target this is a proper page read; the agent addresses enclosures as target
    // 7.
    enclosure_target.target = 3;
    const std::pair<const char *, fca_passthrough_req> bad[] = {
        {"length", wrong_length}, {"mark", no_mark}, {"unknown command", unknown}, {"target", enclosure_target}};
    for (const auto &[what, r] : bad) {
        // Filled again for each request, because the accepted one wrote to the buffer and a
        // refused one must leave it untouched.
        data.assign(512, 0xAB);
        EXPECT_LT(fca_passthrough(fd, 0, 0, r, data.data()), 0) << what;
        EXPECT_EQ(data[0], 0xAB) << what;
    }
}

}  // namespace
