// The PCI inventory: taken once at start-up, it writes the pcislot,
// pcifunc and pcimem objects, publishes the PCI bus list in the shared
// segment for the health agent's bus utilisation and records which
// physical slots hold PCI devices.
#pragma once

#include "seheshm.h"

// 0 (also when there is no slot table: then nothing is written); -1 when
// the walk or an object failed; 3 when the device list could not grow.
// Later calls give 0 at once.
int readPciInfo();

// Whether a PCI record of the inventory carries physical slot `slot`
// (1-16; other numbers are never marked): 1 or 0. The EISA slot walk
// leaves such slots to PCI.
int pci_slot_occupied(int slot);
// 1 when any PCI record carries a physical slot number, else 0.
int pci_any_slot_occupied();

// Puts `bus` (0-255) into the segment's list of distinct bus numbers,
// ascending as numbers; a list already holding SEHESHM_MAX_BUSES numbers
// takes no more.
void pci_bus_list_add(seheshm *seg, int bus);
