// Bus utilisation: health/sysutil (EISA figures and the server's run time)
// and health/sysutilpci.<n>, one per PCI bus of the shared segment's list,
// each with the last minute's utilisation and its 5, 30 and 60 minute means.
#pragma once

#include <cstdint>
#include <vector>

// The first bus number of the shared segment's PCI list above `bus`; -2
// when there is none; -1 when the segment is missing or the list not ready.
int pci_bus_after(int bus);
// Fills *copy with the head and samples of the driver's PCI buffer: 0 (a
// copy made, or the PCI figures switched off by a buffer size of 0), or -1.
int pci_util_fetch(std::vector<uint8_t> *copy);
// A bus's busy time over a window, both in nanoseconds; busy -1: no value.
struct busy_share {
    int64_t busy = -1;
    int64_t window = 1;
};
// The last minute's busy share (0 to the whole window) of the bus at
// position `b` of a copy from pci_util_fetch; 0 when the buffer's head is
// unusable.
busy_share pci_bus_busy(const std::vector<uint8_t> &buf, uint32_t b);
// The same as a fraction, 0 to 1.
double pci_bus_average(const std::vector<uint8_t> &buf, uint32_t b);
// The firmware's run-time counter XVPHOB, 0 when it cannot be read.
uint32_t lifetime_get();
