// The standard equipment agent's device-access library and ROM calls over
// the simulated platform: the machine checks, physical memory, CMOS and
// ports with their register models, the ROM calls and the memory total.
#include <fcntl.h>

#include <cstring>

#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/romtable.h"
#include "agents/stdeq/state.h"
#include "sim_fixture.h"

namespace {

using json = nlohmann::json;

// The base class supplies the simulated platform. This class adds a cleared agent state around
// each test, because the library keeps results there between calls, such as the EISA verdict.
// Tests then describe a machine with memory() or scenario().
class StdeqLib : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // Last here and first in TearDown, so the agent's state is cleared while the base fixture
        // is in place.
        reset_stdeq_state();
    }
    void TearDown() override {
        reset_stdeq_state();
        SimTest::TearDown();
    }
    // Physical memory with a ROM table of `records` and optional regions.
    void memory(const json &records, const json &regions = json::array()) {
        scenario({{"memory", {{"sit", {{"at", "0xF8100"}, {"records", records}}}, {"regions", regions}}}});
    }
};

// Builds a type 15 record of data_len zero bytes with byte10 stored at index 10. A record too
// short for that index drops the value: record15(10, 0x50) is ten zeros, indexes 0 to 9.
json record15(int data_len, int byte10) {
    std::vector<int> d(size_t(data_len), 0);
    if (data_len > 10) d[10] = byte10;
    return {{"type", 15}, {"data", d}};
}

