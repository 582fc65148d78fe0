// The simulated platform's seam: nodes, injected failures, scenario
// re-reads, memory, ports, commands, sleeps and the clock.
#include <fcntl.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>

#include "healthdrv.h"
#include "platform/drvcalls.h"
#include "platform/lowmem.h"
#include "sim_fixture.h"

namespace {

// Drives the plat_* calls against a scenario the test writes first, then checks return values,
// errno, the data read and, for ports, commands and sleeps, the journal of what was asked. Node
// tests open a descriptor, send requests or reads through it and close it. Port tests must obtain
// I/O privilege before they touch a port and hand it back at the end, since it belongs to the
// process and not to a descriptor. The last test leaves the scenario aside and checks how low
// memory buffers are resolved by address.
constexpr const char *CCSM = "/dev/vrnhealth/ccsm";

TEST_F(SimTest, NodesOpenAsTheScenarioDescribes) {
    std::filesystem::create_directories(root_ + "/etc");
    std::ofstream(root_ + "/etc/plain") << "x";
    scenario({{"absent", {"/dev/vrnhealth/cmca"}}});
    struct Case { const char *path; bool opens; int err; };
    const Case cases[] = {
        {"/dev/vrnhealth/crom", true, 0},
        {"/dev/vrnhealth/cmca", false, ENOENT},   // listed as absent
        {"/dev/vrnhealth/nosuch", false, ENOENT}, // no simulated driver
        {"/dev/sda", false, ENOENT},              // never the host's nodes
        {"/etc/plain", true, 0},                  // plain files come from under the root
        {"/etc/missing", false, ENOENT},
    };
    for (const auto &c : cases) {
        // Cleared for each path, so an ENOENT left by an earlier case cannot satisfy a later
        // check.
        errno = 0;
        int fd = plat_open(c.path, O_RDONLY);
        EXPECT_EQ(fd >= 0, c.opens) << c.path;
        if (fd >= 0) EXPECT_EQ(plat_close(fd), 0) << c.path;
        else EXPECT_EQ(errno, c.err) << c.path;
    }
}

TEST_F(SimTest, OpenFaultHitsTheGivenNumberOfTimes) {
    // With times at 2 the fault is used up by the loop below: opens one and two fail with EBUSY,
    // and the third gets a descriptor.
    scenario({{"faults", {{{"node", CCSM}, {"on", "open"}, {"times", 2}, {"errno", EBUSY}}}}});
    for (int i = 0; i < 2; ++i) {
        errno = 0;
        EXPECT_EQ(plat_open(CCSM, O_RDONLY), -1);
        EXPECT_EQ(errno, EBUSY);
    }
    int fd = plat_open(CCSM, O_RDONLY);
    EXPECT_GE(fd, 0);
    plat_close(fd);
}

TEST_F(SimTest, RequestFaultHitsOnlyItsRequest) {
    // The fault is tied to request 34, which is the one csm_fan_status sends, and is good for one
    // hit.
    scenario({{"ccsm", {{"fan_status", 5}, {"temp_status", 9}}},
              {"faults", {{{"node", CCSM}, {"on", "ioctl"}, {"request", 34}, {"times", 1}, {"errno", EIO}}}}});
    int fd = plat_open(CCSM, O_RDONLY);
    uint32_t w = 0;
    errno = 0;
    EXPECT_EQ(csm_fan_status(fd, &w), -1);
    EXPECT_EQ(errno, EIO);
    // This call sits between the two fan calls to show that another request neither fails nor uses
    // up the fault. The second fan call then returns the scenario's 5.
    EXPECT_EQ(csm_temp_status(fd, &w), 0);
    EXPECT_EQ(w, 9u);
    EXPECT_EQ(csm_fan_status(fd, &w), 0);
    EXPECT_EQ(w, 5u);
    plat_close(fd);
}

TEST_F(SimTest, ScenarioIsReadAgainWhenItChanges) {
    scenario({{"ccsm", {{"temp_status", 0}}}});
    int fd = plat_open(CCSM, O_RDONLY);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    uint32_t w = 1;
    ASSERT_EQ(csm_temp_status(fd, &w), 0);
    EXPECT_EQ(w, 0u);
    // The descriptor stays open across the rewrite, so the new value has to reach a node that was
    // opened under the old scenario.
    scenario({{"ccsm", {{"temp_status", 0x80}}}});
    ASSERT_EQ(csm_temp_status(fd, &w), 0);
    EXPECT_EQ(w, 0x80u);
    // A file that does not parse leaves the last good scenario in force.
    std::ofstream(scenario_path_) << "{ not json";
    ::testing::internal::CaptureStderr();
    // The file is parsed again during this request, so the capture of stderr has to be running
    // before it.
    ASSERT_EQ(csm_temp_status(fd, &w), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("not a JSON object"), std::string::npos);
    EXPECT_EQ(w, 0x80u);
    plat_close(fd);
}

TEST_F(SimTest, PhysicalMemoryHoldsTheLaidOutRegions) {
    // Addresses are given both as hex strings and as plain numbers. The size puts the last byte at
    // 0xFFFFF, and VARNEL fills 0xFFFEA to 0xFFFEF.
    scenario({{"memory",
               {{"size", "0x100000"},
                {"regions", {{{"at", "0xFFFEA"}, {"data", "VARNEL"}}, {{"at", 16}, {"data", {{"hex", "01 02"}}}}}}}}});
    int fd = plat_open("/dev/mem", O_RDONLY);
    ASSERT_GE(fd, 0);
    char b[8] = {};
    ASSERT_EQ(plat_lseek(fd, 0xFFFEA, SEEK_SET), 0xFFFEA);
    ASSERT_EQ(plat_read(fd, b, 6), 6);
    EXPECT_EQ(std::string(b, 6), "VARNEL");
    // The read ends at the top of the memory that exists: a short read,
    // then a failure.
    ASSERT_EQ(plat_lseek(fd, 0xFFFFC, SEEK_SET), 0xFFFFC);
    // From 0xFFFFC only 0x100000 - 0xFFFFC = 4 bytes are left of the 8 asked for. That read moves
    // the position to the end, where the next one finds nothing and fails with EFAULT.
    EXPECT_EQ(plat_read(fd, b, 8), 4);
    EXPECT_EQ(plat_read(fd, b, 1), -1);
    EXPECT_EQ(errno, EFAULT);
    // Reads bytes 15 to 18, one on either side of the two laid at 16 and 17, to show that gaps
    // between regions read as zero.
    ASSERT_EQ(plat_lseek(fd, 15, SEEK_SET), 15);
    ASSERT_EQ(plat_read(fd, b, 4), 4);
    EXPECT_EQ(std::vector<char>(b, b + 4), (std::vector<char>{0, 1, 2, 0}));
    plat_close(fd);
}

TEST_F(SimTest, SitAndBios32HeadersAreLaidAsTheFirmwareLaysThem) {
    scenario({{"memory",
               {{"sit", {{"at", "0xF8100"}, {"records", {{{"type", 12}, {"data", {{"hex", "aa bb"}}}}}}}},
                {"bios32", {{"at", "0xFD000"}, {"entry", "0xFD010"}}}}}});
    int fd = plat_open("/dev/mem", O_RDONLY);
    unsigned char b[16];
    plat_lseek(fd, 0xF8026, SEEK_SET);
    plat_read(fd, b, 2);
    // The word holds the low 16 bits of the table's address: 0xF8100 - 0xF0000 = 0x8100.
    EXPECT_EQ(b[0] | b[1] << 8, 0x8100);
    plat_lseek(fd, 0xF8100, SEEK_SET);
    plat_read(fd, b, 10);
    // After the four signature letters comes the record: type 12, data length 2, the two data
    // bytes, then zeros.
    EXPECT_EQ(std::vector<unsigned char>(b, b + 10),
              (std::vector<unsigned char>{'!', 'S', 'I', 'T', 12, 2, 0xaa, 0xbb, 0, 0}));
    plat_lseek(fd, 0xFD000, SEEK_SET);
    plat_read(fd, b, 16);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b), 4), "_32_");
    EXPECT_EQ(b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24, 0xFD010);
    unsigned sum = 0;
    // The header's 16 bytes, checksum included, must add up to a multiple of 256.
    for (unsigned char c : b) sum += c;
    EXPECT_EQ(sum % 256, 0u);
    plat_close(fd);
}

