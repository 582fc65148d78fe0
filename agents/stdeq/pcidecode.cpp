/*
 * Turns the 64 raw header bytes of a pci_record into the fields the inventory reports.
 * decodeRawPciInfo drives it: it picks a board name first, then stops early for an empty slot or a
 * disabled function, and otherwise fills in class, identifiers, interrupt line and address ranges.
 * Names come from the board-ID database through a chain of lookups that runs from the most
 * specific key to the PCI class. The class text comes from the two constant tables here. No state
 * is kept between calls; the results go into the record or the return value.
 */
#include "agents/stdeq/pcidecode.h"

#include <cstdio>
#include <cstring>

#include "agents/stdeq/boardid.h"

namespace {

constexpr const char *UNKNOWN_BASE = "Device base class unknown";

// Indexed directly by the base class byte, so the order is fixed and the last entry, 17 (0x11),
// must agree with the upper bound tested in pci_class_description.
constexpr const char *base_names[] = {
    UNKNOWN_BASE,
    "Mass Storage controller",
    "Network controller",
    "Display controller",
    "Multimedia controller",
    "Memory controller",
    "Bridge device",
    "Simple communication controller",
    "Base system peripheral",
    "Input device",
    "Docking station",
    "Processor",
    "Serial bus controller",
    "Wireless controllers",
    "I2O controllers",
    "Satellite communication controllers",
    "Encryption/decryption controllers",
    "Data acquisition and signal processing controllers",
};

struct sub_class {
    uint8_t base, sub;
    const char *text;
};
// Searched from the top for an exact pair, so a sub-class without a row gets the unknown text even
// when its base class is listed. The rows for base class 0 are reached only by direct calls to
// pci_class_text, because pci_class_description handles that class before it looks here.
constexpr sub_class sub_classes[] = {
    {0x00, 0x00, "All non-VGA devices"}, {0x00, 0x01, "VGA compatible controller"},
    {0x01, 0x00, "SCSI bus controller"}, {0x01, 0x01, "IDE controller"},
    {0x01, 0x02, "Floppy disk controller"}, {0x01, 0x03, "IPI bus controller"},
    {0x01, 0x04, "RAID controller"}, {0x01, 0x80, "Other mass storage controller"},
    {0x02, 0x00, "Ethernet controller"}, {0x02, 0x01, "Token Ring controller"},
    {0x02, 0x02, "FDDI controller"}, {0x02, 0x03, "ATM controller"},
    {0x02, 0x04, "ISDN controller"}, {0x02, 0x80, "Other network controller"},
    {0x03, 0x00, "VGA compatible controller"}, {0x03, 0x01, "XGA controller"},
    {0x03, 0x02, "3D controller"}, {0x03, 0x80, "Other display controller"},
    {0x04, 0x00, "Multimedia Video"}, {0x04, 0x01, "Multimedia Audio"},
    {0x04, 0x02, "Computer telephony device"}, {0x04, 0x80, "Other multimedia device"},
    {0x05, 0x00, "RAM memory controller"}, {0x05, 0x01, "FLASH memory controller"},
    {0x05, 0x80, "Other memory controller"},
    {0x06, 0x00, "Host/PCI bridge"}, {0x06, 0x01, "PCI/ISA bridge"},
    {0x06, 0x02, "PCI/EISA bridge"}, {0x06, 0x03, "PCI/MCA bridge"},
    {0x06, 0x04, "PCI/PCI bridge"}, {0x06, 0x05, "PCI/PCMCIA bridge"},
    {0x06, 0x06, "PCI/NuBus bridge"}, {0x06, 0x07, "PCI/CardBus bridge"},
    {0x06, 0x08, "RACEway bridge"}, {0x06, 0x80, "Other bridge"},
    {0x07, 0x00, "Serial controller"}, {0x07, 0x01, "Parallel port"},
    {0x07, 0x02, "Multiport serial controller"}, {0x07, 0x03, "Modem"},
    {0x07, 0x80, "Other communications device"},
    {0x08, 0x00, "PIC controller"}, {0x08, 0x01, "DMA controller"},
    {0x08, 0x02, "System timer"}, {0x08, 0x03, "RTC controller"},
    {0x08, 0x04, "PCI-Hot Plug controller"}, {0x08, 0x80, "Other system peripheral"},
    {0x09, 0x00, "Keyboard controller"}, {0x09, 0x01, "Digitizer (pen)"},
    {0x09, 0x02, "Mouse controller"}, {0x09, 0x03, "Scanner controller"},
    {0x09, 0x04, "Gameport controller"}, {0x09, 0x80, "Other input controller"},
    {0x0A, 0x00, "Generic docking station"}, {0x0A, 0x80, "Other docking station"},
    {0x0B, 0x00, "386"}, {0x0B, 0x01, "486"}, {0x0B, 0x02, "Pentium"}, {0x0B, 0x10, "Alpha"},
    {0x0B, 0x20, "PowerPC"}, {0x0B, 0x30, "MIPS"}, {0x0B, 0x40, "Co-processor"},
    {0x0C, 0x00, "FireWire"}, {0x0C, 0x01, "ACCESS bus"}, {0x0C, 0x02, "SSA"},
    {0x0C, 0x03, "USB"}, {0x0C, 0x04, "Fibre channel"}, {0x0C, 0x05, "SMBus"},
    {0x0D, 0x00, "iRDA controller"}, {0x0D, 0x01, "Consumer IR controller"},
    {0x0D, 0x10, "RF controller"}, {0x0D, 0x80, "Other type of wireless controller"},
    {0x0E, 0x00, "I2O Controller"},
    {0x0F, 0x01, "Satellite TV"}, {0x0F, 0x02, "Satellite Audio"},
    {0x0F, 0x03, "Satellite Voice"}, {0x0F, 0x04, "Satellite Data"},
    {0x10, 0x00, "Network and computing encryption/decryption"},
    {0x10, 0x10, "Entertainment encryption/decryption"},
    {0x10, 0x80, "Other type encryption/decryption"},
    {0x11, 0x00, "DPIO modules"}, {0x11, 0x80, "Other Data Acquistion and signal processing device"},
};

std::string cut(std::string s, size_t max) {
    if (s.size() > max) s.resize(max);
    return s;
}

// The vendor and device key of the PCIBOARD and PCISPECIAL records.
void id_key(const pci_record &r, char key[16]) {
    // The vendor is written in upper case and the device in lower case, and the database key has
    // to keep that mix: vendor 0x10B4 with device 0x1ABC gives "10B41abc".
    std::snprintf(key, 16, "%04X%04x", pci_word(r.header, PCI_VENDOR), pci_word(r.header, PCI_DEVICE));
}

// Looks the function up among the PCISPECIAL records. On failure *name is left untouched and the
// caller goes on to its next source.
bool special_name(const pci_record &r, std::string *name) {
    char key[16], text[PCI_BOARD_NAME_MAX + 1];
    id_key(r, key);
    if (boardid_pci_special(key, text, sizeof text) != 0) return false;
    *name = text;
    return true;
}

// The board name, first source that gives one.
std::string board_name(pci_record &r) {
    const uint8_t *h = r.header;
    std::string name;
    // A record flagged from the bridge table tries its special name before the subsystem id;
    // without such a record the ordinary sources below still apply.
    if (r.special && special_name(r, &name)) return name;
    const uint16_t sub_vendor = pci_word(h, PCI_SUBSYSTEM), sub_id = pci_word(h, PCI_SUBSYSTEM + 2);
    // Only header type 0 has the subsystem fields at this offset. The mask drops the
    // multi-function bit, so 0x80 counts as type 0 too. A pair of zeros means that no subsystem id
    // was given.
    if ((h[PCI_HEADER_TYPE] & 0x7F) == 0 && (sub_vendor | sub_id) != 0) {
        // Each word goes in high byte first, the reverse of its order in the header: vendor 0x5A4E
        // with id 0xB0F3 becomes 5A 4E B0 F3.
        const uint8_t id[4] = {uint8_t(sub_vendor >> 8), uint8_t(sub_vendor), uint8_t(sub_id >> 8), uint8_t(sub_id)};
        char text[EISA_ID_TEXT + 1];
        eisa_id_text(id, text);
        int found = 0;
        name = boardid_board_name("BOARD", text, &found);
        if (found) {
            // The id text is recorded only when the database knows the board; otherwise the field
            // keeps the zeros decodeRawPciInfo put there. The field has no room for a terminating
            // zero.
            std::memcpy(r.subsystem, text, EISA_ID_TEXT);
            return cut(name, PCI_BOARD_NAME_MAX);
        }
    }
    // This one device is told apart by the high half of its revision byte: 0x14 qualifies, 0x04
    // does not. Without a special record it falls through to the general lookup.
    if (pci_word(h, PCI_VENDOR) == 0x1000 && pci_word(h, PCI_DEVICE) == 0x000F && (h[PCI_REVISION] >> 4) == 1 &&
        special_name(r, &name))
        return name;
    char key[16];
    id_key(r, key);
    int found = 0;
    name = boardid_board_name("PCIBOARD", key, &found);
    if (found) return cut(name, PCI_BOARD_NAME_MAX);
    // Last database source: the class described by three two-digit hexadecimal strings, each with
    // room for its terminator. A serial bus controller of sub-class 3 asks for "0C" and "03".
    char cls[3], sub[3], prog[3], text[PCI_BOARD_NAME_MAX + 1];
    std::snprintf(cls, sizeof cls, "%02X", h[PCI_BASE_CLASS]);
    std::snprintf(sub, sizeof sub, "%02X", h[PCI_SUB_CLASS]);
    std::snprintf(prog, sizeof prog, "%02X", h[PCI_PROG_IF]);
    if (boardid_pci_class(text, sizeof text, cls, sub, prog) == 0) return text;
    return "PCI DEVICE";
}

}  // namespace

