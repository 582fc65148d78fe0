// PCI configuration headers and the interrupt routing table through the
// system firmware's PCI BIOS (platform/pcibios.h). Nothing is kept between
// calls: each one reaches the PCI service anew.
#pragma once

#include <cstdint>

constexpr int PCI_HEADER_SIZE = 64;
constexpr int PCI_ROUTING_ENTRY = 16;

// The first 64 bytes of the configuration space of bus / device /
// function into `buf`: 0, or 1 on any failure or when no function answers
// (the buffer then holds 64 bytes 0xFF).
int getRawPciCfg(int bus, int device, int function, uint8_t buf[PCI_HEADER_SIZE]);
// The interrupt routing table into `pRoutingTable` (may be null with
// *numEntries 0), which holds *numEntries 16-byte entries: 0 with
// *numEntries = the entries written; 1 on failure, or when the buffer is too
// small (then *numEntries = the entries needed).
int getIRQRoutingTbl(uint8_t *pRoutingTable, int *numEntries);
