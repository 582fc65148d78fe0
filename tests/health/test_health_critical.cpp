// The critical error log: its entries' texts and descriptions, the status
// and entry objects over the simulated firmware log, and the repair set.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "agents/health/critical.h"
#include "common/catobj.h"
#include "health_fixture.h"

namespace {

using json = nlohmann::json;

// Packed-field values for a log entry's time; the defaults give 10am on 14 May 2001. The year is
// an offset that the text expands around 80: 99 prints as 1999 and 80 as 1980, while 0 prints as
// 2000, 79 as 2079 and the default 101 as 2001. Hours run 0 to 23.
struct when {
    int hour = 10, day = 14, month = 5, year = 101;  // year: 0-127 as packed
};

// Packs an entry into its eight firmware bytes. Byte 0 is the type in seven bits with the repaired
// mark on top; bytes 1 to 3 hold the time, with the day and the year split across byte borders;
// bytes 4 to 7 hold the info word, low byte first. The default time traces as 10 | 6 << 5 = 0xCA,
// then 1 | 5 << 2 | 1 << 6 = 0x55, then 101 >> 2 = 0x19. Nothing is range-checked, so a type above
// 127 would set the repaired bit.
std::vector<uint8_t> entry_bytes(int type, uint32_t info, when t = {}, bool repaired = false) {
    return {uint8_t(type | (repaired ? 0x80 : 0)), uint8_t(t.hour | (t.day & 7) << 5),
            uint8_t((t.day >> 3) | t.month << 2 | (t.year & 3) << 6), uint8_t(t.year >> 2),
            uint8_t(info), uint8_t(info >> 8), uint8_t(info >> 16), uint8_t(info >> 24)};
}

// Goes through the packed bytes and crit_entry_decode instead of filling a decoded entry by hand,
// so a text test also fails when the decoding is wrong. The result is copied into a string before
// the local buffer goes away.
std::string text_of(int type, uint32_t info) {
    char buf[256];
    crit_error_text(buf, sizeof buf, crit_entry_decode(entry_bytes(type, info).data()));
    return buf;
}

// info bytes w0..w3 as a word.
constexpr uint32_t bytes4(uint8_t w0, uint8_t w1, uint8_t w2, uint8_t w3) {
    // The widening comes before the shift: as a promoted int, a w3 of 0x80 or more would be
    // shifted into the sign bit. For example bytes4(0, 0, 1, 4) is 0x04010000, which entry_bytes
    // lays out again as 0, 0, 1, 4.
    return uint32_t(w0) | uint32_t(w1) << 8 | uint32_t(w2) << 16 | uint32_t(w3) << 24;
}

// One row: the type and info word go in, and text is the complete string expected back.
struct text_case {
    int type;
    uint32_t info;
    const char *text;
};

TEST(CritErrorText, EveryType) {
    // The strings are compared whole, so the blank after "(Error 1A) ", the double blank in the
    // CPU power module text and the line break in the last UPS text are part of what is checked.
    // CPU numbers in the info bytes mostly count from 0 and are printed from 1, so 3 in a type 18
    // entry gives CPU 4; type 37 prints its slot and cpu bytes as they are. For type 33 the top
    // twelve bits do not show: 0xFFF12345 prints 0x12345, which is 74565.
    const text_case cases[] = {
        {2, 0, "NMI - Expansion bus master timeout"},
        {3, 0, "NMI - Expansion bus slave timeout"},
        {4, 0, "NMI - Expansion board error"},
        {5, 0, "NMI - Expansion bus arbitration error"},
        {6, bytes4(0, 0, 0, 1), "NMI - Processor cache parity error (CPU 2)"},
        {7, bytes4(0, 0, 0, 0), "NMI - Processor parity error (CPU 1)"},
        {8, 0, "NMI - System concurrency error"},
        {9, bytes4(0, 0, 0, 0x00), "Processor failure - CPU 1 failed"},
        {9, bytes4(0, 0, 0, 0x01), "Processor failure - CPU 2 failed"},
        {9, bytes4(0, 0, 0, 0x20), "Processor failure on CPU 1 - cache failure"},
        {9, bytes4(0, 0, 0, 0x21), "Processor failure on CPU 2 - cache failure"},
        {9, bytes4(0, 0, 0, 0x90), "Processor failure on CPU 1 - built in self test failed"},
        {9, bytes4(0, 0, 0, 0x91), "Processor failure on CPU 2 - built in self test failed"},
        {9, bytes4(0, 0, 0, 0xC0), "Processor failure on CPU 1 secondary cache controller - built in self test failed"},
        {9, bytes4(0, 0, 0, 0xC1), "Processor failure on CPU 2 secondary cache controller - built in self test failed"},
        {9, bytes4(0, 0, 0, 0x55), "Processor failure - unknown type"},
        {10, bytes4(0, 0, 1, 4), "Caution temperature exceeded (Sensor 4, Auto Shutdown initiated)"},
        {10, bytes4(0, 0, 0, 4), "Caution temperature exceeded (Sensor 4)"},
        {11, bytes4(0, 0, 0, 0x1A), "Error detected at boot up (Error 1A) "},
        {12, bytes4(0, 0, 1, 0x0E), "Processor exception (CPU 2, Exception E)"},
        {13, bytes4(0, 0, 0, 0xB), "Quillmon failure (Error B)"},
        {14, bytes4(0, 0, 0, 2), "NMI - Processor internal error (CPU 3)"},
        {15, bytes4(0, 0, 0, 0), "NMI - Processor address error 1 (CPU 1)"},
        {16, bytes4(0, 0, 0, 0), "NMI - Processor internal error 2 (CPU 1)"},
        {17, bytes4(0, 0, 0, 0), "NMI - Processor address error 2 (CPU 1)"},
        {18, bytes4(0, 0, 0, 3), "NMI - Processor local error (CPU 4)"},
        {19, 0, "NMI - Failsafe timer expiration"},
        {20, 0, "NMI - Software generated interrupt"},
        {21, 0, "Automatic Server Recovery base memory parity error"},
        {22, 0, "Automatic Server Recovery extended memory parity error"},
        {23, 0, "Automatic Server Recovery reset limit reached"},
        {24, 0, "Automatic Server Recovery parity error"},
        {25, 0, "Abnormal Program Termination"},
        {26, 0, "Automatic Server Recovery Test Event"},
        {27, 0, "NMI - Automatic Server Recovery timer expiration"},
        {28, bytes4(0, 0, 1, 0), "Fan failure, Auto Shutdown initiated"},
        {28, 0, "Fan failure"},
        {29, bytes4(0, 0, 0, 0), "UPS - O/S shutdown initiated after A/C line failure"},
        {29, bytes4(0, 0, 0, 1), "UPS - Battery depletion detected during A/C line failure with auto shutdown disabled"},
        {29, bytes4(0, 0, 0, 2), "UPS - User initiated shutdown after A/C line failure"},
        {29, bytes4(0, 0, 0, 3), "UPS - O/S shutdown initiated or battery almost depleted after \nA/C line failure"},
        {30, 0, "ASR detected by ROM"},
        {31, 0, "Fault Tolerant Power Supply Failure."},
        // Bus 3, device 5, function 2.
        {32, bytes4(0, 0, 5 << 3 | 2, 3), "PCI bus parity error detected (bus 3) (device 5) (function 2)"},
        {33, 0xFFF12345u, "An Advanced Diagnostic Error occurred and was logged. (error code 74565)"},
        {34, 0, "slow system battery warning. Replace battery within 7 days to prevent loss of nonvolatile "
                "configuration memory."},
        {35, 1, "A non-recoverable data parity error has occurred externally on the processor bus"},
        {35, 0, "A non-recoverable address parity error has occurred externally on the processor bus"},
        {36, bytes4(0, 1, 4, 2), "A CPU power module has failed  (slot 4, converter socket 2)"},
        {36, bytes4(0, 2, 4, 2), "A PCI power module has failed (converter socket 2)"},
        {36, bytes4(0, 7, 4, 2), "An I/O power module has failed (converter socket 2)"},
        {37, bytes4(2, 1, 0, 0), "A CPU has passed an internal corrected error threshold (slot 2, cpu 1)."},
        {37, bytes4(2, 1, 2, 0),
         "A CPU has passed an internal corrected error threshold - Excessive interal ECC cache errors (slot 2, cpu 1)."},
        {0, 0, "Unknown error (Type 0)"},
        {38, 0, "Unknown error (Type 38)"},
        {127, 0, "Unknown error (Type 127)"},
    };
    // A mismatch does not stop the loop, and the type in the message tells which row failed.
    for (const text_case &c : cases) EXPECT_EQ(text_of(c.type, c.info), c.text) << "type " << c.type;
}

// Type 1 by memory type: bytes 4-5 the syndrome, 6-7 the DDR word.
TEST(CritErrorText, UncorrectableMemoryErrorByLayout) {
    // The same entry type is worded differently by memory type, so a row carries the layout as
    // well as the two halves of the info word.
    struct memory_case {
        int memory_type;
        uint16_t syndrome, ddr;
        const char *text;
    };
    // For types 4 and 7 the syndrome word is read as two bytes: 0x0305 is slot 5, module 3, and a
    // low byte of 0 names the system board instead of a slot. For type 3 the syndrome value
    // decides between the SIMM and the Bank wording, as the rows with 0x00C8 and 0x0099 show.
    const memory_case cases[] = {
        {0, 0x00C8, 0x1234, "NMI - Uncorrectable memory error (DDR 1234, Syndrome c8)"},
        {2, 0x00C8, 0x0001, "NMI - Uncorrectable memory error (Bank 2)"},
        {2, 0x00C8, 0x0000, "NMI - Uncorrectable memory error (System Memory"},
        {3, 0x00C8, 0x0003, "NMI - Uncorrectable memory error (Processor, SIMM 3)"},
        {3, 0x0099, 0x0003, "NMI - Uncorrectable memory error (Processor, Bank 4)"},
        {4, 0x0305, 0x0000, "NMI - Uncorrectable memory error (Memory, Slot 5, Memory Module 3) "},
        {7, 0x0305, 0x0000, "NMI - Uncorrectable memory error (Memory, Slot 5, Memory Module pair 3) "},
        {7, 0x0300, 0x0000, "NMI - Uncorrectable memory error (System, Memory Module Pair 3)"},
        {4, 0x0300, 0x0000, "NMI - Uncorrectable memory error (System, SIMM 3)"},
        {7, 0x03FF, 0x0002, "NMI - Uncorrectable memory error (Bank 3)"},
    };
    for (const memory_case &c : cases) {
        // The memory type is not in the entry; the text function takes it from the shared health
        // state, so it must be set before text_of runs.
        he().memory_layout.memory_type = c.memory_type;
        // The syndrome goes in the low half, so it lands in bytes 4 and 5: 0x00C8 with 0x1234
        // makes 0x123400C8 and prints as "DDR 1234, Syndrome c8".
        EXPECT_EQ(text_of(1, uint32_t(c.syndrome) | uint32_t(c.ddr) << 16), c.text) << c.memory_type;
    }
    // Puts the shared layout back to its defaults so that the last row's memory type does not
    // reach later tests.
    he().memory_layout = memory_layout_state{};
}

// flag_open is both read and written: it carries the state of the flag column from one entry to
// the next, so a caller describing a list passes the same variable throughout.
std::string describe(const std::vector<uint8_t> &bytes, bool *flag_open) {
    char buf[256];
    crit_entry_describe(buf, sizeof buf, crit_entry_decode(bytes.data()), flag_open);
    return buf;
}

TEST(CritEntryDescribe, MarksTimeAndFlagColumn) {
    // The column starts open, as at the head of a walk.
    bool open = true;
    // An unrepaired flagged entry takes the column; the text follows one blank.
    EXPECT_EQ(describe(entry_bytes(12, 1u << 8, {0, 2, 3, 99}), &open),
              "! * 03/02/1999 12am Processor exception (CPU 1, Exception 0)");
    // Showing the star closed the column for the entries that follow.
    EXPECT_FALSE(open);
    // After the column closed, no column: three blanks before the text.
    EXPECT_EQ(describe(entry_bytes(25, 1u << 24, {13, 31, 12, 0}), &open),
              "! 12/31/2000  1pm   Abnormal Program Termination");
    // A second flag, because the first one is closed by now and this entry has to meet an open
    // column.
    bool fresh = true;
    EXPECT_EQ(describe(entry_bytes(2, 0, {12, 1, 1, 79}, true), &fresh),
              "    01/01/2079 12pm NMI - Expansion bus master timeout");
    // A repaired entry shows neither mark and leaves the column open, so the type 27 entry
    // described next can still take it.
    EXPECT_TRUE(fresh);
    EXPECT_EQ(describe(entry_bytes(27, 1u << 24, {11, 9, 9, 80}), &fresh),
              "! * 09/09/1980 11am NMI - Automatic Server Recovery timer expiration");
}

class CritLogTest : public HealthTest {
protected:
    // Gives an entry as the scenario's hex form, two digits and a blank for each byte. An empty
    // vector gives an empty string, which the tests use for a position that holds no entry.
    static json hex(const std::vector<uint8_t> &b) {
        std::string s;
        for (uint8_t c : b) {
            // Exactly two digits, the blank and the terminator.
            char x[4];
            std::snprintf(x, sizeof x, "%02x ", c);
            s += x;
        }
        return {{"hex", s}};
    }
    // The firmware log: `entries` from position 0, `count` in all.
    json patch(const std::vector<std::vector<uint8_t>> &entries, int newest, int count = 4, const char *abend = "") {
        // Made an array explicitly: a default json value would stay null when there are no
        // entries.
        json list = json::array();
        for (const auto &e : entries) list.push_back(hex(e));
        return {{"firmware",
                 {{"critical_log", {{"entry_size", 8}, {"newest", newest}, {"count", count}, {"entries", list}}},
                  {"evs", {{"ABEND", abend}}}}}};
    }
    // Brings the agent to the point where the log can be polled. The order matters: the scenario
    // must exist before the nodes are opened, and the driver variables are read through those
    // nodes. A failed ASSERT here leaves only this helper, and the calling test runs on.
    void start(const json &p) {
        healthy(p);
        ASSERT_EQ(open_health_devices(), 0);
        get_driver_variables();
        ASSERT_EQ(health_init(), 0);
    }
    static std::string text_item(const char *name, int item) {
        mib_obj *img = file(name);
        // A marker text, so that a missing file cannot pass for an item with empty text.
        if (!img) return "<no file>";
        // Copied out before the image is freed, since the item value points into it.
        std::string s = static_cast<const char *>(item_value(obj_items(img) + item));
        std::free(img);
        return s;
    }
    // A fresh root, scenario and module state for the next case.
    void next_case() {
        // Runs the fixture's own hooks by hand; the framework's final TearDown then matches this
        // SetUp.
        TearDown();
        SetUp();
    }
    static bool has(const char *name) { return access(health_obj_path(name).c_str(), F_OK) == 0; }
    // Sends an integer to the set action the way a request would. Phase 1 asks whether the value
    // is acceptable and phase 2 carries it out; the tests below show that phase 1 reaches no
    // device. The object is looked up in the live list, not in its file.
    int set(const char *name, int item, int32_t value, int phase) {
        mib_obj *o = find_obj(&obj_list, 0, (std::string("health/") + name).c_str());
        // Distinct from the action's own -1, so a missing object is not mistaken for a refusal.
        if (!o) return -2;
        return crit_log_set_action(phase, o, obj_items(o) + item, &value, sizeof value);
    }
};

// A log that exists but holds nothing counts as healthy: condition 2 goes both into the status
// object and into the shared component table.
TEST_F(CritLogTest, EmptyLogIsOkWithNoEntryObject) {
    start(patch({}, 0, 16));
    ASSERT_EQ(crit_log_poll(), 0);
    EXPECT_EQ(file_int("crit_log_status", 0), 3);
    EXPECT_EQ(file_int("crit_log_status", 1), 2);
    EXPECT_EQ(text_item("crit_log_status", 2), "");
    EXPECT_EQ(he().component_condition[COMP_CRITICAL_LOG], 2);
    EXPECT_FALSE(has("crit_log.1"));
}

TEST_F(CritLogTest, EntriesNewestFirstWithTheAbendText) {
    // Positions 0..3; newest 1: walk 1, 0, 3, 2 (empty: no object).
    start(patch({entry_bytes(2, 0), entry_bytes(37, bytes4(2, 1, 0, 0)), {}, entry_bytes(9, bytes4(0, 0, 0, 0x91), {}, true)},
                1, 4, "Kernel panic"));
    ASSERT_EQ(crit_log_poll(), 0);
    EXPECT_EQ(file_int("crit_log_status", 1), 3);
    // Unrepaired entries in the log raise the condition to 3.
    EXPECT_EQ(he().component_condition[COMP_CRITICAL_LOG], 3);
    EXPECT_EQ(text_item("crit_log_status", 2), "Kernel panic");
    // Item 0 is the position in the firmware log, while the object's number is its place in the
    // walk. The newest entry, at position 1, therefore becomes crit_log.1.
    EXPECT_EQ(file_int("crit_log.1", 0), 1);
    EXPECT_EQ(file_int("crit_log.1", 1), 1);
    // Not the raw type: an entry of type 37 is published as 39.
    EXPECT_EQ(file_int("crit_log.1", 2), 39);
    EXPECT_EQ(text_item("crit_log.1", 5),
              "!   05/14/2001 10am A CPU has passed an internal corrected error threshold (slot 2, cpu 1).");
    EXPECT_EQ(file_int("crit_log.2", 0), 0);
    // The walk goes from position 0 round to the last one, count - 1 = 3.
    EXPECT_EQ(file_int("crit_log.3", 0), 3);
    // 2 marks a repaired entry; the unrepaired one above reads 1.
    EXPECT_EQ(file_int("crit_log.3", 1), 2);
    EXPECT_EQ(text_item("crit_log.3", 5), "    05/14/2001 10am Processor failure on CPU 2 - built in self test failed");
    // Four positions give three objects, because the empty one uses up no object number.
    EXPECT_FALSE(has("crit_log.4"));
    mib_obj *img = file("crit_log.1");
    ASSERT_TRUE(img);
    const auto *time = static_cast<const uint8_t *>(item_value(obj_items(img) + 3));
    const auto *info = static_cast<const uint8_t *>(item_value(obj_items(img) + 4));
    // Just the time bytes of this entry are compared below, so its info word does not matter.
    const std::vector<uint8_t> logged = entry_bytes(37, 0);
    EXPECT_EQ(std::vector<uint8_t>(time, time + 3), std::vector<uint8_t>(logged.begin() + 1, logged.begin() + 4));
    EXPECT_EQ(std::vector<uint8_t>(info, info + 4), (std::vector<uint8_t>{2, 1, 0, 0}));
    std::free(img);
    std::vector<cpu_location> cpus;
    // The type 37 entry also feeds a list of CPUs over their threshold: info byte 0 is the slot
    // and byte 1 the socket. The size is asserted first because cpus[0] is read next.
    ASSERT_TRUE(crit_log_cpu_thresholds(&cpus));
    ASSERT_EQ(cpus.size(), 1u);
    EXPECT_EQ(cpus[0].slot, 2);
    EXPECT_EQ(cpus[0].socket, 1);
}

TEST_F(CritLogTest, NoLogAndFailedReads) {
    json none = patch({}, 0);
    // No critical log at all, unlike the empty log above: status 2 with condition 1 instead of 3
    // with 2. The failed read is left to the next test.
    none["firmware"]["critical_log"] = nullptr;
    start(none);
    ASSERT_EQ(crit_log_poll(), 0);
    EXPECT_EQ(file_int("crit_log_status", 0), 2);
    EXPECT_EQ(file_int("crit_log_status", 1), 1);
    EXPECT_EQ(he().component_condition[COMP_CRITICAL_LOG], 1);
}

TEST_F(CritLogTest, AFailedReadIsFailedAndWalksNothing) {
    start(patch({entry_bytes(2, 0)}, 0));
    // A good poll comes first, so the failure below meets an agent that already has objects.
    ASSERT_EQ(crit_log_poll(), 0);
    json p = patch({entry_bytes(2, 0), entry_bytes(3, 0)}, 1);
    // Fails one ROM call by its function number. The scenario is replaced while the nodes stay
    // open, so start is not run again.
    p["faults"] = json::array({{{"node", "/dev/vrnhealth/crom"}, {"on", "rom"}, {"function", 0xD8A2}}});
    healthy(p);
    ASSERT_EQ(crit_log_poll(), 0);
    EXPECT_EQ(file_int("crit_log_status", 1), 4);
    EXPECT_EQ(he().component_condition[COMP_CRITICAL_LOG], 4);
    // With newest at 1, a walk would have reached position 0 second and made crit_log.2; its
    // absence shows that no walk took place.
    EXPECT_FALSE(has("crit_log.2"));
}

TEST_F(CritLogTest, WithTheEventLogOnlyTheStatus) {
    json p = patch({entry_bytes(2, 0)}, 0, 4, "gone");
    // With an event log present the poll publishes the status object alone: the condition is 1
    // although an unrepaired entry exists, and the abend text is left empty.
    p["cevt"] = {{"present", 1}};
    start(p);
    ASSERT_EQ(crit_log_poll(), 0);
    EXPECT_EQ(file_int("crit_log_status", 0), 3);
    EXPECT_EQ(file_int("crit_log_status", 1), 1);
    EXPECT_EQ(text_item("crit_log_status", 2), "");
    EXPECT_FALSE(has("crit_log.1"));
}

TEST_F(CritLogTest, RepairSet) {
    start(patch({entry_bytes(2, 0), entry_bytes(3, 0, {}, true)}, 1));
    ASSERT_EQ(crit_log_poll(), 0);
    // crit_log.1 is position 1 (repaired), crit_log.2 position 0.
    EXPECT_EQ(set("crit_log.2", 1, 1, 1), -1);
    // Item 0, the position, cannot be set, even to a value that item 1 accepts.
    EXPECT_EQ(set("crit_log.2", 0, 2, 1), -1);
    EXPECT_EQ(set("crit_log.2", 1, 2, 1), 0);
    // Phase 1 has just accepted the value, yet no request has gone to a driver.
    EXPECT_TRUE(journal("ioctl").empty());
    EXPECT_EQ(set("crit_log.2", 1, 2, 2), 0);
    const auto j = journal("ioctl");
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0]["what"], "mark_repaired");
    // The request carries the log position, not the 2 from the object's name.
    EXPECT_EQ(j[0]["position"], 0);
    EXPECT_EQ(file_int("crit_log.2", 1), 1);  // the library rewrites the file
    // The set changes the object in memory, while its file above still holds the old value.
    EXPECT_EQ(obj_get_int(find_obj(&obj_list, 0, "health/crit_log.2"), 1), 2);
    // Already repaired: accepted, nothing asked.
    EXPECT_EQ(set("crit_log.1", 1, 2, 2), 0);
    EXPECT_EQ(journal("ioctl").size(), 1u);
    // The next walk reads the repaired entry back.
    ASSERT_EQ(crit_log_poll(), 0);
    EXPECT_EQ(file_int("crit_log.2", 1), 2);
    // Both marks are gone from the text once the entry is repaired.
    EXPECT_EQ(text_item("crit_log.2", 5).substr(0, 4), "    ");
    // No unrepaired entry is left, so the condition falls back from 3 to 2.
    EXPECT_EQ(file_int("crit_log_status", 1), 2);
}