// The verdict is 0 for an EISA machine and -1 otherwise. Byte 10 counts when 0x40 and 0x10 are
// both set: 0x50 and 0xFF pass, either bit alone does not. Eleven bytes is the shortest record
// that reaches index 10.
TEST_F(StdeqLib, EisaCheckFromTheRomSignatureOrBothBusBits) {
    struct Case {
        const char *what;
        json records;
        bool signature;
        int verdict;
    };
    const Case cases[] = {
        {"signature alone", json::array(), true, 0},
        {"both bus bits", json::array({record15(12, 0x50)}), false, 0},
        {"one bus bit", json::array({record15(12, 0x40)}), false, -1},
        {"other bit only", json::array({record15(12, 0x10)}), false, -1},
        {"record of 10 bytes", json::array({record15(10, 0x50)}), false, -1},
        {"nothing", json::array(), false, -1},
        {"record 15 after another", json::array({{{"type", 7}, {"data", {1, 2, 3}}}, record15(11, 0xFF)}), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The verdict is kept after the first check, so without this the 0 of the first case would
        // answer for the cases that expect -1.
        se().devaccess = {};
        json regions = json::array();
        if (c.signature) regions.push_back({{"at", "0xFFFD9"}, {"data", "EISA"}});
        memory(c.records, regions);
        EXPECT_EQ(eisa_check(), c.verdict);
    }
}

TEST_F(StdeqLib, EisaVerdictIsComputedOnce) {
    memory(json::array(), {{{"at", "0xFFFD9"}, {"data", "EISA"}}});
    ASSERT_EQ(eisa_check(), 0);
    // This machine has neither signature nor record, which on a fresh check gives -1, so the 0
    // that follows comes from the stored verdict.
    memory(json::array());
    EXPECT_EQ(eisa_check(), 0) << "the first verdict stays";
}

// rom_sit_find takes a type, an index counted from 0 among the records of that type, a buffer, and
// a length that is the capacity going in and the record's length coming out. Index 1 of type 4 is
// the third record of the table, 5 6 7 8.
TEST_F(StdeqLib, RomTableFindsTheNthRecordOfAType) {
    memory({{{"type", 4}, {"data", {1, 2}}}, {{"type", 9}, {"data", {7, 7, 7}}}, {{"type", 4}, {"data", {5, 6, 7, 8}}}});
    uint8_t b[8];
    // Room for two bytes of a four-byte record: the call still succeeds and reports 4, so a caller
    // must compare the length with its capacity to notice the cut.
    uint32_t len = 2;
    ASSERT_EQ(rom_sit_find(4, 1, b, &len), 0);
    EXPECT_EQ(len, 4u) << "the record's full length";
    EXPECT_EQ(b[0], 5);
    EXPECT_EQ(b[1], 6);
    len = sizeof b;
    EXPECT_EQ(rom_sit_find(4, 2, b, &len), -1);
    EXPECT_EQ(rom_sit_find(9, 0, b, &len), 0);
    // Low byte first, 00 81 is 0x8100, the low 16 bits of the table address that memory() uses,
    // but this machine has no table there.
    scenario({{"memory", {{"regions", {{{"at", "0xF8026"}, {"data", {0, 0x81}}}}}}}});
    EXPECT_EQ(rom_sit_find(4, 0, b, &len), -1) << "no signature";
}

TEST_F(StdeqLib, MakerSignature) {
    scenario({{"memory", {{"regions", {{{"at", "0xFFFEA"}, {"data", "VARNEL"}}}}}}});
    EXPECT_EQ(maker_rom_check(), 0);
    scenario({{"memory", {{"regions", {{{"at", "0xFFFEA"}, {"data", "VARNEX"}}}}}}});
    EXPECT_EQ(maker_rom_check(), -1);
    scenario({{"memory", {{"size", "0xFFFF0"}}}});
    EXPECT_EQ(maker_rom_check(), -1) << "beyond the memory that exists";
}

// The two readers report in opposite senses: get_system_memory gives 0 or -1, phys_read_verbose 1
// or 0. With 64 bytes of memory, a 4-byte read at 62 would end at 66, so it fails although its
// first two bytes exist.
TEST_F(StdeqLib, PhysicalMemoryReadsAndTheirFailures) {
    scenario({{"memory", {{"size", 64}, {"regions", {{{"at", 8}, {"data", "abcd"}}}}}}});
    char b[4];
    std::memset(b, 'x', sizeof b);
    EXPECT_EQ(get_system_memory(8, 4, b), 0);
    EXPECT_EQ(std::string(b, 4), "abcd");
    std::memset(b, 'x', sizeof b);
    EXPECT_EQ(get_system_memory(62, 4, b), -1);
    EXPECT_EQ(std::string(b, 4), std::string(4, '\0')) << "cleared on failure";

    std::memset(b, 'x', sizeof b);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(phys_read_verbose(8, 4, b), 1) << "1 is success";
    EXPECT_EQ(phys_read_verbose(62, 4, b), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "read_buf FAILED\n");

    scenario({{"absent", {"/dev/mem"}}});
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(phys_read_verbose(8, 4, b), 0);
    EXPECT_EQ(get_system_memory(8, 4, b), -1);
    // One line for two failing calls: it comes from phys_read_verbose, and get_system_memory
    // leaves standard output alone.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "open_file FAILED\n");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("get_buffer: open_file: can't open /dev/mem\n"),
              std::string::npos);
}

TEST_F(StdeqLib, CmosThroughItsPortsAndARefusedGrant) {
    scenario({{"cmos", {{"0x24", "0x41"}, {"0x13", 5}}}});
    uint8_t v = 0;
    EXPECT_EQ(cmos_read(0x24, &v), 0);
    EXPECT_EQ(v, 0x41);
    // 0x93 is 0x80 + 0x13, and the value stored under 0x13 comes back.
    EXPECT_EQ(cmos_read(0x93, &v), 0) << "bit 7 of the index is passed unchanged";
    EXPECT_EQ(v, 5);

    scenario({{"cmos", {{"0x24", "0x41"}}}, {"faults", {{{"node", "ports"}, {"on", "ioperm"}, {"times", 1}}}}});
    // No CMOS cell here holds 9, so the last check shows that a refused read leaves the caller's
    // byte alone.
    v = 9;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(cmos_read(0x24, &v), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("ioperm()"), std::string::npos);
    EXPECT_EQ(v, 9);
}

