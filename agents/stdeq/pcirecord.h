// What the PCI inventory finds: the slot table and one record per PCI
// function found, or per empty slot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agents/stdeq/eisaid.h"
#include "agents/stdeq/pcibios.h"

// Physical slot 0: no slot number.
struct pci_slot_entry {
    uint32_t slot, bus, device, function;
};

enum : int32_t { PCI_RANGE_IO = 2, PCI_RANGE_MEMORY = 3, PCI_RANGE_ROM = 4 };
constexpr size_t PCI_MAX_RANGES = 6;
struct pci_range {
    uint64_t base;  // a 64-bit memory register's whole address
    int32_t type;
};

enum : int32_t { PCI_STATE_NONE = 0, PCI_STATE_ENABLED = 2, PCI_STATE_DISABLED = 3 };
constexpr size_t PCI_BOARD_NAME_MAX = 79, PCI_CLASS_DESC_MAX = 80;

struct pci_record {
    int bus = 0, device = 0, function = 0, slot = 0;
    uint8_t special = 0;                   // from the bridge table
    bool has_header = false;               // false: an empty slot
    uint8_t header[PCI_HEADER_SIZE] = {};
    // Decoded (decodeRawPciInfo).
    uint8_t subsystem[EISA_ID_TEXT] = {};  // EISA id text, or seven 0x00 (unknown) or 0xFF (empty slot)
    std::string board_name;
    int32_t state = PCI_STATE_NONE;
    uint8_t class_code[3] = {};            // programming interface, sub-class, base class
    std::string class_desc;
    uint16_t device_id = 0, vendor_id = 0;
    uint8_t revision = 0;
    uint8_t int_line = 0;                  // 255: none
    std::vector<pci_range> ranges;
};

// Configuration header fields.
inline uint16_t pci_word(const uint8_t *h, int at) { return uint16_t(h[at] | h[at + 1] << 8); }
inline uint32_t pci_dword(const uint8_t *h, int at) { return uint32_t(pci_word(h, at)) | uint32_t(pci_word(h, at + 2)) << 16; }
enum : int {
    PCI_VENDOR = 0x00, PCI_DEVICE = 0x02, PCI_COMMAND = 0x04, PCI_REVISION = 0x08, PCI_PROG_IF = 0x09,
    PCI_SUB_CLASS = 0x0A, PCI_BASE_CLASS = 0x0B, PCI_HEADER_TYPE = 0x0E, PCI_BAR0 = 0x10,
    PCI_SECONDARY_BUS = 0x19, PCI_SUBORDINATE_BUS = 0x1A, PCI_SUBSYSTEM = 0x2C, PCI_ROM = 0x30, PCI_INT_LINE = 0x3C,
};
inline bool pci_is_bridge(const uint8_t *h) { return h[PCI_BASE_CLASS] == 6 && (h[PCI_HEADER_TYPE] & 0x7F) == 1; }
