// Controller commands through both array drivers: the pass-through records
// as the simulated drivers decode them byte by byte, the replies copied
// back, each driver's result mapping, and failures injected per
// controller, command and unit.
#include <fcntl.h>

#include <cstring>

#include "agents/array/transport.h"
#include "array_fixture.h"
#include "le_bytes.h"
#include "platform/platform.h"

namespace {

const char ARX0[] = "/dev/arx/c0d0";
const char NQ0[] = "/dev/nqdev/c0d0";

class Transport : public ArrayTest {
protected:
    void SetUp() override {
        ArrayTest::SetUp();
        const json drives = json::array({{{"bus", 0}, {"target", 3}}});
        // The second logical drive has block size 0 on purpose: the result mapping test needs one
        // that is present but that nqdev reports differently from arx.
        const json lds = json::array({{{"status", 0}, {"block_size", 512}, {"blocks", 1000}}, {{"status", 0}, {"block_size", 0}}});
        controllers(json::array({controller("arx", 0, {{"physical_drives", drives}, {"logical_drives", lds}}),
                                 controller("nqdev", 0, {{"physical_drives", drives}, {"logical_drives", lds}})}));
    }
    int open_node(const char *node) {
        int fd = plat_open(node, O_RDONLY);
        // An expectation, because a fatal assertion cannot be used in a function that returns a
        // value. A failed open therefore still reaches the caller as a negative descriptor.
        EXPECT_GE(fd, 0) << node;
        fds_.push_back(fd);
        return fd;
    }
    void TearDown() override {
        // Each run() opens the node anew, so a test may collect many descriptors; they are closed
        // here, before the base fixture is taken down.
        for (int fd : fds_) plat_close(fd);
        ArrayTest::TearDown();
    }
    int run(const char *node, uint8_t code, uint8_t unit = 0, uint32_t block = 0) {
        // Filled with 0xEE so that a byte the driver left alone can be told from one it set to
        // zero. The size is the reply length of the command and has to fit in the 16 bits passed
        // below.
        std::vector<uint8_t> buf(cmd_reply_length(code), 0xEE);
        const arx_driver drv = std::string(node).find("nqdev") != std::string::npos ? DRV_NQDEV : DRV_ARX;
        int rc = arx_command(open_node(node), drv, code, buf.data(), uint16_t(buf.size()), unit, block);
        // Kept on failure too, so that tests can look at what a failed call did to the buffer.
        reply_ = buf;
        return rc;
    }
    std::vector<int> fds_;
    std::vector<uint8_t> reply_;
};

// The arx record is expected to carry code, unit and block as given, so only the nqdev side needs
// columns of its own.
struct encoding_case {
    uint8_t code;
    uint8_t unit;
    uint32_t block;
    int nq_unit;     // what the nqdev descriptor carries
    uint32_t nq_block;
    int nq_op;
};

// Some rows pass values that nqdev has to drop: the controller identification gets unit 5 and
// block 7 and carries 0 for both, and the error log keeps its block but loses unit 4.
const encoding_case encodings[] = {
    {CMD_ID_CTLR, 5, 7, 0, 0, 0x26},
    {CMD_LDRIVE_STATUS, 3, 0, 3, 0, 0x26},
    {CMD_ID_LDRIVE, 1, 0, 1, 0, 0x26},
    {CMD_SENSE_CONFIG, 2, 9, 2, 0, 0x26},
    {CMD_ID_PDRIVE, 0, 0x83000000, 0, 0x83000000, 0x26},
    {CMD_SENSE_BUS_PARAM, 0, 1, 0, 1, 0x26},
    {CMD_RET_PHYS_STAT, 0, 0x83010200, 0, 0x83010200, 0x26},
    {CMD_ERROR_LOG, 4, 0x03000000, 0, 0x03000000, 0x26},
    {CMD_READ_CAPACITY, 0, 0x02010000, 0, 0x02010000, 0x26},   // target 2 on bus 1
    {CMD_PERF_START, 0, 0, 0, 0, 0x27},
    {CMD_PERF_STOP, 0, 0, 0, 0, 0x27},
    {CMD_PERF_READ, 0, PERF_READ_BLOCK, 0, 0, 0x26},   // nqdev carries no block here
    {CMD_POSTED_WRITE_STATUS, 0, 0, 0, 0, 0x26},
};

TEST_F(Transport, ArxRecordCarriesCodeUnitAndBlockAndNothingElse) {
    for (const encoding_case &c : encodings) {
        SCOPED_TRACE(c.code);
        // The result is left unchecked, since only the record matters. The read capacity row, for
        // one, asks for target 2 on bus 1, where the set-up has no drive.
        run(ARX0, c.code, c.unit, c.block);
        const json r = last_request(ARX0);
        EXPECT_EQ(r["request"], ARX_PASSTHROUGH);
        EXPECT_EQ(r["command"], c.code);
        EXPECT_EQ(r["unit"], c.unit);
        EXPECT_EQ(r["unit_flag"], true);
        EXPECT_EQ(r["block"], c.block);
        EXPECT_EQ(r["reserved_zero"], true);
    }
}

TEST_F(Transport, NqdevDescriptorCarriesUnitAndBlockOnlyForTheirCommands) {
    for (const encoding_case &c : encodings) {
        SCOPED_TRACE(c.code);
        run(NQ0, c.code, c.unit, c.block);
        const json r = last_request(NQ0);
        EXPECT_EQ(r["request"], NQDEV_PASSTHROUGH);
        EXPECT_EQ(r["cdb_length"], 10);
        EXPECT_EQ(r["control"], 0xA0);
        EXPECT_EQ(r["op"], c.nq_op);
        EXPECT_EQ(r["command"], c.code);
        EXPECT_EQ(r["unit"], c.nq_unit);
        EXPECT_EQ(r["block"], c.nq_block);
        // The length inside the command and the length of the data buffer are separate fields and
        // must agree with the reply length.
        EXPECT_EQ(r["length"], cmd_reply_length(c.code));
        EXPECT_EQ(r["buffer_len"], cmd_reply_length(c.code));
        EXPECT_EQ(r["reserved_zero"], true);
    }
}

TEST_F(Transport, RepliesReachTheCallersBufferOnBothDrivers) {
    for (const char *node : {ARX0, NQ0}) {
        SCOPED_TRACE(node);
        ASSERT_EQ(run(node, CMD_ID_CTLR), 0);
        EXPECT_EQ(reply_[IDC_LDRIVE_COUNT], 2);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&reply_[IDC_FW_REV]), 4), "1.00");
        EXPECT_EQ(le32(&reply_[IDC_BOARD_ID]), 0x40505A4Eu);   // vendor id in the low half
        EXPECT_EQ(reply_[IDC_FLAGS] & IDC_BUS_ADDRESSING, IDC_BUS_ADDRESSING);
        // The drive map has one bit for each target: the only drive is target 3, so the word is 1
        // << 3, or 8.
        EXPECT_EQ(le16(&reply_[IDC_BUS_DRIVE_MAP]), 1u << 3);
        // The buffer held 0xEE before the call, so a 0 this far in shows that the whole reply was
        // copied and not just its filled part.
        EXPECT_EQ(reply_[300], 0) << "a reply is zeroed beyond its fields";
    }
}

