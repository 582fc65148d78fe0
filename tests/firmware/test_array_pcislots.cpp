// The PCI slot table: which lines make rows, what a row holds, and the
// lookup the controllers' slots come from.
#include <gtest/gtest.h>

#include "array_fixture.h"
#include "firmware/pcislots.h"

namespace {

// Checks the PCI slot table's parser and the lookup over its rows. The parameterized cases hand
// text straight to parse_pci_slot_table with a local table, then compare the row count and each
// row. The fixture cases go through read_pci_slot_table, fed by a scenario, and ask
// pci_slot_lookup, which takes no table and so answers from what the last read left behind.
struct table_case {
    const char *what;
    const char *text;
    std::vector<std::array<int, 4>> rows;
};

class PciSlotTable : public ::testing::TestWithParam<table_case> {};

TEST_P(PciSlotTable, MakesTheRowsOfItsDataLines) {
    const table_case &c = GetParam();
    pci_slot_table t{};
    testing::internal::CaptureStderr();
    parse_pci_slot_table(c.text, &t);
    // The captured text is dropped, as only the rows are judged here. The capture must still be
    // ended, since GoogleTest allows one stderr capture at a time.
    testing::internal::GetCapturedStderr();
    // Fatal on a mismatch, because the loop below indexes the parsed rows by the expected count.
    ASSERT_EQ(t.count, int(c.rows.size()));
    for (size_t i = 0; i < c.rows.size(); ++i) {
        const auto &r = t.rows[i];
        EXPECT_EQ((std::array<int, 4>{r.bus, r.device, r.function, r.slot}), c.rows[i]) << "row " << i;
    }
}

std::string lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        char line[40];
        // The device is written in hex and the slot in decimal: i = 16 gives device "10" and slot
        // "16".
        std::snprintf(line, sizeof line, "00 %02x 00 5a4e 4050 11 %2d\n", i, i);
        s += line;
    }
    return s;
}
const std::string seventeen = lines(17);

INSTANTIATE_TEST_SUITE_P(
    Lines, PciSlotTable,
    ::testing::Values(
        table_case{"data line", "00 0a 00 5a4e 4050 11  5\n", {{0, 10, 0, 5}}},
        table_case{"two-digit slot", "01 1f 07 5a4e 4050 11 12\n", {{1, 31, 7, 12}}},
        table_case{"headers", "Bus Dev Fn\n(PCI slots)\n00 0a 00 5a4e 4050 11  5\n", {{0, 10, 0, 5}}},
        table_case{"no line end", "00 0a 00 5a4e 4050 11  5\n00 0b 00 5a4e 4050 11  6", {{0, 10, 0, 5}}},
        table_case{"short line", "00 0a\n00 0b 00 5a4e 4050 11  6\n", {{0, 11, 0, 6}}},
        table_case{"not numbers", "xx yy zz 5a4e 4050 11  5\n\n", {}},
        table_case{"slot not a number", "00 0a 00 5a4e 4050 11  x\n", {}},
        table_case{"device out of range", "00 2a 00 5a4e 4050 11  5\n", {}},
        table_case{"seventeen lines", seventeen.c_str(),
                   {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, 0, 2}, {0, 3, 0, 3}, {0, 4, 0, 4}, {0, 5, 0, 5},
                    {0, 6, 0, 6}, {0, 7, 0, 7}, {0, 8, 0, 8}, {0, 9, 0, 9}, {0, 10, 0, 10}, {0, 11, 0, 11},
                    {0, 12, 0, 12}, {0, 13, 0, 13}, {0, 14, 0, 14}, {0, 15, 0, 15}}}),
    [](const auto &info) {
        // GoogleTest takes only letters, digits and underscores in a case name, so "no line end"
        // becomes "no_line_end". Names must stay distinct after this.
        std::string n = info.param.what;
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

class PciSlotFile : public ArrayTest {};

TEST_F(PciSlotFile, IsReadThroughThePlatformAndLookedUp) {
    scenario({{"vrnpci", {"Bus Dev Func", "00 0a 00 5a4e 4050 11  3", "02 01 03 5a4e 4070 10 11"}}});
    ASSERT_EQ(read_pci_slot_table(), 0);
    int slot = -1;
    EXPECT_EQ(pci_slot_lookup(2, 1, 3, &slot), 0);
    EXPECT_EQ(slot, 11);
    EXPECT_EQ(pci_slot_lookup(0, 10, 0, &slot), 0);
    EXPECT_EQ(slot, 3);
    // The function is part of the key: 0/10/0 is in the table, 0/10/1 is not.
    EXPECT_EQ(pci_slot_lookup(0, 10, 1, &slot), -1);
}

TEST_F(PciSlotFile, MissingIsAWarningAndAnEmptyTable) {
    scenario({{"vrnpci", {"00 0a 00 5a4e 4050 11  3"}}});
    // Fills the table first, so the lookup at the end shows that the failed read emptied it.
    ASSERT_EQ(read_pci_slot_table(), 0);
    scenario({{"absent", {"/proc/vrnpci"}}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_pci_slot_table(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("WARNING: Varnel health driver not installed."),
              std::string::npos);
    int slot = -1;
    EXPECT_EQ(pci_slot_lookup(0, 10, 0, &slot), -1);
}

}  // namespace
