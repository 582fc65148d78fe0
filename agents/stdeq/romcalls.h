// The standard equipment agent's ROM calls on the ROM-call node: EISA slot
// and function configuration, serial number, system board identifier, ISA
// system id, the firmware variables it reads and the named processor query.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/romcall.h"

constexpr int EISA_OK = 0, EISA_NOT_OK = -1;
// Whether the machine is taken as EISA: set once by the start-up, read by
// the EISA calls below (EISA_OK until set).
int eisa_ok();
void set_eisa_ok(int value);

constexpr size_t EISA_SLOT_RECORD = 12;      // slot information record
constexpr size_t EISA_FUNCTION_BLOCK = 320;  // function configuration block
constexpr size_t SERIAL_NUMBER_MAX = 16;
constexpr size_t CPU_QUERY_SIZE = 65536;

// ROM call D880h for `slot` on the open node `fd`; `regs` (cleared by the
// caller) holds the returned registers. 0, or -1 (refused without a call
// on a machine not taken as EISA).
int read_slot_config(uint8_t slot, rom_call_regs *regs, int fd);
// ROM call D881h: the function's configuration block into `buf`, which
// holds EISA_FUNCTION_BLOCK bytes. 0 or -1, silently.
int read_function_config(uint8_t slot, uint8_t function, void *buf, rom_call_regs *regs, int fd);
// The slot information record of `slot` (AH, AL, BX, CX, DH, DL, then SI
// and DI: the compressed identifier). The ROM's status byte (AH: 0, or
// 0x83 for an empty slot), or -1 when the node cannot be opened or the
// call fails.
int read_slot_record(uint8_t slot, uint8_t record[EISA_SLOT_RECORD]);
// The slot information record of the registers a D880h call returned.
void eisa_slot_record(const rom_call_regs &regs, uint8_t record[EISA_SLOT_RECORD]);
// ROM call D8A0h: the serial number as a text of at most 16 characters
// into `out` (SERIAL_NUMBER_MAX + 1 bytes). 0 or -1.
int system_serial_number(char *out);
// The system board's EISA identifier from slot 0: three letters and the
// product and revision bytes. 0 or -1.
int system_board_id(uint8_t out[5]);
// ROM call E800h, only on a machine not taken as EISA: BX and CX. 0 or -1.
int isa_system_id(uint32_t *id, uint32_t *second);
// The firmware variables XVHCPF and XVHCSM: ev_read's result.
int read_xvhcpf(void *buf, uint32_t *length);
int read_xvhcsm(void *buf, uint32_t *length);
// The named ROM query "CPU" into `buf` (CPU_QUERY_SIZE bytes); *length
// gets the reply's length. 0, or -1 when the node cannot be opened after
// six attempts or the query fails.
int cpu_query(void *buf, uint32_t *length);

// The function configuration block of `slot`'s function into `block`
// (EISA_FUNCTION_BLOCK bytes), the node opened for the one call. 0 or -1.
int read_function_block(uint8_t slot, uint8_t function, uint8_t *block);
