/*
 * Finds the SMBIOS table, keeps a checked copy in se().smbios and answers lookups from it.
 * smbios_scan tries physical memory first and sysfs second, and keep stores a table only after
 * table_sound has passed it. smbios_next is the one walker, on which the find functions and all_of
 * rest; the processor, memory and chassis functions turn the structures found into the agent's
 * records and items. An smbios_struct points into the kept table, so none may be used after a new
 * scan or smbios_release.
 */
#include "agents/stdeq/smbios.h"

#include <fcntl.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "agents/stdeq/builders.h"
#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/state.h"
#include "agents/stdeq/sysinfo.h"
#include "common/agent.h"
#include "common/log.h"
#include "firmware/ev.h"
#include "le_bytes.h"
#include "platform/plat_fd.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t BIOS_AREA = 0xF0000;
constexpr size_t BIOS_AREA_SIZE = 0x10000;
constexpr size_t ENTRY_FIELDS = 0x1C;  // the fields used end at 0x1B
constexpr size_t SYSFS_ENTRY_MAX = 64;
constexpr uint8_t END_OF_TABLE = 127;
constexpr uint8_t CENTRAL_PROCESSOR = 3, SOCKET_POPULATED = 0x40;
constexpr uint8_t SYSTEM_MEMORY = 3;
constexpr size_t XVHCPU_MAX = 33;

uint8_t sum(const uint8_t *p, size_t n) {
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i) s = uint8_t(s + p[i]);
    return s;
}

// The end of the string set that starts at `from`: the offset after its
// double NUL, or 0 when the table ends first.
size_t strings_end(const std::vector<uint8_t> &t, size_t from) {
    // A structure without strings still carries the double NUL right after its formatted part, so
    // the match may lie at `from` itself. With a formatted length of 24 at offset 0 and no
    // strings, the NULs are at 24 and 25 and the result is 26.
    for (size_t i = from; i + 1 < t.size(); ++i)
        if (t[i] == 0 && t[i + 1] == 0) return i + 2;
    return 0;
}

// Every structure up to the end-of-table structure lies whole inside the
// table: a formatted length of at least 4 and a string set ended inside.
bool table_sound(const std::vector<uint8_t> &t) {
    // Four bytes are the type, the length and the handle. A table that stops without an
    // end-of-table structure passes too, once fewer than four bytes are left.
    for (size_t off = 0; off + 4 <= t.size();) {
        const uint8_t len = t[off + 1];
        if (len < 4 || off + len > t.size()) {
            log_printf(stderr, "SMBIOS: structure at offset %zu has formatted length %u in a table of %zu bytes: table refused\n",
                       off, len, t.size());
            return false;
        }
        const size_t next = strings_end(t, off + len);
        if (next == 0) {
            log_printf(stderr, "SMBIOS: the strings of the structure at offset %zu run past the table: table refused\n", off);
            return false;
        }
        // Tested after the bounds, so the end-of-table structure itself must be whole; what
        // follows it is not looked at.
        if (t[off] == END_OF_TABLE) break;
        off = next;
    }
    return true;
}

// The kept copy changes only once the table has passed, so a refused table leaves the state as it
// was. `entry` must hold SMBIOS_ENTRY_COPY bytes, which is why callers pad short entry points with
// zeros.
bool keep(const uint8_t *entry, std::vector<uint8_t> table) {
    if (table.empty() || !table_sound(table)) return false;
    std::memcpy(se().smbios.entry, entry, SMBIOS_ENTRY_COPY);
    se().smbios.table = std::move(table);
    se().smbios.present = 1;
    return true;
}

// A "_SM_" entry point of version 2.1 or later whose bytes add up to 0.
bool entry_point(const uint8_t *p, size_t room, uint32_t where) {
    // The room is tested first because the bytes read below, up to p[7], must lie inside the
    // buffer.
    if (room < ENTRY_FIELDS || std::memcmp(p, "_SM_", 4) != 0) return false;
    const size_t len = p[5];
    // The length comes from the entry point itself and sets how far sum reads, so it has to fit
    // the room as well as cover the fields used.
    if (len < ENTRY_FIELDS || len > room) {
        log_printf(stderr, "SMBIOS: entry point at 0x%05x gives length %zu: skipped\n", where, len);
        return false;
    }
    if (sum(p, len) != 0) {
        log_printf(stderr, "SMBIOS: entry point at 0x%05x fails its checksum: skipped\n", where);
        return false;
    }
    // Version 2.1 gives 513, just above 0x200 (512), while 2.0 gives 512 and is refused.
    return p[6] * 256 + p[7] > 0x200;
}