TEST_F(Transport, NqdevResultMapping) {
    struct mapping {
        uint8_t code;
        uint8_t unit;
        uint32_t block;
        int arx, nqdev;
    };
    // The drivers differ on what is missing: for position 4 arx still returns 0 while nqdev
    // returns -1, so a 0 from arx does not prove that a drive is there. The logical drive with
    // block size 0 gives 99 on nqdev only.
    const mapping table[] = {
        {CMD_ID_PDRIVE, 0, 0x83000000, 0, 0},      // a drive at position 3
        {CMD_ID_PDRIVE, 0, 0x84000000, 0, -1},     // none at position 4
        {CMD_ID_LDRIVE, 0, 0, 0, 0},
        {CMD_ID_LDRIVE, 1, 0, 0, 99},              // block size 0
        {CMD_READ_CAPACITY, 0, 0x03000000, 0, 0},  // both carry target 3, bus 0
        {CMD_READ_CAPACITY, 0, 0x04000000, -1, -1}, // no drive answers at target 4
    };
    for (const mapping &m : table) {
        SCOPED_TRACE(std::to_string(m.code) + "/" + std::to_string(m.unit));
        EXPECT_EQ(run(ARX0, m.code, m.unit, m.block), m.arx);
        EXPECT_EQ(run(NQ0, m.code, m.unit, m.block), m.nqdev);
    }
}

