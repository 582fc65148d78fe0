/*
 * Turns the machine's EISA configuration into registry objects, one walk over slots 0 to 15.
 * eisa_inventory has the slot map filled first, because the slot and function reads translate
 * their slot numbers through it; eisa_slots then makes each slot object and calls eisa_functions,
 * which makes the func objects and passes every block on for its resources. Builders are called
 * twice per object: with 1 to get it for filling, with 0 once its values are in. The revision
 * text, system board identifier, virtual slot and processor numbering live in se().eisa and carry
 * over from slot to slot.
 */
#include "agents/stdeq/eisa.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "agents/stdeq/boardid.h"
#include "agents/stdeq/builders.h"
#include "agents/stdeq/cpu.h"
#include "agents/stdeq/display.h"
#include "agents/stdeq/geteisa.h"
#include "agents/stdeq/interp.h"
#include "agents/stdeq/romtable.h"
#include "agents/stdeq/state.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/objkit.h"

namespace {

// Compared with bits 4-5 of byte 1 of the slot record.
constexpr uint8_t SLOT_KIND_VIRTUAL = 2;
constexpr size_t CF_REV_MAX = 5;
constexpr int VIRTUAL_FIRST = 16, VIRTUAL_LAST = 255;
constexpr const char *VIRTUAL_BOARD_ID = "@@@FE00";
constexpr size_t FUNC_VALUES = 130;  // the items' values; the block follows them

using slot_k = kit_kind<"stdeq", "slot">;
using func_k = kit_kind<"stdeq", "func">;
// eisa_functions copies the raw block to this offset, so items of another packed size would be
// overwritten by it or leave a gap.
static_assert(func_k::packed_size == FUNC_VALUES);

// "1.10" for BX up to 0x11F, else the revision counted in hundredths from 88.
std::string cf_rev_text(const uint8_t record[EISA_SLOT_RECORD]) {
    // Byte 2 is the low half and byte 3 the high half of BX.
    const unsigned bx = record[2] | unsigned(record[3]) << 8;
    char text[16];
    // The bytes are printed as hexadecimal digits, so 0x0110 gives "1.10"; above the limit the
    // number is decimal: 0x120 is 288, less 88 is 200, "2.00".
    if (bx <= 0x11F) std::snprintf(text, sizeof text, "%x.%02x", record[3], record[2]);
    else std::snprintf(text, sizeof text, "%u.%02u", (bx - 88) / 100, (bx - 88) % 100);
    // The largest BX, 65535, would give "654.47"; the cut leaves "654.4".
    return std::string(text).substr(0, CF_REV_MAX);
}

// Searches once and keeps the answer. The -1 is stored before the search, so a fruitless one is
// not repeated, and the first slot that does not read as 0 ends it: a virtual board behind such a
// gap is not found.
int find_virtual_slot() {
    if (se().eisa.virtual_slot) return *se().eisa.virtual_slot;
    se().eisa.virtual_slot = -1;
    for (int s = VIRTUAL_FIRST; s <= VIRTUAL_LAST; ++s) {
        uint8_t rec[EISA_SLOT_RECORD], type = 0;
        if (ReadSlotInfo(s, rec, &type) != 0) break;
        if (eisa_slot_id_text(rec) == VIRTUAL_BOARD_ID) {
            se().eisa.virtual_slot = s;
            break;
        }
    }
    return *se().eisa.virtual_slot;
}

constexpr uint8_t SIT_PROCESSORS = 13;

// A "CPU" type text makes a processor, an "NPX" text after one its
// coprocessor.
void eisa_cpu_text(const std::string &text, int slot) {
    if (text.rfind("CPU", 0) == 0) {
        // A new processor restarts the chip count, so coprocessors are numbered within their own
        // processor.
        se().eisa.processor = cpu_object(1, text.c_str(), slot, se().eisa.next_unit++);
        se().eisa.next_chip = 0;
    } else if (text.rfind("NPX", 0) == 0 && se().eisa.processor) {
        fpu_object_from_text(1, text.c_str(), se().eisa.processor, slot, se().eisa.next_chip++);
    }
}

// The processors a function's type text stands for: the ROM table's
// processor records when it has them (made once), else the text itself.
void function_processors(const std::string &text, int slot) {
    uint8_t records[ROM_CPU_RECORDS_MAX];
    uint32_t len = sizeof records;
    // The length goes in as the room in the buffer and comes back as the record's; the scan gets
    // at most the buffer's size.
    if (rom_sit_find(SIT_PROCESSORS, 0, records, &len) == 0)
        cpu_table_scan(records, len < sizeof records ? len : sizeof records);
    else
        eisa_cpu_text(text, slot);
}

}  // namespace

const std::string &eisa_system_board_id() { return se().eisa.system_board_id; }

// The virtual board has one function per slot, numbered by the EISA slot, so an agent slot up to
// 15 goes through the map first. A type text ending in "->NAME" yields "NAME"; on -1 `*name` is
// left as it was.
int eisa_virtual_board_name(int slot, std::string *name) {
    const int v = find_virtual_slot();
    if (v < 0) return -1;
    const int function = slot <= 15 ? eisa_map(slot).eisa_slot : slot;
    uint8_t block[EISA_FUNCTION_BLOCK];
    if (ReadFunctionInfo(v, function, block) != 0) return -1;
    const std::string type = eisa_type_text(block);
    const size_t at = type.find("->");
    if (at == std::string::npos) return -1;
    *name = type.substr(at + 2);
    return 0;
}

