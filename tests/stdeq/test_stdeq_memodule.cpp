// The memory module sources in this process: the ROM table's module
// records, the slot scan chain and the EBDA memory configuration of the
// older system boards, and the chain that takes the first source that
// answers.
#include <string>
#include <vector>

#include "agents/stdeq/memodule.h"
#include "stdeq_fixture.h"

namespace {

class StdeqMemory : public StdeqTest {
protected:
    struct module {
        int board, module;
        int32_t size_kb, type, speed, technology;
    };
    // Every memodule object's file, checked against `want`, and no others.
    void expect_modules(const std::vector<module> &want) {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(stdeq_dir()))
            if (e.path().filename().string().rfind("memodule.", 0) == 0) names.push_back(e.path().filename());
        EXPECT_EQ(names.size(), want.size());
        for (const module &m : want) {
            const std::string name = "memodule." + std::to_string(m.board) + "." + std::to_string(m.module);
            SCOPED_TRACE(name);
            EXPECT_EQ(file_int(name, "vrnSiMemBoardIndex"), m.board);
            EXPECT_EQ(file_int(name, "vrnSiMemModuleIndex"), m.module);
            EXPECT_EQ(file_int(name, "vrnSiMemModuleSize"), m.size_kb);
            EXPECT_EQ(file_int(name, "vrnSiMemModuleType"), m.type);
            EXPECT_EQ(file_int(name, "vrnSiMemModuleSpeed"), m.speed);
            EXPECT_EQ(file_int(name, "vrnSiMemModuleTechnology"), m.technology);
        }
    }
    // The machine without SMBIOS, with these ROM records and an EISA
    // system board of this product number, and processor 0 in slot `slot`.
    void board(const json &records, const char *product_hex, const json &patch = json::object(), int slot = 1) {
        json p = {{"firmware", {{"eisa_slots", {{{"slot", 0}, {"dh", 0}, {"id", {{"hex", std::string("5A 4E ") + product_hex}}}}}}}}};
        p.merge_patch(patch);
        rom_table(records, p);
        plat_reset();
        ASSERT_NE(cpu_object(1, "CPU,P", slot, 0), nullptr);
    }
    void no_smbios() {
        json doc = json::parse(std::ifstream(scenario_path_));
        doc["memory"].erase("smbios");
        scenario(doc);
        plat_reset();
    }
    static json record6(int processor_board_mb) {
        std::vector<int> r(21, 0);
        r[6] = processor_board_mb & 0xFF, r[7] = processor_board_mb >> 8;
        return record(6, r);
    }
    static json both(json a, const json &b) {
        a.merge_patch(b);
        return a;
    }
    static json chain(std::vector<int> bytes) { return {{"port_models", {{"slot_scan_chain", {{"bytes", bytes}}}}}}; }
    // The EBDA configuration dwords at +0x9C and +0xA4 of segment 0x9FC0.
    static json ebda(uint32_t at9c, uint32_t ata4 = 0) {
        auto le = [](uint32_t d) { return std::vector<int>{int(d & 0xFF), int(d >> 8 & 0xFF), int(d >> 16 & 0xFF), int(d >> 24)}; };
        return {{"memory", {{"regions", {{{"at", 0x9FC9C}, {"data", le(at9c)}}, {{"at", 0x9FCA4}, {"data", le(ata4)}},
                                         {{"at", "0xFFFEA"}, {"data", "VARNEL"}}}}}}};
    }
};