TEST_F(CritLogTest, RepairRefusedWithoutTheMemoryNode) {
    start(patch({entry_bytes(2, 0)}, 0));
    ASSERT_EQ(crit_log_poll(), 0);
    // Repairs go through the memory node. Without it phase 1 still accepts the value, and phase 2
    // is where the set fails.
    he().devices.cecc.reset();
    EXPECT_EQ(set("crit_log.1", 1, 2, 1), 0);
    EXPECT_EQ(set("crit_log.1", 1, 2, 2), -1);
    // A failed repair must leave the object unrepaired, or it would disagree with the log.
    EXPECT_EQ(obj_get_int(find_obj(&obj_list, 0, "health/crit_log.1"), 1), 1);
}

// Firmware answers out of range get bounded ones: an entry size of 0 is no
// log, a newest position beyond the log is taken round into it, an abend
// text filling its buffer keeps a terminator.
TEST_F(CritLogTest, OutOfRangeFirmwareAnswersAreBounded) {
    // With four positions, 9 becomes 9 % 4 = 1. The 300 characters are cut to 255, which leaves
    // one byte of a 256-byte buffer for the terminator.
    json p = patch({entry_bytes(2, 0), entry_bytes(3, 0)}, 9, 4, std::string(300, 'a').c_str());
    start(p);
    ASSERT_EQ(crit_log_poll(), 0);
    EXPECT_EQ(file_int("crit_log.1", 0), 1);  // 9 taken as position 1
    EXPECT_EQ(file_int("crit_log.2", 0), 0);
    EXPECT_EQ(text_item("crit_log_status", 2), std::string(255, 'a'));

    // The second half needs its own start, with none of the first half's objects left over.
    next_case();
    json zero = patch({entry_bytes(2, 0)}, 0);
    zero["firmware"]["critical_log"]["entry_size"] = 0;
    start(zero);
    ASSERT_EQ(crit_log_poll(), 0);
    EXPECT_EQ(file_int("crit_log_status", 0), 2);
    EXPECT_EQ(file_int("crit_log_status", 1), 1);
}

}  // namespace
