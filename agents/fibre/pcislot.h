// The PCI slot table of the health driver ("/proc/vrnpci"): which slot
// holds the PCI function at bus, device and function. Read once at start.
#pragma once

#include <cstdint>

constexpr int PCI_SLOT_ROWS = 16;

struct pci_slot_row {
    uint8_t bus, device, function, slot;
};

// Reads the table; rows beyond the 16th are ignored. 0, or -1 (after a
// warning) when the file cannot be opened, which leaves the table empty.
int read_pci_slot_table();
// The slot of the first row for this PCI function, else 0.
uint8_t pci_slot_of(uint8_t bus, uint8_t device, uint8_t function);
int pci_slot_rows();
const pci_slot_row &pci_slot_row_at(int i);
