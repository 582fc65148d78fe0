// Driver records that carry 32-bit buffer addresses. They never leave
// platform/: the typed calls fill them with buffers in low memory
// (lowmem.h) and the simulated drivers decode them byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "le_bytes.h"

// Register block of the ROM-call node: seven 9-byte slots, packed.
constexpr int ROM_SLOTS = 7;
constexpr int ROM_SLOT_SIZE = 9;
constexpr int ROM_BLOCK_SIZE = ROM_SLOTS * ROM_SLOT_SIZE;  // 63

#pragma pack(push, 1)
struct rom_block_slot {
    uint32_t value;                // register value or buffer address
    uint8_t flag;                  // 1 = value is a caller buffer to pass and copy back
    uint32_t length;               // buffer length when flag is 1
};
struct rom_call_block {
    rom_block_slot slot[ROM_SLOTS];
};

// Command record of the command node (12 bytes).
struct cdt_record {
    uint32_t reply_len;
    uint16_t command;
    uint8_t unit;
    uint8_t pad;
    uint32_t reply_addr;
};

// Argument of the named ROM query: buffer address and length (in: size,
// out: reply length).
struct rom_query_record {
    uint32_t buf_addr;
    uint32_t length;
};
// Argument of the board driver's packet calls: request and response
// buffers by 32-bit address and 16-bit length.
struct rqb_ioctl_arg {
    uint32_t request_addr;
    uint16_t request_len;
    uint16_t pad1;
    uint32_t response_addr;
    uint16_t response_len;
    uint16_t pad2;
};
// Pass-through record of the nqdev array driver (84 bytes): the command
// descriptor (include/arxdrv.h) and the reply buffer by 32-bit address.
struct nqdev_pass_record {
    uint8_t lun[8];                // 0: the controller itself
    uint8_t cdb_length;
    uint8_t control;
    uint16_t timeout;
    uint8_t cdb[16];
    uint8_t error_info[48];        // written by the driver
    uint16_t buffer_len;
    uint16_t zero;
    uint32_t buffer_addr;
};

// The fibre channel driver's pass-through request (76 bytes) and the
// ioctl argument that names it by address (20 bytes).
struct fca_request {
    uint8_t cdb[16];               // command descriptor block
    uint16_t bus;                  // SCSI bus of an enclosure command
    uint16_t target;               // SCSI target, or a drive number
    uint32_t length;               // transfer length in bytes
    uint8_t zero[44];
    uint32_t buf_addr;             // data buffer the driver reads or fills
    uint8_t mark;                  // 0x26
    uint8_t pad[3];
};
struct fca_ioctl_arg {
    uint32_t lc;                   // host adapter number
    uint32_t node;                 // disk node behind the adapter
    uint32_t zero[2];
    uint32_t request_addr;         // the fca_request
};
#pragma pack(pop)

static_assert(sizeof(rom_block_slot) == ROM_SLOT_SIZE);
static_assert(sizeof(rom_call_block) == ROM_BLOCK_SIZE);
static_assert(offsetof(rom_call_block, slot[5]) == 45);
static_assert(offsetof(rom_call_block, slot[6]) == 54);
static_assert(sizeof(cdt_record) == 12);
static_assert(offsetof(cdt_record, command) == 4);
static_assert(offsetof(cdt_record, unit) == 6);
static_assert(offsetof(cdt_record, reply_addr) == 8);
static_assert(sizeof(rom_query_record) == 8);
static_assert(sizeof(rqb_ioctl_arg) == 16);
static_assert(offsetof(rqb_ioctl_arg, request_len) == 4);
static_assert(offsetof(rqb_ioctl_arg, response_addr) == 8);
static_assert(offsetof(rqb_ioctl_arg, response_len) == 12);
static_assert(sizeof(nqdev_pass_record) == 84);
static_assert(offsetof(nqdev_pass_record, cdb_length) == 8);
static_assert(offsetof(nqdev_pass_record, timeout) == 10);
static_assert(offsetof(nqdev_pass_record, cdb) == 12);
static_assert(offsetof(nqdev_pass_record, error_info) == 28);
static_assert(offsetof(nqdev_pass_record, buffer_len) == 76);
static_assert(offsetof(nqdev_pass_record, buffer_addr) == 80);
static_assert(sizeof(fca_request) == 76);
static_assert(offsetof(fca_request, bus) == 16);
static_assert(offsetof(fca_request, target) == 18);
static_assert(offsetof(fca_request, length) == 20);
static_assert(offsetof(fca_request, buf_addr) == 68);
static_assert(offsetof(fca_request, mark) == 72);
static_assert(sizeof(fca_ioctl_arg) == 20);
static_assert(offsetof(fca_ioctl_arg, request_addr) == 16);
