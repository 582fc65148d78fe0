// The BIOS32 directory and PCI BIOS calls: simulated from the scenario,
// and real from the kernel's PCI view and the routing table in memory
// (both under a private root here).
#include <fcntl.h>

#include <cstring>

#include "platform/pcibios.h"
#include "sim_fixture.h"

namespace {

// Checks the BIOS32 lookup and the PCI BIOS calls against two backends. PciBiosTest gets its
// answers from this scenario, and a test that needs a variant copies it, drops or changes a key
// and loads the copy. RealPciTest unsets the scenario and lays a small sysfs tree and a memory
// image under a private root, so the same calls take the real path. In both, the service has to be
// found first, because each later call is handed it.
const nlohmann::json kPci = {
    {"memory", {{"bios32", {{"at", "0xFD000"}, {"entry", "0xFD010"}}}}},
    {"pci_bios",
     {{"service", {{"base", "0xF0000"}, {"length", "0x10000"}, {"offset", "0xE000"}}},
      {"version", "0x0210"},
      {"last_bus", 2},
      {"es", "0xF000"},
      {"devices", {{{"bus", 0}, {"device", 3}, {"function", 1}, {"config", {{"hex", "86 80 30 71 06 00"}}}}}},
      {"irq_routing", {{{"hex", "00 18"}}, {{"hex", "01 20"}}}}}}};

class PciBiosTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        scenario(kPci);
        // A fatal failure in SetUp keeps gtest from running the test body, so no test works with
        // an empty service.
        ASSERT_EQ(bios32_service_find(0xFD010, BIOS32_SERVICE_PCI, &svc_), BIOS32_FOUND);
    }
    pcibios_service svc_{};
};

TEST_F(PciBiosTest, DirectoryFindsThePciServiceOnly) {
    EXPECT_EQ(svc_.base, 0xF0000u);
    EXPECT_EQ(svc_.length, 0x10000u);
    EXPECT_EQ(svc_.offset, 0xE000u);
    pcibios_service other{};
    EXPECT_EQ(bios32_service_find(0xFD010, 0x4D435024, &other), BIOS32_NOT_PRESENT);  // "$ACM"
    // The right service id at an address other than the scenario's entry, 0xFD010, finds nothing.
    EXPECT_EQ(bios32_service_find(0xFD020, BIOS32_SERVICE_PCI, &other), BIOS32_NOT_PRESENT);
    json none = kPci;
    none["pci_bios"].erase("service");
    scenario(none);
    EXPECT_EQ(bios32_service_find(0xFD010, BIOS32_SERVICE_PCI, &other), BIOS32_NOT_PRESENT);
}

TEST_F(PciBiosTest, InstallationCheck) {
    pcibios_regs r{};
    ASSERT_EQ(pcibios_installed(svc_, &r), PCIBIOS_SUCCESSFUL);
    EXPECT_EQ(r.edx, PCIBIOS_SIGNATURE);
    // The version is in the low 16 bits of EBX and the last bus in the low byte of ECX, so the
    // rest is masked off.
    EXPECT_EQ(r.ebx & 0xFFFF, 0x0210u);
    EXPECT_EQ(r.ecx & 0xFF, 2u);
    EXPECT_EQ(r.es, 0xF000);
    json off = kPci;
    off["pci_bios"]["installed"] = false;
    scenario(off);
    EXPECT_NE(pcibios_installed(svc_, &r), PCIBIOS_SUCCESSFUL);
}

TEST_F(PciBiosTest, ConfigurationReads) {
    // Device in the upper five bits, function in the lower three: 3 << 3 | 1 is 0x19.
    const uint8_t devfn = 3 << 3 | 1;
    uint16_t w = 0;
    uint32_t d = 0;
    EXPECT_EQ(pcibios_read_config_word(svc_, 0, devfn, 0, &w), PCIBIOS_SUCCESSFUL);
    EXPECT_EQ(w, 0x8086);
    EXPECT_EQ(pcibios_read_config_dword(svc_, 0, devfn, 0, &d), PCIBIOS_SUCCESSFUL);
    // The config bytes 86 80 30 71 read low byte first.
    EXPECT_EQ(d, 0x71308086u);
    // The scenario gives six config bytes; for a function that exists, the registers after them
    // read as zero.
    EXPECT_EQ(pcibios_read_config_dword(svc_, 0, devfn, 60, &d), PCIBIOS_SUCCESSFUL);
    EXPECT_EQ(d, 0u);
    // No function answers: all ones, and the call itself succeeds.
    EXPECT_EQ(pcibios_read_config_word(svc_, 1, 0, 0, &w), PCIBIOS_SUCCESSFUL);
    EXPECT_EQ(w, 0xFFFF);
    // A dword at 2 and a word at 255 are both off their natural alignment, which is refused before
    // any value is read.
    EXPECT_EQ(pcibios_read_config_dword(svc_, 0, devfn, 2, &d), PCIBIOS_BAD_REGISTER);
    EXPECT_EQ(pcibios_read_config_word(svc_, 0, devfn, 255, &w), PCIBIOS_BAD_REGISTER);
    pcibios_service wrong = svc_;
    // The offset no longer matches the scenario's service, so the call reaches no PCI BIOS.
    wrong.offset = 0;
    EXPECT_EQ(pcibios_read_config_word(wrong, 0, devfn, 0, &w), PCIBIOS_FUNC_NOT_SUPPORTED);
}