TEST_F(StdeqMemory, RomBoardModuleRecordsAndTheProcessorBoardMemory) {
    // Entries: module, board, size (MB, 16 bits), speed, type code, technology code, two unused.
    const std::vector<int> first = {2, 0, 1, 128, 0, 60, 1, 2, 0, 0, 1, 1, 128, 0, 60, 1, 5, 0, 0};
    const std::vector<int> second = {1, 0, 3, 0, 1, 70, 2, 0, 0, 0};
    std::vector<int> overlong = {30, 0, 4, 16, 0, 60, 1, 0, 0, 0};  // says 30 entries, holds 1
    board(json::array({record6(64), record(129, first), record(129, second), record(129, overlong)}), "72 00");
    no_smbios();
    EXPECT_EQ(memory_inventory(), 0);
    expect_modules({
        {1, 0, 131072, 6, 60, 4},
        {1, 1, 131072, 6, 60, 1},  // technology code 5 gives 7: stored as 1
        {1, 2, 65536, 2, 0, 1},    // the processor board's memory after its modules
        {3, 0, 262144, 7, 70, 2},
        {4, 0, 16384, 6, 60, 2},
    });
}

TEST_F(StdeqMemory, RomModuleTableNumbersFromOne) {
    // Entries: board and module - 1, size MB, speed, type code and technology code << 5.
    const std::vector<int> table = {3, 0x10, 32, 70, 0x21, 0x11, 32, 70, 0x21, 0x20, 16, 60, 0x00};
    board(json::array({record6(8), record(8, table)}), "72 00");
    no_smbios();
    EXPECT_EQ(memory_inventory(), 0);
    expect_modules({
        {1, 1, 32768, 6, 70, 3},
        {1, 2, 32768, 6, 70, 3},
        {2, 1, 16384, 5, 60, 2},
        {1, 3, 8192, 2, 0, 1},  // after the last module of the processor's board
    });
}