TEST_F(SimTest, PortAccessWithoutPrivilegeFaults) {
    // Privilege left over in this process would let the read below succeed, so both kinds are
    // dropped first.
    plat_iopl(0);
    plat_ioperm(0x70, 2, 0);
    // The block runs in a child process, so the signal ends the child and not the test run. The
    // text is matched against what the child wrote to stderr.
    EXPECT_EXIT(
        {
#ifdef VLX_SANITIZE
            // AddressSanitizer takes SIGSEGV and exits with a report; the
            // default action shows the signal the platform raised.
            signal(SIGSEGV, SIG_DFL);
#endif
            plat_inb(0x71);
        },
        ::testing::KilledBySignal(SIGSEGV), "without I/O privilege");
}

TEST_F(SimTest, CmosAndPortsAnswerFromTheScenario) {
    scenario({{"cmos", {{"0x10", "0x40"}}}, {"ports", {{"0xC64", 6}}}});
    // Two ports from 0x70 cover the CMOS index and data ports. 0xC64 lies outside that range and
    // needs the plat_iopl call further down.
    ASSERT_EQ(plat_ioperm(0x70, 2, 1), 0);
    // 0x90 without bit 7 is 0x10, the byte the scenario sets to 0x40.
    plat_outb(0x90, 0x70);  // bit 7 of the index selects no other byte
    EXPECT_EQ(plat_inb(0x71), 0x40);
    ASSERT_EQ(plat_iopl(3), 0);
    EXPECT_EQ(plat_inb(0xC64), 6);
    EXPECT_EQ(plat_inb(0xC99), 0xFF);  // nothing answers
    plat_outb(7, 0xC64);
    // The port keeps what was written: it answered 6 from the scenario before and answers 7 now.
    EXPECT_EQ(plat_inb(0xC64), 7);
    const auto writes = journal("port_write");
    ASSERT_EQ(writes.size(), 1u);  // the CMOS index select is not a side effect
    EXPECT_EQ(writes[0]["port"], 0xC64);
    EXPECT_EQ(writes[0]["value"], 7);
    plat_iopl(0);
    plat_ioperm(0x70, 2, 0);
}