TEST_F(StdeqLib, PortsNeedTheIoPrivilegeAndTouchNoPortWithoutIt) {
    // A single iopl request is refused. The library asks again on the next call, so the port_read
    // below succeeds and finds 0x37, not the 0x34 of the refused write.
    scenario({{"ports", {{"0xC94", "0x37"}}}, {"faults", {{{"node", "ports"}, {"on", "iopl"}, {"times", 1}}}}});
    uint8_t v = 0;
    const uint8_t w = 0x34;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(port_write(0xC94, &w), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("iopl()"), std::string::npos);
    EXPECT_TRUE(journal("port_write").empty());
    EXPECT_EQ(port_read(0xC94, &v), 0) << "asked again, now granted";
    EXPECT_EQ(v, 0x37);
    EXPECT_EQ(port_write(0xC94, &w), 0);
    EXPECT_EQ(port_read(0xC94, &v), 0);
    EXPECT_EQ(v, 0x34) << "read back";
    EXPECT_EQ(journal("port_write").size(), 1u);
}

// Port 0xC64 takes the request in bit 0, and port 0xC63 hands out the chain one byte per read. It
// gives 0xFF both before the request and after the last byte.
TEST_F(StdeqLib, SlotScanChainGivesItsBytesAfterTheRequest) {
    scenario({{"port_models", {{"slot_scan_chain", {{"bytes", {0x51, 0x06}}}}}}});
    uint8_t v = 0;
    ASSERT_EQ(port_read(0xC63, &v), 0);
    EXPECT_EQ(v, 0xFF) << "nothing before the request";
    ASSERT_EQ(port_read(0xC64, &v), 0);
    v |= 1;
    ASSERT_EQ(port_write(0xC64, &v), 0);
    const uint8_t want[] = {0x51, 0x06, 0xFF};
    for (uint8_t b : want) {
        ASSERT_EQ(port_read(0xC63, &v), 0);
        EXPECT_EQ(v, b);
    }
}

// Writing an index port selects what its data port shows. The first pair leads straight to
// registers. In the second, register 7 holds a device number, and register 0x30 is then that
// device's own.
TEST_F(StdeqLib, IndexDataPairsSelectRegistersAndDevices) {
    scenario({{"port_models",
               {{"index_ports",
                 {{{"index", "0x398"}, {"data", "0x399"}, {"registers", {{"0", 7}, {"0x80", 2}}}},
                  {{"index", "0x15C"}, {"data", "0x15D"}, {"device_register", 7},
                   {"devices", {{"6", {{"0x30", 1}}}, {"5", {{"0x30", 0}}}}}}}}}}});
    uint8_t v = 0;
    // A failed ASSERT in here leaves the lambda, not the test.
    auto out = [](uint16_t port, uint8_t b) { ASSERT_EQ(port_write(port, &b), 0); };
    out(0x398, 0x80);
    ASSERT_EQ(port_read(0x399, &v), 0);
    EXPECT_EQ(v, 2);
    out(0x398, 0);
    ASSERT_EQ(port_read(0x399, &v), 0);
    EXPECT_EQ(v, 7);
    for (auto [device, active] : {std::pair{6, 1}, std::pair{5, 0}}) {
        // The order is fixed: index 7, device number, then index 0x30. Without the first two
        // writes, the second round would still read device 6 and get 1 instead of 0.
        out(0x15C, 7);
        out(0x15D, uint8_t(device));
        out(0x15C, 0x30);
        ASSERT_EQ(port_read(0x15D, &v), 0);
        EXPECT_EQ(v, active) << device;
    }
}