const char *pci_class_text(int base, int sub) {
    for (const sub_class &c : sub_classes)
        if (c.base == base && c.sub == sub) return c.text;
    return "Unknown Sub-class";
}

std::string pci_class_description(int base, int sub) {
    // The older way of marking a VGA device is folded into the display class, giving "Display
    // controller - VGA compatible controller". This must come before the range test, which rejects
    // base class 0.
    if (base == 0 && sub == 1) base = 3, sub = 0;
    if (base <= 0 || base > 17) return UNKNOWN_BASE;
    // The two texts together can exceed the limit: base class 0x11 with sub-class 0x80 makes 103
    // characters and is cut to 80.
    return cut(std::string(base_names[base]) + " - " + pci_class_text(base, sub), PCI_CLASS_DESC_MAX);
}

std::vector<pci_range> pci_mem_ranges(const uint8_t h[PCI_HEADER_SIZE]) {
    std::vector<pci_range> out;
    for (int i = 0; i < 6; ++i) {
        const uint32_t reg = pci_dword(h, PCI_BAR0 + 4 * i);
        // Bit 0 marks an I/O register, whose two low bits are flags: 0xE001 gives base 0xE000. A
        // register with no address bits set adds no range.
        if (reg & 1) {
            if (reg & ~3u) out.push_back({reg & ~3u, PCI_RANGE_IO});
            continue;
        }
        // The low four bits of a memory register are flags. For a 64-bit register the loop index
        // also moves past the upper half, so that it is not decoded as a register of its own:
        // 0xF000000C followed by 0x00000001 gives base 0x1F0000000. Register 5 has no successor
        // and keeps its 32 bits.
        uint64_t base = reg & ~0xFu;
        // Type 2: a 64-bit register, whose upper half is the next register.
        if (((reg >> 1) & 3) == 2 && i < 5) base |= uint64_t(pci_dword(h, PCI_BAR0 + 4 * ++i)) << 32;
        if (base) out.push_back({base, PCI_RANGE_MEMORY});
    }
    const uint32_t rom = pci_dword(h, PCI_ROM);
    // Bit 0 is the ROM's enable bit; a ROM that is not enabled is left out even when it has an
    // address.
    if (rom & 1) out.push_back({rom & ~0x3FFu, PCI_RANGE_ROM});
    // Six base registers and the ROM can give seven ranges. The ROM was added last, so it is the
    // one dropped.
    if (out.size() > PCI_MAX_RANGES) out.resize(PCI_MAX_RANGES);
    return out;
}

