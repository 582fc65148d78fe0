// The System V shared memory segment that the standard equipment agent
// creates and the health agent reads and writes: the PCI bus list, the
// processor table with the corrected-error handshake, and the system
// board's EISA identifier. 179 bytes, packed; the two integers are
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char *SEHESHM_KEY_PATH = "/opt/varnel/server";  // under VLX_ROOT
constexpr int SEHESHM_KEY_PROJECT = 10745;
constexpr int SEHESHM_MODE = 0600;
constexpr int SEHESHM_MAX_BUSES = 32;
constexpr int SEHESHM_MAX_CPUS = 16;

#pragma pack(push, 1)
struct seheshm {
    int8_t attach_count;                      // attachments by standard equipment agents
    int8_t pci_bus_count;                     // valid entries of pci_bus
    uint8_t ready;                            // 1 once the start-up inventory is complete
    int8_t pci_bus[SEHESHM_MAX_BUSES];        // distinct bus numbers, ascending
    int8_t cpu_count;                         // valid processor entries
    uint8_t cpu_data_consumed;                // 1: the health agent may refresh the flags
    int8_t cpu_unit[SEHESHM_MAX_CPUS];
    int8_t cpu_slot[SEHESHM_MAX_CPUS];
    int8_t cpu_socket[SEHESHM_MAX_CPUS];
    int8_t cpu_status[SEHESHM_MAX_CPUS];      // as the inventory found it
    int8_t cpu_last_status[SEHESHM_MAX_CPUS]; // at the last threshold check
    int8_t cpu_last_flag[SEHESHM_MAX_CPUS];   // threshold flag at the last check
    int8_t cpu_derived[SEHESHM_MAX_CPUS];     // the status reported in the MIB
    int8_t cpu_thresh_flag[SEHESHM_MAX_CPUS]; // set by the health agent
    uint8_t board_valid;                      // 0 while the board block is written
    uint8_t eisa_not_ok[4];                   // i32: 0 EISA, -1 not
    uint8_t board_id_result[4];               // i32: 0 when board_eisa_id was read
    uint8_t board_eisa_id[5];                 // three letters, product and revision bytes
};
#pragma pack(pop)

constexpr size_t SEHESHM_SIZE = 179;
static_assert(sizeof(seheshm) == SEHESHM_SIZE);
static_assert(offsetof(seheshm, pci_bus_count) == 1);
static_assert(offsetof(seheshm, ready) == 2);
static_assert(offsetof(seheshm, pci_bus) == 3);
static_assert(offsetof(seheshm, cpu_count) == 35);
static_assert(offsetof(seheshm, cpu_data_consumed) == 36);
static_assert(offsetof(seheshm, cpu_unit) == 37);
static_assert(offsetof(seheshm, cpu_slot) == 53);
static_assert(offsetof(seheshm, cpu_socket) == 69);
static_assert(offsetof(seheshm, cpu_status) == 85);
static_assert(offsetof(seheshm, cpu_last_status) == 101);
static_assert(offsetof(seheshm, cpu_last_flag) == 117);
static_assert(offsetof(seheshm, cpu_derived) == 133);
static_assert(offsetof(seheshm, cpu_thresh_flag) == 149);
static_assert(offsetof(seheshm, board_valid) == 165);
static_assert(offsetof(seheshm, eisa_not_ok) == 166);
static_assert(offsetof(seheshm, board_id_result) == 170);
static_assert(offsetof(seheshm, board_eisa_id) == 174);
