/*
 * Loads the driver's slot table into one file-wide table and answers lookups from it.
 * read_pci_slot_table gathers the text and passes it to parse_pci_slot_table, which splits it into
 * lines and keeps the rows parse_row accepts. Until a read has succeeded, pci_slot_lookup finds
 * nothing and returns -1.
 */
#include "firmware/pcislots.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/log.h"
#include "platform/platform.h"

namespace {

pci_slot_table table;

constexpr size_t LINE_MAX_BYTES = 80;

// One data line without its line end: 0 with the row, -1 when malformed.
// The slot is the line's last two characters, or with `sixth` (a line that
// had no line end) its sixth number.
int parse_row(const std::string &line, bool sixth, pci_slot_row *row) {
    unsigned f[5];
    int last = 0, used = 0;
    if (std::sscanf(line.c_str(), "%x %x %x %x %x %d%n", &f[0], &f[1], &f[2], &f[3], &f[4], &last, &used) != 6)
        return -1;
    // PCI limits: 8-bit bus, 5-bit device, 3-bit function; the check also keeps the casts below
    // from truncating.
    if (f[0] > 0xFF || f[1] > 0x1F || f[2] > 7) return -1;
    int slot = -1;
    if (sixth) {
        slot = last;
    } else {
        if (line.size() < 2) return -1;
        int end = 0;
        const std::string tail = line.substr(line.size() - 2);
        // Both characters must be consumed: " 7" gives slot 7 with end 2, while "7 " stops at end
        // 1 and fails.
        if (std::sscanf(tail.c_str(), "%d%n", &slot, &end) != 1 || end != 2) return -1;
    }
    if (slot < 0 || slot > 0xFF) return -1;
    *row = pci_slot_row{uint8_t(f[0]), uint8_t(f[1]), uint8_t(f[2]), uint8_t(slot)};
    return 0;
}

}  // namespace

void parse_pci_slot_table(std::string_view text, pci_slot_table *t, pci_unended_line unended) {
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        const bool ended = nl != std::string_view::npos;
        std::string line(text.substr(at, ended ? nl - at : std::string_view::npos));
        at = ended ? nl + 1 : text.size();
        // Tested first, so an unended header line is dropped without being logged.
        if (line.find_first_of("()") != std::string::npos || line.find("Bus") != std::string::npos) continue;
        if (!ended) {
            log_printf(stderr, "line not ended with a CR\n");
            if (unended == pci_unended_line::skipped) continue;
        }
        // The longest line accepted has 78 characters, as 78 + 1 does not exceed 79.
        if (line.size() + 1 > LINE_MAX_BYTES - 1) {
            log_printf(stderr, "PCI slot table line too long; skipped\n");
            continue;
        }
        pci_slot_row row;
        if (parse_row(line, !ended, &row) != 0) {
            if (!line.empty()) log_printf(stderr, "PCI slot table line not understood; skipped: %s\n", line.c_str());
            continue;
        }
        // Parsing goes on when the table is full, so later malformed lines are still logged.
        if (t->count < PCI_SLOT_ROWS) t->rows[t->count++] = row;
    }
}

int read_pci_slot_table(pci_unended_line unended) {
    // The parser appends rows, so a repeated read must start from an empty table.
    table = pci_slot_table{};
    int fd = plat_open("/proc/vrnpci", O_RDONLY);
    if (fd < 0) {
        log_printf(stderr, "WARNING: Varnel health driver not installed.\n");
        return -1;
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    // A table larger than this holds far more than the rows kept.
    while (text.size() < 65536 && (n = plat_read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    plat_close(fd);
    parse_pci_slot_table(text, &table, unended);
    return 0;
}

int pci_slot_lookup(uint8_t bus, uint8_t device, uint8_t function, int *slot) {
    for (int i = 0; i < table.count; ++i) {
        const pci_slot_row &r = table.rows[i];
        if (r.bus == bus && r.device == device && r.function == function) {
            *slot = r.slot;
            return 0;
        }
    }
    return -1;
}
