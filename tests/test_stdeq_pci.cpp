// The PCI inventory of the standard equipment agent: the PCI BIOS access,
// the decoding of configuration headers, the bus walk with its slot table
// and bridges, the objects, the bus list in the shared segment and the slot
// occupancy; on the simulated server, and once on this machine's own
// configuration space through the real backend.
#include <sys/shm.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "agents/stdeq/boardid.h"
#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/pci.h"
#include "agents/stdeq/pcibios.h"
#include "agents/stdeq/pcidecode.h"
#include "agents/stdeq/pciwalk.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/shm.h"
#include "agents/stdeq/smbios.h"
#include "agents/stdeq/state.h"
#include "agents/stdeq/stdeq.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/segment.h"
#include "sim_fixture.h"

namespace {

using json = nlohmann::json;

// A configuration header, as the tests lay it in the scenario.
struct header {
    // The defaults describe an enabled Ethernet controller: base class 2 with subclass 0, and a
    // command word whose two low bits, I/O and memory decoding, are set. A test changes just the
    // fields it is about; clearing command makes the function count as disabled.
    uint16_t vendor = 0x8086, device = 0x1234, command = 0x0007;
    // In type, bit 7 marks a multi-function device and the low seven bits give the header layout,
    // 1 being a PCI/PCI bridge.
    uint8_t revision = 1, base = 2, sub = 0, prog_if = 0, type = 0;
    uint32_t bars[6] = {};
    uint16_t sub_vendor = 0, sub_id = 0;
    uint32_t rom = 0;
    uint8_t int_line = 0, secondary = 0, subordinate = 0;

    // Lays the fields out at their configuration space offsets, low byte first, so vendor 0x8086
    // becomes the bytes 86 80. Registers without a field here stay zero.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b(PCI_HEADER_SIZE, 0);
        auto w16 = [&](int at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
        auto w32 = [&](int at, uint32_t v) { w16(at, uint16_t(v)), w16(at + 2, uint16_t(v >> 16)); };
        w16(0, vendor), w16(2, device), w16(4, command);
        b[8] = revision, b[9] = prog_if, b[10] = sub, b[11] = base, b[14] = type;
        // The mask keeps the multi-function bit out of the decision, so type 0x81 is a bridge too.
        // The two layouts overlap: a bridge's bus numbers at 0x19 and 0x1A lie inside the third
        // base address register (0x18 to 0x1B), so just one of them may be written.
        if ((type & 0x7F) == 1) {
            b[0x19] = secondary, b[0x1A] = subordinate;
        } else {
            for (int i = 0; i < 6; ++i) w32(0x10 + 4 * i, bars[i]);
            w16(0x2C, sub_vendor), w16(0x2E, sub_id), w32(0x30, rom);
        }
        b[0x3C] = int_line;
        return b;
    }
};

// A PCI/PCI bridge, base class 6 with subclass 4. The secondary number is the bus directly behind
// it, the subordinate number the highest bus reachable through it.
header bridge(uint8_t secondary, uint8_t subordinate) {
    header h;
    h.device = 0x244E, h.base = 6, h.sub = 4, h.type = 1, h.secondary = secondary, h.subordinate = subordinate;
    return h;
}

// The scenario's form of one function: its address and the raw header bytes the simulated BIOS
// will answer with.
json device(int bus, int dev, int fn, const header &h) {
    return {{"bus", bus}, {"device", dev}, {"function", fn}, {"config", h.bytes()}};
}
// A routing entry: bus, device / function, no links, the slot.
json route(int bus, int dev, int slot) {
    // The device number sits in the upper five bits of the second byte, above the function number:
    // device 3 is stored as 0x18. The slot number is byte 14.
    std::vector<uint8_t> e(PCI_ROUTING_ENTRY, 0);
    e[0] = uint8_t(bus), e[1] = uint8_t(dev << 3), e[14] = uint8_t(slot);
    return e;
}

// One record of each kind the naming rules are tested with. BOARD is looked up by the subsystem id
// in text form: 0x5A4E packs three five-bit letters, 22, 18 and 14, hence V, R and N, and 0xB134
// supplies the rest of VRNB134. PCIBOARD and PCISPECIAL are keyed by vendor and device, PCICLASS
// by class.
const char *const kDatabase = "COMPANY VRN Varnel Computer Corporation\n"
                              "BOARD VRNB134 Varnel Dual Port Adapter\n"
                              "PCIBOARD 80867130 Host Bridge Board\n"
                              "PCISPECIAL 1000000F Special SCSI\n"
                              "PCICLASS 02 ?? 00 Network device\n";

// Sets up a machine, runs the PCI inventory on it and compares the files it writes. The small
// board database above replaces the shipped one, so expected names depend on this source alone
// unless a test chooses another path.
class Pci : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        reset_stdeq_state();
        // The file is created under the test's private root, but the agent gets the path without
        // that root, as it would name it on a real machine.
        const std::string db = root_ + "/vrnbssa.txt";
        std::ofstream(db) << kDatabase;
        boardid_set_path("/vrnbssa.txt");
    }
    void TearDown() override {
        delete_obj(&obj_list, nullptr, 0);
        reset_stdeq_state();
        SimTest::TearDown();
    }
    // The bundled server with its PCI devices and routing table replaced.
    void machine(const json &devices, const json &routing, json patch = json::object()) {
        // The patch is applied first and the two lists are set afterwards, so devices or
        // irq_routing inside a patch would be overwritten, while other pci_bios settings and
        // faults survive.
        json doc = healthy_scenario(patch);
        doc["pci_bios"]["devices"] = devices;
        doc["pci_bios"]["irq_routing"] = routing;
        scenario(doc);
        // The platform layer and the agent's device access both hold state from the previous
        // scenario; both are dropped so that the next access goes to the new machine.
        plat_reset();
        se().devaccess = {};
    }
    // Returns readPciInfo's result and, when err is given, the messages of both steps. The SMBIOS
    // scan runs first because the slot objects take width, speed and extended information from its
    // slot records.
    int inventory(std::string *err = nullptr) {
        testing::internal::CaptureStderr();
        smbios_scan();
        const int r = readPciInfo();
        const std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return r;
    }
    bool file(const std::string &name) { return std::filesystem::exists(stdeq_obj_path(name.c_str())); }
    std::vector<std::string> files(const std::string &prefix) {
        std::vector<std::string> out;
        // Without this check the directory iterator would throw when no object has been written
        // yet; such a run simply has no files.
        if (!std::filesystem::exists(stdeq_dir())) return out;
        for (const auto &e : std::filesystem::directory_iterator(stdeq_dir()))
            if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().filename().string());
        // A directory is iterated in unspecified order, so the names are sorted to compare with a
        // fixed list. The order is that of strings, not of numbers.
        std::sort(out.begin(), out.end());
        return out;
    }
    // An item of an object's file, read back.
    std::vector<uint8_t> item(const std::string &name, const char *it) {
        mib_obj *o = read_obj(stdeq_obj_path(name.c_str()).c_str());
        if (!o) return {};
        const mib_item &i = obj_items(o)[find_item(it, o)];
        const auto *v = static_cast<const uint8_t *>(item_value(&i));
        // Takes cur_len bytes as they are, zeros included, so binary items such as the subsystem
        // id compare exactly. A missing file gives an empty vector.
        std::vector<uint8_t> out(v, v + i.cur_len);
        free(o);
        return out;
    }
    int32_t num(const std::string &name, const char *it) {
        std::vector<uint8_t> v = item(name, it);
        // Catches a missing file as well as an item that is not four bytes long; -999 then fails
        // the comparison.
        if (v.size() != 4) return -999;
        int32_t n;
        std::memcpy(&n, v.data(), 4);
        return n;
    }
    std::string text(const std::string &name, const char *it) {
        std::vector<uint8_t> v = item(name, it);
        // Cuts at the first zero byte, or takes the whole item if it holds none.
        return std::string(v.begin(), std::find(v.begin(), v.end(), 0));
    }
};