// The id is three letters and two plain bytes. In the slot record the registers lie low byte
// first, so BX 0x0110 is stored as 10 01 and BH is byte 3. For an empty slot the ROM's own status
// is the result.
TEST_F(StdeqLib, SlotConfigurationAndTheBoardId) {
    healthy();
    uint8_t id[5];
    ASSERT_EQ(system_board_id(id), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(id), 3), "VRN");
    EXPECT_EQ(id[3], 0x72);
    EXPECT_EQ(id[4], 0x00);
    uint8_t rec[EISA_SLOT_RECORD];
    EXPECT_EQ(read_slot_record(0, rec), 0);
    EXPECT_EQ(rec[1], 0x10);
    EXPECT_EQ(rec[3], 0x01) << "BH";
    EXPECT_EQ(rec[6], 4) << "DH: functions";
    EXPECT_EQ(read_slot_record(4, rec), 0x83) << "empty slot";

    set_eisa_ok(EISA_NOT_OK);
    // Taken before the refused call, so that an unchanged last request shows the verdict is tested
    // before the ROM is asked.
    const std::string before = sim_last_request("/dev/vrnhealth/crom");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(system_board_id(id), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("read_slot_config FAILED: eisa_ok = NOT_OK"),
              std::string::npos);
    EXPECT_EQ(sim_last_request("/dev/vrnhealth/crom"), before) << "no ROM call";
}

TEST_F(StdeqLib, FunctionConfigurationComesBackInAFlaggedBuffer) {
    healthy({{"firmware", {{"eisa_slots", {{{"slot", 0}, {"id", {{"hex", "5A 4E 72 00"}}},
                                             {"functions", {{{"hex", "00 01 02 03 04 05 10 02"}}}}}}}}}});
    int fd = plat_open("/dev/vrnhealth/crom", O_RDWR);
    ASSERT_GE(fd, 0);
    uint8_t block[EISA_FUNCTION_BLOCK];
    // Makes untouched bytes visible: byte 8 lies past the eight bytes the scenario gives and must
    // still come back as 0.
    std::memset(block, 0xEE, sizeof block);
    rom_call_regs regs;
    rom_call_clear(&regs);
    ASSERT_EQ(read_function_config(0, 0, block, &regs, fd), 0);
    EXPECT_EQ(block[6], 0x10);
    EXPECT_EQ(block[7], 0x02);
    EXPECT_EQ(block[8], 0) << "the rest of the block is the firmware's";
    const json req = last_request("/dev/vrnhealth/crom");
    EXPECT_EQ(req["slots"][5]["flag"], 1);
    EXPECT_EQ(req["slots"][5]["length"], EISA_FUNCTION_BLOCK);
    EXPECT_EQ(req["slots"][2]["value"].get<uint32_t>() & 0xFFFF, 0x0000u) << "CL slot 0, CH function 0";
    // The same registers bring the results back, so they are cleared before reuse. A return of 0
    // says that the ROM was called; whether the function exists is told by the carry flag.
    rom_call_clear(&regs);
    EXPECT_EQ(read_function_config(0, 1, block, &regs, fd), 0);
    EXPECT_TRUE(rom_carry(regs)) << "no such function";
    set_eisa_ok(EISA_NOT_OK);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read_function_config(0, 0, block, &regs, fd), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "silent";
    plat_close(fd);
}

TEST_F(StdeqLib, SerialNumber) {
    struct Case {
        const char *what;
        json firmware;
        int result;
        std::string text;
    };
    const Case cases[] = {
        {"a number", {{"serial_number", "VRN0123456"}}, 0, "VRN0123456"},
        {"empty", {{"serial_number", ""}}, 0, ""},
        {"sixteen at most", {{"serial_number", "ABCDEFGHIJKLMNOPQRS"}}, 0, "ABCDEFGHIJKLMNOP"},
        {"not supported", json::object(), -1, "?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scenario({{"firmware", c.firmware}});
        // The question mark shows that a failure leaves the buffer alone. The extra byte is for
        // the terminator: the 19 letters of the third case are cut after P, the sixteenth.
        char out[SERIAL_NUMBER_MAX + 1] = "?";
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(system_serial_number(out), c.result);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::string(out), c.text);
        if (c.result != 0) {
            EXPECT_NE(err.find("Read Serial Number - INT 15 command not supported on this machine\n"), std::string::npos);
        }
    }
    // Here the call itself fails with an errno, which gets another message than a machine that
    // does not support the function.
    scenario({{"faults", {{{"node", "/dev/vrnhealth/crom"}, {"on", "rom"}, {"function", "0xD8A0"}, {"errno", 5}}}}});
    char out[SERIAL_NUMBER_MAX + 1];
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(system_serial_number(out), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("ERRNO = 5 - "), std::string::npos);
}

