// A PCI record's configuration header turned into names, identifiers,
// state, interrupt line and memory ranges.
#pragma once

#include <string>
#include <vector>

#include "agents/stdeq/pcirecord.h"

// Fills the decoded fields of `rec` from its header (board names from the
// board-ID database).
void decodeRawPciInfo(pci_record &rec);
// "<base class name> - <sub-class text>", or "Device base class unknown"
// for base class 0 and above 17 (class 0 sub-class 1 counts as 3 / 0).
std::string pci_class_description(int base, int sub);
// The sub-class text of a base class / sub-class pair, "Unknown Sub-class"
// for a pair not listed.
const char *pci_class_text(int base, int sub);
// The ranges of base address registers 0-5 and the expansion ROM register,
// at most six. A 64-bit memory register takes the next one as its upper half.
std::vector<pci_range> pci_mem_ranges(const uint8_t header[PCI_HEADER_SIZE]);