TEST_F(SimTest, RefusedPrivilegeIsReported) {
    // Neither fault names an errno, and the iopl one is seen as EPERM. For ioperm the request is
    // matched with the first port, so 0x70 is refused while 0x80 is granted.
    scenario({{"faults", {{{"node", "ports"}, {"on", "iopl"}}, {{"node", "ports"}, {"on", "ioperm"}, {"request", 0x70}}}}});
    errno = 0;
    EXPECT_EQ(plat_iopl(3), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(plat_ioperm(0x70, 1, 1), -1);
    EXPECT_EQ(plat_ioperm(0x80, 1, 1), 0);
    plat_ioperm(0x80, 1, 0);
}

TEST_F(SimTest, MachineCommandsNeverRun) {
    // This file would appear only if the touch command below were really run.
    const std::string marker = root_ + "/ran";
    // A rule picks its command by a pattern in match or by the exact text in cmd. A start of false
    // makes the command fail to start, and status becomes its exit status.
    scenario({{"commands",
               {{{"match", "mount | awk*"}, {"output", "/mnt/c\n/mnt/d\n"}},
                {{"cmd", "cd /; init 0"}, {"output", "0123456789"}},
                {{"match", "missing*"}, {"start", false}},
                {{"match", "/bin/ps*"}, {"output", "x\n"}, {"status", 1}}}}});
    const std::string touch = "touch " + marker;
    char out[6];
    // No rule covers this command, so it counts as a success with empty output.
    EXPECT_EQ(plat_command(touch.c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(plat_command("cd /; init 0", out, sizeof out), 0);
    EXPECT_STREQ(out, "01234");  // cut to size - 1
    EXPECT_EQ(plat_command("missing --x", out, sizeof out), -1);
    // The pattern's star also matches nothing at all. A pipe that cannot start gives a null
    // pointer, where plat_command gives -1.
    EXPECT_EQ(plat_popen("missing"), nullptr);

    FILE *fp = plat_popen("mount | awk -v DOSFS=dosfs '$4==DOSFS {print $3}'");
    ASSERT_NE(fp, nullptr);
    char line[100];
    std::vector<std::string> lines;
    while (fgets(line, sizeof line, fp)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"/mnt/c\n", "/mnt/d\n"}));
    EXPECT_EQ(plat_pclose(fp), 0);
    fp = plat_popen("/bin/ps -u root");
    ASSERT_NE(fp, nullptr);
    // The result is a wait status, not a bare exit code, so it has to be taken apart with the
    // WIFEXITED and WEXITSTATUS macros.
    int status = plat_pclose(fp);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    EXPECT_FALSE(std::filesystem::exists(marker));
    const auto cmds = journal("command");
    // Three plat_command calls and three plat_popen calls: the two that failed to start are
    // journaled too, which makes the mount pipeline number 4.
    ASSERT_EQ(cmds.size(), 6u);
    EXPECT_EQ(cmds[0]["cmd"], touch);
    EXPECT_EQ(cmds[1]["cmd"], "cd /; init 0");
    EXPECT_EQ(cmds[4]["via"], "pipe");
}

TEST_F(SimTest, SleepsAreCountedNotTaken) {
    scenario({{"clock", {{"now", 1000000}}}});
    const time_t before = plat_time();
    plat_sleep(3600);  // would end the test by its timeout if it were taken
    plat_sleep(5);
    // Both sleeps move the simulated clock on: 3600 + 5 = 3605.
    EXPECT_EQ(plat_time() - before, 3605);
    const auto sleeps = journal("sleep");
    ASSERT_EQ(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[0]["seconds"], 3600);
    EXPECT_EQ(sleeps[1]["seconds"], 5);
}

TEST_F(SimTest, LowBuffersAreBelowFourGigabytesAndResolveOnlyInside) {
    char src[32] = "abc";
    low_buf a(src, sizeof src);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(uintptr_t(a.data()), uintptr_t(a.addr()));
    EXPECT_EQ(std::memcmp(a.data(), "abc", 4), 0);
    EXPECT_EQ(lowmem_resolve(a.addr(), 32), a.data());
    // A range resolves when it lies wholly inside the buffer: 8 + 24 = 32 ends exactly at its end,
    // while 33 bytes from the start or one byte before it give null.
    EXPECT_EQ(lowmem_resolve(a.addr() + 8, 24), static_cast<char *>(a.data()) + 8);
    EXPECT_EQ(lowmem_resolve(a.addr(), 33), nullptr);
    EXPECT_EQ(lowmem_resolve(a.addr() - 1, 2), nullptr);
    uint32_t gone;
    {
        low_buf b(nullptr, 8);
        // The address outlives the buffer on purpose: once b is destroyed at the end of the block,
        // the same number must no longer resolve.
        gone = b.addr();
        EXPECT_NE(lowmem_resolve(gone, 8), nullptr);
    }
    EXPECT_EQ(lowmem_resolve(gone, 8), nullptr);
}

}  // namespace
