/*
 * Loads the driver's whole text into memory, cuts it into lines and turns each data line into a
 * row of a static array. Lookups scan only the first row_count rows, so read_pci_slot_table has to
 * run before them; until then, and after a failed open, they find nothing. A new read starts again
 * from row 0.
 */
#include "agents/fibre/pcislot.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/log.h"
#include "platform/platform.h"

namespace {

pci_slot_row rows[PCI_SLOT_ROWS];
int row_count = 0;

// One data line (without its line end, `ended` telling whether it had one).
pci_slot_row parse_row(const std::string &line, bool ended) {
    unsigned f[5] = {};
    int last = 0;
    // The fourth and fifth numbers are read only to reach the sixth. Fields that sscanf does not
    // reach stay 0.
    const int got = sscanf(line.c_str(), "%x %x %x %x %x %d", &f[0], &f[1], &f[2], &f[3], &f[4], &last);
    pci_slot_row r{uint8_t(f[0]), uint8_t(f[1]), uint8_t(f[2]), 0};
    if (ended) {
        // The slot is the two characters before the line end.
        const std::string tail = line.size() >= 2 ? line.substr(line.size() - 2) : line;
        // %d skips blanks, so " 3" gives 3 and "12" gives 12. With no number there the slot stays
        // 0, which is also the answer for an unknown function.
        int slot = 0;
        if (sscanf(tail.c_str(), "%d", &slot) == 1) r.slot = uint8_t(slot);
    } else if (got == 6) {
        r.slot = uint8_t(last);
    }
    return r;
}

}  // namespace

int read_pci_slot_table() {
    row_count = 0;
    const int fd = plat_open("/proc/vrnpci", O_RDONLY);
    if (fd < 0) {
        log_printf(stderr, "WARNING: Varnel health driver not installed.\n");
        return -1;
    }
    std::string text;
    char buf[4096];
    // The text is gathered before it is split, because a line may straddle two reads.
    for (ssize_t n; (n = plat_read(fd, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    plat_close(fd);

    size_t at = 0;
    while (at < text.size() && row_count < PCI_SLOT_ROWS) {
        const size_t end = text.find('\n', at);
        const bool ended = end != std::string::npos;
        const std::string line = text.substr(at, ended ? end - at : std::string::npos);
        at = ended ? end + 1 : text.size();
        // Heading lines are dropped before the count goes up, so they use none of the 16 rows.
        if (line.find_first_of("()") != std::string::npos || line.find("Bus") != std::string::npos) continue;
        if (!ended) log_printf(stderr, "line not ended with a CR\n");
        rows[row_count++] = parse_row(line, ended);
    }
    return 0;
}

uint8_t pci_slot_of(uint8_t bus, uint8_t device, uint8_t function) {
    for (int i = 0; i < row_count; ++i)
        if (rows[i].bus == bus && rows[i].device == device && rows[i].function == function) return rows[i].slot;
    return 0;
}

int pci_slot_rows() { return row_count; }
// i must lie in 0..pci_slot_rows() - 1. The next table read overwrites the row behind the
// reference.
const pci_slot_row &pci_slot_row_at(int i) { return rows[i]; }