bool from_bios_area() {
    std::vector<uint8_t> img(BIOS_AREA_SIZE);
    if (!phys_read_verbose(BIOS_AREA, img.size(), img.data())) {
        std::printf("ReadPhysMem failed\n");
        std::fflush(stdout);
        return false;
    }
    // Entry points lie on 16-byte boundaries, so 4096 positions are tried.
    for (size_t at = 0; at + 16 <= img.size(); at += 16) {
        const uint8_t *p = img.data() + at;
        // A candidate that fails its checks does not end the search, but the first good one does:
        // if its table cannot be read or kept, no later entry point is tried.
        if (!entry_point(p, img.size() - at, uint32_t(BIOS_AREA + at))) continue;
        uint8_t entry[SMBIOS_ENTRY_COPY] = {};
        // Close to the end of the area fewer bytes may be left than the copy holds; the rest stays
        // zero.
        std::memcpy(entry, p, img.size() - at < SMBIOS_ENTRY_COPY ? img.size() - at : SMBIOS_ENTRY_COPY);
        const uint16_t len = le16(entry + 0x16);
        const uint32_t addr = le32(entry + 0x18);
        std::vector<uint8_t> table(len);
        if (len == 0 || !phys_read_verbose(addr, len, table.data())) return false;
        return keep(entry, std::move(table));
    }
    return false;
}

// Reads until the limit, the end of the file or an error. Only a failed open gives -1; an error
// part way returns the bytes read so far, and an empty file or a limit of 0 returns 0, so callers
// treat 0 as failure too.
ssize_t read_file(const char *path, std::vector<uint8_t> *out, size_t limit) {
    plat_fd fd(plat_open(path, O_RDONLY));
    if (!fd.valid()) return -1;
    out->assign(limit, 0);
    size_t got = 0;
    for (ssize_t n; got < limit && (n = plat_read(fd, out->data() + got, limit - got)) > 0;) got += size_t(n);
    out->resize(got);
    return ssize_t(got);
}

// The entry point and table where Linux exposes them: a "_SM_" entry point
// as in the BIOS area, or a "_SM3_" one (version 3, a 32-bit table size).
bool from_sysfs() {
    std::vector<uint8_t> e;
    if (read_file(SMBIOS_SYSFS_ENTRY, &e, SYSFS_ENTRY_MAX) <= 0) return false;
    size_t limit = 0;
    uint8_t entry[SMBIOS_ENTRY_COPY] = {};
    // The padded copy is for keeping and for reading fixed offsets; the checks below use `e`,
    // whose size is the number of bytes really read.
    std::memcpy(entry, e.data(), e.size() < SMBIOS_ENTRY_COPY ? e.size() : SMBIOS_ENTRY_COPY);
    if (entry_point(e.data(), e.size(), 0)) {
        limit = le16(entry + 0x16);
    } else if (e.size() >= 0x18 && std::memcmp(e.data(), "_SM3_", 5) == 0) {
        // The length sits at byte 6 here, not 5, as this anchor is one character longer. It must
        // reach 0x18 and stay within the bytes read before sum may use it.
        const size_t len = e[6];
        if (len < 0x18 || len > e.size() || sum(e.data(), len) != 0) {
            log_printf(stderr, "SMBIOS: the entry point of %s fails its checksum\n", SMBIOS_SYSFS_ENTRY);
            return false;
        }
        // This size is an upper bound, so the table may turn out shorter; keep checks just the
        // bytes that were read.
        limit = le32(e.data() + 0x0C);
    } else {
        return false;
    }
    std::vector<uint8_t> table;
    if (read_file(SMBIOS_SYSFS_TABLE, &table, limit) <= 0) return false;
    return keep(entry, std::move(table));
}

std::string upper5(std::string s) {
    for (size_t i = 0; i < s.size() && i < 5; ++i) s[i] = char(std::toupper(static_cast<unsigned char>(s[i])));
    return s;
}

