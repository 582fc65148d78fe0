// ROM calls through the ROM-call node "/dev/vrnhealth/crom".
//
// A caller clears a rom_call_regs, fills the slots it needs (a register
// value, or a buffer with its flag and length), makes the call on an open
// descriptor of the node and reads the returned registers from the same
// block. Buffers are passed as pointers; the 32-bit device block stays
// inside the platform layer.
#pragma once

#include <cstdint>

enum rom_slot_index : int {
    ROM_AX = 0,
    ROM_BX = 1,
    ROM_CX = 2,
    ROM_DX = 3,
    ROM_INDEX1 = 4,   // DI: value buffer of the EV calls
    ROM_INDEX2 = 5,   // SI: name of the EV calls; data buffer of the log calls
    ROM_FLAGS = 6,    // bit 0: carry returned by the firmware
};

struct rom_call_slot {
    uint32_t value;   // register value (ignored while buf is set)
    uint8_t flag;     // 1: buf is passed to the firmware and copied back
    uint32_t length;  // bytes of buf
    void *buf;        // caller buffer, or null
};

struct rom_call_regs {
    rom_call_slot slot[7];
};

// ROM functions (AX) and status bytes (AH).
enum : uint16_t {
    ROM_FN_ERROR_LOG = 0xD8A2,     // BL 0 critical, 1 correctable
    ROM_FN_EV_READ = 0xD8A4,
    ROM_FN_EV_WRITE = 0xD8A5,
    ROM_FN_EISA_SLOT = 0xD880,
    ROM_FN_EISA_FUNCTION = 0xD881,
    ROM_FN_SERIAL_NUMBER = 0xD8A0,
    ROM_FN_ISA_SYSTEM_ID = 0xE800,
};
constexpr uint8_t ROM_AH_IRC = 0x20;          // register-only call
constexpr uint8_t ROM_STATUS_UNSUPPORTED = 0x86;

// Sets every slot to zero (no value, no buffer).
void rom_call_clear(rom_call_regs *regs);

// Buffer slot: value buffer `buf` of `length` bytes, flag 1.
void rom_set_buffer(rom_call_regs *regs, int slot, void *buf, uint32_t length);

// Byte `n` (0 low) of a slot's value, and its setter; AL is byte 0 of AX.
inline uint8_t rom_byte(const rom_call_regs &r, int slot, int n) {
    return uint8_t(r.slot[slot].value >> (8 * n));
}
inline void rom_set_byte(rom_call_regs *r, int slot, int n, uint8_t v) {
    r->slot[slot].value = (r->slot[slot].value & ~(0xFFu << (8 * n))) | uint32_t(v) << (8 * n);
}
inline uint16_t rom_word(const rom_call_regs &r, int slot) { return uint16_t(r.slot[slot].value); }
inline void rom_set_word(rom_call_regs *r, int slot, uint16_t v) {
    r->slot[slot].value = (r->slot[slot].value & 0xFFFF0000u) | v;
}
inline uint8_t rom_ah(const rom_call_regs &r) { return rom_byte(r, ROM_AX, 1); }
inline bool rom_carry(const rom_call_regs &r) { return (r.slot[ROM_FLAGS].value & 1u) != 0; }

// Request 0x4507, the ROM call with buffers: 0 when the firmware was called
// and `regs` (and every flagged buffer) holds its answer; nonzero when
// nothing was done.
int rom_call(int fd, rom_call_regs *regs);
// Request 0x4502, registers only: buffers are not passed.
int rom_call_regs_only(int fd, rom_call_regs *regs);
// Request 0x4503: the EISA support word.
int rom_eisa_supported(int fd, uint32_t *word);
// Request 0x4501, the named ROM query: `buf` holds the query (a 32-bit
// value 32 and the name, such as "CPU") and gets the answer; `length` is
// its size in and the answer's length out. A negative result is a failure.
int rom_named_query(int fd, void *buf, uint32_t *length);
