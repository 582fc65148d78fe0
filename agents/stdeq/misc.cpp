/*
 * Keeps the single misc object and fills it. stdeq_misc_init has to come first, since the setters
 * look the object up and give -1 when it is absent. The inventory steps read ROM, BIOS data and
 * CMOS, shape the values and pass them to a setter, which writes the object out. The last
 * condition is kept in the shared agent state, so that a repeated one costs no write.
 */
#include "agents/stdeq/misc.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/smbios.h"
#include "agents/stdeq/state.h"
#include "agents/stdeq/stdeq.h"
#include "agents/stdeq/sysinfo.h"
#include "common/agent.h"
#include "common/miscobj.h"
#include "common/objkit.h"
#include "common/pollfreq.h"
#include "mib/condition.h"

namespace {

using misc_k = kit_kind<"stdeq", "misc">;
static_assert(misc_k::kind.index_len == 0);

// The data size misc's file has always had.
constexpr unsigned DATA_SIZE = 1368;
// The items must fit in the fixed size handed to the spec below; an item added beyond it stops the
// build here.
static_assert(misc_k::packed_size <= DATA_SIZE);
constexpr int REVISION_MAJOR = 1, REVISION_MINOR = 9;
constexpr size_t TEXT_MAX = 255;
constexpr size_t CMOS_IMAGE = 64, CMOS_HIDDEN_FROM = 55;
constexpr uint32_t BDA = 0x400, BDA_READ = 256, KEYBOARD_FLAGS = 0x496, ROM_BYTES_AT = 0xFFFE4;
constexpr size_t ROM_BYTES = 27, DATE_MAX = 11;
constexpr uint8_t ENHANCED_KEYBOARD = 0x10;
constexpr uint8_t SMBIOS_BIOS = 0, SMBIOS_REDUNDANT_ROM = 193;
constexpr uint8_t CMOS_BASE_LOW = 0x15, CMOS_BASE_HIGH = 0x16;

// A nonzero positive period: the poll period cannot take 0 or a negative
// value, so neither is stored as if it had been taken.
constexpr poll_freq_spec freq = {&misc_k::kind, misc_k::number("vrnSeOsCommonPollFreq").index, 1, INT32_MAX,
                                 false, nullptr, misc_set_action};
constexpr misc_spec spec = misc_spec_of(misc_k::kind, REVISION_MAJOR, REVISION_MINOR, &freq, DATA_SIZE);

kit_object<misc_k> misc_obj() { return kit_object<misc_k>(misc_find(spec)); }

// Base memory in KB from CMOS bytes 0x15 and 0x16; 0 when a read fails.
uint32_t cmos_base_memory() {
    uint8_t lo, hi;
    if (cmos_read(CMOS_BASE_LOW, &lo) != 0 || cmos_read(CMOS_BASE_HIGH, &hi) != 0) return 0;
    // The low byte comes first: 0x80 and 0x02 make 0x0280, which is 640 KB.
    return uint32_t(lo | hi << 8);
}

int set_text(misc_k::text item, const char *text) {
    const kit_object<misc_k> o = misc_obj();
    if (!o || std::strlen(text) > TEXT_MAX) return -1;
    o.set_text(item, text);
    stdeq_write_object(o.obj());
    return 0;
}

// The redundant ROM's date, when its SMBIOS structure says one is fitted.
bool redundant_date(std::string *date) {
    smbios_struct r;
    // The tests run in this order because r is filled only by a successful find. On false the
    // caller's date is untouched.
    if (!smbios_present() || !smbios_find(SMBIOS_REDUNDANT_ROM, 0, &r) || r.byte(4) == 0) return false;
    *date = smbios_text(r, r.byte(5));
    return true;
}

std::string version_text(std::string date, const uint8_t rom[ROM_BYTES]) {
    // The version line holds an 11-character date; a longer SMBIOS text is cut.
    if (date.size() > DATE_MAX) date.resize(DATE_MAX);
    char out[TEXT_MAX + 1];
    // Byte 3 is printed as a number, the other three as characters: 'E', 2, 'A' and '1' give
    // "Family 386E2, Type A1".
    std::snprintf(out, sizeof out, "%s, Family 386%c%d, Type %c%c", date.c_str(), rom[0], rom[3], rom[4], rom[5]);
    return out;
}

}  // namespace

mib_obj *misc_object_create(const char *path) {
    const kit_object<misc_k> o(misc_create(spec, path));
    if (!o) return nullptr;
    o.set("vrnSeBaseMem", int32_t(cmos_base_memory() & 0xFFFF));
    o.set("vrnSeTotalMem", int32_t(meminfo_total_item()));
    // The raw item gets its full length of 64 here, before inventory_isa_cmos has supplied any
    // bytes.
    o.record("vrnSeIsaCmosRaw").cur_len = CMOS_IMAGE;
    return o.obj();
}

