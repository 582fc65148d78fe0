// The health driver's PCI slot table "/proc/vrnpci": which slot holds the
// device at a bus, device and function. Read once at start.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int PCI_SLOT_ROWS = 16;

struct pci_slot_row {
    uint8_t bus, device, function, slot;
};
struct pci_slot_table {
    pci_slot_row rows[PCI_SLOT_ROWS];
    int count;
};

// What a data line without its line end (the table's last) gives.
enum class pci_unended_line {
    skipped,       // no row
    sixth_number,  // a row whose slot is the line's sixth number
};

// Adds the rows of the table's text to `table` (rows beyond the 16th are
// ignored). Header lines (with "(", ")" or "Bus") are skipped, and so is a
// line whose fields do not parse; a line without line end is logged and
// handled as `unended` says.
void parse_pci_slot_table(std::string_view text, pci_slot_table *table,
                          pci_unended_line unended = pci_unended_line::skipped);
// Reads "/proc/vrnpci" into the agent's table: 0, or -1 with a warning
// when it cannot be opened (the table stays empty).
int read_pci_slot_table(pci_unended_line unended = pci_unended_line::skipped);
// The slot of the device at bus, device, function: 0 with *slot, -1 when
// the table has no such row.
int pci_slot_lookup(uint8_t bus, uint8_t device, uint8_t function, int *slot);
