// The system information, misc, port and disk objects the start-up
// inventory derives from the simulated server, and the sets of misc and
// sinfo, in this process.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agents/stdeq/boardid.h"
#include "agents/stdeq/builders.h"
#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/misc.h"
#include "agents/stdeq/poll.h"
#include "agents/stdeq/ports.h"
#include "agents/stdeq/reboot.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/smbios.h"
#include "agents/stdeq/state.h"
#include "agents/stdeq/stdeq.h"
#include "agents/stdeq/sysinfo.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/paths.h"
#include "firmware/ev.h"
#include "sim_fixture.h"

namespace {

// Shared fixture for tests that run the inventory inside the test process. Each test starts from
// reset module state, and take() rebuilds the simulated server and its objects, as often as a test
// wants. There are two views of a result: obj() finds the live object in obj_list, while num(),
// text() and raw() read the file written for it. Sets go straight to an item's callback, so a
// changed value is looked for in the live object unless the setter itself writes the file.
class SysInfo : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        reset_stdeq_state();
        // The board-ID database as an installation provides it.
        const std::string db = vlx_path(BOARDID_FILE);
        // The directory has to exist first, since copy_file creates no parents. It also throws if
        // the target is already there, so every test needs a fresh installation root.
        std::filesystem::create_directories(std::filesystem::path(db).parent_path());
        std::filesystem::copy_file(std::string(VLX_SOURCE_DIR) + "/agents/stdeq/vrnbssa.txt", db);
    }
    void TearDown() override {
        while (reboot_pending()) get_data();
        // A pending alarm belongs to the process, not to the test; left running, its SIGALRM could
        // arrive during a later test and by default end the whole run.
        alarm(0);
        delete_obj(&obj_list, nullptr, 0);
        reset_stdeq_state();
        SimTest::TearDown();
    }
    // The bundled server with `patch`, inventory taken afresh.
    void take(const json &patch = json::object()) {
        // What the previous call built is dropped before healthy() replaces the simulated server,
        // so a second take() in one test cannot find objects of the first, such as a serial.3 that
        // the new patch no longer has.
        smbios_release();
        delete_obj(&obj_list, nullptr, 0);
        healthy(patch);
        plat_reset();
        se().devaccess = {};
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        // The scan and both inventory steps run with output captured. Only stderr is kept, in
        // log_, to explain a failed inventory; stdout is thrown away.
        smbios_scan();
        const int misc = stdeq_misc_init();
        const int inv = inventory_run();
        testing::internal::GetCapturedStdout();
        log_ = testing::internal::GetCapturedStderr();
        // Both captures are closed before the first assertion, because a failing ASSERT returns at
        // once and would leave a capture open for the next test. It leaves only take(), so the
        // calling test still runs on.
        ASSERT_EQ(misc, 0);
        ASSERT_EQ(inv, 0) << log_;
    }
    static mib_obj *obj(const std::string &name) { return find_obj(&obj_list, 0, ("stdeq/" + name).c_str()); }
    // A value as the object's file holds it.
    mib_obj *file(const std::string &name) {
        // Every call reads the file again and keeps the buffer until the fixture is destroyed, so
        // pointers into an earlier result stay valid. A null result is stored too, which is
        // harmless because unique_ptr does not call its deleter for null.
        files_.emplace_back(read_obj(stdeq_obj_path(name.c_str()).c_str()), &free);
        return static_cast<mib_obj *>(files_.back().get());
    }
    // A missing file gives -999, so the expectation fails with a telling number instead of
    // crashing. The item name must be one the object has, as the index from find_item is used
    // unchecked. The value is copied out with memcpy, which needs no alignment.
    int32_t num(const std::string &name, const char *item) {
        mib_obj *o = file(name);
        if (!o) return -999;
        int32_t v;
        std::memcpy(&v, item_value(obj_items(o) + find_item(item, o)), sizeof v);
        return v;
    }
    std::string text(const std::string &name, const char *item) {
        mib_obj *o = file(name);
        if (!o) return "(no file)";
        return static_cast<const char *>(item_value(obj_items(o) + find_item(item, o)));
    }
    // Copies cur_len bytes, so zeros inside the value survive; text() would stop at the first one.
    // A missing file gives an empty vector.
    std::vector<uint8_t> raw(const std::string &name, const char *item) {
        mib_obj *o = file(name);
        if (!o) return {};
        const mib_item &it = obj_items(o)[find_item(item, o)];
        const auto *p = static_cast<const uint8_t *>(item_value(const_cast<mib_item *>(&it)));
        return {p, p + it.cur_len};
    }
    bool exists(const std::string &name) { return std::filesystem::exists(stdeq_obj_path(name.c_str())); }
    // A set as the library makes it: the item's callback with the value.
    int set(const char *object, const char *item, int phase, const void *value, int len) {
        // The codes -99 (no such object) and -98 (item without a callback) are distinct from the 0
        // and -1 that the setters return, so a test can tell a read-only item from a refused
        // value. Phase 1 tests a request and phase 2 commits it.
        mib_obj *o = obj(object);
        if (!o) return -99;
        mib_item *it = obj_items(o) + find_item(item, o);
        set_callback cb = item_callback(it);
        return cb ? cb(phase, o, it, value, len) : -98;
    }
    int set_int(const char *object, const char *item, int phase, int32_t v) {
        return set(object, item, phase, &v, sizeof v);
    }
    // Counts journalled commands that were executed by "run" and start with the prefix;
    // rfind(prefix, 0) can only match at position 0. A short prefix such as "/sbin/init" therefore
    // also counts "/sbin/init 0".
    size_t runs(const std::string &prefix) {
        size_t n = 0;
        for (const json &c : journal("command"))
            if (c["via"] == "run" && c["cmd"].get<std::string>().rfind(prefix, 0) == 0) ++n;
        return n;
    }
    std::string log_;
    // The deleter is free() because the buffers are raw allocations from read_obj, held as void
    // pointers.
    std::vector<std::unique_ptr<void, void (*)(void *)>> files_;
};