int stdeq_misc_init() {
    mib_obj *o = misc_find(spec);
    if (!o) {
        o = misc_object_create(stdeq_obj_path("misc").c_str());
        if (!o) return -1;
        // 0 lies outside the accepted conditions, so the first one set on a new object differs
        // from it and is stored. An object that already exists keeps its remembered condition.
        se().last_condition = 0;
    }
    misc_write(spec, o);
    return 0;
}

int misc_set_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    // The spec names this function as its callback, and the function passes the spec back, so the
    // limits of 1 to INT32_MAX live in one place.
    return poll_freq_set(freq, phase, item, value, len);
}

int misc_set_condition(int8_t c) {
    if (!misc_find(spec) || c < COND_OTHER || c > COND_FAILED) return -1;
    // An unchanged condition counts as success but causes no write.
    if (c == se().last_condition) return 0;
    se().last_condition = c;
    misc_store_condition(spec, c);
    return 0;
}

int misc_set_rom_versions(const char *version, const char *redundant, const char *bios_data) {
    const kit_object<misc_k> o = misc_obj();
    if (!o || std::strlen(version) > TEXT_MAX) return -1;
    o.set_text("vrnSeSysRomVer", version);
    o.set_text("vrnSeRedundantSysRomVer", redundant);
    o.set_text("vrnSeBiosRomDataRaw", bios_data);
    // One write after all three texts are set, so they go out together.
    stdeq_write_object(o.obj());
    return 0;
}

int misc_set_video(const char *text) { return set_text("vrnSeVideoDesc", text); }
int misc_set_keyboard(const char *text) { return set_text("vrnSeKeyboardDesc", text); }

int misc_set_cmos(const uint8_t bytes[64]) {
    const kit_object<misc_k> o = misc_obj();
    if (!o) return -1;
    o.set_raw("vrnSeIsaCmosRaw", bytes, CMOS_IMAGE);
    o.record("vrnSeIsaCmosRaw").cur_len = CMOS_IMAGE;
    stdeq_write_object(o.obj());
    return 0;
}

int inventory_rom() {
    // The extra zero byte ends the text even when all 256 bytes read are nonzero. A failed read
    // leaves an empty text and does not stop the step, unlike a missing date or missing ROM bytes.
    char bda[BDA_READ + 1] = {};
    if (phys_read_verbose(BDA, BDA_READ, bda) != 1) bda[0] = '\0';
    std::string date, redundant;
    smbios_struct bios;
    if (smbios_present() && smbios_find(SMBIOS_BIOS, 0, &bios)) {
        // Byte 8 of the SMBIOS BIOS structure is the number of its release date string. The ROM's
        // own date text is read only when that structure is not found.
        date = smbios_text(bios, bios.byte(8));
    } else {
        char text[ROM_DATE_TEXT];
        if (rom_date_text(text) != 0) return -1;
        date = text;
    }
    const bool fitted = redundant_date(&redundant);
    uint8_t rom[ROM_BYTES];
    if (phys_read_verbose(ROM_BYTES_AT, ROM_BYTES, rom) != 1) return -1;
    const std::string version = version_text(date, rom);
    // Both lines are built from the same ROM bytes and differ only in the date; without a
    // redundant ROM the second is empty.
    const std::string second = fitted ? version_text(redundant, rom) : std::string();
    return misc_set_rom_versions(version.c_str(), second.c_str(), bda);
}

int inventory_keyboard() {
    uint8_t flags;
    if (get_system_memory(KEYBOARD_FLAGS, 1, &flags) != 0) return -1;
    return misc_set_keyboard(flags & ENHANCED_KEYBOARD ? "101-Key Enhanced Keyboard" : "AT-Compatible Keyboard");
}

// A byte whose read fails shows as 0 in the image.
int inventory_isa_cmos() {
    uint8_t image[CMOS_IMAGE] = {};
    for (size_t i = 0; i < CMOS_IMAGE; ++i)
        if (cmos_read(uint8_t(i), &image[i]) != 0) image[i] = 0;
    // Done after the read loop, so bytes 55 to 63 show as 0xFF whatever was read, or whether the
    // read failed.
    for (size_t i = CMOS_HIDDEN_FROM; i < CMOS_IMAGE; ++i) image[i] = 0xFF;
    misc_set_cmos(image);
    return 0;
}
