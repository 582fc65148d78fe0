// The health agent's memory layout: the memory type and error threshold
// taken from the firmware's table, and the decoding of an error's DDR word
// and syndrome into a bank, a board, a module and a slot.
#include <algorithm>
#include <bit>
#include <cstring>

#include "agents/health/state.h"
#include "agents/health/syndrome.h"
#include "sim_fixture.h"

namespace {

class MemoryLayoutTest : public SimTest {
protected:
    void TearDown() override {
        reset_health_state();
        SimTest::TearDown();
    }
    void type(int t) { he().memory_layout.memory_type = t; }
};

// Outs that a located error does not set keep this value.
constexpr uint8_t UNTOUCHED = 0xAA;

}  // namespace

TEST_F(MemoryLayoutTest, DetectTakesTypeAndThresholdFromRecordTwelve) {
    struct Case {
        const char *what;
        json memory;   // the scenario's memory section
        int type;
        int threshold;
    };
    auto sit = [](json records) { return json{{"sit", {{"records", records}}}}; };
    const Case cases[] = {
        {"bit 7 of the type is dropped", sit({{{"type", 12}, {"data", {{"hex", "00 00 00 83 0A 00 00 00"}}}}}), 3, 10},
        {"threshold bytes 0 keep 5", sit({{{"type", 12}, {"data", {{"hex", "00 00 00 07 00 00 00 00"}}}}}), 7, 5},
        {"threshold is little-endian", sit({{{"type", 12}, {"data", {{"hex", "00 00 00 02 00 01 00 00"}}}}}), 2, 256},
        {"a short record leaves the threshold", sit({{{"type", 12}, {"data", {{"hex", "00 00 00 06"}}}}}), 6, 5},
        {"record 12 after another", sit({{{"type", 15}, {"data", {{"hex", "01 02"}}}},
                                          {{"type", 12}, {"data", {{"hex", "00 00 00 04 03 00"}}}}}), 4, 3},
        {"no record 12", sit({{{"type", 15}, {"data", {{"hex", "00 00 00 03 09 00"}}}}}), 0, 5},
        {"no table at all", json::object(), 0, 5},
    };
    for (const auto &c : cases) {
        // A detection made before must not leak into the next.
        he().memory_layout.memory_type = 99;
        he().memory_layout.corr_error_threshold = 99;
        scenario({{"memory", c.memory}});
        memory_layout_detect();
        EXPECT_EQ(he().memory_layout.memory_type, c.type) << c.what;
        EXPECT_EQ(he().memory_layout.corr_error_threshold, c.threshold) << c.what;
    }
}

TEST_F(MemoryLayoutTest, DetectWithoutPhysicalMemoryKeepsTheDefaults) {
    scenario({{"absent", {"/dev/mem"}}});
    ::testing::internal::CaptureStderr();
    memory_layout_detect();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(he().memory_layout.memory_type, 0);
    EXPECT_EQ(he().memory_layout.corr_error_threshold, 5);
}

TEST_F(MemoryLayoutTest, DdrWordGivesItsLowByteForTheBankedTypes) {
    const int banked[] = {2, 3, 4, 6, 7};
    for (int t = 0; t <= 9; ++t) {
        type(t);
        const bool has_bank = std::find(std::begin(banked), std::end(banked), t) != std::end(banked);
        EXPECT_EQ(ddr_to_bank(0x1234), has_bank ? 0x34 : -1) << "type " << t;
        EXPECT_EQ(ddr_to_bank(0xFF00), has_bank ? 0 : -1) << "type " << t;
    }
}