using bytes_t = std::vector<uint8_t>;

TEST_F(SysInfo, BundledServerObjects) {
    take();
    EXPECT_EQ(num("misc", "vrnSeMibRevMajor"), 1);
    EXPECT_EQ(num("misc", "vrnSeMibRevMinor"), 9);
    EXPECT_EQ(num("misc", "vrnSeMibCondition"), 2);
    EXPECT_EQ(num("misc", "vrnSeBaseMem"), 639);
    EXPECT_EQ(text("misc", "vrnSeSysRomVer"), "12/01/99, Family 386P5, Type E2");
    EXPECT_EQ(text("misc", "vrnSeRedundantSysRomVer"), "");
    EXPECT_EQ(text("misc", "vrnSeKeyboardDesc"), "101-Key Enhanced Keyboard");
    // These are the first two serial port addresses, low byte first: F8 03 is 0x3F8 and F8 02 is
    // 0x2F8, the same ports that serial.1 and serial.2 show below.
    EXPECT_EQ(text("misc", "vrnSeBiosRomDataRaw"), "\xF8\x03\xF8\x02") << "the BIOS data area up to its first zero";
    const bytes_t cmos = raw("misc", "vrnSeIsaCmosRaw");
    ASSERT_EQ(cmos.size(), 64u);
    EXPECT_EQ(cmos[0x10], 0x40);
    EXPECT_EQ(cmos[0x24], 0x7F);
    for (size_t i = 55; i < 64; ++i) EXPECT_EQ(cmos[i], 0xFF) << i;

    // The EISA walk refines the board's name to the machine record's.
    EXPECT_EQ(text("sinfo", "vrnSiProductName"), "Varnel Quorell 7200");
    EXPECT_EQ(num("sinfo", "vrnSiSystemId"), 0x7200);
    // 127 is 0x7F, the value of CMOS byte 0x24 checked above.
    EXPECT_EQ(num("sinfo", "vrnSiProductId"), 127);
    EXPECT_EQ(text("sinfo", "vrnSiSysSerialNum"), "VRN1234567");
    EXPECT_EQ(text("sinfo", "vrnSiAssetTag"), "ASSET-0042");
    EXPECT_EQ(text("sinfo", "vrnSiSysServiceNum"), "SRV-0001");
    // The year comes first, high byte leading: 0x07CF is 1999, then month 12 and day 1, the date
    // that also opens the system ROM version. The last four bytes stay zero.
    EXPECT_EQ(raw("sinfo", "vrnSiQuickTestRomDate"), (bytes_t{0x07, 0xCF, 12, 1, 0, 0, 0}));
    EXPECT_EQ(num("sinfo", "vrnSiFlashRomSupport"), 3);
    EXPECT_EQ(num("sinfo", "vrnSiFormFactor"), 4);
    EXPECT_EQ(text("sinfo", "vrnSiServerSystemId"), "VRN7200");
    // Capabilities 31 (machine id 0x7F is not in the table), CMOS 0x13 = 0x02.
    const std::pair<const char *, int> security[] = {
        {"vrnSiPowerOnPassword", 2},    {"vrnSiNetServerMode", 3},      {"vrnSiQuickLockPassword", 2},
        {"vrnSiQuickBlank", 3},         {"vrnSiDisketteBootControl", 2}, {"vrnSiSerialPortAControl", 3},
        {"vrnSiSerialPortBControl", 3}, {"vrnSiParallelPortControl", 3}, {"vrnSiFloppyDiskControl", 3},
        {"vrnSiFixedDiskControl", 3},
    };
    for (const auto &[item, want] : security) EXPECT_EQ(num("sinfo", item), want) << item;
    // No system partition is found on the bundled server. With one found,
    // SystemPartitionFoundAtStart expects 2 and 14 instead, so the find adds 4 to the flags.
    EXPECT_EQ(num("sinfo", "vrnSiReboot"), 3);
    EXPECT_EQ(num("sinfo", "vrnSiRebootFlags"), 10);

    EXPECT_EQ(text("serial.1", "vrnSeSerialPortDesc"), "COM1 (Address 0x3F8)");
    EXPECT_EQ(num("serial.2", "vrnSeSerialPortAddr"), 0x2F8);
    EXPECT_EQ(text("parallel.1", "vrnSeParallelPortDesc"), "LPT1 (Address 0x378)");
    // Checking the number after the last expected object shows that the numbering ends there.
    EXPECT_FALSE(exists("parallel.2"));
    EXPECT_EQ(num("floppyDisk.0", "vrnSeFloppyDiskType"), 5);
    EXPECT_FALSE(exists("floppyDisk.1"));
    // The capacity follows from the geometry: 1024 * 16 * 63 is 1032192 sectors of 512 bytes,
    // which is exactly 504 MiB.
    const std::pair<const char *, int> disk[] = {{"vrnSeFixedDiskIndex", 0},   {"vrnSeFixedDiskType", 47},
                                                 {"vrnSeFixedDiskCyls", 1024}, {"vrnSeFixedDiskHeads", 16},
                                                 {"vrnSeFixedDiskSectors", 63}, {"vrnSeFixedDiskCapacity", 504}};
    for (const auto &[item, want] : disk) EXPECT_EQ(num("fixedDisk.0", item), want) << item;
    EXPECT_FALSE(exists("fixedDisk.1"));
}

