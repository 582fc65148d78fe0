// The PCI walk: the table of physical slots, then every bus from 0 up to
// the highest one the slot table and the bridges name, through a cache
// that reads each configuration header once.
#pragma once

#include <vector>

#include "agents/stdeq/pcirecord.h"

// Results of pci_enumerate.
enum : int {
    PCI_WALK_OK = 0,
    PCI_WALK_SLOT0_FAILED = 1,  // the system board's EISA configuration could not be read
    PCI_WALK_NO_SLOTS = 2,      // no slot table: nothing is enumerated
    PCI_WALK_NO_MEMORY = 3,
    PCI_WALK_FIXUP_NO_MEMORY = 5,
};

// The slot table, first source that gives entries: the firmware's
// interrupt routing table, else (only on an EISA machine) the built-in
// system board table and the EISA slot map. PCI_WALK_OK, _SLOT0_FAILED or
// _NO_SLOTS.
int pci_slot_table(bool eisa_machine, std::vector<pci_slot_entry> *table);
// The slot table and the bus walk: one record per function found and per
// empty slot, in walk order.
int pci_enumerate(bool eisa_machine, std::vector<pci_record> *records);