TEST_F(MemoryLayoutTest, LocateByMemoryType) {
    struct Case {
        int type;
        uint16_t syndrome;
        int bank;
        int rc;
        uint8_t board, module, slot;   // UNTOUCHED: not set
    };
    const Case cases[] = {
        // Processor-board memory, banks counted from 2.
        {2, 0x00C8, 0, 0, BOARD_NONE, UNTOUCHED, UNTOUCHED},
        {2, 0x00C8, 1, -1, UNTOUCHED, UNTOUCHED, UNTOUCHED},
        {2, 0x00C8, 3, 0, BOARD_PROCESSOR, 1, UNTOUCHED},   // data bit 7
        {2, 0x0031, 3, 0, BOARD_PROCESSOR, 2, UNTOUCHED},   // data bit 44
        {2, 0x0004, 3, 0, BOARD_PROCESSOR, 1, UNTOUCHED},   // check bit 2
        {2, 0xAA70, 7, 0, BOARD_PROCESSOR, 6, UNTOUCHED},   // data bit 62, high byte ignored
        {2, 0x0000, 2, 0, BOARD_PROCESSOR, LOCATE_UNKNOWN, UNTOUCHED},
        {2, 0x00C8, 8, -1, UNTOUCHED, UNTOUCHED, UNTOUCHED},
        {2, 0x00C8, 0x34, -1, UNTOUCHED, UNTOUCHED, UNTOUCHED},   // DDR low byte 34h
        // Banks counted from 0.
        {3, 0x00C8, 3, 0, BOARD_PROCESSOR, 3, UNTOUCHED},
        {3, 0x0031, 3, 0, BOARD_PROCESSOR, 4, UNTOUCHED},
        {3, 0x0004, 3, 0, BOARD_PROCESSOR, 3, UNTOUCHED},
        {3, 0x0020, 3, 0, BOARD_PROCESSOR, 4, UNTOUCHED},   // check bit 5
        {3, 0x0016, 0, 0, BOARD_PROCESSOR, 1, UNTOUCHED},
        {3, 0x0016, 8, -1, UNTOUCHED, UNTOUCHED, UNTOUCHED},
        {6, 0x00D0, 7, 0, BOARD_PROCESSOR, 8, UNTOUCHED},   // data bit 63
        // The word names module and slot.
        {7, 0x0305, 9, 0, BOARD_MEMORY, 3, 5},
        {7, 0x0300, 9, 0, BOARD_SYSTEM, 3, 0},
        {7, 0x0005, 9, 0, BOARD_NONE, 0, 5},
        {7, 0x03FF, 9, -1, UNTOUCHED, 3, 0xFF},
        {4, 0x0102, 0, 0, BOARD_MEMORY, 1, 2},
        // Types that locate nothing.
        {0, 0x00C8, 3, -1, UNTOUCHED, UNTOUCHED, UNTOUCHED},
        {1, 0x0305, 3, -1, UNTOUCHED, UNTOUCHED, UNTOUCHED},
        {5, 0x0305, 3, -1, UNTOUCHED, UNTOUCHED, UNTOUCHED},
        {8, 0x0305, 3, -1, UNTOUCHED, UNTOUCHED, UNTOUCHED},
    };
    for (const auto &c : cases) {
        type(c.type);
        uint8_t board = UNTOUCHED, module = UNTOUCHED, slot = UNTOUCHED;
        const std::string what = "type " + std::to_string(c.type) + " syndrome " + std::to_string(c.syndrome) +
                                 " bank " + std::to_string(c.bank);
        EXPECT_EQ(memory_module_locate(c.syndrome, uint8_t(c.bank), &board, &module, &slot), c.rc) << what;
        EXPECT_EQ(board, c.board) << what;
        EXPECT_EQ(module, c.module) << what;
        EXPECT_EQ(slot, c.slot) << what;
    }
}

// The firmware's ECC code: each of the 64 data bits has a syndrome of odd
// weight of at least 3, each of the 8 check bits one of weight 1, all
// different. A mistyped entry in the lists breaks one of these.
TEST_F(MemoryLayoutTest, SyndromeListsFormTheEccCode) {
    int data_like = 0, check_like = 0;
    int in_first = 0, in_second = 0;
    for (int s = 0; s < 256; ++s) {
        const int m = syndrome_to_dimm(uint8_t(s), 0);
        if (m == -1) continue;
        const int weight = std::popcount(unsigned(s));
        EXPECT_EQ(weight % 2, 1) << "syndrome " << s;
        (weight == 1 ? check_like : data_like)++;
        (m == 1 ? in_first : in_second)++;
        EXPECT_TRUE(m == 1 || m == 2) << "syndrome " << s;
    }
    EXPECT_EQ(data_like, 64);
    EXPECT_EQ(check_like, 8);
    EXPECT_EQ(in_first, 36) << "data bits 0-31 and check bits 0-3 lie in the first module";
    EXPECT_EQ(in_second, 36);
}

TEST_F(MemoryLayoutTest, SyndromeToDimmByBank) {
    struct Case {
        uint8_t syndrome;
        int bank;
        int module;
    };
    const Case cases[] = {
        {0x16, 0, 1}, {0x0E, 0, 2},   // data bits 0 and 32
        {0x58, 1, 1}, {0xD0, 1, 2},   // data bits 31 and 63
        {0x40, 2, 3}, {0x08, 2, 3},   // check bits 0 and 3
        {0x10, 5, 6}, {0x02, 6, 8},   // check bits 4 and 7
        {0xC8, 7, 7},
        {0x00, 0, -1}, {0x03, 0, -1},   // not in the code
        {0x16, 8, -1}, {0x16, 255, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(syndrome_to_dimm(c.syndrome, uint8_t(c.bank)), c.module)
            << "syndrome " << int(c.syndrome) << " bank " << c.bank;
}
