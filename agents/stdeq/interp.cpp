/*
 * Decodes the resource part of a function block into registry objects. eisa_function_resources
 * either hands the block to free_form or runs walk_list for each resource bit that is set.
 * walk_list knows no entry layout: a row of `lists` gives it the area, the size routine, the
 * builder and the fill routine, so a new kind of entry needs a row and those routines. The fill
 * routines trust that the entry's size was checked against its area first.
 */
#include "agents/stdeq/interp.h"

#include <string>

#include "agents/stdeq/builders.h"
#include "agents/stdeq/geteisa.h"
#include "common/log.h"
#include "common/objkit.h"

namespace {

constexpr size_t FREE_VALUE_MAX = 206;
constexpr uint32_t MEMORY_SIZE_ZERO_KB = 64 * 1024;  // a size of 0 is 64 megabytes
// Set in an entry's first byte when another entry follows it.
constexpr uint8_t MORE = 0x80;

unsigned word(const uint8_t *p) { return p[0] | unsigned(p[1]) << 8; }

using builder = mib_obj *(*)(int create, int slot, int function, int n);
// The bytes an entry takes (0: it cannot be read, the list ends there),
// and the filling of an object from it, with its slot, function and entry
// numbers as its index.
using sizer = size_t (*)(const uint8_t *e);
using filler = void (*)(mib_obj *o, const uint8_t *e, int slot, int function, int n);
// Gives a constant size the signature that the table needs.
template <size_t N> size_t fixed(const uint8_t *) { return N; }

using mem_k = kit_kind<"stdeq", "mem">;
using irq_k = kit_kind<"stdeq", "irq">;
using dma_k = kit_kind<"stdeq", "dma">;
using port_k = kit_kind<"stdeq", "port">;
using init_k = kit_kind<"stdeq", "init">;
using free_k = kit_kind<"stdeq", "free">;

void fill_memory(mib_obj *obj, const uint8_t *e, int slot, int function, int n) {
    const kit_object<mem_k> o(obj);
    o.set("vrnSeEisaMemSlotIndex", slot);
    o.set("vrnSeEisaMemFunctIndex", function);
    o.set("vrnSeEisaMemAllocIndex", n);
    // The 24-bit start counts units of 256 bytes and the item holds kilobytes: 0x0E00 is 3584
    // units, 896 KB. The largest start times 256 still fits in 32 bits.
    const uint32_t start = e[2] | uint32_t(e[3]) << 8 | uint32_t(e[4]) << 16;
    const uint32_t kb = word(e + 5) ? word(e + 5) : MEMORY_SIZE_ZERO_KB;
    o.set("vrnSeEisaMemStartAddr", int32_t(start * 256u / 1024u));
    // The size is stored in bytes, unlike the start; even 64 megabytes fits in the signed value.
    o.set("vrnSeEisaMemSize", int32_t(kb * 1024u));
    // Flags and codes are stored one higher, so a clear bit reads as 1 and a set bit as 2; the
    // decode and data size fields below are stored as they are.
    o.set("vrnSeEisaMemShare", ((e[0] >> 5) & 1) + 1);
    o.set("vrnSeEisaMemType", ((e[0] >> 3) & 3) + 1);
    o.set("vrnSeEisaMemCache", ((e[0] >> 1) & 1) + 1);
    o.set("vrnSeEisaMemAccess", (e[0] & 1) + 1);
    o.set("vrnSeEisaMemDecode", (e[1] >> 2) & 3);
    o.set("vrnSeEisaMemDataSize", e[1] & 3);
}
void fill_irq(mib_obj *obj, const uint8_t *e, int slot, int function, int n) {
    const kit_object<irq_k> o(obj);
    o.set("vrnSeEisaIntSlotIndex", slot);
    o.set("vrnSeEisaIntFunctIndex", function);
    o.set("vrnSeEisaIntAllocIndex", n);
    o.set("vrnSeEisaIntNum", e[0] & 0x0F);
    o.set("vrnSeEisaIntShare", ((e[0] >> 6) & 1) + 1);
    o.set("vrnSeEisaIntTrigger", ((e[0] >> 5) & 1) + 1);
}
void fill_dma(mib_obj *obj, const uint8_t *e, int slot, int function, int n) {
    const kit_object<dma_k> o(obj);
    o.set("vrnSeEisaDmaSlotIndex", slot);
    o.set("vrnSeEisaDmaFunctIndex", function);
    o.set("vrnSeEisaDmaAllocIndex", n);
    const int width = (e[1] >> 2) & 3;
    o.set("vrnSeEisaDmaChannel", e[0] & 7);
    o.set("vrnSeEisaDmaShare", ((e[0] >> 6) & 1) + 1);
    o.set("vrnSeEisaDmaTiming", ((e[1] >> 4) & 3) + 1);
    // Width code 0 is 8 bits and 1 is 16; codes 2 and 3 both give 32 and differ only in the
    // transfer count item below.
    o.set("vrnSeEisaDmaXfer", width == 0 ? 8 : width == 1 ? 16 : 32);
    o.set("vrnSeEisaDmaXferCount", width + 1);
}
void fill_port(mib_obj *obj, const uint8_t *e, int slot, int function, int n) {
    const kit_object<port_k> o(obj);
    o.set("vrnSeEisaPortSlotIndex", slot);
    o.set("vrnSeEisaPortFunctIndex", function);
    o.set("vrnSeEisaPortAllocIndex", n);
    o.set("vrnSeEisaPortAddr", int32_t(word(e + 1)));
    o.set("vrnSeEisaPortShare", ((e[0] >> 6) & 1) + 1);
    o.set("vrnSeEisaPortSize", e[0] & 0x1F);
}
// Three bytes, then the value and, when bit 2 says so, a mask of the width
// that bits 0-1 give (byte, word, double word; 3 is reserved).
constexpr size_t init_widths[] = {1, 2, 4, 0};
// A first byte of 0x05 means a word with a mask: 3 + 2 + 2 = 7 bytes. The reserved code returns 0,
// which makes walk_list stop.
size_t init_size(const uint8_t *e) {
    const size_t w = init_widths[e[0] & 3];
    if (w == 0) {
        log_printf(stderr, "eisa: port initialisation entry with the reserved width code 3, list ends\n");
        return 0;
    }
    return 3 + w + (e[0] & 4 ? w : 0);
}
void fill_init(mib_obj *obj, const uint8_t *e, int slot, int function, int n) {
    const kit_object<init_k> o(obj);
    o.set("vrnSeEisaInitSlotIndex", slot);
    o.set("vrnSeEisaInitFunctIndex", function);
    o.set("vrnSeEisaInitAllocIndex", n);
    // Not 0 here, since walk_list drops an entry with the reserved width before filling.
    const size_t w = init_widths[e[0] & 3];
    const bool masked = e[0] & 4;
    // Joins `w` bytes, lowest first; the mask directly follows the value, hence the offset 3 + w
    // below.
    auto value = [&](const uint8_t *p) {
        uint32_t v = 0;
        for (size_t i = 0; i < w; ++i) v |= uint32_t(p[i]) << (8 * i);
        return v;
    };
    o.set("vrnSeEisaInitUseMask", masked ? 2 : 1);
    o.set("vrnSeEisaInitAccess", (e[0] & 3) + 1);
    o.set("vrnSeEisaInitAddr", int32_t(word(e + 1)));
    o.set("vrnSeEisaInitValue", int32_t(value(e + 3)));
    o.set("vrnSeEisaInitMask", masked ? int32_t(value(e + 3 + w)) : 0);
}

// One row per kind of entry; `end` is the first offset past the area.
struct entry_list {
    uint8_t bit;
    size_t at, end;  // the list's area in the block
    sizer size;
    builder build;
    filler fill;
};
// The areas adjoin, and their sizes limit the lists: 63 bytes hold 9 memory entries, 14 hold 7
// interrupts, 8 hold 4 DMA channels and 60 hold 20 ports. Memory starts at the same offset as
// free-form data.
const entry_list lists[] = {
    {eisa_block::MEMORY, 0x73, 0xB2, fixed<7>, mem_object, fill_memory},
    {eisa_block::IRQ, 0xB2, 0xC0, fixed<2>, irq_object, fill_irq},
    {eisa_block::DMA, 0xC0, 0xC8, fixed<2>, dma_object, fill_dma},
    {eisa_block::PORTS, 0xC8, 0x104, fixed<3>, port_object, fill_port},
    {eisa_block::PORT_INIT, 0x104, 0x140, init_size, init_object, fill_init},
};

int walk_list(const entry_list &l, int slot, int function, const uint8_t *block) {
    // Every entry moves on by at least one byte and must lie in the area.
    for (size_t at = l.at, n = 0; at < l.end; ++n) {
        const uint8_t *e = block + at;
        const size_t size = l.size(e);
        // An entry that would cross the end of its area ends the list without an error; the
        // objects made before it stay.
        if (size == 0 || at + size > l.end) return 0;
        mib_obj *o = l.build(1, slot, function, int(n));
        if (!o) return -1;
        l.fill(o, e, slot, function, int(n));
        // The second call comes after the filling, when the values are in place.
        if (!l.build(0, slot, function, int(n))) return -1;
        if (!(e[0] & MORE)) return 0;
        at += size;
    }
    return 0;
}

int free_form(int slot, int function, const uint8_t *block, eisa_revisions *revisions) {
    const kit_object<free_k> o(free_object(1, slot, function));
    if (!o) return -1;
    o.set("vrnSeEisaFreeFormSlotIndex", slot);
    o.set("vrnSeEisaFreeFormFunctIndex", function);
    // The length byte and the bytes it counts, as far as the block and the
    // item reach.
    size_t taken = size_t(block[eisa_block::FREE]) + 1;
    if (taken > EISA_FUNCTION_BLOCK - eisa_block::FREE) taken = EISA_FUNCTION_BLOCK - eisa_block::FREE;
    if (taken > FREE_VALUE_MAX) taken = FREE_VALUE_MAX;
    o.set_raw("vrnSeEisaFreeFormValue", block + eisa_block::FREE, taken);
    const std::string type = eisa_type_text(block);
    const revision_block bytes(block + eisa_block::FREE, block + eisa_block::FREE + taken);
    // The revision bytes start with the length byte as well. A later function with the same prefix
    // replaces an earlier one's bytes.
    if (type.rfind("OTH,CURREV", 0) == 0) revisions->current = bytes;
    else if (type.rfind("OTH,PREREV", 0) == 0) revisions->previous = bytes;
    return free_object(0, slot, function, int(taken)) ? 0 : -1;
}

}  // namespace

int eisa_function_resources(int slot, int function, const uint8_t block[EISA_FUNCTION_BLOCK],
                            eisa_revisions *revisions) {
    const uint8_t info = block[eisa_block::INFO];
    // Has to be tested first: free-form data lies over the entry areas, and its bytes would
    // otherwise be decoded as resources.
    if (info & eisa_block::FREE_FORM) return free_form(slot, function, block, revisions);
    // The lists are taken in table order, and the first object that cannot be made leaves the rest
    // undone.
    for (const entry_list &l : lists)
        if ((info & l.bit) && walk_list(l, slot, function, block) != 0) return -1;
    return 0;
}
