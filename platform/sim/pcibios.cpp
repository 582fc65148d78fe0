// The BIOS32 directory and the PCI BIOS. The directory answers at the
// entry point laid in memory ("memory"."bios32"."entry"); scenario section
// "pci_bios": "service" {"base","length","offset"} (absent: no "$PCI"
// service), "installed" (false: B101h fails), "version", "last_bus", "es",
// "devices" [{"bus","device","function","config"}], "irq_routing" [16-byte
// entries]. Reaching it walks "/dev/mem" (its faults apply) and I/O
// privilege ("ports" "iopl" faults). A fault {"node": "pci_bios", "on":
// "pcibios", "request": function (0xB101, 0xB109, 0xB10A, 0xB10E), "ah"}
// answers that call with AH (default 0x86); "after" and "times" as usual.
#include <cstring>

#include "platform/pcibios.h"
#include "platform/records.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

// These index the caller's regs[6], so their order is part of the contract of pcibios_call.
enum { EAX, EBX, ECX, EDX, EDI, ESI };

// Replaces bits 8 to 15 only: EAX 0x0000B10A with ah 0x87 becomes 0x0000870A.
void set_ah(uint32_t regs[6], uint8_t ah) { regs[EAX] = (regs[EAX] & 0xFFFF00FFu) | uint32_t(ah) << 8; }

bool same_service(const json &svc, const uint32_t s[3]) {
    return svc.is_object() && num(field(svc, "base")) == s[0] && num(field(svc, "length")) == s[1] &&
           num(field(svc, "offset")) == s[2];
}

// devfn holds the device in its upper five bits and the function in the lower three: 0x1A is
// device 3, function 2. With no match the result stays 256 bytes of 0xFF, as reads of an empty PCI
// slot give. If several entries match, the last one wins.
std::vector<uint8_t> config_space(const json &pci, uint8_t bus, uint8_t devfn, bool *found) {
    const json devs = field(pci, "devices");
    *found = false;
    std::vector<uint8_t> cfg(256, 0xFF);
    if (!devs.is_array()) return cfg;
    for (const auto &d : devs)
        if (num(field(d, "bus")) == bus && num(field(d, "device")) == uint64_t(devfn >> 3) &&
            num(field(d, "function")) == uint64_t(devfn & 7)) {
            *found = true;
            cfg = bytes(field(d, "config"));
            // Short configs are filled with zeros and long ones cut, so every register below 256
            // can be indexed.
            cfg.resize(256, 0);
        }
    return cfg;
}

}  // namespace

// Fills out[] in the order base, length, offset, which is the order same_service expects when the
// caller hands the triple to pcibios_call. On BIOS32_NOT_PRESENT out[] is left untouched.
int bios32_find(uint32_t dir_entry, uint32_t service, uint32_t out[3]) {
    const json bios32 = field(section("memory"), "bios32");
    const json svc = field(section("pci_bios"), "service");
    if (!bios32.is_object() || num(field(bios32, "entry")) != dir_entry) return BIOS32_NOT_PRESENT;
    if (service != BIOS32_SERVICE_PCI || !svc.is_object()) return BIOS32_NOT_PRESENT;
    out[0] = uint32_t(num(field(svc, "base")));
    out[1] = uint32_t(num(field(svc, "length")));
    out[2] = uint32_t(num(field(svc, "offset")));
    return BIOS32_FOUND;
}

// The result is always the status also put in AH. Other registers change only where a function
// below assigns them.
int pcibios_call(const uint32_t s[3], uint32_t regs[6], uint16_t *es, void *route, uint16_t *route_size) {
    const json pci = section("pci_bios");
    if (!same_service(field(pci, "service"), s)) {
        set_ah(regs, PCIBIOS_FUNC_NOT_SUPPORTED);
        return PCIBIOS_FUNC_NOT_SUPPORTED;
    }
    // The function number has to be taken now, because set_ah overwrites its upper byte.
    const uint16_t fn = uint16_t(regs[EAX]);
    sim_fault f;
    if (fault_hits("pci_bios", "pcibios", fn, &f)) {
        set_ah(regs, f.ah);
        return f.ah;
    }
    const uint8_t bus = uint8_t(regs[EBX] >> 8), devfn = uint8_t(regs[EBX]);
    const uint16_t reg = uint16_t(regs[EDI]);
    uint8_t ah = PCIBIOS_SUCCESSFUL;
    switch (fn) {
    case PCIBIOS_INSTALLED: {
        const json inst = field(pci, "installed");
        // Only an explicit false counts as not installed; a missing key means installed.
        if (inst.is_boolean() && !inst.get<bool>()) {
            ah = PCIBIOS_FUNC_NOT_SUPPORTED;
            break;
        }
        regs[EDX] = PCIBIOS_SIGNATURE;
        regs[EBX] = uint32_t(num(field(pci, "version"), 0x0210));
        regs[ECX] = uint32_t(num(field(pci, "last_bus"), 0));
        regs[EAX] = 0x01;
        *es = uint16_t(num(field(pci, "es"), 0xF000));
        break;
    }
    case PCIBIOS_READ_CONFIG_WORD:
    case PCIBIOS_READ_CONFIG_DWORD: {
        const unsigned width = fn == PCIBIOS_READ_CONFIG_WORD ? 2 : 4;
        // Besides alignment this bounds the read: the last valid register is 254 for a word and
        // 252 for a dword, so le16 and le32 stay inside the 256 bytes.
        if (reg % width || reg > 256 - width) {
            ah = PCIBIOS_BAD_REGISTER;
            break;
        }
        bool found;
        std::vector<uint8_t> cfg = config_space(pci, bus, devfn, &found);
        // A word read keeps the upper half of ECX. An absent device still succeeds and reads as
        // 0xFFFF or 0xFFFFFFFF.
        regs[ECX] = width == 2 ? (regs[ECX] & 0xFFFF0000u) | le16(&cfg[reg]) : le32(&cfg[reg]);
        break;
    }
    case PCIBIOS_IRQ_ROUTING: {
        std::vector<uint8_t> table;
        const json entries = field(pci, "irq_routing");
        if (entries.is_array())
            for (const auto &e : entries) {
                std::vector<uint8_t> b = bytes(e);
                // Each entry takes exactly 16 bytes, so a short one cannot shift those after it.
                b.resize(16, 0);
                table.insert(table.end(), b.begin(), b.end());
            }
        const uint16_t capacity = route_size ? *route_size : 0;
        // The needed size is reported even when the table does not fit, so a caller can retry: two
        // entries with a capacity of 16 give 32 and PCIBIOS_BUFFER_TOO_SMALL, with nothing copied.
        if (route_size) *route_size = uint16_t(table.size());
        if (table.size() > capacity) ah = PCIBIOS_BUFFER_TOO_SMALL;
        else if (!table.empty() && route) std::memcpy(route, table.data(), table.size());
        break;
    }
    default:
        ah = PCIBIOS_FUNC_NOT_SUPPORTED;
    }
    set_ah(regs, ah);
    return ah;
}

}  // namespace vlxsim