// Byte 6 of the record is the function count. A function that cannot be read is skipped while the
// others keep their numbers; an object that cannot be made ends the walk before the board
// revisions are parsed.
int eisa_functions(int slot, const uint8_t record[EISA_SLOT_RECORD]) {
    // Declared outside the loop because the current and previous revisions come from different
    // functions.
    eisa_revisions revisions;
    for (int f = 0; f < record[6]; ++f) {
        uint8_t block[EISA_FUNCTION_BLOCK];
        if (ReadFunctionInfo(slot, f, block) != 0) continue;
        const kit_object<func_k> o(func_object(1, slot, f));
        if (!o) return -1;
        const uint8_t info = block[eisa_block::INFO];
        o.set("vrnSeEisaFunctSlotIndex", slot);
        o.set("vrnSeEisaFunctIndex", f);
        o.set("vrnSeEisaFunctStatus", info & eisa_block::DISABLED ? 2 : 3);
        o.set_text("vrnSeEisaFunctType", info & eisa_block::TYPE_PRESENT ? eisa_type_text(block).c_str() : "");
        char rev[16];
        // The remainder keeps each part at two digits: 110 is shown as "10".
        std::snprintf(rev, sizeof rev, "%02d.%02d", block[eisa_block::REV_MAJOR] % 100, block[eisa_block::REV_MINOR] % 100);
        o.set_text("vrnSeEisaFunctCfgRev", rev);
        // One byte longer than the selections and zeroed, so the stored value ends in a 0 byte.
        uint8_t sels[eisa_block::SELECTIONS_LEN + 1] = {};
        std::memcpy(sels, block + eisa_block::SELECTIONS, eisa_block::SELECTIONS_LEN);
        o.set_raw("vrnSeEisaFunctSels", sels, sizeof sels);
        o.set("vrnSeEisaFunctInfo", info);
        if (info & eisa_block::TYPE_PRESENT) function_processors(eisa_type_text(block), slot);
        // The whole block is kept behind the item values, in the same data area.
        std::memcpy(static_cast<uint8_t *>(obj_data(o.obj())) + FUNC_VALUES, block, EISA_FUNCTION_BLOCK);
        eisa_function_resources(slot, f, block, &revisions);
        func_object(0, slot, f);
    }
    // The revision blocks belong to the system board.
    if (slot == 0) boardrev_parse(revisions.current, revisions.previous);
    return 0;
}

int eisa_slots(int show_virtual) {
    for (int s = 0; s < EISA_SLOTS; ++s) {
        uint8_t rec[EISA_SLOT_RECORD] = {}, type = 0;
        const int r = ReadSlotInfo(s, rec, &type);
        // -1 ends the walk and -3 leaves the slot out, but -2, an empty slot, still gets an object
        // below.
        if (r == -1) return -1;
        if (r == -3) continue;
        if (r == 0 && ((rec[1] >> 4) & 3) == SLOT_KIND_VIRTUAL && !show_virtual) continue;
        const kit_object<slot_k> o(slot_object(1, s));
        if (!o) return -1;
        o.set("vrnSeEisaSlotIndex", s);
        o.set("vrnSeEisaSlotType", type);
        if (r == -2) {
            uint8_t empty[EISA_SLOT_RECORD] = {0xFE};
            // A zero function count makes the eisa_functions call below do nothing for an empty
            // slot.
            std::memset(rec, 0, sizeof rec);
            o.set_raw("vrnSeEisaSlotRaw", empty, sizeof empty);
            o.set_text("vrnSeEisaSlotBoardId", "");
            o.set_text("vrnSeEisaSlotBoardName", "(Empty)");
            o.set_text("vrnSeEisaSlotCfRev", "0.00");
        } else {
            o.set_raw("vrnSeEisaSlotRaw", rec, sizeof rec);
            std::string id = eisa_slot_id_text(rec);
            o.set_text("vrnSeEisaSlotBoardId", id.c_str());
            // Only a record with 1 in byte 3 renews the text; other occupied slots show the one
            // last stored, or "" when there was none yet.
            if (rec[3] == 1) se().eisa.cf_rev = cf_rev_text(rec);
            o.set_text("vrnSeEisaSlotCfRev", se().eisa.cf_rev.c_str());
            int found = 0;
            std::string name = boardid_board_name("BOARD", id.data(), &found);
            std::string virtual_name;
            // The virtual board is asked only when the database does not know the identifier; if
            // it has no name either, the database's answer stands.
            if (!found && eisa_virtual_board_name(s, &virtual_name) == 0) name = virtual_name;
            o.set_text("vrnSeEisaSlotBoardName", name.c_str());
            if (s == 0) se().eisa.system_board_id = id;
        }
        eisa_functions(s, rec);
        // The slot is completed after its functions, once its values are in.
        if (!slot_object(0, s)) return -1;
    }
    return 0;
}

int eisa_inventory() {
    // The text outlives a run, so without this the first slots could show a revision from an
    // earlier one.
    se().eisa.cf_rev.clear();
    if (eisa_ok() == EISA_NOT_OK) {
        log_printf(stderr, "%s: this utility cannot be run on a non-eisa machine\n", prog_name);
        return -1;
    }
    // Must come before the walk. Its result is not needed: without an ISA map the entries keep
    // their reset values.
    eisa_slot_map();
    eisa_slots(0);
    // Comes last because it needs the slot objects.
    inventory_product_name();
    return 0;
}
