// The system firmware's BIOS32 service directory and PCI BIOS, as typed
// calls. The firmware code itself is never run in this process: the real
// backend answers from the kernel's view of the PCI buses and the
// firmware's routing table in physical memory, the simulated one from the
// scenario; results and failures reach the callers as the firmware gives
// them.
#pragma once

#include <cstdint>

// Where the BIOS32 directory is looked for: 16-byte paragraphs from here on.
constexpr uint32_t BIOS32_SCAN_START = 0xE0000;
constexpr unsigned BIOS32_SCAN_PARAGRAPHS = 8192;
// Bytes copied from the directory's entry point.
constexpr uint32_t BIOS32_CODE_COPY = 8192;
// The largest service copy taken; a firmware naming more is not reached.
constexpr uint32_t PCIBIOS_CODE_MAX = 0x100000;

// Registers of a PCI BIOS call.
struct pcibios_regs {
    uint32_t eax, ebx, ecx, edx, edi, esi;
    uint16_t es;
};

// A service found through the BIOS32 directory.
struct pcibios_service {
    uint32_t base;                 // physical base of the service's code
    uint32_t length;               // bytes
    uint32_t offset;               // entry point within it
};

constexpr uint32_t BIOS32_SERVICE_PCI = 0x49435024;  // "$PCI"
constexpr uint32_t PCIBIOS_SIGNATURE = 0x20494350;   // "PCI " in EDX

// Function numbers (AX).
enum : uint16_t {
    PCIBIOS_INSTALLED = 0xB101,
    PCIBIOS_READ_CONFIG_WORD = 0xB109,
    PCIBIOS_READ_CONFIG_DWORD = 0xB10A,
    PCIBIOS_IRQ_ROUTING = 0xB10E,
};

// Return codes (AH), and the directory's answers (AL).
enum : uint8_t {
    PCIBIOS_SUCCESSFUL = 0x00,
    PCIBIOS_FUNC_NOT_SUPPORTED = 0x81,
    PCIBIOS_BAD_REGISTER = 0x87,
    PCIBIOS_BUFFER_TOO_SMALL = 0x89,
    BIOS32_FOUND = 0x00,
    BIOS32_NOT_PRESENT = 0x80,
};

// Asks the BIOS32 directory whose entry point is at physical `dir_entry`
// for `service`: AL, and the service in `svc` when it is BIOS32_FOUND.
int bios32_service_find(uint32_t dir_entry, uint32_t service, pcibios_service *svc);
// Installation check: AH; `regs` gets EDX (signature), BX (version), CL
// (last bus) and the other returned registers.
int pcibios_installed(const pcibios_service &svc, pcibios_regs *regs);
// Configuration word and dword reads at register offset `reg` of
// bus / devfn (device << 3 | function): AH. A bus and devfn where no
// function answers read as all ones with AH 0.
int pcibios_read_config_word(const pcibios_service &svc, uint8_t bus, uint8_t devfn, uint16_t reg,
                             uint16_t *value);
int pcibios_read_config_dword(const pcibios_service &svc, uint8_t bus, uint8_t devfn, uint16_t reg,
                              uint32_t *value);
// Interrupt routing options: `size` holds the capacity of `buf` in bytes
// (buf may be null with 0) and gets the size the table needs; `es` is the
// ES value of the installation check. AH: 0 with the 16-byte entries in
// `buf`, PCIBIOS_BUFFER_TOO_SMALL when they do not fit.
int pcibios_irq_routing(const pcibios_service &svc, uint16_t es, void *buf, uint16_t *size);

// How far reaching the PCI BIOS got: every step of the way, in order.
enum class pcibios_stop {
    reached,          // the service answered its installation check
    no_iopl,          // I/O privilege level 3 refused (errno says why)
    no_memory_node,   // "/dev/mem" not opened
    no_directory,     // no "_32_" paragraph from BIOS32_SCAN_START on
    no_room,          // a code copy could not be allocated
    no_service,       // the directory's entry not reached, or no "$PCI" service
    directory_short,  // the directory's code not read whole
    service_seek,     // the service's code not reached
    service_short,    // the service's code not read whole
    not_installed,    // the installation check answered AH not 0
};
struct pcibios_access {
    uint32_t directory_entry = 0;  // physical entry point of the directory
    pcibios_service svc{};
    uint16_t es = 0;               // ES of the installation check
};
// Every step of reaching the PCI service, as each call to it repeats them:
// I/O privilege, the memory node, the directory scan, the directory's code,
// the "$PCI" service, its code, the installation check. Nothing of it is
// kept. The real backend stands the kernel's PCI view in for the firmware
// (no privilege, memory node or firmware code is needed for it); the
// simulated one walks each step on the simulated devices.
pcibios_stop pcibios_reach(pcibios_access *out);
