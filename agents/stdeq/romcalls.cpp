/*
 * Makes ROM calls through the node ROM_NODE and turns the returned registers into records, texts
 * and identifiers. read_slot_config and read_function_config work on a node and registers that the
 * caller supplies; the functions built on them open the node and clear the registers themselves.
 * The EISA state in se() steers the calls: slot and function calls refuse on EISA_NOT_OK and
 * isa_system_id refuses on EISA_OK, so set_eisa_ok has to come first.
 */
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/state.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "firmware/devio.h"
#include "firmware/ev.h"
#include "platform/plat_fd.h"
#include "platform/platform.h"

namespace {

constexpr const char *ROM_NODE = "/dev/vrnhealth/crom";
constexpr uint32_t CPU_QUERY_HEAD = 32;

// The ROM-call node opened for one call, with open_file's retries.
plat_fd open_rom(int flags) {
    int fd = -1;
    // A failed open gives -1 whatever fd holds, so callers need only test valid().
    return plat_fd(open_file(ROM_NODE, flags, &fd) == 0 ? fd : -1);
}

}  // namespace

int eisa_ok() { return se().eisa_state; }
void set_eisa_ok(int value) { se().eisa_state = value; }

int read_slot_config(uint8_t slot, rom_call_regs *regs, int fd) {
    if (se().eisa_state == EISA_NOT_OK) {
        log_printf(stderr, "read_slot_config FAILED: eisa_ok = NOT_OK");
        return -1;
    }
    regs->slot[ROM_AX].value = ROM_FN_EISA_SLOT;
    rom_set_byte(regs, ROM_CX, 0, slot);
    if (rom_call(fd, regs) != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "hwinventd read_slot_config FAILED: errno = %d, fd = %d - ", errno, fd);
        std::perror(text);
        return -1;
    }
    return 0;
}

// CL carries the slot and CH the function. A result of 0 says only that rom_call succeeded; the
// ROM's status stays in regs for the caller.
int read_function_config(uint8_t slot, uint8_t function, void *buf, rom_call_regs *regs, int fd) {
    if (se().eisa_state == EISA_NOT_OK) return -1;
    rom_set_word(regs, ROM_AX, ROM_FN_EISA_FUNCTION);
    rom_set_byte(regs, ROM_CX, 0, slot);
    rom_set_byte(regs, ROM_CX, 1, function);
    // The block comes back from the firmware only through a flagged buffer
    // of its full length.
    rom_set_buffer(regs, ROM_INDEX2, buf, EISA_FUNCTION_BLOCK);
    return rom_call(fd, regs) != 0 ? -1 : 0;
}

int read_slot_record(uint8_t slot, uint8_t record[EISA_SLOT_RECORD]) {
    plat_fd node = open_rom(O_RDWR);
    if (!node.valid()) return -1;
    rom_call_regs regs;
    rom_call_clear(&regs);
    if (read_slot_config(slot, &regs, node) != 0) return -1;
    eisa_slot_record(regs, record);
    // The unsigned status byte widens to 0 to 255, so an empty slot's 0x83 comes back as 131 and
    // cannot be mistaken for -1.
    return record[0];
}

void eisa_slot_record(const rom_call_regs &regs, uint8_t record[EISA_SLOT_RECORD]) {
    record[0] = rom_ah(regs);
    record[1] = rom_byte(regs, ROM_AX, 0);
    record[2] = rom_byte(regs, ROM_BX, 0);
    record[3] = rom_byte(regs, ROM_BX, 1);
    record[4] = rom_byte(regs, ROM_CX, 0);
    record[5] = rom_byte(regs, ROM_CX, 1);
    record[6] = rom_byte(regs, ROM_DX, 1);
    // DX, like AX, is stored high byte first; the other registers go low byte first.
    record[7] = rom_byte(regs, ROM_DX, 0);
    record[8] = rom_byte(regs, ROM_INDEX2, 0);
    record[9] = rom_byte(regs, ROM_INDEX2, 1);
    record[10] = rom_byte(regs, ROM_INDEX1, 0);
    record[11] = rom_byte(regs, ROM_INDEX1, 1);
}

