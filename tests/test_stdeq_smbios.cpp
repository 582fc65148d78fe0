// The SMBIOS table over the simulated memory image: the entry point scan
// and its checks, refused tables, the queries and the conversions of
// processor, cache, memory device and chassis structures, the option-ROM
// identifier and the table Linux exposes.
#include <filesystem>
#include <fstream>

#include "agents/stdeq/builders.h"
#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/smbios.h"
#include "agents/stdeq/state.h"
#include "agents/stdeq/stdeq.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "sim_fixture.h"
#include "smbios_table.h"

namespace {

using json = nlohmann::json;

// Tests share one pattern: a scenario lays physical memory, plat_reset() follows, and the test
// then calls smbios_scan() itself before the queries or the smbios_processors(), smbios_memory()
// and smbios_chassis_ids() conversions. Those functions take no table argument, so they work on
// whatever the last scan left behind.
class Smbios : public SimTest {
protected:
    // The objects the conversions create hang on the global obj_list and would be found by the
    // next test if they stayed. They are deleted here, and the stdeq state reset, before the base
    // fixture tears down.
    void TearDown() override {
        delete_obj(&obj_list, nullptr, 0);
        reset_stdeq_state();
        SimTest::TearDown();
    }
    // Physical memory holding an SMBIOS table of `structures`, with more of
    // the section and firmware variables when given.
    void table(const json &structures, const json &more = json::object(), const json &evs = json::object()) {
        // The merge puts the keys of `more` beside "structures" and replaces a key of the same
        // name, so {"minor", 1} changes just the minor version of the entry point.
        json sm = {{"structures", structures}};
        sm.merge_patch(more);
        json doc = {{"memory", {{"smbios", sm}}}};
        if (!evs.empty()) doc["firmware"] = {{"evs", evs}};
        scenario(doc);
        // No scan happens here. A test that skips smbios_scan() after this call sees the state
        // before a scan, which NoProcessorRecordsWithoutATableOrASocket relies on.
        plat_reset();
    }
    // Returns the scan's result and hands back what it wrote to stderr; stdout is dropped. Both
    // captures must end before returning, because googletest allows one capture per stream at a
    // time and the callers loop.
    int scan_logged(std::string *err) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const int r = smbios_scan();
        testing::internal::GetCapturedStdout();
        *err = testing::internal::GetCapturedStderr();
        return r;
    }
    // Null when there is no such object; callers pass the name without the "stdeq/" prefix.
    mib_obj *object(const std::string &name) { return find_obj(&obj_list, 0, ("stdeq/" + name).c_str()); }
};

// The arguments are type, handle, formatted length, bytes as {offset, value}, words as {offset,
// value}, and strings. Bytes 7 and 8 hold string numbers counted from 1, so byte 7 leads to "SN-1"
// and byte 8 to "TAG-1".
const json one_chassis = json::array({smbios_st(3, 0x300, 0x0D, {{7, 1}, {8, 2}}, {}, {"SN-1", "TAG-1"})});

