// The EISA inventory in this process over the simulated ROM calls: the slot
// map, the slot, function and resource objects, board names, the board
// revisions of the system board, and the product name and video texts.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "agents/stdeq/boardrev.h"
#include "agents/stdeq/builders.h"
#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/display.h"
#include "agents/stdeq/eisa.h"
#include "agents/stdeq/findtext.h"
#include "agents/stdeq/geteisa.h"
#include "agents/stdeq/interp.h"
#include "agents/stdeq/misc.h"
#include "agents/stdeq/pci.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/smbios.h"
#include "agents/stdeq/stdeq.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/paths.h"
#include "mib/catalogue.h"
#include "stdeq_fixture.h"

namespace {

using json = nlohmann::json;

// Offers two ways to build objects: inventory() runs the whole start-up, walk() the EISA part
// alone on slots that a test describes. Results are read from the object list with obj(), or
// through the base fixture's file_ helpers and exists(). Tests that walk again first empty
// obj_list and reset the agent's state, since walk() does neither.
class Eisa : public StdeqTest {
protected:
    void SetUp() override {
        StdeqTest::SetUp();
        // Board names are looked up in this database, so the project's copy is put at the path
        // vlx_path gives. The directory must exist before the copy, and without overwrite_existing
        // a file already there would make copy_file throw.
        const std::string db = vlx_path("/opt/varnel/server/etc/vrnbssa.txt");
        std::filesystem::create_directories(std::filesystem::path(db).parent_path());
        std::filesystem::copy_file(std::string(VLX_SOURCE_DIR) + "/agents/stdeq/vrnbssa.txt", db,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The whole start-up inventory; its standard error.
    std::string inventory() {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        smbios_scan();
        EXPECT_EQ(inventory_run(), 0);
        // The text is dropped, but the capture has to be ended: googletest allows one capture of
        // standard output at a time.
        testing::internal::GetCapturedStdout();
        return testing::internal::GetCapturedStderr();
    }
    // The EISA walk alone, on a scenario whose slots are `slots`; its
    // standard error.
    std::string walk(const std::vector<json> &slots, int *result = nullptr) {
        healthy({{"firmware", {{"eisa_slots", json(slots)}}}});
        plat_reset();
        testing::internal::CaptureStderr();
        // The order matters: the board revision code needs sinfo to exist, and eisa_slots visits
        // the slots that the map names, so the map is built before it.
        sinfo_object(1);
        eisa_slot_map();
        const int r = eisa_slots(0);
        if (result) *result = r;
        return testing::internal::GetCapturedStderr();
    }
    static mib_obj *obj(const std::string &name) { return find_obj(&obj_list, 0, ("stdeq/" + name).c_str()); }
    // Turns the item's characters into unsigned bytes, so that values such as 0xFE compare equal
    // to the numbers a test lists.
    static std::vector<uint8_t> raw(const std::string &name, const char *item) {
        const std::string b = file_raw(name, item);
        return {b.begin(), b.end()};
    }
};

// A system board slot with the given functions (and the bundled id).
json system_board(const std::vector<json> &functions, const char *bx = "0x0110") {
    // DH announces the number of functions, so it is taken from the list itself. The id packs
    // three letters of five bits each, then four hex digits: 5A 4E is 0 10110 10010 01110, that is
    // 22, 18 and 14 for V, R and N, and 72 00 gives 7200.
    return {{"slot", 0}, {"al", "0x10"}, {"bx", bx}, {"cx", 0}, {"dh", functions.size()}, {"dl", 0},
            {"id", {{"hex", "5A 4E 72 00"}}}, {"functions", json(functions)}};
}
// Byte i of the map, counted from 1, stands for EISA slot i. The low five bits name the agent's
// slot, 0 meaning the same number, and the top three bits plus 2 give the type. So 43 as the
// second byte is 010 00011: EISA slot 2 sits in slot 3 with type 4. Bytes with the top bits 111,
// such as E5 and E0, leave their slot out.
json isa_map(const char *hex) { return {{"type", "OTH,ISA=MAP"}, {"free", {{"hex", hex}}}}; }
// An added board has AL 0 where the system board has 0x10. The id is packed the same way: 5A 4E 30
// 11 is VRN3011 and 04 33 00 01 is AAS0001.
json board(int slot, const char *id, const std::vector<json> &functions, const char *bx = "0x0110") {
    return {{"slot", slot}, {"al", 0}, {"bx", bx}, {"cx", 0}, {"dh", functions.size()}, {"dl", 0},
            {"id", {{"hex", id}}}, {"functions", json(functions)}};
}

// The expected names show three forms: the database's text for a known board, the id followed by
// the maker's name, as for VRN4011, and the bare id, as for AAS0001.
TEST_F(Eisa, BundledServerSlotsBoardNamesAndRevisions) {
    healthy();
    const std::string err = inventory();
    struct Slot {
        const char *name;
        int type;
        const char *id, *board, *rev;
    } slots[] = {
        {"slot.0", 6, "VRN7200", "Varnel Quorell 7200 System Board", "1.10"},
        {"slot.1", 4, "VRN3011", "Varnel NetFlex-3 EISA Controller", "2.00"},
        {"slot.2", 5, "VRN4011", "VRN4011 - Varnel Computer Corporation", "1.10"},
        {"slot.3", 3, "AAS0001", "AAS0001", "1.00"},
        {"slot.4", 4, "", "(Empty)", "0.00"},
    };
    for (const Slot &s : slots) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(file_int(s.name, "vrnSeEisaSlotType"), s.type);
        EXPECT_EQ(file_text(s.name, "vrnSeEisaSlotBoardId"), s.id);
        EXPECT_EQ(file_text(s.name, "vrnSeEisaSlotBoardName"), s.board);
        EXPECT_EQ(file_text(s.name, "vrnSeEisaSlotCfRev"), s.rev);
    }
    // A status byte, then the registers low byte first, then the packed id. BX is 10 01, so
    // 0x0110, which gives revision 1.10; the 4 in DH is the function count.
    EXPECT_EQ(raw("slot.0", "vrnSeEisaSlotRaw"),
              (std::vector<uint8_t>{0, 0x10, 0x10, 0x01, 0x34, 0x12, 4, 0x57, 0x5A, 0x4E, 0x72, 0x00}));
    // An empty slot keeps its object: the status byte is 0xFE and the rest of the record is zero.
    EXPECT_EQ(raw("slot.4", "vrnSeEisaSlotRaw"), (std::vector<uint8_t>{0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(exists("slot.5")) << "not in the map";
    EXPECT_EQ(eisa_system_board_id(), "VRN7200");

    EXPECT_EQ(file_text("func.0.0", "vrnSeEisaFunctCfgRev"), "01.02");
    EXPECT_EQ(file_text("func.0.0", "vrnSeEisaFunctType"), "MEM,SYS");
    EXPECT_EQ(file_int("func.0.0", "vrnSeEisaFunctStatus"), 3);
    // 0x17 is 0x01 + 0x02 + 0x04 + 0x10, the EISA bits for a type text, memory, interrupts and
    // port ranges. The next test finds the objects of these resources under 0.0.
    EXPECT_EQ(file_int("func.0.0", "vrnSeEisaFunctInfo"), 0x17);
    std::vector<uint8_t> sels(27, 0);
    sels[0] = 1, sels[1] = 2;
    EXPECT_EQ(raw("func.0.0", "vrnSeEisaFunctSels"), sels);
    EXPECT_EQ(file_int("func.2.1", "vrnSeEisaFunctStatus"), 2) << "disabled";
    EXPECT_EQ(file_text("func.2.1", "vrnSeEisaFunctType"), "MSD,TAPE");
    mib_obj *f = obj("func.0.1");
    ASSERT_NE(f, nullptr);
    // The function block starts at offset 130 of the object's data. Its byte 0x22 holds the info
    // bits, here 0x40 for free-form data and 0x01 for a type text.
    EXPECT_EQ(obj_data(f)[130 + 0x22], 0x41) << "the block follows the items";

    // The system board's revision blocks.
    EXPECT_EQ(file_text("sinfo", "vrnSiCurRevDate"), "09/25/98");
    EXPECT_EQ(file_text("sinfo", "vrnSiPrevRevDate"), "03/10/97");
    struct Rev {
        const char *name, *id, *cur, *prev;
        int slot, index;
    } revs[] = {
        {"boardrev.0.0", "System Board", "B ver 5", "B ver 1", 0, 0},
        {"boardrev.0.1", "Processor 1", "C ver 2", "C ver 5", 0, 1},
        {"boardrev.0.2", "Memory 1", "A ver 5", "N/A", 0, 2},
        {"boardrev.1.0", "Slot 1", "A ver 1", "N/A", 1, 0},
    };
    // The index counts boards within a slot, with 0 for the slot's own board. A board that the
    // previous block does not list there gets N/A.
    for (const Rev &r : revs) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(file_text(r.name, "vrnSiBoardRevId"), r.id);
        EXPECT_EQ(file_text(r.name, "vrnSiBoardRevCur"), r.cur);
        EXPECT_EQ(file_text(r.name, "vrnSiBoardRevPrev"), r.prev);
        EXPECT_EQ(file_int(r.name, "vrnSiBoardRevSlotIndex"), r.slot);
        EXPECT_EQ(file_int(r.name, "vrnSiBoardRevIndex"), r.index);
    }
    EXPECT_FALSE(exists("boardrev.1.1"));
}

// Resource objects are named by slot, function and entry, free-form ones by slot and function. The
// numbers are not closed up: free.0.1 exists without free.0.0, because the second part is the
// function's own number.
TEST_F(Eisa, BundledServerResourceObjects) {
    healthy();
    inventory();
    struct Value {
        const char *object, *item;
        int64_t value;
    } values[] = {
        {"mem.0.0.0", "vrnSeEisaMemStartAddr", 0},      {"mem.0.0.0", "vrnSeEisaMemSize", 655360},
        {"mem.0.0.0", "vrnSeEisaMemAccess", 2},         {"mem.0.0.0", "vrnSeEisaMemType", 1},
        {"mem.0.0.0", "vrnSeEisaMemShare", 1},          {"mem.0.0.0", "vrnSeEisaMemCache", 1},
        {"mem.0.0.0", "vrnSeEisaMemDecode", 2},         {"mem.0.0.0", "vrnSeEisaMemDataSize", 2},
        {"mem.0.0.1", "vrnSeEisaMemStartAddr", 1024},   {"mem.0.0.1", "vrnSeEisaMemSize", 15728640},
        {"mem.0.0.1", "vrnSeEisaMemAllocIndex", 1},     {"irq.0.0.0", "vrnSeEisaIntNum", 0},
        {"irq.0.0.0", "vrnSeEisaIntTrigger", 1},        {"irq.1.0.0", "vrnSeEisaIntNum", 11},
        {"irq.1.0.0", "vrnSeEisaIntTrigger", 2},        {"irq.1.0.0", "vrnSeEisaIntShare", 1},
        {"irq.2.0.0", "vrnSeEisaIntNum", 14},           {"port.0.0.0", "vrnSeEisaPortAddr", 0x20},
        {"port.0.0.1", "vrnSeEisaPortAddr", 0x40},      {"port.0.0.1", "vrnSeEisaPortSize", 1},
        {"port.1.0.0", "vrnSeEisaPortAddr", 0x1C80},    {"port.1.0.0", "vrnSeEisaPortSize", 15},
        {"dma.2.0.0", "vrnSeEisaDmaChannel", 5},        {"dma.2.0.0", "vrnSeEisaDmaTiming", 4},
        {"dma.2.0.0", "vrnSeEisaDmaXfer", 16},          {"dma.2.0.0", "vrnSeEisaDmaXferCount", 2},
        {"init.1.0.0", "vrnSeEisaInitAddr", 0x1C84},    {"init.1.0.0", "vrnSeEisaInitAccess", 1},
        {"init.1.0.0", "vrnSeEisaInitValue", 1},        {"init.1.0.0", "vrnSeEisaInitUseMask", 1},
        {"init.1.0.1", "vrnSeEisaInitAddr", 0x1C86},    {"init.1.0.1", "vrnSeEisaInitAccess", 2},
        {"init.1.0.1", "vrnSeEisaInitValue", 0x1234},   {"init.1.0.1", "vrnSeEisaInitMask", 0xFF},
        {"init.1.0.1", "vrnSeEisaInitUseMask", 2},      {"init.1.0.1", "vrnSeEisaInitSlotIndex", 1},
        {"free.0.1", "vrnSeEisaFreeFormSlotIndex", 0},  {"free.0.1", "vrnSeEisaFreeFormFunctIndex", 1},
    };
    for (const Value &v : values) {
        SCOPED_TRACE(std::string(v.object) + " " + v.item);
        EXPECT_EQ(file_int(v.object, v.item), v.value);
    }
    // A list must stop after its last entry. Function 0 of slot 0 has two memory ranges, one
    // interrupt and two port ranges, so the next number of each must be absent.
    for (const char *none : {"mem.0.0.2", "irq.0.0.1", "port.0.0.2", "init.1.0.2", "mem.0.1.0", "free.0.0", "dma.2.1.0"})
        EXPECT_FALSE(exists(none)) << none;
    const std::vector<uint8_t> map = raw("free.0.1", "vrnSeEisaFreeFormValue");
    ASSERT_EQ(map.size(), 16u) << "the length byte and the 15 bytes it counts";
    EXPECT_EQ(map[0], 15);
    EXPECT_EQ(map[3], 0x23);
}

// A slot that the map does not reach keeps its own number with type 0xFF. In 01 22 C3 the top bits
// are 0, 1 and 6, hence types 2, 3 and 8. In 50 the low bits are 16, past 15, so the byte is
// ignored. A map function needs both the type text and free-form bytes; without one the result is
// -1, yet slot 0 still gets type 6.
TEST_F(Eisa, SlotMapFromTheIsaMapFunction) {
    struct Case {
        const char *what;
        std::vector<json> functions;
        std::vector<std::pair<int, eisa_map_entry>> want;  // slot -> (EISA slot, type)
        int result;
    } cases[] = {
        {"a skipped byte, a moved slot, a slot in place",
         {{{"type", "MEM,SYS"}}, isa_map("E5 43 E0 40")},
         {{1, {1, 0xFF}}, {3, {2, 4}}, {2, {2, 0xFF}}, {4, {4, 4}}},
         0},
        {"0x40 maps EISA slot i to slot i", {isa_map("40 40 40")}, {{1, {1, 4}}, {2, {2, 4}}, {3, {3, 4}}}, 0},
        {"types 2 to 9 from the top three bits", {isa_map("01 22 C3")}, {{1, {1, 2}}, {2, {2, 3}}, {3, {3, 8}}}, 0},
        {"the last map function counts", {isa_map("40"), isa_map("60")}, {{1, {1, 5}}}, 0},
        {"no map function", {{{"type", "OTH,ISA=MAP"}}, {{"type", "MEM"}, {"free", {{"hex", "40"}}}}},
         {{0, {0, 6}}, {1, {1, 0xFF}}}, -1},
        {"a slot number past 15 is ignored", {isa_map("50 40")}, {{1, {1, 0xFF}}, {2, {2, 4}}}, 0},
        {"map bytes past the free-form length are not read", {isa_map("40")}, {{2, {2, 0xFF}}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        healthy({{"firmware", {{"eisa_slots", json::array({system_board(c.functions)})}}}});
        plat_reset();
        // Drops the map of the case before, whose entries could otherwise pass for this one's.
        reset_stdeq_state();
        testing::internal::CaptureStderr();
        EXPECT_EQ(eisa_slot_map(), c.result);
        testing::internal::GetCapturedStderr();
        for (const auto &[slot, e] : c.want) {
            SCOPED_TRACE(slot);
            EXPECT_EQ(eisa_map(slot).eisa_slot, e.eisa_slot);
            EXPECT_EQ(eisa_map(slot).type, e.type);
        }
    }
    // The agent's slot of an EISA slot, through the map.
    healthy({{"firmware", {{"eisa_slots", json::array({system_board({isa_map("E5 43 E0 40")})})}}}});
    plat_reset();
    reset_stdeq_state();
    ASSERT_EQ(eisa_slot_map(), 0);
    struct Physical {
        int eisa, slot;
    } physical[] = {{2, 3}, {4, 4}, {1, 1}, {3, 0}, {0, 0}, {16, 0}, {40, 40}};
    // The lookup runs from EISA slot to agent slot. EISA slot 2 was moved to 3 and took over that
    // entry, so EISA slot 3 is found nowhere and gives 0. Slot 1 was left out by the map and keeps
    // its own number, and 40 comes back unchanged.
    for (const Physical &p : physical) EXPECT_EQ(eisa_physical_slot(p.eisa), p.slot) << p.eisa;
}

// The value starts after the key and a separator, if there is one. Mode 1 accepts a semicolon
// there and mode 0 does not, so OTH,ISA;MAP gives MAP in one and -1 in the other. The size counts
// the terminator: with 4, MAPPING is cut to MAP. A key with nothing behind its equals sign is
// found, with an empty value.
TEST_F(Eisa, FindTextAndTheMapTest) {
    struct Case {
        const char *text, *key;
        int mode;
        size_t size;
        int result;
        const char *value;
    } cases[] = {
        {"OTH,ISA=MAP", "ISA", 1, 15, 0, "MAP"},       {"OTH,ISA;MAP", "ISA", 1, 15, 0, "MAP"},
        {"OTH,ISA;MAP", "ISA", 0, 15, -1, ""},         {"OTH,ISA,MAP;X", "ISA", 0, 15, 0, "MAP"},
        {"OTH,ISAMAPPING,X", "ISA", 1, 4, 0, "MAP"},   {"OTH,CURREV", "ISA", 1, 15, -1, ""},
        {"KEY=", "KEY", 1, 15, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.mode));
        char out[32] = "untouched";
        ASSERT_EQ(find_text(c.text, c.key, c.mode, out, c.size), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(out, c.value);
        }
    }
    uint8_t block[EISA_FUNCTION_BLOCK] = {};
    // Eleven characters without a terminator, which the zeroed block supplies. The type text has
    // the 80 bytes from 0x23 up to 0x73, where the free-form length stands, so a text that fills
    // them has no end of its own.
    std::memcpy(block + 0x23, "OTH,ISA=MAP", 11);
    EXPECT_EQ(eisa_isa_map_test(block, "ISA"), -1) << "without free-form data";
    block[0x22] = 0x41;
    EXPECT_EQ(eisa_isa_map_test(block, "ISA"), 0);
    std::memset(block + 0x23, 'X', 80);  // a type text without its NUL
    EXPECT_EQ(eisa_isa_map_test(block, "ISA"), -1);
}

// BL below 0x20 is shown as two hex digits after the major number, so 0x1F gives 1.1f. From 0x20
// on it counts hundredths up from 2.00: 0xFF is 255 - 32 = 223 above 200, which gives 4.23.
TEST_F(Eisa, ConfigurationRevisionTexts) {
    struct Case {
        const char *bx, *want;
    } cases[] = {
        {"0x0110", "1.10"}, {"0x011F", "1.1f"}, {"0x0120", "2.00"}, {"0x01FF", "4.23"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bx);
        // The objects and the agent's state are kept apart, so both are cleared; an old slot.0
        // could otherwise be taken for the new one.
        delete_obj(&obj_list, nullptr, 0);
        reset_stdeq_state();
        walk({system_board({}, c.bx)});
        EXPECT_EQ(file_text("slot.0", "vrnSeEisaSlotCfRev"), c.want);
    }
    // A slot whose major byte is not 1 keeps the text of the slot before.
    delete_obj(&obj_list, nullptr, 0);
    reset_stdeq_state();
    walk({system_board({isa_map("40 40")}, "0x0120"), board(1, "5A 4E 30 11", {}, "0x0305"),
          board(2, "5A 4E 30 11", {}, "0x0110")});
    EXPECT_EQ(file_text("slot.1", "vrnSeEisaSlotCfRev"), "2.00");
    EXPECT_EQ(file_text("slot.2", "vrnSeEisaSlotCfRev"), "1.10");
}

// In the first byte of an entry, 0x80 says that another follows. Several lists here say so in
// their last entry too, so the reader has to stop at the size of the area and cannot rely on the
// data.
TEST_F(Eisa, ResourceListsEndWithinTheirAreas) {
    std::string every_more;
    // Twenty entries of 3 bytes make 60 bytes, the whole port area, so entry 19 is the last one
    // that gets an object.
    for (int i = 0; i < 20; ++i) every_more += "80 00 01 ";
    std::string init_more, init_tail;
    for (int i = 0; i < 15; ++i) init_more += "80 00 01 02 ";  // byte entries, all saying "more"
    for (int i = 0; i < 14; ++i) init_tail += "80 00 01 02 ";
    // The 14 entries before it use 56 of 60 bytes. A masked double word needs 1 + 2 + 4 + 4 = 11,
    // so it has to be dropped whole instead of being read past the area.
    init_tail += "06 00 01";  // a masked double word with 4 bytes left
    struct Case {
        const char *what;
        json function;
        std::vector<const char *> present, absent;
        const char *logged = nullptr;
    } cases[] = {
        {"free-form data beats every other bit",
         {{"info", "0x7E"}, {"free", {{"hex", "01 02"}}}, {"memory", {{{"hex", "01 00 00 00 00 01 00"}}}}},
         {"free.0.0"}, {"mem.0.0.0", "irq.0.0.0"}},
        {"ports that all say another follows stop at the area's end", {{"ports", {{"hex", every_more}}}},
         {"port.0.0.0", "port.0.0.19"}, {"port.0.0.20"}},
        {"port initialisation entries stop at the area's end", {{"init", {{"hex", init_more}}}},
         {"init.0.0.0", "init.0.0.14"}, {"init.0.0.15"}},
        {"the reserved width ends the list",
         {{"init", {{"hex", "80 10 00 05  83 12 00 01 02 03 04  00 14 00 09"}}}}, {"init.0.0.0"},
         {"init.0.0.1", "init.0.0.2"}, "reserved width code 3"},
        {"a masked double word that runs past the area is not read", {{"init", {{"hex", init_tail}}}},
         {"init.0.0.13"}, {"init.0.0.14"}},
        {"interrupts: seven at most", {{"irq", {{"hex", "80 00 81 00 82 00 83 00 84 00 85 00 86 00"}}}},
         {"irq.0.0.6"}, {"irq.0.0.7", "dma.0.0.0"}},
    };
    // In the first case 0x7E sets 0x40 together with the resource bits below it, and the memory
    // entry given beside the free-form data makes no object. In the fourth, 0x83 is 0x80 plus
    // width code 3. A reserved width gives no entry length, so the entry behind it cannot be
    // located and the list ends there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        delete_obj(&obj_list, nullptr, 0);
        reset_stdeq_state();
        const std::string err = walk({system_board({c.function})});
        for (const char *p : c.present) EXPECT_TRUE(obj(p)) << p;
        for (const char *a : c.absent) EXPECT_FALSE(obj(a)) << a;
        if (c.logged) {
            EXPECT_NE(err.find(c.logged), std::string::npos) << err;
        }
    }
    // A free-form length past the block takes only what the block holds.
    delete_obj(&obj_list, nullptr, 0);
    uint8_t block[EISA_FUNCTION_BLOCK] = {};
    block[0x22] = 0x40;
    // Claims 255 bytes, more than the block has left. Item 2 then holds the length byte itself and
    // the remainder of the block, hence the size counted from 0x73.
    block[0x73] = 0xFF;
    eisa_revisions revs;
    ASSERT_EQ(eisa_function_resources(7, 1, block, &revs), 0);
    ASSERT_TRUE(obj("free.7.1"));
    EXPECT_EQ(obj_items(obj("free.7.1"))[2].cur_len, EISA_FUNCTION_BLOCK - 0x73);
}

// The failures differ in reach. A function that cannot be read costs that function alone, and the
// walk goes on to the next one. A slot that cannot be read ends the walk with -1, and the objects
// made before it remain.
TEST_F(Eisa, FailingReadsEndTheWalkOrSkipAFunction) {
    const std::vector<json> slots = {system_board({isa_map("40 40")}), board(1, "5A 4E 30 11", {{{"type", "A"}}, {{"status", "0x81"}}, {{"type", "C"}}}),
                        board(2, "5A 4E 30 11", {{{"type", "B"}}})};
    // Every function read of slot 1 but the failing one makes its object.
    std::string err = walk(slots);
    EXPECT_TRUE(obj("func.1.0"));
    EXPECT_FALSE(obj("func.1.1"));
    EXPECT_TRUE(obj("func.1.2"));
    // The status 0x81 of the function appears in decimal, as 129.
    EXPECT_NE(err.find("ReadFunctionInfo: get EISA Slot 1, Function 1 Config info failed! Return code: 129\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(obj("slot.2"));

    // The slot reads: the map's slot 0 read, then 0, 1, 2: the fourth fails.
    delete_obj(&obj_list, nullptr, 0);
    reset_stdeq_state();
    healthy({{"firmware", {{"eisa_slots", json(slots)}}},
             {"faults", {{{"node", "/dev/vrnhealth/crom"}, {"on", "rom"}, {"function", 0xD880}, {"after", 3}}}}});
    plat_reset();
    testing::internal::CaptureStderr();
    // These are the steps of walk() written out, because walk() would install its own scenario and
    // lose the fault.
    sinfo_object(1);
    ASSERT_EQ(eisa_slot_map(), 0);
    EXPECT_EQ(eisa_slots(0), -1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ReadSlotInfo: get EISA Slot 2 config info ROM call failed!\n"), std::string::npos) << err;
    EXPECT_TRUE(exists("slot.1")) << "what was made stays";
    EXPECT_FALSE(obj("slot.2"));

    // A slot whose status is neither empty nor absent is a failed read.
    delete_obj(&obj_list, nullptr, 0);
    reset_stdeq_state();
    // A copy, so that the status of slot 1 can be changed twice while the rest of the machine
    // stays the same.
    std::vector<json> bad = slots;
    bad[1]["status"] = "0x80";
    int r = 0;
    walk(bad, &r);
    EXPECT_EQ(r, -1);
    EXPECT_FALSE(obj("slot.1"));
    // A slot the ROM says is absent is left out.
    delete_obj(&obj_list, nullptr, 0);
    reset_stdeq_state();
    bad[1]["status"] = "0xEE";
    walk(bad, &r);
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(obj("slot.1"));
    EXPECT_TRUE(obj("slot.2"));
}

TEST_F(Eisa, WithoutTheMapOnlySlotZeroIsWalkedAndVirtualSlotsAreHidden) {
    // No function carries the map text, so slot 1 is not visited although the ROM would answer for
    // it.
    walk({system_board({{{"type", "MEM"}}}), board(1, "5A 4E 30 11", {})});
    EXPECT_TRUE(obj("slot.0"));
    EXPECT_FALSE(obj("slot.1"));

    delete_obj(&obj_list, nullptr, 0);
    reset_stdeq_state();
    json virtual_slot = board(1, "5A 4E 30 11", {});
    // AL 0x20 marks the slot as virtual. The map still names slot 1, so it is the ROM's answer
    // that hides it.
    virtual_slot["al"] = "0x20";
    walk({system_board({isa_map("40 40")}), virtual_slot, board(2, "5A 4E 30 11", {})});
    EXPECT_FALSE(obj("slot.1")) << "virtual";
    EXPECT_TRUE(obj("slot.2"));

    // A processor/memory slot that the PCI inventory found holding a
    // device is left to PCI; the bundled server's PCI devices are in
    // slots 1 to 3.
    delete_obj(&obj_list, nullptr, 0);
    reset_stdeq_state();
    // 80 has the top bits 100, so slots 1 and 2 get type 4 + 2 = 6, the processor/memory type,
    // while 40 gives slot 3 type 4.
    walk({system_board({isa_map("80 80 40")}), board(1, "5A 4E 30 11", {}), board(2, "5A 4E 30 11", {}),
          board(3, "5A 4E 30 11", {})});
    EXPECT_TRUE(obj("slot.1")) << "before the PCI inventory";
    delete_obj(&obj_list, nullptr, 0);
    reset_stdeq_state();
    testing::internal::CaptureStderr();
    // Has to run after the reset and before the walk, which asks which slots PCI has occupied. No
    // reset may come between the two.
    readPciInfo();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(pci_slot_occupied(1), 1);
    walk({system_board({isa_map("80 80 40")}), board(1, "5A 4E 30 11", {}), board(2, "5A 4E 30 11", {}),
          board(3, "5A 4E 30 11", {})});
    EXPECT_FALSE(obj("slot.1"));
    EXPECT_FALSE(obj("slot.2"));
    EXPECT_TRUE(obj("slot.3")) << "a 32-bit EISA slot stays EISA";
}

// The database comes first, and the virtual board is asked about a board it does not know. Its id
// 00 00 FE 00 unpacks to three letter codes of 0, shown as @@@. The search has to pass an ordinary
// board at ROM slot 16, and then function 0, whose text names no slot.
TEST_F(Eisa, VirtualBoardNamesABoardTheDatabaseDoesNotKnow) {
    // The virtual board (id @@@FE00) at ROM slot 17; its function 1 names
    // what EISA slot 1 holds.
    const std::vector<json> slots = {system_board({isa_map("40")}), board(1, "04 33 00 01", {}),
                        board(16, "5A 4E 30 11", {}),
                        board(17, "00 00 FE 00", {{{"type", "VIR,A"}}, {{"type", "VIR,SLOT1->Acme Serial Board"}}})};
    walk(slots);
    EXPECT_EQ(file_text("slot.1", "vrnSeEisaSlotBoardName"), "Acme Serial Board");
    EXPECT_EQ(file_text("slot.0", "vrnSeEisaSlotBoardName"), "Varnel Quorell 7200 System Board") << "known to the database";

    struct Case {
        const char *what;
        std::vector<json> slots;
    } cases[] = {
        {"no virtual board before a failing read", {system_board({isa_map("40")}), board(1, "04 33 00 01", {})}},
        {"a type text without the arrow",
         {system_board({isa_map("40")}), board(1, "04 33 00 01", {}),
          board(16, "00 00 FE 00", {{{"type", "A"}}, {{"type", "VIR,SLOT1 Acme"}}})}},
    };
    // In the first case the read of ROM slot 16 fails and ends the search. In the second there is
    // no arrow to part the slot from the name. The bare id is shown either way.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        delete_obj(&obj_list, nullptr, 0);
        reset_stdeq_state();
        walk(c.slots);
        EXPECT_EQ(file_text("slot.1", "vrnSeEisaSlotBoardName"), "AAS0001") << "the database's fallback";
    }
}

// An entry holds its length, a kind letter, a number, one more byte, then the slot and revision
// bytes. A numbered S entry takes the slot from its number. P, M and X take it from the high four
// bits of the fifth byte, so 0x50 is slot 5, while the system board and the riser get slot 0. The
// low five bits of the last byte choose the letters: 0x22 gives B, 0x15 gives AA, and 0 gives
// blanks.
TEST_F(Eisa, RevisionBlocksDecode) {
    // Low byte first, the three bytes after the length are 0x18A72A. The bits from 14 up are 98,
    // the four below them 9 and the next five 25, which is the date shown.
    EXPECT_EQ(boardrev_date({3, 0x2A, 0xA7, 0x18}), "09/25/98");
    EXPECT_EQ(boardrev_date({2, 0x2A}), "") << "too short for a date";
    struct Case {
        std::vector<uint8_t> entry;
        const char *name, *rev;
        int slot;
    } cases[] = {
        {{6, 'S', 3, 0, 0x70, 0x22}, "Slot 3", "B ver 5", 3},
        {{6, 'S', 'Y', 0, 0x70, 0x00}, "System Board", "  ver 1", 0},
        {{6, 'R', 1, 0, 0x50, 0xFF}, "Riser Board", "AL ver 8", 0},
        {{6, 'P', 2, 0, 0x50, 0x15}, "Processor 2", "AA ver 1", 5},
        {{6, 'M', 4, 0, 0x20, 0x61}, "Memory 4", "A ver 6", 2},
        {{6, 'X', 7, 0, 0x10, 0x01}, "X7", "A ver 1", 1},
        {{6, 'X', 'B', 0, 0x10, 0x01}, "XB", "A ver 1", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The block's length does not count itself: 3 date bytes and a 6-byte entry make 9 in a
        // block of 10 bytes. An entry's length does count itself.
        revision_block b = {uint8_t(3 + c.entry.size()), 0x2A, 0xA7, 0x18};
        b.resize(4 + c.entry.size());
        std::copy(c.entry.begin(), c.entry.end(), b.begin() + 4);
        const std::vector<revision_entry> e = boardrev_entries(b);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].name, c.name);
        EXPECT_EQ(e[0].revision, c.rev);
        EXPECT_EQ(e[0].slot, c.slot);
    }
    // Lengths that would leave the block, and a zero length, end the walk.
    struct Bad {
        const char *what;
        revision_block block;
        size_t entries;
    } bad[] = {
        {"an entry longer than the block", {12, 1, 2, 3, 6, 'S', 1, 0, 0, 0, 9, 'S', 2}, 1},
        {"a length byte past the bytes there are", {200, 1, 2, 3, 6, 'S', 1, 0, 0, 0}, 1},
        {"a zero length", {16, 1, 2, 3, 6, 'S', 1, 0, 0, 0, 0, 'S', 2, 0, 0, 0, 0}, 1},
        {"an entry too short to hold its revision", {12, 1, 2, 3, 2, 'S', 6, 'S', 1, 0, 0, 0, 0}, 0},
        {"a block of four bytes", {3, 1, 2, 3}, 0},
    };
    // The walk is bound both by the announced length and by the bytes really there. A zero length
    // would never move it forward. An entry of 2 bytes ends it instead of being skipped, so the
    // complete S entry behind that one is not reported.
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.what);
        testing::internal::CaptureStderr();
        EXPECT_EQ(boardrev_entries(b.block).size(), b.entries);
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(Eisa, RevisionObjectsPerSlot) {
    healthy();
    ASSERT_NE(sinfo_object(1), nullptr);
    // Slot 5: its own board and a processor, the processor also in the
    // previous block with another revision; slot 6 has a processor only.
    const revision_block cur = {27, 0x2A, 0xA7, 0x18, 6, 'S', 5, 0, 0x50, 0x22, 6, 'P', 1, 0, 0x50, 0x03,
                                6,  'M',  1,    0,    0x50, 0x02, 6, 'P', 2, 0, 0x60, 0x01};
    const revision_block prev = {15, 0x40, 0x4D, 0x18, 6, 'P', 1, 0, 0x50, 0x23, 6, 'M', 1, 0, 0x60, 0x01};
    // A previous revision is matched by name and slot together. Processor 1 has 0x50, slot 5, in
    // both blocks and so gets its old revision. Memory 1 has 0x50 in the current block and 0x60 in
    // the previous one.
    ASSERT_EQ(boardrev_parse(cur, prev), 0);
    EXPECT_EQ(file_text("boardrev.5.0", "vrnSiBoardRevId"), "Slot 5");
    EXPECT_EQ(file_text("boardrev.5.0", "vrnSiBoardRevPrev"), "N/A");
    EXPECT_EQ(file_text("boardrev.5.1", "vrnSiBoardRevId"), "Processor 1");
    EXPECT_EQ(file_text("boardrev.5.1", "vrnSiBoardRevCur"), "C ver 1");
    EXPECT_EQ(file_text("boardrev.5.1", "vrnSiBoardRevPrev"), "C ver 5");
    EXPECT_EQ(file_text("boardrev.5.2", "vrnSiBoardRevPrev"), "N/A") << "the previous Memory 1 is in another slot";
    EXPECT_FALSE(obj("boardrev.6.0")) << "no Slot entry for slot 6";
    EXPECT_FALSE(obj("boardrev.6.1"));
    sinfo_object(0);  // the inventory writes it at its end
    EXPECT_EQ(file_text("sinfo", "vrnSiCurRevDate"), "09/25/98");
    EXPECT_EQ(file_text("sinfo", "vrnSiPrevRevDate"), "03/10/97");

    // Only a previous block: its date, no objects.
    delete_obj(&obj_list, nullptr, 0);
    // Clearing the list removed sinfo, which boardrev_parse needs for the dates, so it is made
    // again before the call.
    ASSERT_NE(sinfo_object(1), nullptr);
    ASSERT_EQ(boardrev_parse({}, prev), 0);
    sinfo_object(0);
    EXPECT_EQ(file_text("sinfo", "vrnSiCurRevDate"), "N/A");
    EXPECT_EQ(file_text("sinfo", "vrnSiPrevRevDate"), "03/10/97");
    EXPECT_FALSE(obj("boardrev.5.1"));
    // No sinfo, no parse.
    delete_obj(&obj_list, nullptr, 0);
    EXPECT_EQ(boardrev_parse(cur, prev), -1);
}

TEST_F(Eisa, VideoAdapterText) {
    // Bits 0x30 of CMOS byte 0x14 decide first: 0x10 and 0x20 mean CGA and 0x30 means MDA, even
    // with 0x60 at address 0x487. When both bits are clear that BIOS byte chooses: 0x60 is VGA,
    // and 0x20 or 0x40 alone is EGA.
    struct Case {
        const char *cmos14, *bios487, *want;
    } cases[] = {
        {"0x00", "60", "VGA-compatible Adapter"}, {"0x00", "20", "EGA-compatible Adapter"},
        {"0x0F", "40", "EGA-compatible Adapter"}, {"0x10", "00", "CGA-compatible Adapter"},
        {"0x20", "60", "CGA-compatible Adapter"}, {"0x30", "60", "MDA-compatible Adapter"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        delete_obj(&obj_list, nullptr, 0);
        healthy({{"cmos", {{"0x14", c.cmos14}}},
                 {"memory", {{"regions", {{{"at", "0x487"}, {"data", {{"hex", c.bios487}}}}}}}}});
        plat_reset();
        // Comes before inventory_video, which puts its text into the misc object.
        ASSERT_EQ(stdeq_misc_init(), 0);
        EXPECT_EQ(inventory_video(), 0);
        EXPECT_EQ(file_text("misc", "vrnSeVideoDesc"), c.want);
    }
    // Not root: refused, and nothing is read.
    delete_obj(&obj_list, nullptr, 0);
    // The real user is root and the effective one is not, so it is the effective id that decides.
    healthy({{"user", {{"uid", 0}, {"euid", 1000}}}});
    plat_reset();
    ASSERT_EQ(stdeq_misc_init(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(inventory_video(), INVENTORY_REFUSED);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("You must be root to run this utility\n"), std::string::npos);
    EXPECT_EQ(file_text("misc", "vrnSeVideoDesc"), "");
}

TEST_F(Eisa, ProductNameFromTheRomTextOrTheMachineRecord) {
    constexpr const mib_cat_kind *cpu = mib_cat_kind_find("stdeq", "cpu");
    // Processor 0 in slot `slot` as the processor module leaves it.
    auto processor = [&](int slot) {
        mib_obj *o = cat_create_obj(&obj_list, *cpu, stdeq_obj_path("cpu.0").c_str(), 0);
        // A failure here leaves the lambda and not the test, so the checks further down still run.
        ASSERT_NE(o, nullptr);
        obj_set_int(o, mib_cat_item_index(*cpu, "vrnSeCpuSlot"), slot);
    };
    const json sit_with_text = {{"memory", {{"sit", {{"at", "0xF8100"}, {"records", {{{"type", 16}, {"data", "Quorell 7200 Rack"}}}}}}}}};
    struct Case {
        const char *what;
        json patch;
        bool with_processor;
        int result;
        const char *want;
    } cases[] = {
        {"the machine record of the system board", json::object(), true, 0, "Varnel Quorell 7200"},
        {"the ROM's text whatever the database says", sit_with_text, true, 0, "Quorell 7200 Rack"},
        {"no processor 0: the name stays", json::object(), false, -1, "as before"},
    };
    // A type 16 text in the ROM table wins over the name in the machine record. With no such text
    // and no processor 0 the result is -1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        delete_obj(&obj_list, nullptr, 0);
        reset_stdeq_state();
        healthy(c.patch);
        plat_reset();
        mib_obj *si = sinfo_object(1);
        ASSERT_NE(si, nullptr);
        // A marker that neither source contains, so the failing case can show that the name was
        // not overwritten.
        obj_set_text(si, mib_cat_item_index(*mib_cat_kind_find("stdeq", "sinfo"), "vrnSiProductName"), "as before");
        eisa_slot_map();
        eisa_slots(0);
        if (c.with_processor) processor(1);
        EXPECT_EQ(inventory_product_name(), c.result);
        // Writes sinfo out, which file_text needs to see the name.
        sinfo_object(0);
        EXPECT_EQ(file_text("sinfo", "vrnSiProductName"), c.want);
    }
}

// The bundled EISA server: no SMBIOS, so the processors come from the
// processor boards' type texts, and a virtual board names a board the
// database does not know.
TEST_F(Eisa, EisaServerProcessorsVirtualBoardAndVga) {
    scenario(bundled_scenario("eisa-server.json"));
    plat_reset();
    // Comes before the inventory, so that the video text has its misc object to go into.
    ASSERT_EQ(stdeq_misc_init(), 0);
    inventory();
    struct Cpu {
        const char *name;
        int slot;
    } cpus[] = {{"cpu.0", 1}, {"cpu.1", 2}};
    for (const Cpu &c : cpus) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_int(c.name, "vrnSeCpuSlot"), c.slot);
        EXPECT_EQ(file_text(c.name, "vrnSeCpuName"), "80486");
        EXPECT_EQ(file_int(c.name, "vrnSeCpuSpeed"), 33);
    }
    EXPECT_FALSE(exists("cpu.2"));
    // The first number is the processor's, so fpu.0.0 belongs to cpu.0 and reports the same slot,
    // 1.
    EXPECT_EQ(file_text("fpu.0.0", "vrnSeFpuName"), "80387");
    EXPECT_EQ(file_int("fpu.0.0", "vrnSeFpuSlot"), 1);
    EXPECT_FALSE(exists("fpu.1.0")) << "the second board has no coprocessor";
    EXPECT_EQ(file_text("slot.3", "vrnSeEisaSlotBoardName"), "Varnel Dual Serial Board");
    // This board is not named by the virtual board, so it shows the id followed by the maker's
    // name.
    EXPECT_EQ(file_text("slot.1", "vrnSeEisaSlotBoardName"), "VRN6001 - Varnel Computer Corporation");
    EXPECT_EQ(file_text("sinfo", "vrnSiProductName"), "Varnel Quorell 7200");
    EXPECT_EQ(file_text("misc", "vrnSeVideoDesc"), "VGA-compatible Adapter");
}

}  // namespace