TEST_F(StdeqLib, IsaSystemIdOnlyOnAMachineNotTakenAsEisa) {
    healthy();
    uint32_t id = 0, second = 0;
    EXPECT_EQ(isa_system_id(&id, &second), -1);
    set_eisa_ok(EISA_NOT_OK);
    ASSERT_EQ(isa_system_id(&id, &second), 0);
    EXPECT_EQ(id, 0x0E11u);
    EXPECT_EQ(second, 0x0001u);
}

TEST_F(StdeqLib, FirmwareVariablesAndTheNamedQuery) {
    healthy({{"firmware", {{"evs", {{"XVHCPF", {{"hex", "01 02 03 04"}}}}}, {"rom_queries", {{"CPU", {{"length", 56}}}}}}}});
    uint8_t b[8] = {};
    uint32_t len = sizeof b;
    ASSERT_EQ(read_xvhcpf(b, &len), 0);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(b[3], 4);
    len = sizeof b;
    EXPECT_EQ(read_xvhcsm(b, &len), 0);
    // The request asks for CPU_QUERY_SIZE bytes although the firmware answers with 56, so the
    // buffer needs the full size.
    std::vector<uint8_t> reply(CPU_QUERY_SIZE);
    ASSERT_EQ(cpu_query(reply.data(), &len), 0);
    EXPECT_EQ(len, 56u);
    const json req = last_request("/dev/vrnhealth/crom");
    EXPECT_EQ(req["name"], "CPU");
    EXPECT_EQ(req["head"], 32);
    EXPECT_EQ(req["length"], CPU_QUERY_SIZE);

    scenario({{"absent", {"/dev/vrnhealth/crom"}}});
    EXPECT_EQ(cpu_query(reply.data(), &len), -1);
    // Six attempts have five pauses between them; none follows the last.
    EXPECT_EQ(journal("sleep").size(), 5u) << "six silent attempts";
}

// meminfo_total gives kilobytes in 64 bits; meminfo_total_item stops at 0xFFFFFFFF, so 0x200000000
// does not wrap to 0. The old layout counts bytes, 3221225472 / 1024 = 3145728, and its Mem line
// is accepted after the header. Without a usable line both give 0.
TEST_F(StdeqLib, MemoryTotalFromEitherLayoutOfTheKernelsSummary) {
    struct Case {
        const char *what;
        json meminfo;
        uint64_t kb;
        uint32_t item;
    };
    const Case cases[] = {
        {"2 GiB", {{"total_kb", 2097152}}, 2097152, 2097152},
        {"beyond 32 bits", {{"total_kb", "0x200000000"}}, 0x200000000ull, 0xFFFFFFFFu},
        {"a later line", {{"text", "Junk: 1\nMemTotal:  1024 kB\n"}}, 1024, 1024},
        {"the old layout only: bytes", {{"text", "        total:    used:\nMem:  1048576 0 0 0 0 0\nSwap: 0 0 0\n"}},
         1024, 1024},
        {"the old layout beyond 31 bits", {{"text", "        total:\nMem:  3221225472 0 0 0 0 0\nSwap: 0 0 0\n"}},
         3145728, 3145728},
        {"both layouts: MemTotal wins", {{"text", "        total:\nMem:  1048576 0 0 0 0 0\nMemTotal:  2048 kB\n"}},
         2048, 2048},
        {"a Mem line not after the header", {{"text", "Mem:  1048576 0 0 0 0 0\n"}}, 0, 0},
        {"no file", nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scenario(c.meminfo.is_null() ? json::object() : json{{"meminfo", c.meminfo}});
        EXPECT_EQ(meminfo_total(), c.kb);
        EXPECT_EQ(meminfo_total_item(), c.item);
    }
}

}  // namespace