// The lowest version accepted is 2.1. Version 2.0 and a bad checksum both leave no table, but just
// the checksum case is expected to say so in the log.
TEST_F(Smbios, EntryPointVersionAndChecksum) {
    struct Case {
        const char *what;
        json more;
        int present;
        const char *log;
    } cases[] = {
        {"version 2.3", json::object(), 1, ""},
        {"version 2.1", {{"minor", 1}}, 1, ""},
        {"version 2.0 is skipped", {{"minor", 0}}, 0, ""},
        {"version 3.0", {{"major", 3}, {"minor", 0}}, 1, ""},
        {"bad checksum", {{"checksum", 1}}, 0, "fails its checksum"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        table(one_chassis, c.more);
        std::string err;
        EXPECT_EQ(scan_logged(&err), c.present);
        EXPECT_EQ(smbios_present(), c.present);
        // An empty log means the output is not checked, not that the scan has to be silent.
        if (*c.log) {
            EXPECT_NE(err.find(c.log), std::string::npos) << err;
        }
        smbios_struct s;
        // A lookup without a table must fail cleanly, so the expected result is the same number as
        // for the scan.
        EXPECT_EQ(smbios_find(3, 0, &s), c.present);
    }
}

TEST_F(Smbios, AFailedReadOfPhysicalMemoryGivesNoTable) {
    struct Case {
        const char *what;
        // Counts how often the read fault fires. 0 selects the other setup, where no fault is
        // installed and the table's address is out of reach.
        int times;
        const char *out;
    } cases[] = {
        {"the BIOS area", 1, "ReadPhysMem failed\n"},
        {"the table", 0, "read_buf FAILED\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        json fault = {{"node", "/dev/mem"}, {"on", "read"}, {"errno", 5}};
        // A failing first read, or a table placed past the simulated memory.
        json doc = {{"memory", {{"smbios", {{"structures", one_chassis}}}}}};
        if (c.times) {
            // One failure is enough: it hits the first read of /dev/mem, which is the one for the
            // BIOS area.
            fault["times"] = c.times;
            doc["faults"] = json::array({fault});
        } else {
            doc["memory"]["smbios"]["table_at"] = "0x200000";  // past the simulated memory
        }
        scenario(doc);
        plat_reset();
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(smbios_scan(), 0);
        // These messages go to stdout, unlike the checksum and structure messages. scan_logged()
        // throws stdout away, so the captures are done by hand here.
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
        EXPECT_EQ(smbios_present(), 0);
    }
}

TEST_F(Smbios, ABadEntryPointIsSkippedAndTheScanGoesOn) {
    // A paragraph with the anchor but bytes that do not add up to 0 comes
    // before the sound entry point.
    json doc = {{"memory", {{"smbios", {{"at", "0xF6000"}, {"structures", one_chassis}}},
                       {"regions", {{{"at", "0xF4000"}, {"data", {{"hex", "5F 53 4D 5F 07 1F 02 03"}}}}}}}}};
    scenario(doc);
    plat_reset();
    std::string err;
    // The result 1 shows the entry point at 0xF6000 was reached, and the message shows the one at
    // 0xF4000 was examined on the way. Both are needed to prove the scan did not stop early or
    // jump over the first.
    EXPECT_EQ(scan_logged(&err), 1);
    EXPECT_NE(err.find("entry point at 0xf4000 fails its checksum"), std::string::npos) << err;
}

TEST_F(Smbios, TablesWhoseStructuresDoNotFitAreRefused) {
    // A structure header (type, length, handle) takes 4 bytes, so 4 is the smallest valid length.
    // Overwriting the "length" key afterwards yields the impossible values 2 and, below, 0.
    json short_header = smbios_st(3, 1, 4, {});
    short_header["length"] = 2;
    json no_length = smbios_st(3, 1, 4, {});
    no_length["length"] = 0;
    // One bad structure refuses the whole table, even after a sound one as in the length 0 case.
    // In the strings case the formatted area takes 8 of the 12 table bytes, leaving 4 for a string
    // of 13 characters and its terminator. In the case before it, a formatted area of 64 bytes
    // meets a table of 20.
    struct Case {
        const char *what;
        json structures, more;
        const char *log;
    } cases[] = {
        {"formatted length below the header", json::array({short_header}), json::object(), "formatted length 2"},
        {"formatted length 0 (a walk that never moves on)", json::array({smbios_st(9, 5, 0x0D, {}), no_length}),
         json::object(), "formatted length 0"},
        {"formatted area past the end", json::array({smbios_st(3, 1, 0x40, {})}), {{"table_length", 20}},
         "formatted length 64"},
        {"strings past the end", json::array({smbios_st(3, 1, 8, {}, {}, {"a long string"})}),
         {{"table_length", 12}, {"end", false}}, "run past the table"},
        {"no structure at all", json::array(), {{"table_length", 0}, {"end", false}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        table(c.structures, c.more);
        std::string err;
        EXPECT_EQ(scan_logged(&err), 0);
        EXPECT_EQ(smbios_present(), 0);
        // Searching for an empty string succeeds at position 0, so the case without structures
        // passes this check whatever was logged.
        EXPECT_NE(err.find(c.log), std::string::npos) << err;
        smbios_struct s;
        // A refused table must not be left half usable: a walk from a fresh cursor finds nothing.
        EXPECT_EQ(smbios_next(&s), 0);
    }
}

TEST_F(Smbios, QueriesWalkTheTableAndStayInsideEachStructure) {
    table(json::array({
        smbios_st(3, 0x300, 0x0D, {{7, 1}, {8, 3}}, {}, {"one", "two", "three"}),
        smbios_st(9, 0x900, 0x0D, {{5, 0x0E}, {9, 4}}),
        smbios_st(9, 0x901, 0x0D, {{5, 0x06}, {9, 5}}),
        smbios_st(9, 0x902, 0x0D, {{5, 0x05}, {9, 6}}),  // not a PCI slot
        smbios_st(192, 0xC00, 0x08, {{5, 7}}),
        smbios_st(192, 0xC01, 0x08, {{5, 9}}),
        smbios_st(0x20, 0x2000, 0x05, {{4, 0xAA}}),
    }));
    ASSERT_EQ(smbios_scan(), 1);
    std::vector<int> types;
    // A default-constructed smbios_struct is the start of the walk, and smbios_next() moves it on
    // until it returns 0. The final 127 is the end-of-table structure, which the table gets unless
    // "end" is false.
    for (smbios_struct c; smbios_next(&c);) types.push_back(c.type());
    EXPECT_EQ(types, (std::vector<int>{3, 9, 9, 9, 192, 192, 0x20, 127}));

    smbios_struct s;
    // The index counts from 0 within one type: 1 is the second type 9 structure, handle 0x901, and
    // 3 is past the three that exist.
    ASSERT_EQ(smbios_find(9, 1, &s), 1);
    EXPECT_EQ(s.handle(), 0x901);
    EXPECT_EQ(smbios_find(9, 3, &s), 0);
    ASSERT_EQ(smbios_find_handle(0xC01, &s), 1);
    EXPECT_EQ(s.type(), 192);
    EXPECT_EQ(smbios_find_handle(0x1234, &s), 0);

    // Byte 9 is matched against the slot number, but byte 5 must also name a PCI slot type. 0x0E
    // and 0x06 qualify; 0x05 does not, so slot 6 is not found although structure 0x902 carries
    // that number.
    ASSERT_EQ(smbios_pci_slot(4, &s), 1);
    EXPECT_EQ(s.handle(), 0x900);
    ASSERT_EQ(smbios_pci_slot(5, &s), 1);
    EXPECT_EQ(s.handle(), 0x901);
    EXPECT_EQ(smbios_pci_slot(6, &s), 0);
    // An OEM record is a type 192 structure picked by its byte 5: 9 leads to handle 0xC01, and 8
    // matches neither record.
    ASSERT_EQ(smbios_oem_record(9, &s), 1);
    EXPECT_EQ(s.handle(), 0xC01);
    EXPECT_EQ(smbios_oem_record(8, &s), 0);

    ASSERT_EQ(smbios_find(3, 0, &s), 1);
    // The argument is a string number counted from 1, not an offset. smbios_string() gives null
    // for number 0 or one past the set, where smbios_text() gives an empty string.
    EXPECT_EQ(smbios_text(s, 1), "one");
    EXPECT_EQ(smbios_text(s, 3), "three");
    EXPECT_EQ(smbios_string(s, 0), nullptr);
    EXPECT_EQ(smbios_string(s, 4), nullptr) << "past the string set";

    // A field past the formatted length reads 0, not the next structure.
    ASSERT_EQ(smbios_find(0x20, 0, &s), 1);
    EXPECT_EQ(s.byte(4), 0xAA);
    EXPECT_EQ(s.byte(5), 0);
    // The structure is 5 bytes long, so the low byte at offset 4 is inside and the high byte at
    // offset 5 is outside. The outside half reads 0, giving 0x00AA.
    EXPECT_EQ(s.word(4), 0xAA);
    ASSERT_EQ(smbios_find(9, 2, &s), 1);
    EXPECT_EQ(smbios_text(s, 1), "") << "no strings at all";
}

// The keyword matches in either case and must be separated from its number by white space; a #
// before the digits is passed over. So "DIMM #3" gives 3 and "DIMM3" gives nothing. Digits end at
// the first other character: "slot 12b" gives 12.
TEST_F(Smbios, KeywordNumbers) {
    struct Case {
        const char *text, *keyword;
        int found;
        uint32_t n;
    } cases[] = {
        {"Proc 2 SLOT 1", "Proc", 1, 2},   {"Proc 2 SLOT 1", "SLOT", 1, 1},
        {"proc\t7", "PROC", 1, 7},         {"DIMM #3", "DIMM", 1, 3},
        {"DIMM3", "DIMM", 0, 0},           {"DIMM", "DIMM", 0, 0},
        {"DIMM A", "DIMM", 0, 0},          {"slot 12b", "SLOT", 1, 12},
        {"CPU 1", "Proc", 0, 0},           {"", "SLOT", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.keyword);
        uint32_t n = 0;
        EXPECT_EQ(keyword_number(c.text, c.keyword, &n), c.found);
        // The number is checked only on success; nothing is required of it otherwise.
        if (c.found) {
            EXPECT_EQ(n, c.n);
        }
    }
}

TEST_F(Smbios, ProcessorsLastFirstWithSocketsSlotsDesignersAndSteppings) {
    // The records are built from the last structure to the first, so Proc 4 becomes unit 0.
    // Positions count sockets, including the empty one: Proc 4 is 0, Proc 3 is 1, "CPU socket" is
    // 2 and Proc 1 is 3. The math processor 0x403 takes no position. Handle 0x7FF matches no
    // structure, and length 0x1A ends just before the cache handles.
    table(json::array({
              smbios_st(7, 0x700, 0x13, {{0x0F, 15}}, {{5, 0x0101}, {9, 0x8008}}),  // L2, write-back, 512 KB
              smbios_st(7, 0x701, 0x13, {{0x0F, 0}}, {{5, 0x0002}, {9, 256}}),    // L3, write-through
              smbios_cpu(0x400, "Proc 1 SLOT 3", "Intel", 17, true, 0x700, 0x701),
              smbios_cpu(0x401, "CPU socket", "GenuineIntel", 176, true, 0x7FF),
              smbios_cpu(0x402, "Proc 3", "AMD", 25, false),
              smbios_st(4, 0x403, 0x20, {{5, 4}, {0x18, 0x41}}),  // a math processor: passed over
              smbios_cpu(0x404, "Proc 4", "Cyrix", 9, true, 0x700, 0xFFFF, 0x1A),
          }),
          json::object(),
          // Stepping entries of 3 bytes (byte 1 taken); the mask names the empty socket.
          {{"XVHCPU", {{"hex", "00 0A 00 00 0B 00 00 0C 00"}}}, {"XVHCPD", {{"hex", "02"}}}, {"XVHCPF", {{"hex", "00"}}}});
    ASSERT_EQ(smbios_scan(), 1);
    // Needs a successful scan first, and returns 1 when it made processor records.
    ASSERT_EQ(smbios_processors(), 1);
    const auto &cpus = smbios_cpu_records();
    ASSERT_EQ(cpus.size(), 3u);
    // The steppings 0A, 0B and 0C are byte 1 of the three entries, dealt out in record order. The
    // empty Proc 3 takes none; otherwise unit 1 would get 0C. A socket name without a SLOT number
    // leaves the slot at 0.
    struct Want {
        uint32_t slot, socket, designer, stepping, position, speed;
        const char *name;
    } want[] = {
        {0, 4, 4, 0x0A, 0, 500, "80387"},             // Proc 4, last in the table
        {0, 2, 1, 0x0B, 2, 500, "Pentium III Xeon"},  // after the empty Proc 3 at position 1
        {3, 1, 2, 0x0C, 3, 500, "Pentium III"},       // Proc 1 SLOT 3
    };
    for (size_t i = 0; i < cpus.size(); ++i) {
        SCOPED_TRACE(i);
        // The unit numbers the records without gaps while the position keeps the gap of the empty
        // socket, so unit 1 has position 2. The two must not be used for each other.
        EXPECT_EQ(cpus[i].unit, i);
        EXPECT_EQ(cpus[i].slot, want[i].slot);
        EXPECT_EQ(cpus[i].socket, want[i].socket);
        EXPECT_EQ(cpus[i].designer, want[i].designer);
        EXPECT_EQ(cpus[i].position, want[i].position);
        EXPECT_EQ(cpus[i].stepping, want[i].stepping);
        EXPECT_EQ(cpus[i].speed, want[i].speed);
        EXPECT_EQ(cpus[i].ext_clock, 100u);
        EXPECT_EQ(cpus[i].thresh_passed, 2u);
        EXPECT_EQ(cpus[i].name, want[i].name);
    }
    const auto &fpus = smbios_fpu_records();
    // One record for each processor record, in the same order. The 80387 keeps its own name; the
    // other two are plain "FPU".
    ASSERT_EQ(fpus.size(), 3u);
    EXPECT_EQ(fpus[0].name, "80387");
    EXPECT_EQ(fpus[1].name, "FPU");
    EXPECT_EQ(fpus[2].name, "FPU");
    EXPECT_EQ(fpus[2].type, 2u);

    // Unit 0's structure is too short to hold cache handles; unit 1 names
    // no structure; unit 2 has L2 and L3.
    const auto &caches = smbios_cache_records();
    ASSERT_EQ(caches.size(), 2u);
    EXPECT_EQ(caches[0].unit, 2u);
    // The low three bits of the configuration word 0x0101 hold the level less one, so 1 means L2;
    // the 2 in 0x0002 means L3.
    EXPECT_EQ(caches[0].level, 2);
    // The top bit of 0x8008 switches the unit from 1 KB to 64 KB, so 8 times 64 gives 512. Without
    // that bit, as in the L3 structure, 256 stays 256 KB.
    EXPECT_EQ(caches[0].size_kb, 512u);
    EXPECT_EQ(caches[0].speed_ns, 15u);
    // Bits 8 and 9 of the configuration word hold the write mode: 1, write-back, is recorded as
    // policy 2, and 0, write-through, as policy 3.
    EXPECT_EQ(caches[0].write_policy, 2);
    EXPECT_EQ(caches[1].level, 3);
    EXPECT_EQ(caches[1].size_kb, 256u);
    EXPECT_EQ(caches[1].write_policy, 3);
}

TEST_F(Smbios, SkipMaskWithholdsTheSteppingOfItsSocket) {
    // Proc 2 is last in the table and so has position 0, which bit 0 of XVHCPF masks. It gets
    // stepping 0 and uses up no entry, so Proc 1 at position 1 takes the first entry, 05, and 06
    // is left over.
    table(json::array({smbios_cpu(0x400, "Proc 1", "Intel", 17, true), smbios_cpu(0x401, "Proc 2", "Intel", 17, true)}),
          json::object(), {{"XVHCPU", {{"hex", "00 05 00 00 06 00"}}}, {"XVHCPF", {{"hex", "01"}}}});
    ASSERT_EQ(smbios_scan(), 1);
    ASSERT_EQ(smbios_processors(), 1);
    const auto &cpus = smbios_cpu_records();
    ASSERT_EQ(cpus.size(), 2u);
    EXPECT_EQ(cpus[0].stepping, 0u) << "position 0 is masked";
    EXPECT_EQ(cpus[1].stepping, 5u) << "the first entry not yet taken";
    EXPECT_EQ(cpus[0].socket, 2u);
    EXPECT_EQ(cpus[1].socket, 1u);
}

// Designer 1 is the result when no maker's name is found. "GenuineIntel" becomes "GENUIneIntel",
// which holds no "INTEL", whereas "AuthenticAMD" becomes "AUTHEnticAMD" and still ends in "AMD".
// "NexGen" fails on its sixth letter, which stays lower case.
TEST_F(Smbios, DesignersFromTheUpperCasedMaker) {
    const std::pair<const char *, uint32_t> makers[] = {
        // Only the first five characters are upper-cased before the search.
        {"Intel", 2},   {"GenuineIntel", 1}, {"AuthenticAMD", 3}, {"amd", 3},         {"Cyrix", 4},
        {"TI", 5},      {"NexGen", 1},       {"NEXGEN", 6},       {"Varnel", 1},      {"VARNEL", 7},
        {"SAMSUNG", 8}, {"Mitsubishi", 1},   {"MITSUBISHI", 9},   {"MIPS", 10},
    };
    json list = json::array();
    for (size_t i = 0; i < std::size(makers); ++i)
        list.push_back(smbios_cpu(int(0x400 + i), "Proc", makers[i].first, 17, true));
    table(list);
    ASSERT_EQ(smbios_scan(), 1);
    ASSERT_EQ(smbios_processors(), 1);
    const auto &cpus = smbios_cpu_records();
    ASSERT_EQ(cpus.size(), std::size(makers));
    // Records run backwards through the table, so the index into the makers is mirrored: of 14
    // makers, record 0 is makers[13], "MIPS", with designer 10.
    for (size_t i = 0; i < cpus.size(); ++i)
        EXPECT_EQ(cpus[i].designer, makers[std::size(makers) - 1 - i].second) << makers[std::size(makers) - 1 - i].first;
}

TEST_F(Smbios, ProcessorRecordsStopAtTheTableSize) {
    json list = json::array();
    // Fifty processors are two more than the limit of 48. They all name the same cache structure,
    // which is allowed and fills the cache list to its own limit as well.
    for (int i = 0; i < 50; ++i) list.push_back(smbios_cpu(0x400 + i, "Proc", "Intel", 17, true, 0x700));
    // The cache structure comes after the processors that name it, so the handle must be found
    // anywhere in the table, not just among structures already passed.
    list.push_back(smbios_st(7, 0x700, 0x13, {}, {{9, 16}}));
    table(list);
    ASSERT_EQ(smbios_scan(), 1);
    testing::internal::CaptureStderr();
    // Overflow is not a failure: the surplus is dropped with a message and the result stays 1.
    EXPECT_EQ(smbios_processors(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(smbios_cpu_records().size(), SMBIOS_CPU_MAX);
    EXPECT_EQ(smbios_fpu_records().size(), SMBIOS_FPU_MAX);
    EXPECT_EQ(smbios_cache_records().size(), SMBIOS_CACHE_MAX);
    EXPECT_NE(err.find("more than 48 processor records"), std::string::npos) << err;
}

TEST_F(Smbios, NoProcessorRecordsWithoutATableOrASocket) {
    table(one_chassis);
    EXPECT_EQ(smbios_processors(), 0) << "not scanned yet";
    ASSERT_EQ(smbios_scan(), 1);
    // The table is valid this time, but it holds a chassis and no processor structure.
    EXPECT_EQ(smbios_processors(), 0);
    EXPECT_TRUE(smbios_cpu_records().empty());
}

TEST_F(Smbios, MemoryDevicesBecomeMemoduleObjects) {
    // Byte 0x10 is the string number of the locator, fixed at 1 because each device has just that
    // string. Word 4 is the handle of the memory array the device belongs to; an array of another
    // use than 3 in its byte 5 keeps its devices out.
    auto device = [](int handle, int array, int size, int speed, int form, int detail, const char *locator) {
        return smbios_st(17, handle, 0x17, {{0x0E, form}, {0x10, 1}}, {{4, array}, {0x0C, size}, {0x13, detail}, {0x15, speed}},
                         {locator});
    };
    table(json::array({
        smbios_st(16, 0x1000, 0x0F, {{4, 3}, {5, 3}}),
        smbios_st(16, 0x1001, 0x0F, {{4, 3}, {5, 4}}),  // video memory: not counted
        smbios_st(16, 0x1002, 0x0F, {{4, 1}, {5, 3}}),
        device(0x1100, 0x1000, 0x8200, 0, 0x03, 1 << 3, "Bank A"),   // 512 KB, SIMM, fast-paged
        device(0x1101, 0x1000, 64, 100, 0x09, 1 << 7, "DIMM 3"),     // 64 MB, DIMM, synchronous
        device(0x1102, 0x1001, 64, 0, 0x09, 0, "DIMM 9"),
        device(0x1103, 0x1002, 0, 133, 0x0D, 1 << 9, "SLOT 5 DIMM 2"),  // size 0 still counts
        device(0x1104, 0x1002, 16, 0, 0x0C, 1 << 9 | 1 << 7, "x"),
        device(0x1105, 0x1002, 16, 0, 0x0E, 0, ""),
        device(0x1106, 0x1002, 16, 0, 0x08, 0, ""),
        device(0x1107, 0x1002, 16, 0, 0x01, 0, ""),
    }));
    ASSERT_EQ(smbios_scan(), 1);
    ASSERT_EQ(smbios_memory(), 1);
    // The name is built from board and module. SLOT and DIMM numbers in the locator win: "SLOT 5
    // DIMM 2" gives 5.2. Without a DIMM number the module is the device's place among all devices,
    // the video one included, so "x" is 5. Without a SLOT number, devices of array 0x1000 get
    // board 0 and those of 0x1002 board 2.
    struct Want {
        const char *name;
        // Sizes end up in KB: the top bit of 0x8200 marks KB, giving 512, while 64 without it is
        // MB, giving 65536. A speed in MHz becomes a cycle time in whole nanoseconds: 1000 / 133
        // is 7, and 0 stays 0. In the technology, synchronous (bit 7) wins over bit 9 when both
        // are set, and no known bit gives 1.
        int32_t board, module, size, type, speed, tech;
    } want[] = {
        {"memodule.0.1", 0, 1, 512, 5, 0, 2},
        {"memodule.0.3", 0, 3, 65536, 8, 10, 5},
        {"memodule.5.2", 5, 2, 0, 9, 7, 3},
        {"memodule.2.5", 2, 5, 16384, 10, 0, 5},
        {"memodule.2.6", 2, 6, 16384, 11, 0, 1},
        {"memodule.2.7", 2, 7, 16384, 7, 0, 1},
        {"memodule.2.8", 2, 8, 16384, 1, 0, 1},
    };
    for (const Want &w : want) {
        SCOPED_TRACE(w.name);
        mib_obj *o = object(w.name);
        ASSERT_NE(o, nullptr);
        // The items are read by index, so the order of the object's first six items is part of
        // what is tested.
        const int32_t got[] = {obj_get_int(o, 0), obj_get_int(o, 1), obj_get_int(o, 2),
                               obj_get_int(o, 3), obj_get_int(o, 4), obj_get_int(o, 5)};
        const int32_t exp[] = {w.board, w.module, w.size, w.type, w.speed, w.tech};
        EXPECT_EQ(std::vector<int32_t>(got, got + 6), std::vector<int32_t>(exp, exp + 6));
        EXPECT_TRUE(std::filesystem::exists(stdeq_obj_path(w.name))) << "written at once";
    }
    // The locator "DIMM 9" would have given this name, so its absence shows the device was left
    // out, not merely named differently.
    EXPECT_EQ(object("memodule.0.9"), nullptr) << "the video array's device";
}

TEST_F(Smbios, ChassisIdsGoIntoSinfoAndAreClearedWithoutAChassis) {
    table(one_chassis);
    // The object must exist before the conversion, which fills in two of its items.
    ASSERT_NE(sinfo_object(1), nullptr);
    mib_obj *o = object("sinfo");
    ASSERT_EQ(smbios_scan(), 1);
    ASSERT_EQ(smbios_chassis_ids(), 1);
    // The value is looked up at each call, so the same lambda sees the text change after the
    // second scan.
    auto text = [&](const char *item) { return std::string(static_cast<const char *>(item_value(obj_items(o) + find_item(item, o)))); };
    EXPECT_EQ(text("vrnSiSysSerialNum"), "SN-1");
    EXPECT_EQ(text("vrnSiAssetTag"), "TAG-1");
    // The sinfo object is kept while the memory under it changes to a table without a chassis. The
    // old serial number and asset tag must not survive that.
    table(json::array({smbios_st(4, 1, 0x20, {})}));
    ASSERT_EQ(smbios_scan(), 1);
    EXPECT_EQ(smbios_chassis_ids(), 0);
    EXPECT_EQ(text("vrnSiSysSerialNum"), "");
    EXPECT_EQ(text("vrnSiAssetTag"), "");
}

TEST_F(Smbios, OptionRomIdentifier) {
    // The two bytes after the mark are the identifier, low byte first: 34 12 gives 0x1234. In the
    // "option ROM first" case the BIOS area's region is listed first, so the order of the list
    // cannot decide the result. A mark at 0xEFFFC puts the identifier at 0xEFFFF and 0xF0000,
    // across the end of the area.
    struct Case {
        const char *what;
        json regions;
        int found;
        uint16_t id;
    } cases[] = {
        {"in the option ROM area", {{{"at", "0xD0000"}, {"data", {{"hex", "24 5A 4E 34 12"}}}}}, 1, 0x1234},
        {"in the BIOS area", {{{"at", "0xF1000"}, {"data", {{"hex", "24 5A 4E 78 56"}}}}}, 1, 0x5678},
        {"option ROM first",
         {{{"at", "0xF1000"}, {"data", {{"hex", "24 5A 4E 78 56"}}}}, {{"at", "0xC8000"}, {"data", {{"hex", "24 5A 4E 01 00"}}}}}, 1,
         0x0001},
        // The identifier's bytes would lie past the area searched.
        {"at the end of the area", {{{"at", "0xEFFFC"}, {"data", {{"hex", "24 5A 4E"}}}}}, 0, 0},
        {"no mark", json::array(), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scenario({{"memory", {{"regions", c.regions}}}});
        plat_reset();
        // Starts at neither valid answer, so a call that never sets it fails the check.
        int found = -1;
        uint16_t id = 0;
        testing::internal::CaptureStdout();
        option_rom_id(&found, &id);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(found, c.found);
        if (c.found) {
            EXPECT_EQ(id, c.id);
        }
    }
}

TEST_F(Smbios, TableWhereLinuxExposesIt) {
    scenario(json::object());  // nothing in the BIOS area
    plat_reset();
    // A chassis structure of 5 bytes with handle 0x0300, whose byte 4 names string 1, "X". The
    // zero after X ends the string and the next one ends the set. The end structure has no strings
    // and still needs two zeros. That makes 14 bytes.
    std::vector<uint8_t> dmi = {3, 5, 0, 3, 1, 'X', 0, 0, 127, 4, 0xFF, 0xFE, 0, 0};
    std::vector<uint8_t> ep(0x18, 0);
    std::memcpy(ep.data(), "_SM3_", 5);
    ep[6] = 0x18;
    ep[7] = 3;
    ep[0x0C] = uint8_t(dmi.size());
    // The sum is taken while byte 5 is still 0 and after the other fields are set; a later change
    // to one of them would break it. Here the bytes add up to 442, or 186 modulo 256, so byte 5
    // becomes 70 and the total is 512.
    uint8_t sum = 0;
    for (uint8_t b : ep) sum = uint8_t(sum + b);
    ep[5] = uint8_t(-sum);
    std::filesystem::create_directories(root_ + "/sys/firmware/dmi/tables");
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before the scan reads it.
    std::ofstream(root_ + SMBIOS_SYSFS_ENTRY, std::ios::binary).write(reinterpret_cast<const char *>(ep.data()), ep.size());
    std::ofstream(root_ + SMBIOS_SYSFS_TABLE, std::ios::binary).write(reinterpret_cast<const char *>(dmi.data()), dmi.size());
    testing::internal::CaptureStdout();
    EXPECT_EQ(smbios_scan(), 1);
    testing::internal::GetCapturedStdout();
    smbios_struct s;
    ASSERT_EQ(smbios_find(3, 0, &s), 1);
    EXPECT_EQ(smbios_text(s, 1), "X");
    // Flipping the lowest bit turns the checksum 70 into 71, so the sum is 1 instead of 0. The
    // table file stays as it was, which leaves the entry point as the one cause of the refusal.
    ep[5] ^= 1;
    std::ofstream(root_ + SMBIOS_SYSFS_ENTRY, std::ios::binary).write(reinterpret_cast<const char *>(ep.data()), ep.size());
    std::string err;
    EXPECT_EQ(scan_logged(&err), 0);
    EXPECT_NE(err.find("fails its checksum"), std::string::npos);
}

}  // namespace

namespace {

// A machine's table as Linux exposes it, turned into a scenario section by
// the tool, is laid by the simulation byte for byte.
TEST_F(Smbios, ToolTurnsAMachinesTableIntoAScenarioSection) {
    // Three structures: a processor of 10 bytes with the strings "Proc 1" and "Intel", a memory
    // device of 6 bytes without strings, and the end structure. Byte 7 of the processor is 2, the
    // number of the maker's string.
    const std::vector<uint8_t> dmi = {
        4, 0x0A, 0x00, 0x04, 1, 3, 17, 2, 0x00, 0x41, 'P', 'r', 'o', 'c', ' ', '1', 0, 'I', 'n', 't', 'e', 'l', 0, 0,
        17, 0x06, 0x00, 0x11, 0x34, 0x12, 0, 0,
        127, 4, 0xFF, 0xFE, 0, 0,
    };
    std::vector<uint8_t> ep(0x1F, 0);
    std::memcpy(ep.data(), "_SM_", 4);
    ep[5] = 0x1F;
    // The version 2.4 written here has to come back as "major" and "minor" in the tool's section.
    ep[6] = 2;
    ep[7] = 4;
    std::filesystem::create_directories(root_ + "/sys/firmware/dmi/tables");
    std::ofstream(root_ + SMBIOS_SYSFS_ENTRY, std::ios::binary).write(reinterpret_cast<const char *>(ep.data()), ep.size());
    std::ofstream(root_ + SMBIOS_SYSFS_TABLE, std::ios::binary).write(reinterpret_cast<const char *>(dmi.data()), dmi.size());
    const std::string out = root_ + "/section.json";
    // Run without options, the tool has to find the two files just written; its standard output is
    // the JSON section.
    ASSERT_EQ(std::system((std::string(SMBIOS_SCENARIO) + " > " + out).c_str()), 0);
    std::ifstream in(out);
    const json section = json::parse(in);
    ASSERT_TRUE(section.contains("smbios"));
    EXPECT_EQ(section["smbios"]["major"], 2);
    EXPECT_EQ(section["smbios"]["minor"], 4);
    // With the files gone, the scan below can succeed only through the simulated physical memory.
    std::filesystem::remove_all(root_ + "/sys");
    scenario({{"memory", section}});
    plat_reset();
    std::vector<uint8_t> laid(dmi.size());
    // The section goes in unchanged, and the table is expected at 0xE8000. Comparing the raw bytes
    // catches a change in padding or string ends that the queries would not notice.
    ASSERT_EQ(get_system_memory(0xE8000, laid.size(), laid.data()), 0);
    EXPECT_EQ(laid, dmi);
    ASSERT_EQ(smbios_scan(), 1);
    smbios_struct s;
    ASSERT_EQ(smbios_find(4, 0, &s), 1);
    EXPECT_EQ(smbios_text(s, 2), "Intel");

    // The explicit length 6 keeps the zero bytes; without it the string would end after two. The
    // structure claims a length of 2, less than its own header, so the tool has to exit with an
    // error.
    std::ofstream(root_ + "/bad", std::ios::binary) << std::string("\x04\x02\x00\x00\x00\x00", 6);
    EXPECT_NE(std::system((std::string(SMBIOS_SCENARIO) + " --entry " + root_ + "/bad --table " + root_ + "/bad 2>/dev/null").c_str()), 0);
}

}  // namespace