TEST_F(StdeqMemory, ProductNumberSelectsTheBoardsOwnSource) {
    struct Case {
        const char *what, *product;
        json patch;
        std::vector<module> want;
    } cases[] = {
        {"slot scan chain (1201h): a double module, then two singles from one byte", "12 01", chain({0x06, 0x51, 0x33, 0x33}),
         {{9, 0, 8192, 4, 80, 1}, {9, 2, 8192, 3, 100, 1}, {9, 3, 8192, 3, 80, 1},
          {9, 4, 0, 3, 100, 1}, {9, 5, 0, 3, 100, 1}}},
        {"slot types then modules (101h)", "01 01", chain({0x00, 0x51, 0x00}),
         {{8, 0, 8192, 3, 100, 1}, {8, 1, 8192, 3, 80, 1}, {8, 2, 2048, 3, 100, 1}, {8, 3, 2048, 3, 100, 1}}},
        {"processor id then modules (401h)", "04 01", chain({0x99, 0x12, 0x0E, 0x0E}),
         {{9, 0, 32768, 4, 100, 1}, {9, 2, 8192, 4, 0, 1}, {9, 4, 8192, 4, 0, 1}}},
        {"EBDA size bytes (601h)", "06 01", ebda(0x10001123),
         {{0, 1, 6144, 5, 0, 1}, {0, 2, 2048, 5, 0, 1}, {0, 3, 0, 5, 0, 1}, {0, 4, 1024, 5, 0, 1}}},
        {"EBDA uniform size (611h)", "06 11", ebda(0, 0x3),
         {{0, 0, 4096, 5, 0, 1}, {0, 1, 4096, 5, 0, 1}, {0, 2, 4096, 5, 0, 1}, {0, 3, 4096, 5, 0, 1}}},
        {"EBDA uniform, none installed (631h)", "06 31", ebda(0, 0xF), {}},
        // Fields of 2 bits, values 0 1 4 2 MB: pairs (1,4) (4,0) (2,2) (0,0).
        {"EBDA pairs (1001h)", "10 01", ebda(0b0000'1111'0010'1001),
         {{0, 0, 5120, 5, 0, 1}, {0, 1, 4096, 5, 0, 1}, {0, 2, 4096, 5, 0, 1}, {0, 3, 0, 5, 0, 1}}},
        {"no memory board in slot 9 (509h)", "05 09", ebda(0xD), {}},
        {"unknown board", "72 00", ebda(0x11111111), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        board(json::array(), c.product, c.patch);
        no_smbios();
        EXPECT_EQ(memory_inventory(), 0);
        expect_modules(c.want);
        TearDown();
        SetUp();
    }
}

// The boards that the memory routines look for are those of the agent's
// slot objects, which the EISA walk made through the ISA slot map: EISA
// slots 9 and 13 are found wherever the map puts them.
TEST_F(StdeqMemory, BoardsOfEisaSlotsAreFoundThroughTheSlotMap) {
    // Slot 0 with the ISA slot map (byte i - 1 for EISA slot i) as its only
    // function, and a board in each of `boards` ({EISA slot, identifier}).
    const auto eisa = [](const char *product_hex, const std::vector<int> &map,
                         const std::vector<std::pair<int, const char *>> &boards) {
        json slots = json::array({{{"slot", 0}, {"dh", 1}, {"id", {{"hex", std::string("5A 4E ") + product_hex}}},
                                   {"functions", {{{"type", "OTH,ISA=MAP"}, {"free", map}}}}}});
        for (const auto &[slot, id] : boards) slots.push_back({{"slot", slot}, {"dh", 0}, {"id", {{"hex", id}}}});
        return json{{"firmware", {{"eisa_slots", slots}}}};
    };
    // 0x40: EISA slot i is the agent's slot i, a 32-bit EISA slot; 0x4n: the agent's slot n.
    const auto map_with = [](std::initializer_list<std::pair<int, int>> moved) {
        std::vector<int> map(15, 0x40);
        for (const auto &[eisa_slot, slot] : moved) map[eisa_slot - 1] = 0x40 | slot;
        return map;
    };
    // Four banks (board FA1Dh): 3, 2, 4 and 2 MB; the request's two chain
    // bytes (B bit 1 set), four more (B = 0x05).
    const json banks = both(ebda(0x11030221), chain({0x00, 0x02, 0, 0, 0, 0x05}));
    const auto four_banks = [](int slot) {
        std::vector<module> m;
        for (int i = 0; i < 4; ++i) m.push_back({0, i, 768, 5, 0, 1});
        for (int i = 4; i < 8; ++i) m.push_back({0, i, 512, 5, 0, 1});
        for (int i = 0; i < 4; ++i) m.push_back({slot, i, 1024, 5, 0, 1});
        for (int i = 4; i < 8; ++i) m.push_back({slot, i, 512, 5, 0, 1});
        return m;
    };
    // Reversed pairs: the lowest bits are the last module's fields (2 MB and 1 MB).
    std::vector<module> slot9_board;
    for (int i = 0; i < 7; ++i) slot9_board.push_back({9, i, 0, 5, 0, 1});
    slot9_board.push_back({9, 7, 3072, 5, 0, 1});
    struct Case {
        const char *what, *product;
        json patch;
        std::vector<module> want;
    } cases[] = {
        {"memory board in slot 9 (501h)", "05 01", both(ebda(0xD), eisa("05 01", map_with({}), {{9, "5A 4E 10 01"}})),
         slot9_board},
        {"memory board in EISA slot 10, the agent's slot 9 (501h)", "05 01",
         both(ebda(0xD), eisa("05 01", map_with({{9, 10}, {10, 9}}), {{10, "5A 4E 10 01"}})), slot9_board},
        {"EISA slot 9 is the agent's slot 5 (1501h)", "15 01",
         both(banks, eisa("15 01", map_with({{5, 9}, {9, 5}}), {{9, "5A 4E FA 1D"}})), four_banks(5)},
        {"EISA slot 13 is the agent's slot 3 (1519h)", "15 19",
         both(banks, eisa("15 19", map_with({{3, 13}, {13, 3}}), {{13, "5A 4E FA 1D"}})), four_banks(3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        board(json::array(), c.product, c.patch);
        no_smbios();
        EXPECT_EQ(eisa_inventory(), 0);
        EXPECT_EQ(memory_inventory(), 0);
        expect_modules(c.want);
        TearDown();
        SetUp();
    }
}

TEST_F(StdeqMemory, BankModulesFollowTheChainsBits) {
    // D: bank 0 low byte 0x21 (2 + 1 MB), bank 1 0x02 (2 MB); chain: the
    // request's two bytes (B bit 1 set), four more (B = 0x05).
    board(json::array(), "15 01", both(ebda(0x00000221), chain({0x00, 0x02, 0, 0, 0, 0x05})), 9);
    no_smbios();
    EXPECT_EQ(memory_inventory(), 0);
    std::vector<module> want;
    for (int m = 0; m < 4; ++m) want.push_back({0, m, 768, 5, 0, 1});
    for (int m = 4; m < 8; ++m) want.push_back({0, m, 512, 5, 0, 1});
    expect_modules(want);

    TearDown();
    SetUp();
    // B bit 1 clear: D's bits 4-11 move up to 8-15, so bank 1 takes 0x22.
    board(json::array(), "15 01", both(ebda(0x00000221), chain({0x00, 0x00, 0, 0, 0, 0x05})), 9);
    no_smbios();
    memory_inventory();
    EXPECT_EQ(file_int("memodule.0.0", "vrnSiMemModuleSize"), 256) << "bank 0: code 1 only";
    EXPECT_EQ(file_int("memodule.0.4", "vrnSiMemModuleSize"), 1024) << "bank 1: 2 + 2 MB";
}

TEST_F(StdeqMemory, SourcesAreTakenInOrderAndFailuresFallThrough) {
    const std::vector<int> modules = {1, 0, 1, 64, 0, 60, 1, 0, 0, 0};
    // SMBIOS answers first: the ROM records are not used.
    board(json::array({record6(0), record(129, modules)}), "06 01", ebda(0x11));
    plat_reset();
    smbios_scan();
    memory_inventory();
    EXPECT_TRUE(exists("memodule.0.1"));
    EXPECT_FALSE(exists("memodule.1.0"));
    TearDown();
    SetUp();

    // Without processor 0 the ROM records give nothing; the board's source follows.
    rom_table(json::array({record6(0), record(129, modules)}),
              both(ebda(0x11), {{"firmware", {{"eisa_slots", {{{"slot", 0}, {"dh", 0}, {"id", {{"hex", "5A 4E 06 01"}}}}}}}}}));
    no_smbios();
    memory_inventory();
    EXPECT_FALSE(exists("memodule.1.0"));
    EXPECT_EQ(file_int("memodule.0.1", "vrnSiMemModuleSize"), 2048);
    TearDown();
    SetUp();

    // Not EISA: the product number is not consulted.
    board(json::array(), "06 01", ebda(0x11));
    no_smbios();
    set_eisa_ok(EISA_NOT_OK);
    memory_inventory();
    expect_modules({});
    TearDown();
    SetUp();

    // The chain's request refused: logged, no modules.
    board(json::array(), "12 01", both(chain({0x51}), {{"faults", {{{"node", "ports"}, {"on", "iopl"}}}}}));
    no_smbios();
    testing::internal::CaptureStderr();
    memory_inventory();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("request_slot_scan_chain: failed\n"), std::string::npos);
    expect_modules({});
}

TEST_F(StdeqMemory, AnExistingPairIsRefused) {
    EXPECT_EQ(memodule_add(0, 1, 1024, 60, 3, 2), 0);
    EXPECT_EQ(memodule_add(0, 1, 2048, 60, 3, 2), -1);
    EXPECT_EQ(file_int("memodule.0.1", "vrnSiMemModuleSize"), 1024);
    EXPECT_EQ(file_int("memodule.0.1", "vrnSiMemModuleECCStatus"), 0);
    EXPECT_EQ(file_text("memodule.0.1", "vrnSiMemModuleSerialNo"), "");
}

}  // namespace