TEST_F(Transport, FaultsHitTheirControllerCommandAndUnitOnly) {
    const json faults = json::array({{{"node", ARX0}, {"on", "command"}, {"request", CMD_LDRIVE_STATUS}, {"unit", 3}},
                                     {{"node", NQ0}, {"on", "command"}, {"request", CMD_ID_CTLR}, {"times", 1}}});
    // Sets up both controllers anew with the faults. The other calls each differ from a fault in
    // one respect, the unit, the command or the node, and must succeed.
    controllers(json::array({controller("arx", 0), controller("nqdev", 0)}), {{"faults", faults}});
    EXPECT_LT(run(ARX0, CMD_LDRIVE_STATUS, 3), 0);
    EXPECT_EQ(run(ARX0, CMD_LDRIVE_STATUS, 2), 0);
    EXPECT_EQ(run(ARX0, CMD_ID_CTLR), 0);
    EXPECT_EQ(run(NQ0, CMD_LDRIVE_STATUS, 3), 0);
    EXPECT_LT(run(NQ0, CMD_ID_CTLR), 0);
    EXPECT_EQ(run(NQ0, CMD_ID_CTLR), 0) << "the fault was to hit once";
}

TEST_F(Transport, FailedArxCallLeavesTheCallersBufferAlone) {
    controllers(json::array({controller("arx", 0)}),
                {{"faults", json::array({{{"node", ARX0}, {"on", "command"}, {"request", CMD_ID_CTLR}}})}});
    EXPECT_LT(run(ARX0, CMD_ID_CTLR), 0);
    // The first byte still holds the fill value from run(), so nothing was copied back.
    EXPECT_EQ(reply_[0], 0xEE);
}

TEST_F(Transport, OnlyListedControllersHaveNodes) {
    // The three names each miss in their own way: a controller that is not listed, another drive
    // number, and a number written with an extra zero. The last line opens a listed node, so the
    // refusals are not just a missing set-up.
    EXPECT_LT(plat_open("/dev/arx/c1d0", O_RDONLY), 0);
    EXPECT_LT(plat_open("/dev/nqdev/c0d1", O_RDONLY), 0);
    EXPECT_LT(plat_open("/dev/arx/c00d0", O_RDONLY), 0);
    open_node(ARX0);
}

TEST_F(Transport, ScenarioBytesAreLaidOverAReply) {
    controllers(json::array({controller("arx", 0, {{"replies", {{{"command", "0xA3"}, {"at", 10}, {"bytes", {{"hex", "01 02"}}}}}}})}));
    ASSERT_EQ(run(ARX0, CMD_THRESHOLD_STATUS), 0);
    EXPECT_EQ(reply_[10], 1);
    EXPECT_EQ(reply_[11], 2);
    // The bytes cover offsets 10 and 11 only. The next one is the reply's own zero, not the 0xEE
    // the buffer was filled with.
    EXPECT_EQ(reply_[12], 0);
}

}  // namespace