// --- PCI BIOS access ---

TEST_F(Pci, EveryStepOfReachingTheBiosFailsAloneWithItsMessage) {
    // The cases follow the way to the BIOS: port permission, the memory node, the BIOS32
    // directory, its code, the service entry, the service code, the installation check, then the
    // reads, a word by request B109h and dwords by B10Ah. In the service case, base F8000h plus
    // length 10000h ends at 108000h, past the simulated memory. A fault's "after" is the number of
    // matching calls let through first, so 3 refuses the fourth dword, register 3.
    struct Case {
        const char *what;
        json patch;
        std::vector<std::string> logs;
    } cases[] = {
        {"iopl refused", {{"faults", {{{"node", "ports"}, {"on", "iopl"}}}}}, {"iopl()"}},
        {"no memory node", {{"absent", {"/dev/mem"}}}, {"getRawPciCfg: Could not open /dev/mem.\n"}},
        {"no directory",
         {{"memory", {{"bios32", nullptr}}}},
         {"PCIBiosDetect: Could not seek to memory address e0000 !\n",
          "getRawPciCfg: PCI Bios 32 support is not present.\n"}},
        {"no $PCI service", {{"pci_bios", {{"service", nullptr}}}}, {"getRawPciCfg: Could not access PCI Bios 32 service.\n"}},
        {"directory code past the end of memory",
         {{"memory", {{"bios32", {{"at", "0xFD000"}, {"entry", "0xFF000"}}}}}},
         {"getRawPciCfg: Could not read PCI Bios 32 code.\n"}},
        {"directory code unreadable",
         {{"faults", {{{"node", "/dev/mem"}, {"on", "read"}, {"after", 1}}}}},
         {"getRawPciCfg: Could not read PCI Bios 32 code.\n"}},
        {"service code past the end of memory",
         {{"pci_bios", {{"service", {{"base", "0xF8000"}, {"length", "0x10000"}, {"offset", "0xE000"}}}}}},
         {"getRawPciCfg: Could not read PCI Bios 32 specific service code.\n"}},
        {"a service longer than any copy",
         {{"pci_bios", {{"service", {{"base", "0xF0000"}, {"length", "0x7FFFFFFF"}, {"offset", 0}}}}}},
         {"getRawPciCfg: Could not allocate BiosEntry memory\n"}},
        {"not installed", {{"pci_bios", {{"installed", false}}}}, {"getRawPciCfg: PCI Bios 32 service is not present.\n"}},
        {"word read refused",
         {{"faults", {{{"node", "pci_bios"}, {"on", "pcibios"}, {"request", 0xB109}}}}},
         {"getRawPciCfg: failed to read bus 0, device 0, function 0, register 0.\n"}},
        {"fourth dword refused",
         {{"faults", {{{"node", "pci_bios"}, {"on", "pcibios"}, {"request", 0xB10A}, {"after", 3}}}}},
         {"getRawPciCfg: failed to read bus 0, device 0, function 0, register 3.\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        healthy(c.patch);
        plat_reset();
        uint8_t buf[PCI_HEADER_SIZE];
        testing::internal::CaptureStderr();
        EXPECT_EQ(getRawPciCfg(0, 0, 0, buf), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        for (const std::string &l : c.logs) EXPECT_NE(err.find(l), std::string::npos) << err;
        // With two messages their order is checked as well: finding both somewhere in the output
        // would not show that detection reported before its caller.
        if (c.logs.size() > 1) {
            EXPECT_LT(err.find(c.logs[0]), err.find(c.logs[1])) << "detection first";
        }
        // In that one case three dwords were read before the failure, so nothing is asserted about
        // the buffer; a failure before the first dword must leave it at all ones.
        if (std::string(c.what) != "fourth dword refused") {
            EXPECT_EQ(std::vector<uint8_t>(buf, buf + PCI_HEADER_SIZE), std::vector<uint8_t>(PCI_HEADER_SIZE, 0xFF));
        }
    }
}

// A function that is absent and a read that fails both return 1. They are told apart by the log:
// an absent function is an ordinary answer and stays silent.
TEST_F(Pci, HeaderReadsAnswerOrLeaveAllOnes) {
    healthy();
    uint8_t buf[PCI_HEADER_SIZE];
    testing::internal::CaptureStderr();
    EXPECT_EQ(getRawPciCfg(0, 1, 0, buf), 0);
    EXPECT_EQ(pci_word(buf, PCI_VENDOR), 0x8086);
    EXPECT_EQ(pci_dword(buf, 0x10), 0xF4000000u);
    EXPECT_EQ(buf[0x3C], 11);
    EXPECT_EQ(getRawPciCfg(0, 2, 0, buf), 1) << "an empty slot";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no device is no failure";
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + PCI_HEADER_SIZE), std::vector<uint8_t>(PCI_HEADER_SIZE, 0xFF));
}

TEST_F(Pci, RoutingTableCountThenEntries) {
    healthy();
    int n = 0;
    // A null buffer with a count of 0 asks for the size. The result is 1 because three entries do
    // not fit into none, and n receives the number needed to size the buffer for the second call.
    EXPECT_EQ(getIRQRoutingTbl(nullptr, &n), 1) << "a count query of a table that has entries";
    EXPECT_EQ(n, 3);
    std::vector<uint8_t> buf(size_t(n) * PCI_ROUTING_ENTRY);
    EXPECT_EQ(getIRQRoutingTbl(buf.data(), &n), 0);
    EXPECT_EQ(n, 3);
    // Entries are 16 bytes long, so this is the device byte of the second one, device 2 stored as
    // 0x10; the next check reads the slot number of the third.
    EXPECT_EQ(buf[16 + 1], 2 << 3);
    EXPECT_EQ(buf[32 + 14], 3);
    // A buffer for one entry is refused, yet n still reports the three that are needed, so a
    // caller can allocate again and retry.
    n = 1;
    EXPECT_EQ(getIRQRoutingTbl(buf.data(), &n), 1) << "too small";
    EXPECT_EQ(n, 3);

    // A count that claims room while there is no buffer contradicts itself; it is reported as a
    // caller's mistake and not treated as a size query.
    n = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(getIRQRoutingTbl(nullptr, &n), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("non-zero numEntries (2) with a NULL pRoutingTable"),
              std::string::npos);

    // Without a table the size query returns 0 with a count of 0, which separates "nothing to
    // fetch" from "call again with a buffer".
    json none = healthy_scenario();
    none["pci_bios"].erase("irq_routing");
    scenario(none);
    n = 0;
    EXPECT_EQ(getIRQRoutingTbl(nullptr, &n), 0) << "no table";
    EXPECT_EQ(n, 0);

    // getIRQRoutingTbl makes two BIOS calls of its own, one for the size and one for the entries.
    // The fault lets the first B10Eh request pass and refuses the second, so success may not be
    // concluded from the size alone.
    healthy({{"faults", {{{"node", "pci_bios"}, {"on", "pcibios"}, {"request", 0xB10E}, {"after", 1}}}}});
    n = 3;
    EXPECT_EQ(getIRQRoutingTbl(buf.data(), &n), 1) << "the filling call refused is no success";
    healthy({{"absent", {"/dev/mem"}}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(getIRQRoutingTbl(buf.data(), &n), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("getIRQRoutingTbl: Could not open /dev/mem.\n"),
              std::string::npos);
}

// --- decoding ---

TEST_F(Pci, ClassDescriptions) {
    // An unknown base class gives one fixed text, whereas an unknown subclass keeps the name of
    // its base class, as 6 with 0x55 shows. Texts are cut to 80 characters, which is why the
    // signal processing one stops in the middle of a word.
    struct Case {
        int base, sub;
        const char *text;
    } cases[] = {
        {0, 1, "Display controller - VGA compatible controller"},
        {0, 0, "Device base class unknown"},
        {18, 0, "Device base class unknown"},
        {0xFF, 0, "Device base class unknown"},
        {6, 4, "Bridge device - PCI/PCI bridge"},
        {6, 0x55, "Bridge device - Unknown Sub-class"},
        {17, 0x80, "Data acquisition and signal processing controllers - Other Data Acquistion and s"},  // 80
        {0x0C, 3, "Serial bus controller - USB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pci_class_description(c.base, c.sub), c.text);
    }
}

TEST_F(Pci, MemoryRanges) {
    // Bit 0 of a base address register tells I/O from memory, and the flag bits are masked off:
    // 0x2001 gives 0x2000. The value 0xE000000C marks 64-bit memory, so the following 0x1 becomes
    // the upper half, 0x1E0000000, and is not decoded as a register of its own. The ROM register
    // counts only with bit 0 set and loses its low ten bits: 0xF6000FFF gives 0xF6000C00.
    struct Case {
        const char *what;
        std::vector<uint32_t> bars;  // 0-5, then the ROM register
        // Zero registers leave no gap: the ranges come in register order, with the ROM last. In
        // the final case six I/O ranges already fill the limit, so the enabled ROM is left out.
        std::vector<pci_range> want;
    } cases[] = {
        {"registers 0 and 2 zero, 1 set", {0, 0xF4000000, 0, 0, 0, 0, 0}, {{0xF4000000, PCI_RANGE_MEMORY}}},
        {"I/O with its low bits", {0x2001, 0, 0, 0, 0, 0, 0}, {{0x2000, PCI_RANGE_IO}}},
        {"an I/O register with no address", {0x1, 0x3, 0, 0, 0, 0, 0}, {}},
        {"64-bit memory: the next register is its upper half",
         {0xE000000C, 0x1, 0x3001, 0, 0, 0, 0},
         {{0x1E0000000ull, PCI_RANGE_MEMORY}, {0x3000, PCI_RANGE_IO}}},
        {"64-bit memory below 4 GiB", {0, 0xF5000004, 0, 0, 0, 0, 0}, {{0xF5000000, PCI_RANGE_MEMORY}}},
        {"64-bit in the last register has no upper half", {0, 0, 0, 0, 0, 0xF800000C, 0}, {{0xF8000000, PCI_RANGE_MEMORY}}},
        {"ROM enabled", {0, 0, 0, 0, 0, 0, 0xF6000FFF}, {{0xF6000C00, PCI_RANGE_ROM}}},
        {"ROM not enabled", {0, 0, 0, 0, 0, 0, 0xF6000000}, {}},
        {"at most six",
         {0x1001, 0x1101, 0x1201, 0x1301, 0x1401, 0x1501, 0xF6000001},
         {{0x1000, 2}, {0x1100, 2}, {0x1200, 2}, {0x1300, 2}, {0x1400, 2}, {0x1500, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        header h;
        for (int i = 0; i < 6; ++i) h.bars[i] = c.bars[size_t(i)];
        h.rom = c.bars[6];
        const std::vector<uint8_t> b = h.bytes();
        const std::vector<pci_range> got = pci_mem_ranges(b.data());
        // An ASSERT, since the loop below indexes both vectors with the same counter.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].base, c.want[i].base) << i;
            EXPECT_EQ(got[i].type, c.want[i].type) << i;
        }
    }
}

TEST_F(Pci, DecodedRecords) {
    healthy();
    plat_reset();
    // A board name is sought from the most specific record to the least: the subsystem's BOARD
    // record, PCIBOARD by vendor and device, the class, and finally the fixed "PCI DEVICE". The
    // two SCSI cases share vendor and device and differ in the revision, 0x12 taking the special
    // name and 0x22 not; their base class 1 has no PCICLASS record, so the second ends at the
    // fixed name.
    struct Case {
        const char *what;
        header h;
        const char *name;
        std::string subsystem;  // seven characters
        int32_t state;
        const char *desc;
        uint16_t vendor;
        uint8_t int_line;
        size_t ranges;
    };
    // Starts from the default header and applies the change, so a table row shows just what sets
    // it apart.
    auto with = [](auto change) {
        header h;
        change(h);
        return h;
    };
    // Built with a count, because a literal of zero bytes would be taken for an empty string. A
    // present device without a known subsystem shows these seven zeros.
    const std::string zeros(7, '\0');
    const Case cases[] = {
        {"subsystem named by a BOARD record",
         with([](header &h) { h.sub_vendor = 0x5A4E, h.sub_id = 0xB134, h.int_line = 11, h.bars[0] = 0x2001; }),
         "Varnel Dual Port Adapter", "VRNB134", 2, "Network controller - Ethernet controller", 0x8086, 11, 1},
        {"subsystem without a record falls to the class",
         with([](header &h) { h.sub_vendor = 0x5A4E, h.sub_id = 0x9999; }), "Network device", zeros, 2,
         "Network controller - Ethernet controller", 0x8086, 255, 0},
        {"PCIBOARD record", with([](header &h) { h.device = 0x7130, h.base = 6; }), "Host Bridge Board", zeros, 2,
         "Bridge device - Host/PCI bridge", 0x8086, 255, 0},
        {"special SCSI revision", with([](header &h) { h.vendor = 0x1000, h.device = 0x000F, h.revision = 0x12, h.base = 1; }),
         "Special SCSI", zeros, 2, "Mass Storage controller - SCSI bus controller", 0x1000, 255, 0},
        {"other SCSI revision", with([](header &h) { h.vendor = 0x1000, h.device = 0x000F, h.revision = 0x22, h.base = 1; }),
         "PCI DEVICE", zeros, 2, "Mass Storage controller - SCSI bus controller", 0x1000, 255, 0},
        {"disabled", with([](header &h) { h.command = 0, h.int_line = 9, h.bars[0] = 0x2001; }), "Network device", zeros,
         3, "disabled", 0, 0, 0},
        {"a bridge has no interrupt line or ranges", with([](header &h) { h = bridge(1, 1), h.int_line = 5; }),
         "PCI DEVICE", zeros, 2, "Bridge device - PCI/PCI bridge", 0x8086, 255, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pci_record r;
        r.has_header = true;
        const std::vector<uint8_t> b = c.h.bytes();
        std::memcpy(r.header, b.data(), b.size());
        decodeRawPciInfo(r);
        EXPECT_EQ(r.board_name, c.name);
        // Compared as seven raw bytes: the field is not terminated, and zeros in it are part of
        // the expected value.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(r.subsystem), 7), c.subsystem);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.class_desc, c.desc);
        EXPECT_EQ(r.vendor_id, c.vendor);
        EXPECT_EQ(r.int_line, c.int_line);
        EXPECT_EQ(r.ranges.size(), c.ranges);
        if (c.state == 3) {
            EXPECT_EQ(r.device_id, 0) << "identifiers cleared";
        }
    }
    // The base class is still the default 2, so a lookup by class would have answered "Network
    // device"; the flag makes the PCISPECIAL record win.
    pci_record special;
    special.has_header = true, special.special = 1;
    const std::vector<uint8_t> b = with([](header &h) { h.vendor = 0x1000, h.device = 0x000F; }).bytes();
    std::memcpy(special.header, b.data(), b.size());
    decodeRawPciInfo(special);
    EXPECT_EQ(special.board_name, "Special SCSI") << "a bridge-table special is named by its PCISPECIAL record";
    // A record without a header stands for an empty slot. Its subsystem is seven FFh bytes, which
    // keeps it distinct from the zeros of a device that is present but has no known subsystem.
    pci_record empty;
    decodeRawPciInfo(empty);
    EXPECT_EQ(empty.board_name, "(Empty)");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(empty.subsystem), 7), std::string(7, '\xFF'));
}

// --- the inventory on the bundled server ---

TEST_F(Pci, BundledServerObjects) {
    healthy();
    plat_reset();
    boardid_set_path("/vrnbssa.txt");
    // This test uses the database that ships with the agent, copied into the private root where
    // the agent can reach it. The board names expected below therefore depend on that file's
    // records.
    std::filesystem::copy_file(std::string(VLX_SOURCE_DIR) + "/agents/stdeq/vrnbssa.txt", root_ + "/bundled.txt");
    boardid_set_path("/bundled.txt");
    std::string err;
    ASSERT_EQ(inventory(&err), 0) << err;
    // Slot objects and function objects need not match in number: the empty slot 0.2 has a slot
    // object but no function object, while the two functions of device 0.1 share one slot object.
    EXPECT_EQ(files("pcislot"), (std::vector<std::string>{"pcislot.0.0", "pcislot.0.1", "pcislot.0.2",
                                                          "pcislot.0.3", "pcislot.1.0", "pcislot.1.1"}));
    EXPECT_EQ(files("pcifunc"), (std::vector<std::string>{"pcifunc.0.0.0", "pcifunc.0.1.0", "pcifunc.0.1.1",
                                                          "pcifunc.0.3.0", "pcifunc.1.0.0", "pcifunc.1.1.0"}));
    EXPECT_EQ(files("pcimem").size(), 8u);

    // Slot 1: the two functions of the Ethernet adapter share one slot
    // object, named from function 0; SMBIOS says 32-bit PCI, extended 7.
    EXPECT_EQ(num("pcislot.0.1", "vrnSePciPhysSlot"), 1);
    EXPECT_EQ(text("pcislot.0.1", "vrnSePciSlotBoardName"), "Varnel Dual Port 10/100 Ethernet Adapter");
    EXPECT_EQ(item("pcislot.0.1", "vrnSePciSlotSubSystemID"), (std::vector<uint8_t>{'V', 'R', 'N', 'B', '1', '3', '4'}));
    EXPECT_EQ(num("pcislot.0.1", "vrnSePciSlotWidth"), 3);
    EXPECT_EQ(num("pcislot.0.1", "vrnSePciSlotSpeed"), 3);
    EXPECT_EQ(num("pcislot.0.1", "vrnSePciSlotExtendedInfo"), 7);
    // Slot 2 is empty.
    EXPECT_EQ(num("pcislot.0.2", "vrnSePciPhysSlot"), 2);
    EXPECT_EQ(text("pcislot.0.2", "vrnSePciSlotBoardName"), "(Empty)");
    EXPECT_EQ(item("pcislot.0.2", "vrnSePciSlotSubSystemID"), std::vector<uint8_t>(7, 0xFF));
    EXPECT_EQ(num("pcislot.0.2", "vrnSePciSlotWidth"), 2) << "no SMBIOS slot";
    EXPECT_FALSE(file("pcifunc.0.2.0"));
    // The bridge in slot 3 hands its slot to the devices of bus 1.
    EXPECT_EQ(num("pcislot.1.0", "vrnSePciPhysSlot"), 3);
    EXPECT_EQ(num("pcislot.1.1", "vrnSePciPhysSlot"), 3);
    EXPECT_EQ(text("pcislot.1.0", "vrnSePciSlotBoardName"), "Ultra Wide SCSI Controller");
    EXPECT_EQ(num("pcislot.0.0", "vrnSePciPhysSlot"), 0);
    EXPECT_EQ(item("pcislot.0.0", "vrnSePciSlotSubSystemID"), std::vector<uint8_t>(7, 0));

    // The first three bytes are the class code from its low end: programming interface, subclass,
    // base class, here 0, 0, 6 for a host bridge. The disabled function 1.1.0 has them zeroed and
    // ends in 'd' where this one ends in 'B'.
    EXPECT_EQ(item("pcifunc.0.0.0", "vrnSePciFunctClassCode"), (std::vector<uint8_t>{0, 0, 6, 'B'}));
    EXPECT_EQ(text("pcifunc.0.0.0", "vrnSePciFunctClassDescription"), "Bridge device - Host/PCI bridge");
    EXPECT_EQ(num("pcifunc.0.0.0", "vrnSePciFunctDeviceID"), 0x7130);
    EXPECT_EQ(num("pcifunc.0.0.0", "vrnSePciFunctIntLine"), 255);
    EXPECT_EQ(num("pcifunc.0.1.1", "vrnSePciFunctIntLine"), 10);
    EXPECT_EQ(num("pcifunc.1.1.0", "vrnSePciFunctDevStatus"), 3);
    EXPECT_EQ(item("pcifunc.1.1.0", "vrnSePciFunctClassCode"), (std::vector<uint8_t>{0, 0, 0, 'd'}));
    EXPECT_EQ(num("pcifunc.1.1.0", "vrnSePciFunctVendorID"), 0);

    struct Range {
        const char *name;
        uint32_t base;
        int32_t type;
    } ranges[] = {
        {"pcimem.0.1.0.0", 0xF4000000, 3}, {"pcimem.0.1.0.1", 0x2000, 2}, {"pcimem.0.1.0.2", 0xF5000000, 3},
        {"pcimem.0.1.0.3", 0xF6000000, 4}, {"pcimem.0.1.1.1", 0x2040, 2}, {"pcimem.1.0.0.0", 0x3000, 2},
    };
    for (const Range &r : ranges) {
        SCOPED_TRACE(r.name);
        // num returns a signed value, in which a base such as 0xF4000000 is negative; the cast
        // restores the address for the comparison.
        EXPECT_EQ(uint32_t(num(r.name, "vrnSePciMemoryBaseAddr")), r.base);
        EXPECT_EQ(num(r.name, "vrnSePciMemoryType"), r.type);
        EXPECT_EQ(num(r.name, "vrnSePciMemorySize"), 0);
    }
    EXPECT_EQ(num("pcimem.0.1.0.3", "vrnSePciMemoryIndex"), 3);

    // Taken once: a second call writes nothing.
    delete_obj(&obj_list, nullptr, 0);
    std::filesystem::remove_all(stdeq_dir());
    // Both the objects and their files were removed just before, so a second inventory that did
    // any work would leave files behind. It reports success without repeating the walk.
    EXPECT_EQ(readPciInfo(), 0);
    EXPECT_TRUE(files("pci").empty());

    struct Occupied {
        int slot, taken;
    } occupied[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {16, 0}, {17, 0}, {-1, 0}};
    // The objects and files are gone by now, so these answers come from what the agent remembers
    // of the walk. Numbers such as 17 and -1, with no slot behind them, are answered with 0.
    for (const Occupied &o : occupied) EXPECT_EQ(pci_slot_occupied(o.slot), o.taken) << "slot " << o.slot;
    EXPECT_EQ(pci_any_slot_occupied(), 1);
}

TEST_F(Pci, BusListInTheSharedSegment) {
    healthy();
    plat_reset();
    // The segment's key is tied to this path, so the directory has to exist under the private root
    // before shm_start runs.
    std::filesystem::create_directories(root_ + SEHESHM_KEY_PATH);
    ASSERT_EQ(shm_start(shm_board_block{}), 0);
    seheshm *seg = shm_segment();
    // A marker in a neighbouring field: the walk publishes its bus list into a segment others also
    // fill and must leave their values alone.
    seg->cpu_count = 5;
    ASSERT_EQ(inventory(), 0);
    EXPECT_EQ(seg->pci_bus_count, 2);
    EXPECT_EQ(seg->pci_bus[0], 0);
    EXPECT_EQ(seg->pci_bus[1], 1);
    EXPECT_EQ(seg->cpu_count, 5);
    shm_stop();
}

TEST_F(Pci, BusListStaysSortedDistinctAndBounded) {
    // A local structure is enough here, since pci_bus_list_add works on whatever segment it is
    // given. cpu_count lies directly behind the list, so an insertion running past the end would
    // change the 7.
    seheshm seg{};
    seg.cpu_count = 7;
    // Adding 2, 0, 2, 1 ends as 0, 1, 2: an insertion finds its sorted place, and a number already
    // present is ignored.
    for (int b : {2, 0, 2, 1}) pci_bus_list_add(&seg, b);
    EXPECT_EQ(seg.pci_bus_count, 3);
    EXPECT_EQ(std::vector<int8_t>(seg.pci_bus, seg.pci_bus + 3), (std::vector<int8_t>{0, 1, 2}));
    // The numbers come in falling order, so each accepted one is inserted ahead of the earlier
    // high ones. Three places are taken, 29 remain, and 255 down to 227 fill them; from 226 on the
    // list is full and drops newcomers, although they would sort lower.
    for (int b = 255; b >= 200; --b) pci_bus_list_add(&seg, b);
    EXPECT_EQ(seg.pci_bus_count, SEHESHM_MAX_BUSES) << "never more than the list holds";
    EXPECT_EQ(seg.cpu_count, 7) << "the byte after the list is untouched";
    EXPECT_EQ(uint8_t(seg.pci_bus[3]), 227) << "the first 29 of 255, 254, ... fit";
    // The list stores signed bytes, in which 255 is -1. Sorting has to compare them as unsigned,
    // or 255 would land in front of bus 0.
    EXPECT_EQ(uint8_t(seg.pci_bus[SEHESHM_MAX_BUSES - 1]), 255) << "bus numbers above 127 keep their order";
}

// --- the walk ---

TEST_F(Pci, BusesAboveThirtyOneAndNestedBridges) {
    header nic;
    nic.bars[0] = 0x2001;
    // Device 3 on bus 0 leads to bus 40, whose bridge leads to bus 41. Only the first bridge has a
    // routing entry, slot 6, and the buses behind inherit it. A single entry is wrapped in
    // json::array because bare braces could be taken for the entry itself.
    machine({device(0, 3, 0, bridge(40, 41)), device(40, 0, 0, bridge(41, 41)), device(41, 5, 0, nic)},
            json::array({route(0, 3, 6)}));
    ASSERT_EQ(inventory(), 0);
    EXPECT_TRUE(file("pcifunc.40.0.0"));
    ASSERT_TRUE(file("pcifunc.41.5.0"));
    EXPECT_EQ(num("pcislot.41.5", "vrnSePciPhysSlot"), 6) << "through both bridges";
    EXPECT_EQ(num("pcislot.40.0", "vrnSePciPhysSlot"), 6);
}

TEST_F(Pci, BridgeTableTakesTheControllersHeader) {
    // Three controllers hidden behind bridges, each recognised in its own way. This one sits on
    // bus 1 next to a plain disk controller, which must vanish from the inventory together with
    // it.
    header raid;
    raid.vendor = 0x5A4E, raid.device = 0x0001, raid.base = 1, raid.sub = 4, raid.sub_vendor = 0x5A4E,
    raid.sub_id = 0x4031;
    header disk_ctlr;
    disk_ctlr.vendor = 0x1000, disk_ctlr.base = 1;
    header b0f3;
    b0f3.vendor = 0x5A4E, b0f3.device = 0xB0F3, b0f3.base = 1;
    // This bridge is known by its own device number together with function 1 of the same device,
    // so nothing has to be found on bus 5. Type 0x81 makes it both a bridge and multi-function;
    // without bit 7 function 1 would not be visited.
    header i960 = bridge(5, 5);
    i960.device = 0x0960, i960.type = 0x81;
    header i960f1;
    i960f1.device = 0x1960, i960f1.base = 0x0E, i960f1.sub_vendor = 0x5A4E, i960f1.sub_id = 0xC000;
    machine({device(0, 3, 0, bridge(1, 1)), device(1, 0, 0, raid), device(1, 1, 0, disk_ctlr),
             device(0, 4, 0, bridge(2, 2)), device(2, 0, 0, b0f3), device(0, 5, 0, i960), device(0, 5, 1, i960f1)},
            {route(0, 3, 1), route(0, 4, 2), route(0, 5, 3)});
    ASSERT_EQ(inventory(), 0);
    // The controller's header stands for the bridge, and its bus is not walked.
    EXPECT_EQ(num("pcifunc.0.3.0", "vrnSePciFunctVendorID"), 0x5A4E);
    // The class description follows the replaced header as well: the bridge's address now reads as
    // a RAID controller, base class 1 with subclass 4.
    EXPECT_EQ(text("pcifunc.0.3.0", "vrnSePciFunctClassDescription"), "Mass Storage controller - RAID controller");
    EXPECT_FALSE(file("pcifunc.1.0.0"));
    EXPECT_FALSE(file("pcifunc.1.1.0"));
    // B0F3h: the bus behind is walked as well.
    EXPECT_EQ(num("pcifunc.0.4.0", "vrnSePciFunctDeviceID"), 0xB0F3);
    EXPECT_TRUE(file("pcifunc.2.0.0"));
    // The i960 bridge with its function 1: function 1's header, at function 0.
    EXPECT_EQ(num("pcifunc.0.5.0", "vrnSePciFunctDeviceID"), 0x1960);
    // Function 1 is still listed under its own number, so the same device id shows up twice.
    EXPECT_EQ(num("pcifunc.0.5.1", "vrnSePciFunctDeviceID"), 0x1960);
}

TEST_F(Pci, FunctionsBeyondZeroOnlyForMultiFunctionDevices) {
    // Both devices answer at a higher function, but only the second sets bit 7 in function 0's
    // type. For the first, function 1 is ignored even though its header could be read.
    header single, second;
    second.device = 0x5555;
    header multi = single;
    multi.type = 0x80;
    // Device 2 has no routing entry and is inventoried all the same: the table supplies slot
    // numbers and does not limit which devices the bus walk finds.
    machine({device(0, 1, 0, single), device(0, 1, 1, second), device(0, 2, 0, multi), device(0, 2, 3, second)},
            json::array({route(0, 1, 1)}));
    ASSERT_EQ(inventory(), 0);
    EXPECT_TRUE(file("pcifunc.0.1.0"));
    EXPECT_FALSE(file("pcifunc.0.1.1"));
    EXPECT_TRUE(file("pcifunc.0.2.0"));
    EXPECT_TRUE(file("pcifunc.0.2.3")) << "a gap in the functions does not end them";
}

TEST_F(Pci, AHeaderThatCannotBeReadIsNoDeviceAndTheRestGoOn) {
    // The read of an absent device ends with the word request, so the first dword requests belong
    // to device 1. Four pass, the fifth, register 4, is refused once, and device 2 is then read in
    // full.
    header a, b;
    b.device = 0x4444;
    // Reading (0,1,0) takes one word and 16 dwords; the fault hits one of its dwords.
    machine({device(0, 1, 0, a), device(0, 2, 0, b)}, {route(0, 1, 1), route(0, 2, 2)},
            {{"faults", {{{"node", "pci_bios"}, {"on", "pcibios"}, {"request", 0xB10A}, {"after", 4}, {"times", 1}}}}});
    std::string err;
    ASSERT_EQ(inventory(&err), 0) << err;
    EXPECT_NE(err.find("getRawPciCfg: failed to read bus 0, device 1, function 0, register 4."), std::string::npos);
    // The routing entry still calls for a slot object, so the unreadable device shows as an empty
    // slot and not as a missing one.
    EXPECT_EQ(text("pcislot.0.1", "vrnSePciSlotBoardName"), "(Empty)");
    EXPECT_FALSE(file("pcifunc.0.1.0"));
    EXPECT_EQ(num("pcifunc.0.2.0", "vrnSePciFunctDeviceID"), 0x4444);
}

TEST_F(Pci, WithoutARoutingTable) {
    // The EISA signature in the ROM makes the machine EISA.
    const json eisa_rom = {{"memory", {{"regions", {{{"at", "0xFFFD9"}, {"data", "EISA"}}}}}}};
    // The same header serves devices 11 and 12 in each case; what varies is how the agent learns
    // about them when there is no routing table.
    header h;
    struct Case {
        const char *what;
        json patch;
        int result;
        std::vector<std::string> pcifunc;
    };
    // Slot 0's function blocks: the board id first, then a "PCI=MAP" map.
    auto block = [](std::vector<uint8_t> id, const char *type, std::vector<uint8_t> map) {
        // Builds one EISA function block: the board id at the start, the type string at 0x23, the
        // length of the data at 0x73 and the data itself from 0x74. The flag byte at 0x22 differs
        // between blocks with and without data, 0x41 against 0x01.
        std::vector<uint8_t> b(EISA_FUNCTION_BLOCK, 0);
        std::copy(id.begin(), id.end(), b.begin());
        b[0x22] = map.empty() ? 0x01 : 0x41;
        std::memcpy(&b[0x23], type, std::strlen(type));
        b[0x73] = uint8_t(map.size());
        std::copy(map.begin(), map.end(), b.begin() + 0x74);
        return json(b);
    };
    // Describes slot 0 with the given function blocks on a machine whose ROM carries the EISA
    // signature. The number of functions in "dh" is taken from the list, so the two cannot
    // disagree.
    auto eisa_slot0 = [&](json functions) {
        json p = eisa_rom;
        p["firmware"] = {{"eisa_slots",
                          {{{"slot", 0}, {"al", 0}, {"dh", functions.size()}, {"id", {{"hex", "5A 4E 72 00"}}},
                            {"functions", functions}}}}};
        return p;
    };
    // The first id, 5A 4E 05 31, is one the agent has a built-in slot table for; the second is
    // not, so its cases depend on the map in the function blocks.
    const std::vector<uint8_t> vrn0531 = {0x5A, 0x4E, 0x05, 0x31}, other = {0x5A, 0x4E, 0x72, 0x00};
    // A map is read in groups of three bytes whose last is the device number shifted left by
    // three: 0x60 is device 12 and 0x58 device 11. The block after the map has none and must not
    // hide it, and data of type "PCI=LIST" is not accepted as a map. Failing to read slot 0 is an
    // error, -1, while finding no map is not.
    const Case cases[] = {
        {"not EISA: nothing", json::object(), 0, {}},
        {"built-in board table", eisa_slot0({block(vrn0531, "CPU", {})}), 0, {"pcifunc.0.11.0", "pcifunc.0.12.0"}},
        {"slot map from the last function that has one",
         eisa_slot0({block(other, "CPU", {}), block(other, "PCI=MAP", {4, 0, 12 << 3, 7, 0, 11 << 3}),
                     block(other, "OTH", {})}),
         0, {"pcifunc.0.11.0", "pcifunc.0.12.0"}},
        {"no map", eisa_slot0({block(other, "PCI=LIST", {4, 0, 12 << 3})}), 0, {}},
        {"slot 0 unreadable", [&] {
             json p = eisa_rom;
             p["firmware"] = {{"eisa_slots", nullptr}};
             return p;
         }(), -1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        delete_obj(&obj_list, nullptr, 0);
        std::filesystem::remove_all(stdeq_dir());
        // The inventory is taken once per state, so without this the second case would return at
        // once and write nothing. The objects and files go too, or leftovers of the previous case
        // would be counted.
        se().pci = {};
        machine({device(0, 11, 0, h), device(0, 12, 0, h)}, json::array(), c.patch);
        EXPECT_EQ(inventory(), c.result);
        EXPECT_EQ(files("pcifunc"), c.pcifunc);
    }
}

// --- this machine ---

// The inventory through the real backend on this machine's own PCI
// configuration space: a private root whose /sys is the machine's.
TEST_F(Pci, ThisMachinesOwnConfigurationSpace) {
    // Collects the functions of PCI domain 0 whose configuration file can be opened; objects are
    // named by bus, device and function and have no place for a domain. The error code overload
    // makes a missing directory an empty list instead of an exception, and the test is then
    // skipped.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/sys/bus/pci/devices", ec)) {
        unsigned dom, bus, dev, fn;
        std::ifstream cfg(e.path() / "config", std::ios::binary);
        if (cfg && sscanf(e.path().filename().c_str(), "%x:%x:%x.%x", &dom, &bus, &dev, &fn) == 4 && dom == 0)
            names.push_back(e.path().filename());
    }
    if (names.empty()) GTEST_SKIP() << "this machine shows no readable PCI configuration space in /sys/bus/pci/devices";
    std::filesystem::create_directory_symlink("/sys", root_ + "/sys");
    // Physical memory as the machine shows it, or an empty one where it
    // shows none (the firmware tables are then missing, as they are there).
    std::filesystem::create_directories(root_ + "/dev");
    if (std::filesystem::exists("/dev/mem")) std::filesystem::create_symlink("/dev/mem", root_ + "/dev/mem");
    else std::ofstream(root_ + "/dev/mem");
    // With the scenario variable gone, plat_reset selects the real backend. The ASSERT below stops
    // the test if the simulation is still active, since comparing it with this machine's devices
    // would mean nothing.
    unsetenv(PLAT_SCENARIO_ENV);
    plat_reset();
    se().devaccess = {};
    ASSERT_FALSE(plat_simulated());
    std::string err;
    ASSERT_EQ(inventory(&err), 0) << err;
    // The names have fixed-width hexadecimal fields, so sorting puts function 0 ahead of its
    // device's other functions. The loop relies on that: multi has to hold the device before its
    // higher functions are looked at.
    std::sort(names.begin(), names.end());
    std::set<std::string> multi;  // devices whose function 0 says multi-function
    for (const std::string &n : names) {
        unsigned dom, bus, dev, fn;
        sscanf(n.c_str(), "%x:%x:%x.%x", &dom, &bus, &dev, &fn);
        std::ifstream cfg("/sys/bus/pci/devices/" + n + "/config", std::ios::binary);
        // Zeroed first, so a configuration file shorter than the header leaves zeros and not stray
        // bytes.
        uint8_t h[PCI_HEADER_SIZE] = {};
        cfg.read(reinterpret_cast<char *>(h), sizeof h);
        // The names in /sys are hexadecimal, the object names decimal: 0000:00:1f.3 corresponds to
        // pcifunc.0.31.3.
        const std::string at = std::to_string(bus) + "." + std::to_string(dev);
        if (fn == 0 && (h[PCI_HEADER_TYPE] & 0x80)) multi.insert(at);
        // The walk does not visit higher functions of a device whose function 0 lacks the
        // multi-function bit, so no object may be demanded for them.
        if (fn != 0 && !multi.count(at)) continue;
        const std::string func = "pcifunc." + at + "." + std::to_string(fn);
        SCOPED_TRACE(func);
        ASSERT_TRUE(file(func)) << err;
        EXPECT_TRUE(file("pcislot." + at));
        // I/O or memory decoding in the command word makes a function enabled. With both bits
        // clear the agent is expected to report status 3, zero identifiers and the text
        // "disabled", whatever the header holds.
        const bool enabled = (pci_word(h, PCI_COMMAND) & 3) != 0;
        if (pci_is_bridge(h)) continue;  // may stand for a controller behind it
        EXPECT_EQ(num(func, "vrnSePciFunctDevStatus"), enabled ? 2 : 3);
        EXPECT_EQ(num(func, "vrnSePciFunctVendorID"), enabled ? pci_word(h, PCI_VENDOR) : 0);
        EXPECT_EQ(num(func, "vrnSePciFunctDeviceID"), enabled ? pci_word(h, PCI_DEVICE) : 0);
        EXPECT_EQ(text(func, "vrnSePciFunctClassDescription"),
                  enabled ? pci_class_description(h[PCI_BASE_CLASS], h[PCI_SUB_CLASS]) : "disabled");
    }
}

}  // namespace