// The object number counts the ports that were made, while the COM or LPT number keeps the
// position in the BIOS table. With parallel addresses {0, 0x278} the only object is parallel.1,
// described as LPT2. Serial ports differ in the first position: an address of 0 there still makes
// COM1, but a 0 in second place is skipped, so COM3 becomes serial.2.
TEST_F(SysInfo, PortsAreNumberedByWhatIsPresent) {
    struct Case {
        json serial, parallel;
        std::vector<std::string> serial_texts, parallel_texts;
    } cases[] = {
        {{0, "0x2F8"}, {0, "0x278"}, {"COM1 (Address 0x0)", "COM2 (Address 0x2F8)"}, {"LPT2 (Address 0x278)"}},
        {{"0x3F8", 0, "0x3E8"}, json::array(), {"COM1 (Address 0x3F8)", "COM3 (Address 0x3E8)"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serial.dump());
        take({{"memory", {{"bda", {{"serial", c.serial}, {"parallel", c.parallel}}}}}});
        for (size_t i = 0; i < c.serial_texts.size(); ++i)
            EXPECT_EQ(text("serial." + std::to_string(i + 1), "vrnSeSerialPortDesc"), c.serial_texts[i]);
        EXPECT_FALSE(exists("serial." + std::to_string(c.serial_texts.size() + 1)));
        for (size_t i = 0; i < c.parallel_texts.size(); ++i)
            EXPECT_EQ(text("parallel." + std::to_string(i + 1), "vrnSeParallelPortDesc"), c.parallel_texts[i]);
        EXPECT_FALSE(exists("parallel." + std::to_string(c.parallel_texts.size() + 1)));
    }
}

TEST_F(SysInfo, DisketteAndFixedDiskTypesFromCmos) {
    // Entry of type 2 (at 0xFE411): 615 cylinders, 4 heads, 17 sectors; of type 5: 940, 6, 17.
    const json table = {{{"at", "0xFE411"}, {"data", {{"hex", "67 02 04 00 00 00 00 00 00 00 00 00 00 00 11 00"}}}},
                        {{"at", "0xFE441"}, {"data", {{"hex", "AC 03 06 00 00 00 00 00 00 00 00 00 00 00 11 00"}}}}};
    // CMOS 0x10 holds one diskette drive per nibble, the first drive in the high one, and the type
    // shown is the nibble plus one: 0x34 gives 4 and 5. CMOS 0x12 holds the first two disks the
    // same way, so 0x25 means types 2 and 5. Bytes 0x1B and 0x1C give disks 2 and 3 a whole byte
    // each.
    struct Case {
        const char *what;
        json cmos;
        // Diskette objects are numbered by presence, so a lone drive B becomes floppyDisk.0. The
        // last case leaves 0x10 at the bundled 0x40, hence its type 5.
        std::vector<int> floppies;            // types of floppyDisk.0, .1
        // Disk objects keep their hardware position: the second controller's disks are 2 and 3
        // even when 0 and 1 are absent.
        std::vector<std::pair<int, int>> disks;  // (index, type) made
    } cases[] = {
        {"drive B only", {{"0x10", "0x02"}, {"0x12", 0}}, {3}, {}},
        {"both drives and two disks", {{"0x10", "0x34"}, {"0x12", "0x25"}}, {4, 5}, {{0, 2}, {1, 5}}},
        {"second controller", {{"0x10", 0}, {"0x12", 0}, {"0x1B", 2}, {"0x1C", 5}}, {}, {{2, 2}, {3, 5}}},
        {"an empty table entry stops the step", {{"0x12", "0x29"}}, {5}, {{0, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The list starts from the bundled regions so that the rest of the server's memory stays
        // in place beside the two added table entries.
        json regions = healthy_scenario()["memory"]["regions"];
        for (const json &r : table) regions.push_back(r);
        take({{"cmos", c.cmos}, {"memory", {{"regions", regions}}}});
        for (size_t i = 0; i < 2; ++i) {
            const std::string name = "floppyDisk." + std::to_string(i);
            if (i < c.floppies.size()) EXPECT_EQ(num(name, "vrnSeFloppyDiskType"), c.floppies[i]) << name;
            else EXPECT_FALSE(exists(name)) << name;
        }
        // All four possible positions are visited, so a disk made under a wrong index fails as
        // well as a missing one.
        for (int n = 0; n < 4; ++n) {
            const std::string name = "fixedDisk." + std::to_string(n);
            auto it = std::find_if(c.disks.begin(), c.disks.end(), [&](auto &d) { return d.first == n; });
            if (it == c.disks.end()) {
                EXPECT_FALSE(exists(name)) << name;
                continue;
            }
            EXPECT_EQ(num(name, "vrnSeFixedDiskType"), it->second) << name;
            // Capacities are rounded to the nearest MiB. Type 2 has 615 * 4 * 17 = 41820 sectors,
            // about 20.4, giving 20; type 5 has 940 * 6 * 17 = 95880 sectors, about 46.8, giving
            // 47.
            EXPECT_EQ(num(name, "vrnSeFixedDiskCapacity"), it->second == 2 ? 20 : 47) << name;
        }
    }
    uint16_t cyl;
    uint8_t heads, sectors;
    EXPECT_EQ(fixed_disk_geometry(47, &cyl, &heads, &sectors), 504);
    // Table entries lie 16 bytes apart, so this type would sit about 16 MiB beyond the table's
    // start.
    EXPECT_EQ(fixed_disk_geometry(1 << 20, &cyl, &heads, &sectors), 0) << "an entry past memory";
}

TEST_F(SysInfo, QuickTestRomDateAndFlashSupport) {
    // The cases walk through the sources of the date. An all-zero variable falls back to ROM table
    // record 128, and without that record to the BIOS date text. A variable with a date wins over
    // the BIOS text: 06 1E 63 is month 6, day 30, year 99. A variable of FF bytes, or none, ends
    // the search with a zero date even though a BIOS date is there.
    struct Case {
        const char *what;
        json csm;          // XVHCSM
        json sit_date;     // ROM table record 128, or null
        const char *bios;  // the BIOS date text at 0xFFFF5
        // Year high byte first, then month and day: 0x07D0, 1, 15 is 15 January 2000. Record 128
        // stores the year the other way round, so its D0 07 must come out swapped.
        bytes_t date;
        // Follows the variable, not the date found: 3 even when the variable is all zero, 2 when
        // it is missing or filled with FF.
        int flash;
    } cases[] = {
        {"ROM table date 15 January 2000", {{"hex", "00 00 00 00"}}, {{"hex", "01 0F D0 07"}}, "12/01/99",
         {0x07, 0xD0, 1, 15, 0, 0, 0}, 3},
        {"BIOS date 01/15/00", {{"hex", "00 00 00 00"}}, nullptr, "01/15/00", {0x07, 0xD0, 1, 15, 0, 0, 0}, 3},
        {"BIOS date of 1993", {{"hex", "00 00 00 00"}}, nullptr, "03/04/93", {0x07, 0xC9, 3, 4, 0, 0, 0}, 3},
        {"firmware variable 6/30/99", {{"hex", "00 06 1E 63"}}, nullptr, "12/01/99", {0x07, 0xCF, 6, 30, 0, 0, 0}, 3},
        {"no date in the variable", {{"hex", "00 FF FF FF"}}, nullptr, "12/01/99", {0, 0, 0, 0, 0, 0, 0}, 2},
        {"no variable", nullptr, nullptr, "12/01/99", {0, 0, 0, 0, 0, 0, 0}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        json records = healthy_scenario()["memory"]["sit"]["records"];
        // A null sit_date adds no record, which leaves the BIOS date text as the next source.
        if (!c.sit_date.is_null()) records.push_back({{"type", 128}, {"data", c.sit_date}});
        json regions = healthy_scenario()["memory"]["regions"];
        regions.push_back({{"at", "0xFFFF5"}, {"data", c.bios}});
        take({{"firmware", {{"evs", {{"XVHCSM", c.csm}}}}},
              {"memory", {{"sit", {{"records", records}}}, {"regions", regions}}}});
        EXPECT_EQ(raw("sinfo", "vrnSiQuickTestRomDate"), c.date);
        EXPECT_EQ(num("sinfo", "vrnSiFlashRomSupport"), c.flash);
    }
}

TEST_F(SysInfo, RomDateComparisons) {
    healthy();
    // The ROM's text may carry a two-digit or a four-digit year, while the limit is always given
    // with two digits. The result is 0 for the limit date or later and -1 for earlier.
    struct AtLeast {
        const char *text;
        int m, d, yy, want;
    } at_least[] = {
        {"05/15/1990", 5, 15, 90, 0}, {"05/15/90", 5, 15, 90, 0},  {"05/14/1990", 5, 15, 90, -1},
        {"05/14/90", 5, 15, 90, -1},  {"08/02/92", 8, 3, 92, -1},   {"01/01/1991", 5, 15, 90, 0},
        // ROMs of this century are later than those of the 1990s.
        {"01/01/05", 5, 15, 90, 0},   {"01/01/2005", 8, 3, 92, 0},  {"12/31/89", 5, 15, 90, -1},
    };
    for (const AtLeast &c : at_least) EXPECT_EQ(rom_date_at_least(c.text, c.m, c.d, c.yy), c.want) << c.text;

    // Three-way result: 1 later, 0 the same day, -1 earlier. The year decides first, so 01/01/93
    // is after 6/26/92 although its month and day are smaller.
    struct After {
        const char *rom;
        int want;
    } after[] = {{"06/26/92", 0}, {"06/27/92", 1}, {"06/25/92", -1}, {"01/01/93", 1}, {"01/15/03", 1}, {"12/31/91", -1}};
    for (const After &c : after) {
        json regions = healthy_scenario()["memory"]["regions"];
        regions.push_back({{"at", "0xFFFF5"}, {"data", c.rom}});
        healthy({{"memory", {{"regions", regions}}}});
        EXPECT_EQ(rom_date_after(6, 26, 92), c.want) << c.rom;
    }
    // Memory of 0xF0000 bytes ends below the date text at 0xFFFF5, so the read fails, and -2 keeps
    // that apart from the "earlier" result -1.
    healthy({{"memory", {{"size", "0xF0000"}}}});
    EXPECT_EQ(rom_date_after(6, 26, 92), -2) << "no ROM to read";
}

TEST_F(SysInfo, SecurityCapabilitiesAndPortControls) {
    // Machine id 0x31 appears twice: alone it has mask 0, and with a type 5 record in the ROM
    // table it has mask 1, so the record overrides the built-in table. The values 2 and 3 read
    // differently by item: the password item is 2 when bit 0 of the mask is set and 3 when it is
    // clear, while the port controls are 3 with a port-control chip and 2 without.
    struct Case {
        const char *what;
        json patch;
        int caps;       // security_capabilities of CMOS byte 0x24
        int power_on;   // vrnSiPowerOnPassword
        int serial_a;   // vrnSiSerialPortAControl
    } cases[] = {
        {"machine id outside the table", json::object(), 0x1F, 2, 3},
        {"machine id with mask 0", {{"cmos", {{"0x24", "0x31"}}}}, 0x00, 3, 3},
        {"old ROM id with a ROM dated 08/02/92",
         {{"cmos", {{"0x24", "0x5A"}}}, {"memory", {{"regions", {{{"at", "0xFFFF5"}, {"data", "08/02/92"}},
                                                                 {{"at", "0xFFFEA"}, {"data", "VARNEL"}}}}}}},
         0x01, 2, 3},
        {"mask from the ROM table",
         {{"cmos", {{"0x24", "0x31"}}},
          {"memory", {{"sit", {{"records", {{{"type", 5}, {"data", {{"hex", "01 00 00 00"}}}}}}}}}}},
         0x01, 2, 3},
        {"no port-control chip", {{"ports", {{"0xC94", "0xFF"}}}}, 0x1F, 2, 2},
        {"chip of kind 6 behind index ports 0x15C/0x15D",
         {{"firmware", {{"eisa_slots", {{{"slot", 0}, {"al", "0x10"}, {"bx", "0x0110"}, {"cx", "0x1234"},
                                         {"dh", 0}, {"dl", "0x07"}, {"id", {{"hex", "5A 4E 06 79"}}}}}}}},
          {"cmos", {{"0x29", "0x10"}}}},
         0x1F, 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        take(c.patch);
        uint8_t id = 0;
        // The id is read back from the simulated CMOS, so the direct call below judges the same
        // machine as the inventory that filled sinfo.
        ASSERT_EQ(cmos_read(0x24, &id), 0);
        EXPECT_EQ(security_capabilities(int8_t(id)), c.caps);
        EXPECT_EQ(num("sinfo", "vrnSiPowerOnPassword"), c.power_on);
        EXPECT_EQ(num("sinfo", "vrnSiSerialPortAControl"), c.serial_a);
        // One chip governs the three port controls, so the serial B and parallel items must agree
        // with serial A in every case.
        for (const char *item : {"vrnSiSerialPortBControl", "vrnSiParallelPortControl"})
            EXPECT_EQ(num("sinfo", item), c.serial_a) << item;
    }
}

TEST_F(SysInfo, ProductNameAndServerSystemIdSources) {
    // The server id ends in the last two id bytes written as hex digits: slot id 5A 4E 99 01 gives
    // VRN9901, and option ROM bytes 12 34 give VRN1234.
    struct Case {
        const char *what;
        json patch;
        bool eisa;
        const char *product, *server_id;
    } cases[] = {
        {"board name of the system board", json::object(), true, "Varnel Quorell 7200 System Board", "VRN7200"},
        {"board unknown to the database: its VRN id",
         {{"firmware", {{"eisa_slots", {{{"slot", 0}, {"dh", 1}, {"id", {{"hex", "5A 4E 99 01"}}}}}}}}},
         true, "Varnel Personal Computer", "VRN9901"},
        {"not EISA: SMBIOS system name, option ROM id",
         {{"memory", {{"regions", {{{"at", "0xC8000"}, {"data", {{"hex", "24 5A 4E 12 34"}}}},
                                   {{"at", "0xFFFEA"}, {"data", "VARNEL"}}, {{"at", "0xFFFF5"}, {"data", "12/01/99"}}}}}}},
         false, "Varnel Personal Computer", "VRN1234"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The steps of take() are repeated by hand because only the product and board-id steps may
        // run here. The later EISA walk would shorten the board's name to "Varnel Quorell 7200",
        // as BundledServerObjects expects, and hide which source was used.
        healthy(c.patch);
        plat_reset();
        se().devaccess = {};
        set_eisa_ok(c.eisa ? EISA_OK : EISA_NOT_OK);
        smbios_release();
        delete_obj(&obj_list, nullptr, 0);
        smbios_scan();
        boardid_set_path(BOARDID_FILE);
        // The sinfo object has to exist before the two inventory steps below, which fill in its
        // items.
        ASSERT_NE(sinfo_object(1), nullptr);
        EXPECT_EQ(inventory_product(), 0);
        EXPECT_EQ(inventory_board_ids(), 0);
        EXPECT_STREQ(static_cast<const char *>(item_value(obj_items(obj("sinfo")) + find_item("vrnSiProductName", obj("sinfo")))),
                     c.product);
        EXPECT_STREQ(static_cast<const char *>(item_value(obj_items(obj("sinfo")) + find_item("vrnSiServerSystemId", obj("sinfo")))),
                     c.server_id);
    }
    EXPECT_EQ(revision_date_text(9, 25, 98), "09/25/98");
    // The year is reduced to two digits, 127 to 27, so the text stays at eight characters plus the
    // closing zero.
    EXPECT_EQ(revision_date_text(15, 31, 127), "15/31/27") << "a 7-bit year never overflows the 9-byte item";
}

TEST_F(SysInfo, MiscSetsAndSetters) {
    take();
    // poll_period is a global that outlives the test, so it is saved here and put back once the
    // sets are done.
    const int before = poll_period;
    EXPECT_EQ(set_int("misc", "vrnSeOsCommonPollFreq", 1, 120), 0);
    EXPECT_EQ(poll_period, before) << "phase 1 changes nothing";
    EXPECT_EQ(set_int("misc", "vrnSeOsCommonPollFreq", 2, 120), 0);
    EXPECT_EQ(poll_period, 120);
    // Zero and negative periods are refused in both phases, so a commit without a preceding test
    // cannot slip one through.
    for (int32_t refused : {0, -5})
        for (int phase : {1, 2}) EXPECT_EQ(set_int("misc", "vrnSeOsCommonPollFreq", phase, refused), -1) << refused;
    EXPECT_EQ(poll_period, 120);
    EXPECT_EQ(set_int("misc", "vrnSeBaseMem", 1, 5), -98) << "read-only: no callback";
    set_poll_period(before);

    EXPECT_EQ(misc_set_condition(3), 0);
    EXPECT_EQ(num("misc", "vrnSeMibCondition"), 3);
    // Removing the file makes a write visible: setting the condition it already has succeeds, yet
    // the file must not reappear.
    std::filesystem::remove(stdeq_obj_path("misc"));
    EXPECT_EQ(misc_set_condition(3), 0);
    EXPECT_FALSE(exists("misc")) << "the same condition is not written again";
    for (int8_t bad : {0, 5, -1}) EXPECT_EQ(misc_set_condition(bad), -1) << int(bad);
    // These texts may hold at most 255 characters. 256 are refused, and substr(1) below drops one
    // to hit the limit exactly.
    const std::string long_text(256, 'x');
    EXPECT_EQ(misc_set_video(long_text.c_str()), -1);
    EXPECT_EQ(misc_set_keyboard(long_text.c_str()), -1);
    EXPECT_EQ(misc_set_rom_versions(long_text.c_str(), "", ""), -1);
    EXPECT_EQ(misc_set_video(long_text.substr(1).c_str()), 0);

    // With the object gone, each setter must report -1 instead of working on a null object.
    delete_obj(&obj_list, nullptr, 0);
    EXPECT_EQ(misc_set_condition(2), -1) << "without misc";
    EXPECT_EQ(misc_set_video("v"), -1);
    const uint8_t zeros[64] = {};
    EXPECT_EQ(misc_set_cmos(zeros), -1);
}

TEST_F(SysInfo, KeyboardAndBiosDataText) {
    json regions = healthy_scenario()["memory"]["regions"];
    // Clearing the byte at 0x496 removes the BIOS flag for an enhanced keyboard, so the
    // description changes from the 101-key one.
    regions.push_back({{"at", "0x496"}, {"data", {{"hex", "00"}}}});
    // The zero comes first, so the text is empty although 41 42 follow it.
    regions.push_back({{"at", "0x400"}, {"data", {{"hex", "00 41 42"}}}});
    take({{"memory", {{"regions", regions}}}});
    EXPECT_EQ(text("misc", "vrnSeKeyboardDesc"), "AT-Compatible Keyboard");
    EXPECT_EQ(text("misc", "vrnSeBiosRomDataRaw"), "");
}

TEST_F(SysInfo, RebootRequestsWithoutPartition) {
    take();
    EXPECT_EQ(set_int("sinfo", "vrnSiReboot", 1, REBOOT_PARTITION), -1) << "no system partition";
    EXPECT_EQ(set_int("sinfo", "vrnSiReboot", 1, 99), -1);
    EXPECT_EQ(set_int("sinfo", "vrnSiReboot", 1, REBOOT_NORMAL), 0);
    EXPECT_FALSE(reboot_pending()) << "phase 1 only tests";
    // Cleared so that the 1 expected below can only come from the committed request, which makes a
    // poll due at once.
    poll_due = 0;
    EXPECT_EQ(set_int("sinfo", "vrnSiReboot", 2, REBOOT_NORMAL), 0);
    EXPECT_TRUE(reboot_pending());
    EXPECT_EQ(poll_due, 1);
    EXPECT_EQ(obj_get_int(obj("sinfo"), find_item("vrnSiReboot", obj("sinfo"))), REBOOT_NORMAL);
    uint8_t ev[8] = {};
    // Goes in as the buffer's size and comes back as the length of the variable, 2 of the 8 bytes.
    uint32_t len = sizeof ev;
    ASSERT_EQ(ev_read("XVTBT1", ev, &len), 0);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(ev[0], 0x00);
    EXPECT_EQ(ev[1], 0x01);
    // The commit only notes the reboot; this poll carries it out, first warning the users and then
    // rebooting. A second poll must not repeat it.
    get_data();
    EXPECT_EQ(runs("/usr/bin/wall The system is shutting down"), 1u);
    EXPECT_EQ(runs("/sbin/reboot"), 1u);
    get_data();
    EXPECT_EQ(runs("/sbin/reboot"), 1u) << "once";

    EXPECT_EQ(set_int("sinfo", "vrnSiRebootFlags", 1, 0), 0) << "an ordinary reboot request";
    EXPECT_EQ(set_int("sinfo", "vrnSiRebootFlags", 1, REBOOT_FLAGS_PARTITION), -1);
    EXPECT_EQ(set_int("sinfo", "vrnSiRebootFlags", 1, REBOOT_FLAGS_PARTITION_ALT), -1);

    // The halt acts only when the set is committed.
    EXPECT_EQ(set_int("sinfo", "vrnSiReboot", 1, REBOOT_HALT), 0);
    EXPECT_EQ(set_int("sinfo", "vrnSiRebootFlags", 1, REBOOT_FLAGS_HALT), 0);
    EXPECT_EQ(runs("/sbin/init 0"), 0u);
    EXPECT_EQ(set_int("sinfo", "vrnSiRebootFlags", 2, REBOOT_FLAGS_HALT), 0);
    EXPECT_EQ(runs("/sbin/init 0"), 1u);
    // Either item can halt, and it happens inside the commit without waiting for a poll. The
    // journal keeps the first halt, hence 2 in total.
    EXPECT_EQ(set_int("sinfo", "vrnSiReboot", 2, REBOOT_HALT), 0);
    EXPECT_EQ(runs("/sbin/init 0"), 2u);
}

TEST_F(SysInfo, FailedBootTargetWriteRefusesTheRequest) {
    take({{"faults", {{{"node", "/dev/vrnhealth/crom"}, {"on", "rom"}, {"function", 0xD8A5}}}}});
    // Phase 1 does not write the boot target, so the injected ROM fault stays unnoticed until the
    // commit.
    EXPECT_EQ(set_int("sinfo", "vrnSiReboot", 1, REBOOT_NORMAL), 0);
    EXPECT_EQ(set_int("sinfo", "vrnSiReboot", 2, REBOOT_NORMAL), -1);
    EXPECT_EQ(set_int("sinfo", "vrnSiRebootFlags", 2, REBOOT_FLAGS_HALT), -1);
    EXPECT_FALSE(reboot_pending());
    EXPECT_EQ(runs("/sbin/init"), 0u) << "a refused halt halts nothing";
    // The object still shows 3, the inventory's value, because a refused commit must not store the
    // request.
    EXPECT_EQ(obj_get_int(obj("sinfo"), find_item("vrnSiReboot", obj("sinfo"))), 3);
}

TEST_F(SysInfo, SystemPartitionFoundAtStart) {
    const std::string mnt = vlx_path("/CFmnt");
    struct Case {
        const char *what;
        json patch;
    } cases[] = {
        {"a mounted DOS file system holding cf.exe",
         {{"commands", {{{"cmd", "/bin/mount"}, {"output", "/dev/dsk/0s1 on /sys/cf dosfs rw\n/ on /dev/root ext4 rw\n"}},
                        {{"cmd", "/usr/bin/find /sys/cf -name cf.exe -print"}, {"output", "/sys/cf/cf.exe\n"}}}}}},
        {"a partition device mounted for the search",
         {{"dsk", {{"3", {{"data", {{"hex", "EB 3C 90"}}}}}}},
          {"commands", {{{"match", "/usr/bin/find */CFmnt -name cf.exe -print"}, {"output", mnt + "/CF/cf.exe\n"}}}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        take(c.patch);
        // Both ways of finding cf.exe must end in the same values, so the loop checks them alike.
        EXPECT_EQ(num("sinfo", "vrnSiReboot"), 2);
        EXPECT_EQ(num("sinfo", "vrnSiRebootFlags"), 14);
        EXPECT_EQ(set_int("sinfo", "vrnSiReboot", 1, REBOOT_PARTITION), 0);
        EXPECT_EQ(set_int("sinfo", "vrnSiRebootFlags", 2, REBOOT_FLAGS_PARTITION_ALT), 0);
        uint8_t ev[2] = {};
        uint32_t len = sizeof ev;
        ASSERT_EQ(ev_read("XVTBT1", ev, &len), 0);
        // The first byte of the boot variable is 0x10 for the partition, where a normal reboot
        // writes 0x00.
        EXPECT_EQ(ev[0], 0x10);
        EXPECT_EQ(num("sinfo", "vrnSiRebootFlags"), 14) << "the file is the library's to rewrite";
    }
    // The device search mounts, looks, unmounts and cleans up, each as its own program.
    for (const char *p : {"/bin/mkdir ", "/bin/mount -F dosfs ", "/bin/umount ", "/bin/rmdir "})
        EXPECT_EQ(runs(p), 1u) << p;
}

TEST_F(SysInfo, NoSearchWhenTheBootVariablesAreMissing) {
    take({{"firmware", {{"evs", {{"XVHUV", nullptr}}}}},
          {"commands", {{{"cmd", "/bin/mount"}, {"output", "/dev/dsk/0s1 on /sys/cf dosfs rw\n"}},
                        {{"match", "/usr/bin/find *"}, {"output", "/sys/cf/cf.exe\n"}}}}});
    EXPECT_EQ(num("sinfo", "vrnSiReboot"), 3);
    // The command outputs in the patch would yield a partition, so zero runs show that the search
    // was never begun, not that it failed.
    EXPECT_EQ(runs("/bin/mount"), 0u);
    EXPECT_EQ(set_int("sinfo", "vrnSiReboot", 1, REBOOT_NORMAL), 0) << "reboots stay offered";
    // Error lines of find are not a find.
    take({{"commands", {{{"cmd", "/bin/mount"}, {"output", "/dev/dsk/0s1 on /sys/cf dosfs rw\n"}},
                        {{"match", "/usr/bin/find *"}, {"output", "find: '/sys/cf': Permission denied\n"}}}}});
    EXPECT_EQ(num("sinfo", "vrnSiReboot"), 3);
}

TEST_F(SysInfo, RackItemsAndRefusedItems) {
    take();
    EXPECT_EQ(set_int("sinfo", "vrnSiRackServerShutdownRole", 1, 4), -1);
    EXPECT_EQ(set_int("sinfo", "vrnSiRackServerShutdownRole", 1, 0), -1);
    EXPECT_EQ(set_int("sinfo", "vrnSiRackServerShutdownRole", 1, 2), 0);
    // Still 1 after an accepted phase 1: testing a value does not store it. The commit below does.
    EXPECT_EQ(obj_get_int(obj("sinfo"), find_item("vrnSiRackServerShutdownRole", obj("sinfo"))), 1);
    EXPECT_EQ(set_int("sinfo", "vrnSiRackServerShutdownRole", 2, 2), 0);
    EXPECT_EQ(obj_get_int(obj("sinfo"), find_item("vrnSiRackServerShutdownRole", obj("sinfo"))), 2);

    const std::string too_long(256, 'm'), longest(255, 'm');
    EXPECT_EQ(set("sinfo", "vrnSiRackServerMasterName", 1, too_long.c_str(), 256), -1);
    // The longest name is stored first so that the short one has something to leave behind.
    // "rack-a" is passed with length 6, without its closing zero, so the setter has to end the
    // string itself.
    EXPECT_EQ(set("sinfo", "vrnSiRackServerMasterName", 2, longest.c_str(), 255), 0);
    EXPECT_EQ(set("sinfo", "vrnSiRackServerMasterName", 2, "rack-a", 6), 0);
    mib_obj *o = obj("sinfo");
    EXPECT_STREQ(static_cast<const char *>(item_value(obj_items(o) + find_item("vrnSiRackServerMasterName", o))), "rack-a")
        << "no tail of the longer name";
    // Here the answer is -1 and not -98: the item does have a callback, and it refuses the set in
    // both phases.
    for (int phase : {1, 2}) EXPECT_EQ(set_int("sinfo", "vrnSiFormFactor", phase, 3), -1);
}

}  // namespace
