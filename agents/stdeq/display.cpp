/*
 * Fills in two inventory texts, the product name and the video adapter. The name comes from the
 * ROM table if it has one, otherwise from the board ids of slot 0 and of the slot holding
 * processor 0, so the processor and slot objects must exist first. The adapter kind is read from a
 * CMOS byte and, where that leaves it open, from a byte of BIOS memory.
 */
#include "agents/stdeq/display.h"

#include <cstdio>
#include <string>

#include "agents/stdeq/boardid.h"
#include "agents/stdeq/builders.h"
#include "agents/stdeq/cpu.h"
#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/eisa_texts.h"
#include "agents/stdeq/misc.h"
#include "agents/stdeq/romtable.h"
#include "agents/stdeq/stdeq.h"
#include "agents/stdeq/sysinfo.h"
#include "common/agent.h"
#include "common/log.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t SIT_PRODUCT_TEXT = 16;
constexpr size_t PRODUCT_TEXT_MAX = 256;
constexpr const char *GENERIC_PRODUCT = "Varnel Personal Computer";
constexpr uint8_t CMOS_EQUIPMENT = 0x14;
constexpr uint32_t BIOS_VIDEO_BYTE = 0x487;

}  // namespace

int inventory_product_name() {
    // One byte larger than the length offered to the ROM lookup, so the text stays terminated.
    char text[PRODUCT_TEXT_MAX + 1] = {};
    uint32_t len = PRODUCT_TEXT_MAX;
    const bool rom_text = rom_sit_find(SIT_PRODUCT_TEXT, 0, text, &len) == 0 && text[0];
    const kit_object<sinfo_k> si = sinfo_obj();
    if (rom_text && si) si.set_text("vrnSiProductName", text);
    // Looking up processor 0 this way also registers it and writes its file again.
    const kit_object<cpu_k> cpu(cpu_object(0, nullptr, 0, 0));
    if (!cpu) return -1;
    mib_obj *system = slot_object(0, 0);
    mib_obj *holder = slot_object(0, cpu.get("vrnSeCpuSlot"));
    if (!system || !holder || !si) return -1;
    if (!rom_text) {
        std::string name = boardid_machine_name(slot_board_id(system).c_str(), slot_board_id(holder).c_str());
        // A name starting with "VRN" is not shown as it stands; the generic product name takes its
        // place.
        if (name.compare(0, 3, "VRN") == 0) name = GENERIC_PRODUCT;
        si.set_text("vrnSiProductName", name.c_str());
    }
    return sinfo_object(0) ? 0 : -1;
}

int inventory_video() {
    // Tested before any port or memory access.
    if (plat_geteuid() != 0) {
        log_printf(stderr, "You must be root to run this utility\n");
        return INVENTORY_REFUSED;
    }
    uint8_t equipment = 0;
    // An unreadable CMOS byte counts as 0, which leads to the BIOS check below.
    if (cmos_read(CMOS_EQUIPMENT, &equipment) != 0) equipment = 0;
    const char *kind = "MDA";
    // Bits 4 and 5 decide: 0x30 keeps "MDA", 0x10 and 0x20 give "CGA", and 0 needs the BIOS byte.
    switch ((equipment >> 4) & 3) {
    case 0: {
        uint8_t b = 0;
        if (get_system_memory(BIOS_VIDEO_BYTE, 1, &b) != 0) {
            log_printf(stderr, "get_system_memory KEYBOARD_BIOS_ADDR failed.\n");
            return -1;
        }
        // Both bits of 0x60 must be set for "VGA"; one alone still means "EGA".
        kind = (b & 0x60) == 0x60 ? "VGA" : "EGA";
        break;
    }
    case 1:
    case 2:
        kind = "CGA";
        break;
    default:
        break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3s-compatible Adapter", kind);
    return misc_set_video(text);
}