// Makers are tried in table order and may match anywhere in the text, so Intel Corp gives 2. Text
// that matches none, an empty one included, gives 1.
uint32_t designer_of(const std::string &maker) {
    static constexpr struct {
        const char *text;
        uint32_t code;
    } makers[] = {{"INTEL", 2}, {"AMD", 3},     {"CYRIX", 4},      {"TI", 5},   {"NEXGEN", 6},
                  {"VARNEL", 7}, {"SAMSUNG", 8}, {"MITSUBISHI", 9}, {"MIPS", 10}};
    const std::string u = upper5(maker);
    for (const auto &m : makers)
        if (u.find(m.text) != std::string::npos) return m.code;
    return 1;
}

const char *coprocessor_name(uint8_t family) {
    if (family == 9 || family == 10) return "80387";
    if ((family >= 11 && family <= 17) || family == 176) return "FPU";
    return "Unknown";
}

// Once per table copy: records past a table's size are not kept.
void note_full(const char *what, size_t max) {
    log_printf(stderr, "SMBIOS: more than %zu %s records: the rest are not kept\n", max, what);
}

// Translates the form factor byte of a memory device into the agent's own numbers: 0x09, a DIMM,
// becomes 8, and forms not listed become 1.
int32_t module_type(uint8_t form) {
    switch (form) {
    case 0x03: return 5;
    case 0x08: return 7;
    case 0x09: return 8;
    case 0x0C: return 10;
    case 0x0D: return 9;
    case 0x0E: return 11;
    default: return 1;
    }
}

// The first bit found in this order wins: 0x0088 has bits 3 and 7 set and gives 2.
int32_t technology(uint16_t detail) {
    if (detail & (1u << 3)) return 2;
    if (detail & (1u << 7)) return 5;
    if (detail & (1u << 9)) return 3;
    return 1;
}

// Collects cursors, not copies of the structures, in table order; they stay good as long as the
// kept table does.
std::vector<smbios_struct> all_of(uint8_t type) {
    std::vector<smbios_struct> out;
    for (smbios_struct c; smbios_next(&c);)
        if (c.type() == type) out.push_back(c);
    return out;
}

}  // namespace

int smbios_scan() {
    // The old copy goes first, so a scan that finds nothing leaves no table present.
    smbios_release();
    if (from_bios_area() || from_sysfs()) return 1;
    return 0;
}

void smbios_release() { se().smbios = smbios_copy{}; }

int smbios_present() { return se().smbios.present; }

// Moves `c` to the next structure, or to the first when c->at is null. On 0 the cursor is left
// unchanged.
int smbios_next(smbios_struct *c) {
    if (!se().smbios.present) return 0;
    const std::vector<uint8_t> &t = se().smbios.table;
    size_t off = 0;
    if (c->at) {
        off = strings_end(t, size_t(c->at - t.data()) + c->length());
        if (off == 0) return 0;
    }
    // The bounds are tested again because the walk does not stop at the end-of-table structure,
    // where table_sound stopped checking.
    if (off + 4 > t.size() || t[off + 1] < 4 || off + t[off + 1] > t.size()) return 0;
    c->at = t.data() + off;
    c->room = t.size() - off;
    return 1;
}

// n counts from 0 among structures of this type, and *out is written only on success.
int smbios_find(uint8_t type, uint16_t n, smbios_struct *out) {
    unsigned seen = 0;
    for (smbios_struct c; smbios_next(&c);)
        if (c.type() == type && seen++ == n) return *out = c, 1;
    return 0;
}

int smbios_find_handle(uint16_t handle, smbios_struct *out) {
    for (smbios_struct c; smbios_next(&c);)
        if (c.handle() == handle) return *out = c, 1;
    return 0;
}

// Strings are numbered from 1, and 0 means that the field has none. After the strings A and BC, n
// = 2 gives BC, while n = 3 meets the empty string that closes the set and gives null. The result
// points into the kept table.
const char *smbios_string(const smbios_struct &s, uint8_t n) {
    if (!s.at || n == 0) return nullptr;
    const char *p = reinterpret_cast<const char *>(s.at) + s.length();
    const char *end = reinterpret_cast<const char *>(s.at) + s.room;
    for (uint8_t k = 1; p < end && *p; ++k) {
        const void *nul = std::memchr(p, 0, size_t(end - p));
        if (!nul) return nullptr;
        if (k == n) return p;
        p = static_cast<const char *>(nul) + 1;
    }
    return nullptr;
}

