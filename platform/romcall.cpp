/*
 * Marshals ROM requests into device blocks in which caller pointers are replaced by low_buf
 * addresses, then carries the results back. The two register calls copy the slots into a zeroed
 * block and write values back only when the ioctl returns 0. The named query sends a single record
 * instead and accepts any nonnegative result. All working state is local, so nothing carries over
 * between calls.
 */
#include "platform/romcall.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "healthdrv.h"
#include "platform/lowmem.h"
#include "platform/platform.h"
#include "platform/records.h"

void rom_call_clear(rom_call_regs *regs) { *regs = rom_call_regs{}; }

void rom_set_buffer(rom_call_regs *regs, int slot, void *buf, uint32_t length) {
    regs->slot[slot].buf = buf;
    regs->slot[slot].flag = 1;
    regs->slot[slot].length = length;
}

int rom_call(int fd, rom_call_regs *regs) {
    rom_call_block block{};
    // Declared outside the loop so that the low buffers outlive the ioctl; every return path
    // releases them.
    std::unique_ptr<low_buf> low[ROM_SLOTS];
    for (int i = 0; i < ROM_SLOTS; ++i) {
        const rom_call_slot &s = regs->slot[i];
        block.slot[i].value = s.value;
        block.slot[i].flag = s.flag;
        block.slot[i].length = s.length;
        if (s.buf) {
            low[i] = std::make_unique<low_buf>(s.buf, s.length);
            if (!low[i]->ok()) {
                errno = ENOMEM;
                return -1;
            }
            block.slot[i].value = low[i]->addr();
        }
    }
    int rc = plat_ioctl(fd, CROM_CALL, reinterpret_cast<unsigned long>(&block));
    if (rc != 0) return rc;
    for (int i = 0; i < ROM_SLOTS; ++i) {
        rom_call_slot &s = regs->slot[i];
        if (s.buf) {
            // Only flag 1 buffers are copied back. A slot with a buffer keeps its value, since the
            // block holds the low address there.
            if (s.flag == 1) low[i]->copy_to(s.buf, s.length);
        } else {
            s.value = block.slot[i].value;
        }
    }
    return 0;
}

int rom_call_regs_only(int fd, rom_call_regs *regs) {
    rom_call_block block{};
    for (int i = 0; i < ROM_SLOTS; ++i) {
        block.slot[i].value = regs->slot[i].value;
        block.slot[i].flag = regs->slot[i].flag;
        block.slot[i].length = regs->slot[i].length;
    }
    int rc = plat_ioctl(fd, CROM_CALL_REGS, reinterpret_cast<unsigned long>(&block));
    if (rc != 0) return rc;
    for (int i = 0; i < ROM_SLOTS; ++i) regs->slot[i].value = block.slot[i].value;
    return 0;
}

int rom_eisa_supported(int fd, uint32_t *word) {
    return plat_ioctl(fd, CROM_EISA_SUPPORTED, reinterpret_cast<unsigned long>(word));
}

int rom_named_query(int fd, void *buf, uint32_t *length) {
    // Kept because *length takes the answer's length before the copy back, which spans the
    // original size.
    const uint32_t size = *length;
    low_buf low(buf, size);
    if (!low.ok()) {
        errno = ENOMEM;
        return -1;
    }
    rom_query_record rec{low.addr(), size};
    int rc = plat_ioctl(fd, CROM_NAMED_QUERY, reinterpret_cast<unsigned long>(&rec));
    if (rc < 0) return rc;
    *length = rec.length;
    low.copy_to(buf, size);
    return rc;
}
