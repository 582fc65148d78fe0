// The health agent's device-access library over the simulated platform:
// opens with retries, exact reads, physical memory, the ROM System
// Information Table and the port helpers that touch no port.
#include <fcntl.h>

#include <cstring>

#include "agents/health/devaccess.h"
#include "firmware/devio.h"
#include "sim_fixture.h"

namespace {

class HealthLibTest : public SimTest {
protected:
    // A ROM System Information Table with `records` ({type, data bytes}).
    void sit(const json &records, bool end = true, const char *sig = nullptr) {
        // Places the table at one fixed address in simulated memory, with the records in the order
        // given.
        json mem = {{"sit", {{"at", "0xF8100"}, {"records", records}, {"end", end}}}};
        // Writes sig over the start of the table, which lets a test spoil the signature and keep
        // the records intact.
        if (sig) mem["regions"] = {{{"at", "0xF8100"}, {"data", sig}}};
        scenario({{"memory", mem}});
    }
};

TEST_F(HealthLibTest, OpenFileRetriesThenLogsTheRomNodeLine) {
    // Starts as a plausible descriptor, so the negative value checked below must have been written
    // by open_file.
    int fd = 7;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(open_file("/dev/vrnhealth/nosuch", O_RDONLY, &fd), -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(fd, 0);
    // The line names the ROM node whatever path was asked for; here the path was nosuch.
    EXPECT_NE(err.find("ERROR: Failed to open /dev/vrnhealth/crom.\n"), std::string::npos) << err;
    const auto sleeps = journal("sleep");
    // Five waits mean six attempts, with no wait after the last one.
    ASSERT_EQ(sleeps.size(), 5u);
    for (const auto &s : sleeps) EXPECT_EQ(s["seconds"], 5);
}

TEST_F(HealthLibTest, OpenFileSucceedsOnALaterAttempt) {
    // The first two opens fail and the third succeeds, hence two waits below and nothing logged.
    scenario({{"faults", {{{"node", "/dev/mem"}, {"on", "open"}, {"times", 2}}}}});
    int fd = -1;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(open_file("/dev/mem", O_RDONLY, &fd), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_GE(fd, 0);
    EXPECT_EQ(journal("sleep").size(), 2u);
    plat_close(fd);
}

TEST_F(HealthLibTest, ReadBufWantsTheWholeCountAtTheOffset) {
    // 64 bytes of memory with the text in the last four, 60 to 63.
    scenario({{"memory", {{"size", 64}, {"regions", {{{"at", 60}, {"data", "wxyz"}}}}}}});
    int fd = plat_open("/dev/mem", O_RDONLY);
    char b[8] = {};
    EXPECT_EQ(read_buf(fd, 60, 4, b), 0);
    EXPECT_EQ(std::string(b, 4), "wxyz");
    // 62 + 4 runs past the end at 64. Two bytes could be had, but a partial read counts as
    // failure.
    EXPECT_EQ(read_buf(fd, 62, 4, b), -1);   // short read
    EXPECT_EQ(read_buf(fd, -1, 1, b), -1);   // seek refused
    plat_close(fd);
}

TEST_F(HealthLibTest, PhysReadDoesNotClearOnFailure) {
    // The fault applies to one read, so the same call succeeds the second time.
    scenario({{"memory", {{"size", 32}, {"regions", {{{"at", 0}, {"data", "ab"}}}}}},
              {"faults", {{{"node", "/dev/mem"}, {"on", "read"}, {"times", 1}}}}});
    // A filler that memory does not hold here, to show whether a failed read touched the buffer.
    char b[2] = {'#', '#'};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(phys_read(0, 2, b), -1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(b[0], '#');
    EXPECT_EQ(phys_read(0, 2, b), 0);
    EXPECT_EQ(std::string(b, 2), "ab");
}

TEST_F(HealthLibTest, SitLookup) {
    std::vector<uint8_t> forty(40);
    // Bytes 1 to 40, so a copy cut short still shows which part of the record it came from.
    for (int i = 0; i < 40; ++i) forty[i] = uint8_t(i + 1);
    std::vector<uint8_t> biggest(255, 0x5A);
    struct Case {
        const char *what;
        json records;
        uint8_t type;
        uint32_t size;
        int rc;
        // The length goes in as the buffer size and comes out as the record's full data length:
        // the 40-byte record reports 40 though 8 bytes were copied. A failed lookup leaves it as
        // it was.
        uint32_t len;
        std::vector<uint8_t> head;   // first bytes of the buffer after the call
    };
    // The type is compared before the end of the table is tested, so a record of type 0 is found
    // when asked for and stops the walk otherwise.
    const Case cases[] = {
        {"long record, short buffer", {{{"type", 3}, {"data", {{"hex", "ff"}}}}, {{"type", 12}, {"data", forty}}},
         12, 8, 0, 40, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"short record, long buffer", {{{"type", 15}, {"data", {{"hex", "01 02"}}}}}, 15, 6, 0, 2, {1, 2, 0, 0, 0, 0}},
        {"type not in the table", {{{"type", 15}, {"data", {{"hex", "01"}}}}}, 12, 4, -1, 4, {0, 0, 0, 0}},
        {"first record of type 0 ends the walk", {{{"type", 0}, {"data", {{"hex", "09"}}}}, {{"type", 12}, {"data", "x"}}},
         12, 2, -1, 2, {0, 0}},
        {"type 0 itself can be found", {{{"type", 0}, {"data", {{"hex", "09"}}}}}, 0, 2, 0, 1, {9, 0}},
        {"record of 255 data bytes", {{{"type", 4}, {"data", biggest}}}, 4, 255, 0, 255, {0x5A, 0x5A}},
    };
    for (const auto &c : cases) {
        sit(c.records, false);
        // Filled with 0xEE, so the zeros expected after a short record or a failed lookup prove
        // that the lookup clears the buffer itself.
        std::vector<uint8_t> buf(c.size, 0xEE);
        uint32_t len = c.size;
        EXPECT_EQ(rom_sit_lookup(c.type, buf.data(), &len), c.rc) << c.what;
        EXPECT_EQ(len, c.len) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + c.head.size()), c.head) << c.what;
    }
}

TEST_F(HealthLibTest, SitLookupExaminesSixteenRecordsAtMost) {
    json records = json::array();
    // Sixteen records use up the limit, so the wanted one in place 17 is not seen; erasing one
    // below moves it to place 16, the last examined.
    for (int i = 0; i < 16; ++i) records.push_back({{"type", 1}, {"data", "a"}});
    records.push_back({{"type", 12}, {"data", "b"}});
    sit(records, true);
    uint8_t b[4];
    uint32_t len = sizeof b;
    EXPECT_EQ(rom_sit_lookup(12, b, &len), -1);
    records.erase(records.begin());
    sit(records, true);
    // Set again because the lookup uses it for both input and output.
    len = sizeof b;
    EXPECT_EQ(rom_sit_lookup(12, b, &len), 0);
    EXPECT_EQ(b[0], 'b');
}

TEST_F(HealthLibTest, SitLookupNeedsTheSignature) {
    // The wanted record is in the table, so the wrong signature alone causes the failure.
    sit({{{"type", 12}, {"data", "b"}}}, true, "!SIX");
    uint8_t b[4];
    uint32_t len = sizeof b;
    EXPECT_EQ(rom_sit_lookup(12, b, &len), -1);
}

TEST_F(HealthLibTest, SlotScanChainTouchesNoPortInThisBuild) {
    // No I/O privilege is held: a real port access would fault the process.
    plat_iopl(0);
    EXPECT_EQ(get_io_privilege(), 0);
    uint8_t byte = 0;
    EXPECT_EQ(request_slot_scan_chain(&byte), 0);
    EXPECT_EQ(byte, 1);
    // The port helpers report success without storing anything, so the caller's byte must keep
    // this value.
    uint8_t kept = 0x42;
    EXPECT_EQ(io_port_read(0x70, &kept), 0);
    EXPECT_EQ(kept, 0x42);
    EXPECT_EQ(io_port_write(0x70, &kept), 0);
    EXPECT_TRUE(journal("port_write").empty());
}

}  // namespace