std::string smbios_text(const smbios_struct &s, uint8_t n) {
    const char *t = smbios_string(s, n);
    return t ? t : "";
}

// Takes the number from the word after the keyword, not from the keyword's own word: SLOT 2 gives
// 2, SLOT2 gives nothing. Characters ahead of the digits are passed over, so #12 reads as 12. *out
// is untouched when 0 is returned, which lets callers supply their own default.
int keyword_number(const char *text, const char *keyword, uint32_t *out) {
    std::string copy = upper5(std::string(text).substr(0, 255));
    std::vector<std::string> tokens;
    for (size_t at = 0; at < copy.size();) {
        at = copy.find_first_not_of(" \t", at);
        if (at == std::string::npos) break;
        const size_t end = copy.find_first_of(" \t", at);
        tokens.push_back(copy.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // After the last word this is npos, which ends the loop.
        at = end;
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (strcasecmp(tokens[i].c_str(), keyword) != 0) continue;
        // The first occurrence of the keyword decides; later ones are not tried.
        if (i + 1 == tokens.size()) return 0;
        const std::string &t = tokens[i + 1];
        const size_t d = t.find_first_of("0123456789");
        if (d == std::string::npos) return 0;
        uint32_t v = 0;
        // No digit is added once v reaches 100000000, so the result is at most 999999999 and
        // cannot overflow 32 bits.
        for (size_t k = d; k < t.size() && std::isdigit(static_cast<unsigned char>(t[k])) && v < 100000000; ++k)
            v = v * 10 + uint32_t(t[k] - '0');
        *out = v;
        return 1;
    }
    return 0;
}

// The names are static text, so the processor records can hold the pointer.
const char *processor_family_name(uint8_t code) {
    static constexpr struct {
        uint8_t code;
        const char *name;
    } names[] = {{1, "Other"},        {2, "Unknown"},      {3, "8086"},         {4, "80286"},
                 {5, "80386"},        {6, "80486"},        {7, "8087"},         {8, "80287"},
                 {9, "80387"},        {10, "80487"},       {11, "Pentium"},     {12, "Pentium Pro"},
                 {13, "Pentium II"},  {14, "Pentium MMX"}, {15, "Celeron"},     {16, "Pentium II Xeon"},
                 {17, "Pentium III"}, {18, "M1"},          {25, "K5"},          {48, "Alpha"},
                 {176, "Pentium III Xeon"}};
    for (const auto &n : names)
        if (n.code == code) return n.name;
    return "Other";
}

void smbios_cache_record(const smbios_struct &s, smbios_cache_rec *rec, uint32_t unit) {
    rec->unit = unit;
    // The low three bits count levels from 0, so 1 means L2.
    rec->level = uint8_t((s.byte(5) & 7) + 1);
    const uint16_t installed = s.word(9);
    // Bit 15 selects units of 64 KB: 0x8008 is 8 * 64 = 512 KB, the same as a plain 0x0200.
    rec->size_kb = (installed & 0x8000) ? uint32_t(installed & 0x7FFF) * 64 : installed;
    rec->speed_ns = s.byte(0x0F);
    rec->status = 1;
    const uint8_t mode = s.byte(6) & 3;
    // Bits 8 and 9 of the configuration word: 0 is write-through and 1 write-back; the other two
    // values share the result 1.
    rec->write_policy = mode == 0 ? 3 : mode == 1 ? 2 : 1;
}

// Rebuilds the processor, coprocessor and cache lists together. 0 means that there are no
// processor structures at all; with structures but only empty sockets the result is 1 and the
// lists stay empty.
int smbios_processors() {
    se().smbios.cpus.clear();
    se().smbios.fpus.clear();
    se().smbios.caches.clear();
    const std::vector<smbios_struct> sockets = all_of(4);
    if (sockets.empty()) return 0;
    uint8_t steps[XVHCPU_MAX] = {};
    uint32_t len = sizeof steps;
    // Each entry takes three bytes, of which the middle one is the stepping, so 33 bytes hold 11.
    // The length is capped at the buffer before it is divided.
    const size_t step_entries = ev_read("XVHCPU", steps, &len) == 0 ? (len < sizeof steps ? len : sizeof steps) / 3 : 0;
    uint8_t pd = 0, pf = 0;
    uint32_t one = 1;
    if (ev_read("XVHCPD", &pd, &one) != 0) pd = 0;
    // ev_read gets the length by pointer, so it is set again before the next call.
    one = 1;
    if (ev_read("XVHCPF", &pf, &one) != 0) pf = 0;
    // One bit per socket position; a bit set in either variable marks that processor as having no
    // stepping entry.
    const uint32_t skip = uint32_t(pd | pf);
    size_t taken = 0;
    uint32_t unit = 0, position = 0;
    bool full_noted = false;
    // The sockets are taken in reverse table order: the last processor structure gets unit 0.
    for (auto it = sockets.rbegin(); it != sockets.rend(); ++it) {
        const smbios_struct &s = *it;
        if (s.byte(5) != CENTRAL_PROCESSOR) continue;
        if (!(s.byte(0x18) & SOCKET_POPULATED)) {
            // An empty socket uses up a position but no unit, so units stay consecutive while
            // positions follow the sockets.
            ++position;
            continue;
        }
        if (se().smbios.cpus.size() == SMBIOS_CPU_MAX) {
            if (!full_noted) note_full("processor", SMBIOS_CPU_MAX);
            full_noted = true;
            break;
        }
        const std::string designation = smbios_text(s, s.byte(4));
        smbios_cpu_record r{};
        r.unit = unit;
        if (!keyword_number(designation.c_str(), "SLOT", &r.slot)) r.slot = 0;
        r.name = processor_family_name(s.byte(6));
        r.speed = s.word(0x16);
        r.ext_clock = s.word(0x12);
        // Without a number in the designation, the socket is the unit counted from 1.
        if (!keyword_number(designation.c_str(), "Proc", &r.socket)) r.socket = unit + 1;
        // The limit of 32 keeps the shift within the width of skip. With skip = 2, the processor
        // at position 1 keeps stepping 0 and uses no entry, so those at positions 0 and 2 read
        // steps[1] and steps[4].
        const bool skipped = position < 32 && (skip >> position & 1);
        if (taken < step_entries && !skipped) r.stepping = steps[3 * taken++ + 1];
        r.position = position;
        r.thresh_passed = 2;
        r.designer = designer_of(smbios_text(s, s.byte(7)));
        se().smbios.cpus.push_back(r);
        if (se().smbios.fpus.size() < SMBIOS_FPU_MAX)
            se().smbios.fpus.push_back({unit, 0, 0, coprocessor_name(s.byte(6)), s.word(0x16), 2});
        // The L2 and L3 handles, where the structure is long enough to hold them.
        for (size_t at : {size_t(0x1C), size_t(0x1E)}) {
            // The L2 handle needs a length of at least 30 and the L3 handle 32; 0xFFFF stands for
            // no cache.
            if (s.length() < at + 2 || s.word(at) == 0xFFFF) continue;
            smbios_struct cache;
            if (!smbios_find_handle(s.word(at), &cache) || cache.type() != 7) continue;
            // A full cache list drops the cache alone; the remaining processors are still
            // recorded.
            if (se().smbios.caches.size() == SMBIOS_CACHE_MAX) continue;
            smbios_cache_rec c{};
            smbios_cache_record(cache, &c, unit);
            se().smbios.caches.push_back(c);
        }
        ++unit;
        ++position;
    }
    return 1;
}

const std::vector<smbios_cpu_record> &smbios_cpu_records() { return se().smbios.cpus; }
const std::vector<smbios_fpu_record> &smbios_fpu_records() { return se().smbios.fpus; }
const std::vector<smbios_cache_rec> &smbios_cache_records() { return se().smbios.caches; }

int smbios_memory() {
    const std::vector<smbios_struct> arrays = all_of(16);
    if (arrays.empty()) return 0;
    const std::vector<smbios_struct> devices = all_of(17);
    // Without a "SLOT" word, a module's board is its array's ordinal among
    // all memory arrays.
    for (size_t a = 0; a < arrays.size(); ++a) {
        if (arrays[a].byte(5) != SYSTEM_MEMORY) continue;
        for (size_t j = 0; j < devices.size(); ++j) {
            const smbios_struct &d = devices[j];
            // The word at offset 4 is the handle of the array that the device belongs to.
            if (d.word(4) != arrays[a].handle()) continue;
            const std::string locator = smbios_text(d, d.byte(0x10));
            memodule_record r{};
            uint32_t n;
            r.board = keyword_number(locator.c_str(), "SLOT", &n) ? int32_t(n) : int32_t(a);
            // The fallback is the device's ordinal among all memory devices, from 1, not its place
            // within this array.
            r.module = keyword_number(locator.c_str(), "DIMM", &n) ? int32_t(n) : int32_t(j + 1);
            const uint16_t size = d.word(0x0C);
            // Bit 15 marks a size in KB, otherwise it is in MB: 0x8200 gives 512, 0x0200 gives 512
            // * 1024 = 524288.
            r.size_kb = (size & 0x8000) ? int32_t(size & 0x7FFF) : int32_t(size & 0x7FFF) * 1024;
            const uint16_t speed = d.word(0x15);
            // The cycle time in whole nanoseconds, rounded down: 133 MHz gives 7. An unknown speed
            // of 0 must not reach the division.
            r.speed_ns = speed ? int32_t(1000 / speed) : 0;
            r.type = module_type(d.byte(0x0E));
            r.technology = technology(d.word(0x13));
            memodule_copy(r, r.board, r.module);
        }
    }
    return 1;
}

int smbios_chassis_ids() {
    const kit_object<sinfo_k> o = sinfo_obj();
    // Both items are emptied first, so that without a chassis structure no earlier text remains.
    // The result depends on the structure alone, even when there is no sinfo object to fill.
    if (o) {
        o.set_text("vrnSiSysSerialNum", "");
        o.set_text("vrnSiAssetTag", "");
    }
    smbios_struct c;
    if (!smbios_find(3, 0, &c)) return 0;
    if (o) {
        o.set_text("vrnSiSysSerialNum", smbios_text(c, c.byte(7)).substr(0, 255).c_str());
        o.set_text("vrnSiAssetTag", smbios_text(c, c.byte(8)).substr(0, 255).c_str());
    }
    return 1;
}

int smbios_pci_slot(uint8_t slot_id, smbios_struct *out) {
    // Types 6 and 0x0E are PCI and 66 MHz PCI slots; only the low byte of the slot's identifier is
    // compared.
    for (smbios_struct c; smbios_next(&c);)
        if (c.type() == 9 && (c.byte(5) == 6 || c.byte(5) == 0x0E) && c.byte(9) == slot_id) return *out = c, 1;
    return 0;
}

int smbios_oem_record(uint8_t sub_type, smbios_struct *out) {
    for (smbios_struct c; smbios_next(&c);)
        if (c.type() == 192 && c.byte(5) == sub_type) return *out = c, 1;
    return 0;
}

// Gives the offset of the first match. An empty pattern counts as not found, and the last start
// tried is size - len.
long byte_pattern_search(const uint8_t *buf, size_t size, const uint8_t *pattern, size_t len) {
    if (len == 0 || len > size) return -1;
    for (size_t i = 0; i + len <= size; ++i)
        if (std::memcmp(buf + i, pattern, len) == 0) return long(i);
    return -1;
}

void option_rom_id(int *found, uint16_t *id) {
    *found = 0;
    static constexpr uint8_t mark[] = {'$', 0x5A, 0x4E};
    static constexpr struct {
        uint32_t at;
        size_t size;
    } areas[] = {{0xC8000, 0x27FFF}, {0xF0000, 0xFFFF}};
    // The areas are searched in order and the first mark found wins; one that cannot be read is
    // passed over. *id is left alone when *found stays 0.
    for (const auto &a : areas) {
        std::vector<uint8_t> buf(a.size);
        if (!phys_read_verbose(a.at, a.size, buf.data())) continue;
        // The identifier's two bytes must lie inside the area too.
        const long at = byte_pattern_search(buf.data(), buf.size() - 2, mark, sizeof mark);
        // In the 65535-byte area the last offset accepted is 65530, which puts the identifier at
        // 65533 and 65534, the final two bytes.
        if (at < 0) continue;
        *id = le16(buf.data() + at + 3);
        *found = 1;
        return;
    }
}
