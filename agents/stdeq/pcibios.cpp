/*
 * Reads PCI configuration headers and the interrupt routing table through the PCI BIOS. Both
 * public functions first go through reach, which opens the access and logs the step where it
 * stopped. They then make their BIOS calls with that access and give 0 on success and 1 otherwise.
 */
#include "agents/stdeq/pcibios.h"

#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "platform/pcibios.h"

namespace {

// Reaches the PCI service for `caller`, logging where it stopped: true
// when it answered.
bool reach(const char *caller, pcibios_access *acc) {
    const pcibios_stop stop = pcibios_reach(acc);
    switch (stop) {
    case pcibios_stop::reached: return true;
    case pcibios_stop::no_iopl:
        // The one message of the configuration read is the call's own name.
        if (std::strcmp(caller, "getRawPciCfg") == 0) std::perror("iopl()");
        else std::perror("getIRQRoutingTbl: iopl call failed");
        return false;
    case pcibios_stop::no_memory_node: log_printf(stderr, "%s: Could not open /dev/mem.\n", caller); return false;
    case pcibios_stop::no_directory:
        log_printf(stderr, "PCIBiosDetect: Could not seek to memory address %x !\n", BIOS32_SCAN_START);
        log_printf(stderr, "%s: PCI Bios 32 support is not present.\n", caller);
        return false;
    case pcibios_stop::no_room: log_printf(stderr, "%s: Could not allocate BiosEntry memory\n", caller); return false;
    case pcibios_stop::no_service: log_printf(stderr, "%s: Could not access PCI Bios 32 service.\n", caller); return false;
    case pcibios_stop::directory_short: log_printf(stderr, "%s: Could not read PCI Bios 32 code.\n", caller); return false;
    case pcibios_stop::service_seek:
        log_printf(stderr, "%s: Could not access PCI Bios 32 specific service.\n", caller);
        return false;
    case pcibios_stop::service_short:
        log_printf(stderr, "%s: Could not read PCI Bios 32 specific service code.\n", caller);
        return false;
    case pcibios_stop::not_installed:
        log_printf(stderr, "%s: PCI Bios 32 service is not present.\n", caller);
        return false;
    }
    // Reached only for a stop value without a case above; it counts as not answered.
    return false;
}

void read_failed(int bus, int device, int function, int reg) {
    log_printf(stderr, "getRawPciCfg: failed to read bus %d, device %d, function %d, register %d.\n", bus, device,
               function, reg);
}

}  // namespace

int getRawPciCfg(int bus, int device, int function, uint8_t buf[PCI_HEADER_SIZE]) {
    // Filled first so that a caller who gets 1 before any register was stored sees all 0xFF. When
    // a later read fails, the registers already stored stay in the buffer.
    std::memset(buf, 0xFF, PCI_HEADER_SIZE);
    pcibios_access acc;
    if (!reach("getRawPciCfg", &acc)) return 1;
    // Device and function share one byte, the device in the upper five bits: device 7, function 1
    // is 0x39. Larger numbers are cut to 5 and 3 bits.
    const uint8_t b = uint8_t(bus), devfn = uint8_t((device & 31) << 3 | (function & 7));
    uint16_t vendor = 0;
    if (pcibios_read_config_word(acc.svc, b, devfn, 0, &vendor) != PCIBIOS_SUCCESSFUL) {
        read_failed(bus, device, function, 0);
        return 1;
    }
    // A vendor of 0xFFFF means no device answers there. That is an ordinary outcome of probing, so
    // it gives 1 without a log line.
    if (vendor == 0xFFFF) return 1;
    for (int r = 0; r < PCI_HEADER_SIZE / 4; ++r) {
        uint32_t v = 0;
        if (pcibios_read_config_dword(acc.svc, b, devfn, uint16_t(4 * r), &v) != PCIBIOS_SUCCESSFUL) {
            read_failed(bus, device, function, r);
            return 1;
        }
        // Stored low byte first, as configuration space is laid out: 0x11223344 at r = 1 puts 0x44
        // in buf[4] and 0x11 in buf[7].
        for (int i = 0; i < 4; ++i) buf[4 * r + i] = uint8_t(v >> (8 * i));
    }
    return 0;
}

int getIRQRoutingTbl(uint8_t *pRoutingTable, int *numEntries) {
    const long wanted = *numEntries < 0 ? 0 : long(*numEntries) * PCI_ROUTING_ENTRY;
    // The size passed to the firmware is 16 bits wide, so a larger buffer is treated as 0xFFF0
    // bytes; a negative count was already made 0.
    const uint16_t capacity = uint16_t(wanted > 0xFFFF ? 0xFFF0 : wanted);
    pcibios_access acc;
    if (!reach("getIRQRoutingTbl", &acc)) return 1;
    if (*numEntries > 0 && !pRoutingTable) {
        log_printf(stderr,
                   "getIRQRoutingTbl: non-zero numEntries (%d) with a NULL pRoutingTable is an invalid argument "
                   "combination.\n",
                   *numEntries);
        return 1;
    }
    // The firmware writes the size the table needs; a second call with that
    // size fills the buffer when it fits.
    uint16_t size = 0;
    // Called with size 0 to learn the size, so "buffer too small" is an expected answer here and
    // not a failure.
    const int ah = pcibios_irq_routing(acc.svc, acc.es, pRoutingTable, &size);
    if (ah != PCIBIOS_SUCCESSFUL && ah != PCIBIOS_BUFFER_TOO_SMALL) return 1;
    if (size <= capacity && pcibios_irq_routing(acc.svc, acc.es, pRoutingTable, &size) != PCIBIOS_SUCCESSFUL)
        return 1;
    *numEntries = size / PCI_ROUTING_ENTRY;
    // The count is stored even when the table does not fit, so the caller can see how much room to
    // provide: room for 4 entries and a table of 6 gives 1 with *numEntries set to 6.
    return size > capacity ? 1 : 0;
}
