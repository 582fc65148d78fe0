#include "agents/stdeq/eisa_texts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agents/stdeq/cpu.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/romtable.h"

namespace {

constexpr int SLOTS = 16;
constexpr size_t INFO_BYTE = 0x22, TYPE_TEXT = 0x23, TYPE_TEXT_MAX = 80;
constexpr uint8_t HAS_TYPE_TEXT = 1;
constexpr uint8_t CPU_RECORDS = 13;

// The functions of one slot with a type text.
void slot_texts(uint8_t slot, std::vector<eisa_type_text> *out) {
    uint8_t rec[EISA_SLOT_RECORD];
    if (read_slot_record(slot, rec) != 0) return;
    for (uint8_t f = 0; f < rec[6]; ++f) {
        uint8_t block[EISA_FUNCTION_BLOCK] = {};
        if (read_function_block(slot, f, block) != 0) continue;
        if (!(block[INFO_BYTE] & HAS_TYPE_TEXT)) continue;
        const char *t = reinterpret_cast<const char *>(block + TYPE_TEXT);
        out->push_back({slot, std::string(t, strnlen(t, TYPE_TEXT_MAX))});
    }
}

bool starts(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::vector<eisa_type_text> eisa_type_texts() {
    std::vector<eisa_type_text> out;
    if (eisa_ok() != EISA_OK) return out;
    for (int s = 0; s < SLOTS; ++s) slot_texts(uint8_t(s), &out);
    return out;
}

std::string eisa_slot_board_id(int slot) {
    uint8_t rec[EISA_SLOT_RECORD];
    if (eisa_ok() != EISA_OK || slot < 0 || slot >= SLOTS || read_slot_record(uint8_t(slot), rec) != 0) return {};
    const uint8_t b0 = rec[8], b1 = rec[9];
    char text[8];
    std::snprintf(text, sizeof text, "%c%c%c%02X%02X", ((b0 >> 2) & 0x1F) + 0x40, (((b0 & 3) << 3) | (b1 >> 5)) + 0x40,
                  (b1 & 0x1F) + 0x40, rec[10], rec[11]);
    return text;
}

unsigned eisa_slot_product(int slot) {
    const std::string id = eisa_slot_board_id(slot);
    return id.size() > 3 ? unsigned(std::strtoul(id.c_str() + 3, nullptr, 16)) : 0;
}

int eisa_processors() {
    const std::vector<eisa_type_text> texts = eisa_type_texts();
    if (texts.empty()) return 0;
    uint8_t records[ROM_CPU_RECORDS_MAX];
    uint32_t len = sizeof records;
    if (rom_sit_find(CPU_RECORDS, 0, records, &len) == 0) {
        // Every function with a type text scans the records; processors
        // made by an earlier scan are not made again.
        for (size_t i = 0; i < texts.size(); ++i) cpu_table_scan(records, len < sizeof records ? len : sizeof records);
        return 0;
    }
    int unit = 0, chip = 0;
    mib_obj *current = nullptr;
    for (const eisa_type_text &t : texts) {
        if (starts(t.text, "CPU")) {
            current = cpu_object(1, t.text.c_str(), t.slot, unit++);
            chip = 0;
        } else if (starts(t.text, "NPX") && current) {
            fpu_object_from_text(1, t.text.c_str(), current, t.slot, chip++);
        }
    }
    return 0;
}