TEST_F(PciBiosTest, RoutingTableSizeThenEntries) {
    uint16_t size = 0;
    // A size of 0 asks for the room needed: two entries of 16 bytes, 32.
    EXPECT_EQ(pcibios_irq_routing(svc_, 0xF000, nullptr, &size), PCIBIOS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 32);
    std::vector<uint8_t> buf(32, 0xEE);
    size = 32;
    EXPECT_EQ(pcibios_irq_routing(svc_, 0xF000, buf.data(), &size), PCIBIOS_SUCCESSFUL);
    EXPECT_EQ(size, 32);
    EXPECT_EQ(buf[1], 0x18);
    // The scenario gives two bytes per entry; the others are written as zero over the 0xEE filler.
    EXPECT_EQ(buf[15], 0);
    EXPECT_EQ(buf[16], 1);
    json empty = kPci;
    empty["pci_bios"].erase("irq_routing");
    scenario(empty);
    size = 0;
    // With no entries, a size of 0 is already enough, so the query succeeds instead of asking for
    // more room.
    EXPECT_EQ(pcibios_irq_routing(svc_, 0xF000, nullptr, &size), PCIBIOS_SUCCESSFUL);
    EXPECT_EQ(size, 0);
}

// The real backend, its files laid under a private root.
class RealPciTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        unsetenv(PLAT_SCENARIO_ENV);
        // The reset follows the unsetenv, so that the platform layer starts again without a
        // scenario.
        plat_reset();
        const std::string dev = root_ + "/sys/bus/pci/devices/0000:01:02.0";
        std::filesystem::create_directories(dev);
        std::ofstream(dev + "/config", std::ios::binary).write("\x86\x80\x30\x71", 4);
        std::filesystem::create_directories(root_ + "/dev");
        // One megabyte reaches past the BIOS area at 0xF0000. The table goes at 0xFF5A0, on a
        // 16-byte boundary, where a search for "$PIR" in steps of 16 can meet it.
        std::vector<char> mem(0x100000, 0);
        const size_t at = 0xF5A0;
        std::memcpy(&mem[0xF0000 + at], "$PIR", 4);
        // A 32-byte header and one 16-byte entry, 48 in all. The slot is byte 14 of the entry,
        // hence 32 + 14 = 46.
        mem[0xF0000 + at + 6] = 32 + 16;  // table size
        mem[0xF0000 + at + 32] = 1;       // first entry: bus 1
        mem[0xF0000 + at + 46] = 5;       // its slot
        std::ofstream(root_ + "/dev/mem", std::ios::binary).write(mem.data(), mem.size());
    }
};