void decodeRawPciInfo(pci_record &r) {
    // For an empty slot only the subsystem bytes and the name are written; the state and the other
    // decoded fields stay as the caller passed them in.
    if (!r.has_header) {
        std::memset(r.subsystem, 0xFF, sizeof r.subsystem);
        r.board_name = "(Empty)";
        return;
    }
    const uint8_t *h = r.header;
    // Must precede the name lookup, which may write the subsystem text here.
    std::memset(r.subsystem, 0, sizeof r.subsystem);
    r.board_name = cut(board_name(r), PCI_BOARD_NAME_MAX);
    // Bits 0 and 1 of the command register enable I/O and memory decoding. With both clear the
    // function is reported as disabled: it has its board name, but its identifiers, class code and
    // ranges are not filled in.
    if ((pci_word(h, PCI_COMMAND) & 3) == 0) {
        r.state = PCI_STATE_DISABLED;
        r.class_desc = "disabled";
        return;
    }
    r.state = PCI_STATE_ENABLED;
    r.class_code[0] = h[PCI_PROG_IF];
    r.class_code[1] = h[PCI_SUB_CLASS];
    r.class_code[2] = h[PCI_BASE_CLASS];
    r.class_desc = pci_class_description(h[PCI_BASE_CLASS], h[PCI_SUB_CLASS]);
    r.device_id = pci_word(h, PCI_DEVICE);
    r.vendor_id = pci_word(h, PCI_VENDOR);
    r.revision = h[PCI_REVISION];
    if ((h[PCI_HEADER_TYPE] & 0x7F) == 0) {
        // Only a type 0 header yields ranges, since other types use part of the base register area
        // for different fields. An interrupt line of 0 is reported as 255, none.
        r.int_line = h[PCI_INT_LINE] ? h[PCI_INT_LINE] : 255;
        r.ranges = pci_mem_ranges(h);
    } else {
        r.int_line = 255;
    }
}