int system_serial_number(char *out) {
    plat_fd node = open_rom(O_RDWR);
    if (!node.valid()) {
        log_printf(stderr, "System Identification Number - cannot open device %s\n", ROM_NODE);
        return -1;
    }
    uint8_t reply[SERIAL_NUMBER_MAX + 1] = {};
    rom_call_regs regs;
    rom_call_clear(&regs);
    rom_set_word(&regs, ROM_AX, ROM_FN_SERIAL_NUMBER);
    rom_set_buffer(&regs, ROM_INDEX2, reply, sizeof reply);
    if (rom_call(node, &regs) != 0) {
        log_printf(stderr, "ERRNO = %d - ", errno);
        std::perror("System Identification Number - INT 15 command failed");
        return -1;
    }
    // The firmware's status byte is AH; AL is looked at too, as callers of
    // this call always have.
    const bool unsupported = rom_ah(regs) == ROM_STATUS_UNSUPPORTED || rom_byte(regs, ROM_AX, 0) == ROM_STATUS_UNSUPPORTED;
    // The status value counts only when carry is set as well; without carry the reply is used.
    if (unsupported && rom_carry(regs)) {
        log_printf(stderr, "Read Serial Number - INT 15 command not supported on this machine\n");
        return -1;
    }
    // The reply starts with a length byte, read as signed: 0x80 and above turn negative and give
    // an empty text, while 32 is cut to 16.
    int n = int8_t(reply[0]);
    if (n < 0) n = 0;
    if (n > int(SERIAL_NUMBER_MAX)) n = SERIAL_NUMBER_MAX;
    std::memcpy(out, reply + 1, size_t(n));
    out[n] = '\0';
    return 0;
}

int system_board_id(uint8_t out[5]) {
    uint8_t rec[EISA_SLOT_RECORD];
    // A non-zero ROM status, such as that of an empty slot, fails here just like -1.
    if (read_slot_record(0, rec) != 0) return -1;
    const uint8_t b0 = rec[8], b1 = rec[9];
    // Two bytes hold three 5-bit letters, high bits first, with 1 standing for A. For 0x04 0x43
    // the fields are 1, 2 and 3, which gives ABC.
    out[0] = uint8_t(((b0 >> 2) & 0x1F) + 0x40);
    out[1] = uint8_t((((b0 & 3) << 3) | (b1 >> 5)) + 0x40);
    out[2] = uint8_t((b1 & 0x1F) + 0x40);
    out[3] = rec[10];
    out[4] = rec[11];
    return 0;
}

int isa_system_id(uint32_t *id, uint32_t *second) {
    if (se().eisa_state == EISA_OK) return -1;
    plat_fd node = open_rom(O_RDWR);
    if (!node.valid()) {
        log_printf(stderr, "ISA System ID - cannot open device %s\n", ROM_NODE);
        return -1;
    }
    rom_call_regs regs;
    rom_call_clear(&regs);
    rom_set_word(&regs, ROM_AX, ROM_FN_ISA_SYSTEM_ID);
    if (rom_call(node, &regs) != 0) {
        log_printf(stderr, "ISA System ID - INT 15 command failed\n");
        return -1;
    }
    *id = rom_word(regs, ROM_BX);
    *second = rom_word(regs, ROM_CX);
    return 0;
}

int read_xvhcpf(void *buf, uint32_t *length) { return ev_read("XVHCPF", buf, length); }
int read_xvhcsm(void *buf, uint32_t *length) { return ev_read("XVHCSM", buf, length); }

int cpu_query(void *buf, uint32_t *length) {
    plat_fd fd(open_retrying(ROM_NODE, O_RDONLY));
    if (!fd.valid()) return -1;
    auto *b = static_cast<uint8_t *>(buf);
    std::memset(b, 0, CPU_QUERY_SIZE);
    // The request goes at the start of the zeroed buffer: the number in native byte order, then
    // CPU with its terminator, four bytes in all.
    std::memcpy(b, &CPU_QUERY_HEAD, 4);
    std::memcpy(b + 4, "CPU", 4);
    *length = CPU_QUERY_SIZE;
    return rom_named_query(fd, buf, length) < 0 ? -1 : 0;
}

int read_function_block(uint8_t slot, uint8_t function, uint8_t *block) {
    plat_fd node = open_rom(O_RDWR);
    if (!node.valid()) return -1;
    rom_call_regs regs;
    rom_call_clear(&regs);
    return read_function_config(slot, function, block, &regs, node);
}
