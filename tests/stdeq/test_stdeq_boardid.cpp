// The board-ID text database: record kinds, prefix matching, wildcards,
// first match wins, the company fallback and a missing file.
#include <filesystem>
#include <fstream>
#include <string>

#include "agents/stdeq/boardid.h"
#include "sim_fixture.h"
#include "text_file.h"

namespace {

// Checks the board-ID lookups against a small text database written to BOARDID_FILE under the
// test's root. SetUp sets the path, db() then writes the records, and the lookups that follow are
// compared with the expected names, so db() has to come before them. A later db() in the same test
// replaces the file, and the next lookup is expected to see the new records. The helpers board()
// and pci_class() turn the buffer-based calls into strings that can be compared directly.
class BoardId : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        boardid_set_path(BOARDID_FILE);
    }
    // Opening the stream truncates an existing file, and the temporary stream closes at the end of
    // its statement, so the text is on disk before the next lookup.
    void db(const std::string &text) {
        const std::string p = root_ + BOARDID_FILE;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p) << text;
    }
    // The id is copied into a local array, so the call gets writable storage and not a string
    // literal. Ids longer than 63 characters would be cut.
    std::string board(const char *keyword, const char *id, int *found) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", id);
        return boardid_board_name(keyword, buf, found);
    }
    // The buffer starts as "unchanged", so a call that reports success without writing is told
    // apart from a match. A failed call gives "-1". Keep size at 128 or less, the length of the
    // buffer.
    std::string pci_class(const char *c, const char *s, const char *p, int size = 81) {
        char out[128] = "unchanged";
        return boardid_pci_class(out, size, c, s, p) == 0 ? out : "-1";
    }
};