TEST_F(RealPciTest, AnswersFromTheKernelsView) {
    ASSERT_FALSE(plat_simulated());
    pcibios_service svc{};
    ASSERT_EQ(bios32_service_find(0, BIOS32_SERVICE_PCI, &svc), BIOS32_FOUND);
    pcibios_regs r{};
    ASSERT_EQ(pcibios_installed(svc, &r), PCIBIOS_SUCCESSFUL);
    EXPECT_EQ(r.edx, PCIBIOS_SIGNATURE);
    // Bus 1 is the highest that the sysfs tree holds.
    EXPECT_EQ(r.ecx & 0xFF, 1u);
    uint16_t w = 0;
    EXPECT_EQ(pcibios_read_config_word(svc, 1, 2 << 3, 0, &w), PCIBIOS_SUCCESSFUL);
    EXPECT_EQ(w, 0x8086);
    // The config file is four bytes long, so offset 8 lies beyond it. The real backend gives all
    // ones here, where the simulated one gives zero.
    EXPECT_EQ(pcibios_read_config_word(svc, 1, 2 << 3, 8, &w), PCIBIOS_SUCCESSFUL);
    EXPECT_EQ(w, 0xFFFF);  // past what the kernel shows
    EXPECT_EQ(pcibios_read_config_word(svc, 0, 0, 0, &w), PCIBIOS_SUCCESSFUL);
    EXPECT_EQ(w, 0xFFFF);
    uint16_t size = 0;
    EXPECT_EQ(pcibios_irq_routing(svc, 0, nullptr, &size), PCIBIOS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 16);
    uint8_t entry[16] = {};
    EXPECT_EQ(pcibios_irq_routing(svc, 0, entry, &size), PCIBIOS_SUCCESSFUL);
    EXPECT_EQ(entry[0], 1);
    EXPECT_EQ(entry[14], 5);
}

TEST_F(RealPciTest, WithoutAFirmwareTableTheKernelGivesTheRoutingEntries) {
    std::filesystem::remove(root_ + "/dev/mem");
    std::ofstream(root_ + "/dev/mem");  // no firmware memory to search
    // A second function of a device already there, a new device on bus 0, and a device in domain 1
    // that must be left out.
    for (const char *fn : {"0000:01:02.1", "0000:00:1f.0", "0001:00:03.0"}) {
        std::filesystem::create_directories(root_ + "/sys/bus/pci/devices/" + fn);
        std::ofstream(root_ + "/sys/bus/pci/devices/" + fn + "/config") << "\x86\x80";
    }
    std::filesystem::create_directories(root_ + "/sys/bus/pci/slots/7");
    std::ofstream(root_ + "/sys/bus/pci/slots/7/address") << "0000:01:02\n";
    std::filesystem::create_directories(root_ + "/sys/bus/pci/slots/fake-1");
    std::ofstream(root_ + "/sys/bus/pci/slots/fake-1/address") << "0000:00:1f\n";
    pcibios_access acc;
    ASSERT_EQ(pcibios_reach(&acc), pcibios_stop::reached) << "no privilege or memory node needed";
    uint16_t size = 0;
    EXPECT_EQ(pcibios_irq_routing(acc.svc, acc.es, nullptr, &size), PCIBIOS_BUFFER_TOO_SMALL);
    ASSERT_EQ(size, 32) << "one entry per device of domain 0, both functions of 01:02 in one";
    uint8_t e[32] = {};
    ASSERT_EQ(pcibios_irq_routing(acc.svc, acc.es, e, &size), PCIBIOS_SUCCESSFUL);
    // Entries come in bus order, so 00:1f is first and 01:02 starts at byte 16. Byte 1 holds the
    // device with function 0: 0x1f << 3 is 0xF8.
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[1], 0x1f << 3);
    EXPECT_EQ(e[14], 0) << "a slot directory that is no number names no slot";
    EXPECT_EQ(e[16], 1);
    EXPECT_EQ(e[17], 2 << 3);
    EXPECT_EQ(e[30], 7);

    // With sysfs gone as well as the firmware table, neither source is left to answer.
    std::filesystem::remove_all(root_ + "/sys");
    EXPECT_EQ(pcibios_reach(&acc), pcibios_stop::no_directory);
}

TEST_F(RealPciTest, RealCommandsAndFilesGoUnderTheRoot) {
    // Room for seven characters and the NUL, so the ten digits are cut to 1234567 while the
    // command still returns 0.
    char out[8];
    EXPECT_EQ(plat_command("echo 1234567890; echo err >&2", out, sizeof out), 0);
    EXPECT_STREQ(out, "1234567");
    // Text written to stderr alone is captured too.
    EXPECT_EQ(plat_command("echo x >&2", out, sizeof out), 0);
    EXPECT_STREQ(out, "x\n");
    int fd = plat_open("/dev/mem", O_RDONLY);
    ASSERT_GE(fd, 0);
    char b[4];
    // 0xF0000 + 0xF5A0, where SetUp put the table.
    ASSERT_EQ(plat_lseek(fd, 0xFF5A0, SEEK_SET), 0xFF5A0);
    ASSERT_EQ(plat_read(fd, b, 4), 4);
    EXPECT_EQ(std::string(b, 4), "$PIR");
    plat_close(fd);
}

}  // namespace
