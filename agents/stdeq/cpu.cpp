/*
 * Turns three firmware descriptions of the processors into catalog objects: ROM table records
 * (cpu_table_scan), SMBIOS record lists (cpu_status_from_evs) and EISA type texts (cpu_object,
 * fpu_object_from_text). The paths create an object, fill its items and then write its file. A
 * processor also goes through cpu_shm_register, which reads unit, slot, socket and status back
 * from the object, so those items must be set before the call. The ROM's processor count is kept
 * in the agent state and gates creation from ROM records and texts, but not from SMBIOS.
 */
#include "agents/stdeq/cpu.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agents/stdeq/misc.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/shm.h"
#include "agents/stdeq/smbios.h"
#include "agents/stdeq/state.h"
#include "agents/stdeq/stdeq.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "firmware/ev.h"
#include "healthdrv.h"
#include "mib/condition.h"
#include "platform/plat_fd.h"
#include "platform/platform.h"

namespace {

// The index lists passed to make and find must have these lengths: one number for cpu, two for fpu
// and cache.
static_assert(cpu_k::kind.index_len == 1 && fpu_k::kind.index_len == 2 && cache_k::kind.index_len == 2);
// The data sizes the files have always had: their values exactly.
constexpr unsigned FPU_DATA_SIZE = 276, CACHE_DATA_SIZE = 24;
static_assert(fpu_k::packed_size == FPU_DATA_SIZE && cache_k::packed_size == CACHE_DATA_SIZE);
// The position byte is the last byte of the data, so raising CPU_POSITION_AT alone would put the
// write outside the object.
static_assert(CPU_POSITION_AT + 1 == CPU_DATA_SIZE);

constexpr const char *MCA_NODE = "/dev/vrnhealth/cmca";
// The pause falls between attempts, so 101 attempts sleep 100 times, 300 seconds in total, before
// giving up.
constexpr int MCA_ATTEMPTS = 101;
constexpr unsigned MCA_RETRY_SECONDS = 3;
// These two speed words are markers, not speeds: 0 makes the table scan skip the record, 0xFFFF
// makes it publish a disabled processor.
constexpr uint16_t SPEED_ABSENT = 0, SPEED_UNUSABLE = 0xFFFF;
// The 33 bytes hold 11 groups of three, more than the 8 records a table scan can take.
constexpr size_t XVHCPU_MAX = 33, TEXT_MAX = 80;
constexpr uint32_t CPU_QUERY_RECORD = 14, CPU_QUERY_BLOCK = 320;

// Indexed by the low four bits of record byte 5. Order matters, and values 9 to 15 have no entry
// and give "Unknown".
const char *const kind_names[] = {"386",         "486",        "Pentium",     "Pentium Pro",      "Pentium II",
                                  "Pentium II Xeon", "Pentium II", "Pentium III", "Pentium III Xeon"};
const char *kind_name(unsigned kind) { return kind < std::size(kind_names) ? kind_names[kind] : "Unknown"; }

// Builds the object's file name from the kind and its indexes: "fpu" with {0, 1} gives "fpu.0.1".
std::string name_of(const char *kind, std::initializer_list<int> idx) {
    std::string n = kind;
    for (int i : idx) n += "." + std::to_string(i);
    return n;
}
template <class K>
kit_object<K> make(unsigned size, std::initializer_list<int> idx) {
    // Creation takes the path from stdeq_obj_path, while find looks the object up by group and
    // name. Both use name_of, so the indexes must be given in the same order to each.
    const std::string path = stdeq_obj_path(name_of(K::kind.object, idx).c_str());
    return kit_object<K>(cat_create_obj(&obj_list, K::kind, path.c_str(), size));
}
template <class K>
kit_object<K> find(std::initializer_list<int> idx) {
    const std::string name = std::string(STDEQ_GROUP) + "/" + name_of(K::kind.object, idx);
    return kit_object<K>(find_obj(&obj_list, 0, name.c_str()));
}

// Low byte first: the bytes 0x34 0x12 give 0x1234.
uint16_t le16_at(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// The firmware's failed-processor mask; false when it does not read.
bool failed_mask(uint32_t *mask) {
    // Starts zeroed so that an answer shorter than four bytes leaves the upper mask bits clear.
    uint8_t b[4] = {};
    uint32_t len = sizeof b;
    if (read_xvhcpf(b, &len) != 0 || len == 0) return false;
    *mask = b[0] | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}
// A variable that cannot be read counts as 0, so no processor is marked by it.
uint8_t ev_byte(const char *name) {
    uint8_t b = 0;
    uint32_t len = 1;
    return ev_read(name, &b, &len) == 0 ? b : 0;
}
// The range check comes first because shifting a 32-bit value by 32 or more is undefined; such a
// position reads as not set.
bool bit(uint32_t mask, unsigned n) { return n < 32 && (mask >> n & 1); }

// The status from the failed mask (and, when `disabled` applies, the
// disabled mask); a failed processor makes the overall condition degraded.
void status_from_masks(kit_object<cpu_k> cpu, bool with_disabled) {
    // The position byte must already be stored when this runs, since it selects the bit to test.
    const uint8_t disabled = ev_byte("XVHCPD");
    const unsigned position = obj_data(cpu.obj())[CPU_POSITION_AT];
    const unsigned unit = unsigned(cpu.get("vrnSeCpuUnitIndex"));
    uint32_t failed = 0;
    // Without a mask, only a ROM count of exactly one lets the processor be called OK. Otherwise
    // the status stays as the caller left it, CPU_UNKNOWN for an object fresh from cpu_create.
    if (!failed_mask(&failed)) {
        int count = 0;
        cpu_rom_count(&count);
        if (count == 1) cpu.set("vrnSeCpuStatus", CPU_OK);
        return;
    }
    // Position 0 falls back on the unit number: unit 2 with position 0 tests bit 2, unit 1 with
    // position 3 tests bit 3.
    const unsigned b = position == 0 ? unit : position;
    // The failed bit is tested before the disabled one, so a processor marked in both is reported
    // as failed.
    if (bit(failed, b)) {
        cpu.set("vrnSeCpuStatus", CPU_FAILED);
        misc_set_condition(COND_DEGRADED);
    } else if (with_disabled && position != 0 && bit(disabled, position)) {
        cpu.set("vrnSeCpuStatus", CPU_DISABLED);
    } else {
        cpu.set("vrnSeCpuStatus", CPU_OK);
    }
}

// Gives a new processor the values that hold until a source says otherwise. It neither registers
// nor writes the object; the callers do that once the remaining items are filled in.
kit_object<cpu_k> cpu_create(int unit) {
    const kit_object<cpu_k> o = make<cpu_k>(CPU_DATA_SIZE, {unit});
    if (!o) return o;
    o.set("vrnSeCpuUnitIndex", unit);
    o.set("vrnSeCpuStatus", CPU_UNKNOWN);
    o.set("vrnSeCpuDesigner", 1);
    o.set("vrnSeCpuSocketNumber", 1);
    o.set("vrnSeCpuThreshPassed", THRESH_NOT_PASSED);
    return o;
}

// Tokens of a copy of the text (at most 80 characters) between "," and ";".
std::vector<std::string> tokens(const char *text) {
    // strnlen bounds the read, so a text without a terminator within 80 characters is cut there.
    const std::string copy(text, strnlen(text, TEXT_MAX));
    std::vector<std::string> out;
    for (size_t at = 0; at < copy.size();) {
        // Runs of separators are skipped together, so no token is empty and an empty field shifts
        // the later ones down: "CPU,,80386;A" gives "CPU", "80386" and "A".
        at = copy.find_first_not_of(",;", at);
        if (at == std::string::npos) break;
        const size_t end = copy.find_first_of(",;", at);
        out.push_back(copy.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // After the last token this is npos, which is not below the size and so ends the loop.
        at = end;
    }
    return out;
}
// The decimal number from character `from` of token `n` on; 0 when none.
uint32_t number_from(const std::vector<std::string> &t, size_t n, size_t from) {
    // A token no longer than the skipped prefix counts as having no number. With `from` 4,
    // "abcd33" gives 33 and "abcd" gives 0.
    if (n >= t.size() || t[n].size() <= from) return 0;
    return uint32_t(std::strtoul(t[n].c_str() + from, nullptr, 10));
}

// Whether the machine-check node reports threshold support: a successful
// status request with a nonzero low nibble in both of its first bytes.
bool threshold_supported() {
    plat_fd fd(plat_open(MCA_NODE, O_RDONLY));
    if (!fd.valid()) return false;
    // Only a failed request is retried. A request that succeeds decides the answer at once,
    // whatever its bytes hold, and a node that cannot be opened means no support without waiting.
    for (int attempt = 1; attempt <= MCA_ATTEMPTS; ++attempt) {
        mca_status s{};
        if (plat_ioctl(fd, MCA_GET_STATUS, reinterpret_cast<unsigned long>(&s)) == 0)
            return (s.bytes[0] & 0xF) && (s.bytes[1] & 0xF);
        if (attempt < MCA_ATTEMPTS) plat_sleep(MCA_RETRY_SECONDS);
    }
    return false;
}

// Builds one processor from a 13-byte ROM record. `unit` counts the records in use, while `j` is
// the record's place in the table, empty ones included; with records 0 and 2 in use, the second
// has unit 1 and position 2.
void cpu_record_object(const uint8_t *rec, int unit, const uint8_t *steps, size_t step_count, int j) {
    int count = 0;
    // Without a ROM count no processor object is made from the table.
    if (!cpu_rom_count(&count)) return;
    const kit_object<cpu_k> o = cpu_create(unit);
    if (!o) return;
    o.set("vrnSeCpuSlot", rec[12] & 0xF);
    // The high half of byte 12 is the socket, the low half the slot. 0x21 gives slot 1, socket 2;
    // 0x03 for unit 0 has no socket number and gets socket 1.
    o.set("vrnSeCpuSocketNumber", (rec[12] >> 4) ? rec[12] >> 4 : unit + 1);
    // Stored before status_from_masks, which takes the mask bit from it.
    obj_data(o.obj())[CPU_POSITION_AT] = uint8_t(j);
    o.set_text("vrnSeCpuName", kind_name(rec[5] & 0xF));
    const uint16_t speed = le16_at(rec);
    // An unusable processor is written with its slot, socket and name only. It returns before
    // cpu_shm_register, so it gets no entry in the segment from here.
    if (speed == SPEED_UNUSABLE) {
        o.set("vrnSeCpuStatus", CPU_DISABLED);
        o.set("vrnSeCpuThreshPassed", THRESH_UNSUPPORTED);
        stdeq_write_object(o.obj());
        return;
    }
    o.set("vrnSeCpuSpeed", speed);
    // The step is the middle byte of the unit's group of three: unit 1 reads steps[4]. A unit past
    // the groups that were read gets 0.
    o.set("vrnSeCpuStep", size_t(unit) < step_count ? steps[3 * unit + 1] : 0);
    o.set("vrnSeCpuThreshPassed", threshold_supported() ? THRESH_NOT_PASSED : THRESH_UNSUPPORTED);
    o.set("vrnSeCpuDesigner", (rec[4] & 0xF) == 0xF ? 1 : rec[4] + 2);
    o.set("vrnSeCpuExtSpeed", le16_at(rec + 2));
    o.set("vrnSeCpuStatus", CPU_UNKNOWN);
    status_from_masks(o, false);
    // Registration copies the status into the segment, so it follows the mask check.
    cpu_shm_register(o.obj());
    stdeq_write_object(o.obj());
}

// The ROM record tells of one coprocessor at most, so the chip index in the name is fixed at 0.
void fpu_record_object(const uint8_t *rec, int unit) {
    const kit_object<fpu_k> o = make<fpu_k>(FPU_DATA_SIZE, {unit, 0});
    if (!o) return;
    o.set("vrnSeFpuUnitIndex", unit);
    o.set("vrnSeFpuSlot", rec[12] & 0xF);
    const uint16_t speed = le16_at(rec);
    const unsigned kind = rec[5] & 0xF;
    if (speed == SPEED_UNUSABLE) {
        o.set_text("vrnSeFpuName", "Unknown");
        o.set("vrnSeFpuType", 1);
    } else {
        o.set_text("vrnSeFpuName", kind <= 1 ? "80387" : "FPU");
        o.set("vrnSeFpuSpeed", speed);
        o.set("vrnSeFpuType", 2);
    }
    stdeq_write_object(o.obj());
}

// Level 2 uses record bytes 6 to 8 and any other level bytes 9 to 11, in the order flags, size,
// speed. For a shared cache `rec` is the owner's record while `unit` is the sharing processor.
void cache_record_object(const uint8_t *rec, int unit, int level) {
    const kit_object<cache_k> o = make<cache_k>(CACHE_DATA_SIZE, {unit, level});
    if (!o) return;
    const uint8_t flags = level == 2 ? rec[6] : rec[9];
    o.set("vrnSeCpuCacheUnitIndex", unit);
    o.set("vrnSeCpuCacheLevelIndex", level);
    // The size byte counts units of 64, so 8 is stored as 512.
    o.set("vrnSeCpuCacheSize", (level == 2 ? rec[7] : rec[10]) * 64);
    o.set("vrnSeCpuCacheSpeed", level == 2 ? rec[8] : rec[11]);
    o.set("vrnSeCpuCacheStatus", 1);
    // Flag bits 2 to 4 plus 2: flags 0x05 hold 1 there and give policy 3.
    o.set("vrnSeCpuCacheWritePolicy", ((flags >> 2) & 7) + 2);
    stdeq_write_object(o.obj());
}

// Publishes a record whose status cpu_status_from_evs has already settled; the values set here
// replace the defaults from cpu_create.
void smbios_cpu_object(const smbios_cpu_record &r) {
    const kit_object<cpu_k> o = cpu_create(int(r.unit));
    if (!o) return;
    o.set("vrnSeCpuUnitIndex", int32_t(r.unit));
    o.set("vrnSeCpuSlot", int32_t(r.slot));
    o.set_text("vrnSeCpuName", r.name.c_str());
    o.set("vrnSeCpuSpeed", int32_t(r.speed));
    o.set("vrnSeCpuStep", int32_t(r.stepping));
    o.set("vrnSeCpuStatus", int32_t(r.status));
    o.set("vrnSeCpuExtSpeed", int32_t(r.ext_clock));
    o.set("vrnSeCpuDesigner", int32_t(r.designer));
    o.set("vrnSeCpuSocketNumber", int32_t(r.socket));
    o.set("vrnSeCpuThreshPassed", int32_t(r.thresh_passed));
    obj_data(o.obj())[CPU_POSITION_AT] = uint8_t(r.position);
    // Like the processors of the other sources, an SMBIOS processor takes
    // part in the threshold check and a failed one degrades the condition.
    cpu_shm_register(o.obj());
    if (r.status == CPU_FAILED) misc_set_condition(COND_DEGRADED);
    stdeq_write_object(o.obj());
}

void smbios_fpu_object(const smbios_fpu_record &r) {
    const kit_object<fpu_k> o = make<fpu_k>(FPU_DATA_SIZE, {int(r.unit), int(r.chip)});
    if (!o) return;
    o.set("vrnSeFpuUnitIndex", int32_t(r.unit));
    o.set("vrnSeFpuChipIndex", int32_t(r.chip));
    o.set("vrnSeFpuSlot", int32_t(r.slot));
    o.set_text("vrnSeFpuName", r.name.c_str());
    o.set("vrnSeFpuSpeed", int32_t(r.speed));
    o.set("vrnSeFpuType", int32_t(r.type));
    stdeq_write_object(o.obj());
}

void smbios_cache_object(const smbios_cache_rec &r) {
    const kit_object<cache_k> o = make<cache_k>(CACHE_DATA_SIZE, {int(r.unit), r.level});
    if (!o) return;
    o.set("vrnSeCpuCacheUnitIndex", int32_t(r.unit));
    o.set("vrnSeCpuCacheLevelIndex", int32_t(r.level));
    o.set("vrnSeCpuCacheSize", int32_t(r.size_kb));
    o.set("vrnSeCpuCacheSpeed", int32_t(r.speed_ns));
    o.set("vrnSeCpuCacheStatus", int32_t(r.status));
    o.set("vrnSeCpuCacheWritePolicy", int32_t(r.write_policy));
    stdeq_write_object(o.obj());
}

}  // namespace

int cpu_rom_count(int *count) {
    // A failed query is remembered too, so later calls return 0 without asking the ROM again.
    if (se().cpu.asked == rom_count_state::unknown) {
        std::vector<uint8_t> buf(CPU_QUERY_SIZE);
        uint32_t len = 0;
        if (cpu_query(buf.data(), &len) == 0) {
            // Only the remainder over whole blocks counts: a length of 348 leaves 28 after 320,
            // which is two records.
            se().cpu.count = int((len % CPU_QUERY_BLOCK) / CPU_QUERY_RECORD);
            se().cpu.asked = rom_count_state::known;
        } else {
            se().cpu.asked = rom_count_state::failed;
        }
    }
    *count = se().cpu.asked == rom_count_state::known ? se().cpu.count : 0;
    return se().cpu.asked == rom_count_state::known ? 1 : 0;
}

mib_obj *cpu_object(int create, const char *text, int slot, int unit) {
    kit_object<cpu_k> o;
    if (create) {
        int count = 0;
        // Tested before creation, so a missing count leaves no half-filled object behind.
        if (!cpu_rom_count(&count)) return nullptr;
        o = cpu_create(unit);
        if (!o) return nullptr;
        o.set("vrnSeCpuSlot", slot);
        status_from_masks(o, true);
        // A null text yields no tokens: the name is left unset, and speed and step become 0.
        const std::vector<std::string> t = tokens(text ? text : "");
        // Token 0 is the "CPU" prefix. The speed starts at the fifth character of token 2, the
        // step at the sixth of token 3.
        if (t.size() > 1) o.set_text("vrnSeCpuName", t[1].c_str());
        o.set("vrnSeCpuSpeed", int32_t(number_from(t, 2, 4)));
        o.set("vrnSeCpuStep", int32_t(number_from(t, 3, 5)));
    } else {
        // For an existing processor `text` and `slot` are ignored; it is only registered and
        // written again.
        o = find<cpu_k>({unit});
        if (!o) return nullptr;
    }
    cpu_shm_register(o.obj());
    stdeq_write_object(o.obj());
    return o.obj();
}

int fpu_object_from_text(int create, const char *text, mib_obj *cpu, int slot, int chip) {
    if (!cpu || !text || strnlen(text, TEXT_MAX) <= 4) return -1;
    const std::vector<std::string> t = tokens(text);
    // A text without a second token names no coprocessor.
    if (t.size() < 2 || t[1] != "80387") return -1;
    const kit_object<cpu_k> processor(cpu);
    if (!processor) return -1;
    // The coprocessor is named after the processor's unit, so that item must be set before this
    // call.
    const int unit = processor.get("vrnSeCpuUnitIndex");
    const kit_object<fpu_k> o = create ? make<fpu_k>(FPU_DATA_SIZE, {unit, chip}) : find<fpu_k>({unit, chip});
    if (!o) return -1;
    o.set("vrnSeFpuSlot", slot);
    o.set_text("vrnSeFpuName", t[1].c_str());
    o.set("vrnSeFpuUnitIndex", unit);
    o.set("vrnSeFpuChipIndex", chip);
    o.set("vrnSeFpuSpeed", int32_t(number_from(t, 2, 4)));
    const auto *cpu_name = static_cast<const char *>(item_value(&processor.record("vrnSeCpuName")));
    // An "80386" keeps the coprocessor speed given in the text. For any other name the processor's
    // own speed replaces it, so the processor's name and speed must be filled in first.
    if (std::strcmp(cpu_name, "80386") == 0) {
        o.set("vrnSeFpuType", 3);
    } else {
        o.set("vrnSeFpuSpeed", processor.get("vrnSeCpuSpeed"));
        o.set("vrnSeFpuType", 2);
    }
    stdeq_write_object(o.obj());
    return 0;
}

int cpu_table_scan(const uint8_t *records, size_t length) {
    // 104 bytes are eight records, so positions run from 0 to 7. A partial record at the end is
    // dropped by the division.
    if (length > ROM_CPU_RECORDS_MAX) length = ROM_CPU_RECORDS_MAX;
    const size_t n = length / ROM_CPU_RECORD;
    uint8_t steps[XVHCPU_MAX] = {};
    uint32_t len = sizeof steps;
    // The reported length is capped at the buffer, so no group beyond it is counted; an unreadable
    // variable gives no groups and every step is 0.
    const size_t step_count = ev_read("XVHCPU", steps, &len) == 0 ? (len < sizeof steps ? len : sizeof steps) / 3 : 0;
    int unit = 0;
    // The records whose own caches a "shared" flag refers to; none yet.
    const uint8_t *own[2] = {nullptr, nullptr};
    for (size_t j = 0; j < n; ++j) {
        const uint8_t *rec = records + j * ROM_CPU_RECORD;
        const uint16_t speed = le16_at(rec);
        // An empty record takes no unit number, but it still counts towards the position of the
        // records after it.
        if (speed == SPEED_ABSENT) continue;
        cpu_record_object(rec, unit, steps, step_count, int(j));
        // Kinds 0 to 8 are those that kind_names covers; higher ones get no coprocessor object.
        if ((rec[5] & 0xF) <= 8) fpu_record_object(rec, unit);
        if (speed != SPEED_UNUSABLE) {
            // The bit for an own cache differs by level, 1 for level 2 and 2 for level 3, while
            // 0x20 means shared in both.
            struct { int level; uint8_t flags; uint8_t own_bit; } levels[] = {{2, rec[6], 1}, {3, rec[9], 2}};
            for (int l = 0; l < 2; ++l) {
                const auto &lv = levels[l];
                if (lv.flags & lv.own_bit) {
                    cache_record_object(rec, unit, lv.level);
                    // A later shared flag refers to the latest owner. If record 0 has level-2
                    // flags 0x01 and record 1 has 0x20, cache.1.2 is filled from record 0.
                    own[l] = rec;
                } else if ((lv.flags & 0x20) && own[l]) {
                    // Shared before any record with its own cache: nothing to share.
                    cache_record_object(own[l], unit, lv.level);
                }
            }
        }
        // Advances even when an object could not be made, so unit numbers depend on the table
        // alone.
        ++unit;
    }
    return 0;
}

int cpu_status_from_evs() {
    const std::vector<smbios_cpu_record> &cpus = smbios_cpu_records();
    // Works on a copy because the status is changed here and the SMBIOS list is const.
    std::vector<smbios_cpu_record> recs = cpus;
    // A lone processor is taken as OK without reading the masks.
    if (recs.size() == 1) {
        recs[0].status = CPU_OK;
    } else {
        const uint8_t failed = ev_byte("XVHCPF"), disabled = ev_byte("XVHCPD");
        // With failed 0x02 and disabled 0x06, position 1 is failed, position 2 disabled and the
        // others OK.
        for (smbios_cpu_record &r : recs)
            r.status = bit(failed, r.position) ? CPU_FAILED : bit(disabled, r.position) ? CPU_DISABLED : CPU_OK;
    }
    for (const smbios_cpu_record &r : recs) smbios_cpu_object(r);
    for (const smbios_fpu_record &r : smbios_fpu_records()) smbios_fpu_object(r);
    for (const smbios_cache_rec &r : smbios_cache_records()) smbios_cache_object(r);
    return 0;
}

int cpu_shm_register(mib_obj *cpu) {
    seheshm *s = shm_segment();
    if (!s || !cpu) return 0;
    const kit_object<cpu_k> o(cpu);
    if (!o) return 0;
    // The segment holds these as signed bytes, so the values are narrowed before comparing;
    // otherwise a large one would never match its own entry.
    const auto unit = int8_t(o.get("vrnSeCpuUnitIndex")), slot = int8_t(o.get("vrnSeCpuSlot")),
               socket = int8_t(o.get("vrnSeCpuSocketNumber")), status = int8_t(o.get("vrnSeCpuStatus"));
    // The count comes from shared memory, so it is forced into range before it is used as an
    // index.
    const int count = s->cpu_count < 0 ? 0 : s->cpu_count > SEHESHM_MAX_CPUS ? SEHESHM_MAX_CPUS : s->cpu_count;
    for (int i = 0; i < count; ++i)
        if (s->cpu_unit[i] == unit && s->cpu_slot[i] == slot && s->cpu_socket[i] == socket) {
            // Only the status changes for a known processor; its last status, flags and derived
            // status are kept.
            s->cpu_status[i] = status;
            return 0;
        }
    if (count == SEHESHM_MAX_CPUS) {
        // The full table is logged once per process, not on each further processor.
        if (!se().cpu.full_noted)
            log_printf(stderr, "seheshm: more than %d processors: the rest take no part in the threshold check\n",
                       SEHESHM_MAX_CPUS);
        se().cpu.full_noted = true;
        return 0;
    }
    s->cpu_unit[count] = unit;
    s->cpu_slot[count] = slot;
    s->cpu_socket[count] = socket;
    s->cpu_status[count] = status;
    // The last status starts equal to the current one, so a new entry shows no change.
    s->cpu_last_status[count] = status;
    s->cpu_last_flag[count] = 0;
    s->cpu_thresh_flag[count] = 0;
    s->cpu_derived[count] = status;
    // Raised only after the entry's fields have been filled in.
    s->cpu_count = int8_t(count + 1);
    return 0;
}

mib_obj *cache_object(int create, int unit, int level) {
    if (create) {
        const kit_object<cache_k> o = make<cache_k>(CACHE_DATA_SIZE, {unit, level});
        if (!o) return nullptr;
        o.set("vrnSeCpuCacheUnitIndex", unit);
        o.set("vrnSeCpuCacheLevelIndex", level);
        // The new object is returned without being written; the caller fills it in and calls again
        // without `create`, as cache_set does.
        o.set("vrnSeCpuCacheStatus", 2);
        return o.obj();
    }
    const kit_object<cache_k> o = find<cache_k>({unit, level});
    if (!o) return nullptr;
    // This replaces whatever write policy the object had, including one taken from a ROM record.
    o.set("vrnSeCpuCacheWritePolicy", 1);
    stdeq_write_object(o.obj());
    return o.obj();
}