TEST_F(BoardId, BoardNamesByPrefixWithTheCompanyFallback) {
    // ABC9999 matches no BOARD record, so its first three letters select COMPANY ABC. ABD has a
    // record without text, which leaves the bare " - ", and QQQ has no record, so the id comes
    // back alone.
    db("BOARD ABC1234 Widget Adapter\n"
       "BOARD XYZ0001 (Boxed)  Controller\n"
       "PCIBOARD 80867130 Host Bridge\n"
       "COMPANY ABC Abc Systems\n"
       "COMPANY ABD\n");
    struct Case {
        const char *keyword, *id, *name;
        int found;
    } cases[] = {
        {"BOARD", "ABC1234", "Widget Adapter", 1},
        {"BOARD", "ABC123", "Widget Adapter", 1},  // the key is a prefix of the record word
        {"BOARD", "abc1234", "Widget Adapter", 1},  // the id is upper-cased first
        {"BOARD", "XYZ0001", "Boxed)  Controller", 1},  // separators before the text dropped
        {"BOARD", "ABC9999", "ABC9999 - Abc Systems", 0},
        {"BOARD", "ABD0001", "ABD0001 - ", 0},
        {"BOARD", "QQQ0001", "QQQ0001", 0},
        {"PCIBOARD", "80867130", "Host Bridge", 1},
        {"BOARD", "80867130", "80867130", 0},  // a PCIBOARD record is not a BOARD record
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // Starting at -1 shows that the lookup itself stored the 0 or 1.
        int found = -1;
        EXPECT_EQ(board(c.keyword, c.id, &found), c.name);
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(BoardId, MachineNamesWithAnySecondIdAndTheFirstLineWinning) {
    db("MACHINE EISA ABC0601 ABC0001 Server Six Special\n"
       "MACHINE EISA ABC0601 VRN???? Server Six\n"
       "MACHINE EISA ABC0601 ABC0002 Never Reached\n"
       "COMPANY ABC Abc Systems\n");
    EXPECT_EQ(boardid_machine_name("ABC0601", "ABC0001"), "Server Six Special");
    EXPECT_EQ(boardid_machine_name("ABC0601", "ABC0002"), "Server Six");
    EXPECT_EQ(boardid_machine_name("ABC0601", "ZZZ9999"), "Server Six");
    EXPECT_EQ(boardid_machine_name("ABC0700", "X"), "ABC0700 - Abc Systems");
    // The company fallback is case-sensitive here too: "abc" does not find COMPANY ABC, so no
    // company name is added.
    EXPECT_EQ(boardid_machine_name("abc0601", "X"), "abc0601") << "machine ids are not upper-cased";
}

TEST_F(BoardId, PciClassWildcardsAndOrder) {
    db("PCICLASS 02 00 01 Ethernet one\n"
       "pciclass 02 ?? 00 Network device\n"
       "PCICLASS 03 00 00 VGA\n"
       "PCICLASS FF 00 00 Anything\n");
    struct Case {
        const char *c, *s, *p, *text;
    } cases[] = {
        {"02", "00", "01", "Ethernet one"},
        {"02", "80", "07", "Network device"},  // any sub-class, and then any prog-if
        {"02", "00", "00", "Network device"},
        {"03", "00", "00", "VGA"},
        {"03", "01", "00", "Anything"},  // the class word matched, the rest not: next line
        {"0c", "03", "10", "Anything"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.c) + c.s + c.p);
        EXPECT_EQ(pci_class(c.c, c.s, c.p), c.text);
    }
    // Size 4 leaves room for three characters and the terminator.
    EXPECT_EQ(pci_class("02", "00", "01", 4), "Eth") << "cut to size - 1";
    char out[8] = "keep";
    // The record is still found, hence 0, although nothing can be stored.
    EXPECT_EQ(boardid_pci_class(out, -5, "02", "00", "01"), 0);
    EXPECT_STREQ(out, "keep") << "a negative size writes nothing";
    // Without the FF record, class 03 has nothing left to match.
    db("PCICLASS 02 00 01 Ethernet one\n");
    EXPECT_EQ(pci_class("03", "00", "00"), "-1");
}

TEST_F(BoardId, PciSpecialRecords) {
    // The case of the digits differs between record and query, once in each direction, so the
    // comparison has to ignore case on both sides.
    db("PCISPECIAL 1000000f Special SCSI\n"
       "PCISPECIAL 5A4EB0F3 Bridge of the maker\n");
    char out[80];
    ASSERT_EQ(boardid_pci_special("1000000F", out, sizeof out), 0);
    EXPECT_STREQ(out, "Special SCSI");
    ASSERT_EQ(boardid_pci_special("5a4eb0f3", out, sizeof out), 0);
    EXPECT_STREQ(out, "Bridge of the maker");
    EXPECT_EQ(boardid_pci_special("10000010", out, sizeof out), -1);
}

TEST_F(BoardId, LongLinesContinueAsTheNextLine) {
    // A 254-character chunk ends the first "line"; the rest is read as a
    // line of its own, which here is a record.
    db("BOARD AAA0001 " + std::string(240, 'x') + "BOARD BBB0001 Split\n");
    // "BOARD AAA0001 " is 14 characters, and 240 more make exactly 254, so the second BOARD starts
    // a new chunk. Changing either length would move it off the chunk's start.
    int found;
    EXPECT_EQ(board("BOARD", "BBB0001", &found), "Split");
    EXPECT_EQ(found, 1);
    EXPECT_EQ(board("BOARD", "AAA0001", &found), std::string(191, 'x')) << "names are cut to 191 characters";
}

TEST_F(BoardId, ALastLineWithoutLineEndKeepsItsLastCharacter) {
    db("BOARD ABC1234 Widget");
    int found;
    // Dropping the last character as if it were a line end would give "Widge".
    EXPECT_EQ(board("BOARD", "ABC1234", &found), "Widget");
}

TEST_F(BoardId, MissingFileLogsOncePerLookup) {
    testing::internal::CaptureStderr();
    int found = -1;
    EXPECT_EQ(board("BOARD", "ABC1234", &found), "ABC1234");
    EXPECT_EQ(found, 0);
    char out[16];
    EXPECT_EQ(boardid_pci_class(out, sizeof out, "02", "00", "00"), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    // Matching starts at the colon, so the text before it is left open. The quoted path is
    // expected without root_.
    const std::string line = ": Can't open eisa boardid file: \"/opt/varnel/server/etc/vrnbssa.txt\"\n";
    size_t n = 0;
    for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++n;
    EXPECT_EQ(n, 3u) << err;  // the board lookup, its company fallback and the class lookup
}

TEST_F(BoardId, BundledDatabaseNamesTheBundledServer) {
    std::filesystem::create_directories(std::filesystem::path(root_ + BOARDID_FILE).parent_path());
    // copy_file throws when the target exists, so db() must not run earlier in this test.
    std::filesystem::copy_file(std::string(VLX_SOURCE_DIR) + "/agents/stdeq/vrnbssa.txt", root_ + BOARDID_FILE);
    int found;
    EXPECT_EQ(board("BOARD", "VRN7200", &found), "Varnel Quorell 7200 System Board");
    EXPECT_EQ(boardid_machine_name("VRN7200", "VRN0000"), "Varnel Quorell 7200");
    EXPECT_EQ(board("PCIBOARD", "80867130", &found), "Intel 440 Host Bridge");
    EXPECT_EQ(pci_class("06", "00", "00"), "Host bridge");
}

}  // namespace
