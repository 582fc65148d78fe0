// The simulated platform's numbered node families, directory listings, the
// backend chosen once, and the descriptor holder.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/plat_fd.h"
#include "platform/records.h"
#include "platform/sim/sim.h"
#include "sim_fixture.h"

namespace {

using vlxsim::sim_node;

// A driver of two test families: each request answers the unit's number
// and its scenario entry's "value".
int unit_ioctl(sim_node &node, unsigned long, unsigned long arg) {
    // The entry is looked up at each request, not at open, so a descriptor that stays open answers
    // from the scenario in force now. Once the unit's entry is gone, the value written is 0.
    const auto entry = vlxsim::unit_config(node);
    put_le32(reinterpret_cast<void *>(arg), uint32_t(vlxsim::num(vlxsim::field(entry, "value"))));
    // The unit travels as the ioctl's result and the value through the caller's buffer, which must
    // have room for four bytes.
    return node.unit;
}

class FamilyTest : public SimTest {
protected:
    // The two families cover both ways of numbering: %d takes a decimal number, %c a letter with a
    // as unit 0. The first finds its units in the list "controllers" inside "ctl", the second
    // directly under "disks", keyed by the number as text.
    void SetUp() override {
        SimTest::SetUp();
        vlxsim::register_family({"/dev/vlxtest/c%dd0", "ctl", "controllers", unit_ioctl, nullptr});
        vlxsim::register_family({"/dev/vlxtest/sd%c", "disks", nullptr, unit_ioctl, nullptr});
    }
    // Controllers 0, 2 and 10 (1 is a gap); disks a and c.
    json hardware(const json &extra = json::object()) {
        // A controller's index in the list is its unit, so the nulls hold the places of 1 and 3 to
        // 9, and each value is 100 plus the unit. Disk keys "0" and "2" are sda and sdc.
        json doc = {{"ctl", {{"controllers", {{{"value", 100}}, nullptr, {{"value", 102}}, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr, {{"value", 110}}}}}},
                    {"disks", {{"0", {{"value", 7}}}, {"2", {{"value", 9}}}}}};
        // A merge patch joins objects key by key but replaces an array whole, so extra can add
        // "absent" or "faults" but cannot change one controller.
        doc.merge_patch(extra);
        return doc;
    }
    // The unit and value a member answers, or -1 and the errno of its open.
    std::pair<int, int> ask(const char *path) {
        // Cleared so that a failed open that sets no errno shows as 0 instead of a leftover code.
        errno = 0;
        int fd = plat_open(path, O_RDONLY);
        if (fd < 0) return {-1, errno};
        uint8_t word[4] = {};
        int unit = plat_ioctl(fd, 1, reinterpret_cast<unsigned long>(word));
        // Saved before the close, which may change errno.
        int err = errno;
        plat_close(fd);
        // A first value of -2 tells a failed ioctl from a failed open, which gives -1.
        return unit < 0 ? std::pair{-2, err} : std::pair{unit, int(le32(word))};
    }
};

TEST_F(FamilyTest, MemberReachesItsDriverWithItsUnit) {
    scenario(hardware());
    struct Case { const char *path; int unit; int value_or_errno; };
    const Case cases[] = {
        {"/dev/vlxtest/c0d0", 0, 100},
        {"/dev/vlxtest/c2d0", 2, 102},
        {"/dev/vlxtest/c10d0", 10, 110},
        {"/dev/vlxtest/c1d0", -1, ENOENT},    // a gap in the list
        {"/dev/vlxtest/c11d0", -1, ENOENT},   // past its end
        {"/dev/vlxtest/c02d0", -1, ENOENT},   // not how the numbering spells 2
        {"/dev/vlxtest/cd0", -1, ENOENT},
        {"/dev/vlxtest/c-1d0", -1, ENOENT},
        {"/dev/vlxtest/c2d1", -1, ENOENT},
        {"/dev/vlxtest/sda", 0, 7},
        {"/dev/vlxtest/sdc", 2, 9},
        {"/dev/vlxtest/sdb", -1, ENOENT},
        {"/dev/vlxtest/sdA", -1, ENOENT},
        {"/dev/vlxtest/sda1", -1, ENOENT},
    };
    // The last column is compared with a value or an errno, depending on which of the two ask()
    // returned.
    for (const auto &c : cases) {
        auto [unit, v] = ask(c.path);
        EXPECT_EQ(unit, c.unit) << c.path;
        EXPECT_EQ(v, c.value_or_errno) << c.path;
    }
}

TEST_F(FamilyTest, MembersFollowTheScenarioAbsenceAndFaults) {
    // The sdc fault strikes the ioctl, so its open still succeeds and ask() gives -2. The c10d0
    // fault is limited to one open, so the first ask fails with EBUSY and the second reaches unit
    // 10.
    scenario(hardware({{"absent", {"/dev/vlxtest/c2d0"}},
                       {"faults", {{{"node", "/dev/vlxtest/sdc"}, {"on", "ioctl"}, {"errno", EIO}},
                                   {{"node", "/dev/vlxtest/c10d0"}, {"on", "open"}, {"times", 1}, {"errno", EBUSY}}}}}));
    EXPECT_EQ(ask("/dev/vlxtest/c2d0"), std::pair(-1, ENOENT));
    EXPECT_EQ(ask("/dev/vlxtest/c0d0"), std::pair(0, 100));
    EXPECT_EQ(ask("/dev/vlxtest/sdc"), std::pair(-2, EIO));
    EXPECT_EQ(ask("/dev/vlxtest/sda"), std::pair(0, 7));
    EXPECT_EQ(ask("/dev/vlxtest/c10d0"), std::pair(-1, EBUSY));
    EXPECT_EQ(ask("/dev/vlxtest/c10d0"), std::pair(10, 110));

    // The hardware changes: controller 0 goes, 1 comes.
    json changed = hardware();
    // Edited by index in a fresh copy, since a patch with a "controllers" array would drop the
    // other entries.
    changed["ctl"]["controllers"][0] = nullptr;
    changed["ctl"]["controllers"][1] = {{"value", 101}};
    scenario(changed);
    EXPECT_EQ(ask("/dev/vlxtest/c0d0"), std::pair(-1, ENOENT));
    EXPECT_EQ(ask("/dev/vlxtest/c1d0"), std::pair(1, 101));
}

TEST_F(FamilyTest, OpenMemberSeesItsUnitLeave) {
    scenario(hardware());
    plat_fd fd(plat_open("/dev/vlxtest/c2d0", O_RDONLY));
    ASSERT_TRUE(fd.valid());
    json gone = hardware();
    gone["ctl"]["controllers"][2] = nullptr;
    scenario(gone);
    // Filled with ones so that the 0 read below can only come from the driver's write, not from an
    // untouched buffer.
    uint8_t word[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(plat_ioctl(fd, 1, reinterpret_cast<unsigned long>(word)), 2);
    EXPECT_EQ(le32(word), 0u) << "no entry left for the unit";
}

TEST_F(FamilyTest, DirectoriesListWhatOpenFinds) {
    // An absent node must vanish from the listing as it does from open: sda is missing below, and
    // so is mem from "/dev/".
    scenario(hardware({{"absent", {"/dev/vlxtest/sda", "/dev/mem"}}}));
    std::vector<std::string> names;
    ASSERT_EQ(plat_list_dir("/dev/vlxtest", &names), 0);
    // Names sort as text, not by unit, so c10d0 comes before c2d0.
    EXPECT_EQ(names, (std::vector<std::string>{"c0d0", "c10d0", "c2d0", "sdc"}));
    // The trailing slash is accepted, a directory with several nodes below it appears once, and
    // the names of the previous call are replaced, not added to.
    ASSERT_EQ(plat_list_dir("/dev/", &names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"vlxtest", "vrnhealth"}));
    ASSERT_EQ(plat_list_dir("/dev/vrnhealth", &names), 0);
    EXPECT_EQ(names.size(), 8u);

    names = {"stale"};
    errno = 0;
    // The path is the start of an existing directory's name but not the whole of it, and must not
    // match.
    EXPECT_EQ(plat_list_dir("/dev/vlxtes", &names), -1);
    EXPECT_EQ(errno, ENOENT);
    scenario(json::object());
    EXPECT_EQ(plat_list_dir("/dev/vlxtest", &names), -1) << "no units, no directory";
    EXPECT_EQ(errno, ENOENT);

    // Outside "/dev" the files under the root are listed, as open finds them.
    std::filesystem::create_directories(root_ + "/proc/bus/sub");
    // The temporary stream closes at the end of the statement, so the file is in place before the
    // listing.
    std::ofstream(root_ + "/proc/bus/b") << "x";
    std::ofstream(root_ + "/proc/bus/.a") << "x";
    ASSERT_EQ(plat_list_dir("/proc/bus", &names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{".a", "b", "sub"}));
    EXPECT_EQ(plat_list_dir("/proc/none", &names), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SimTest, RealBackendListsTheRootsDirectories) {
    // The variable has to go before the reset, as the backend is chosen at the first call after
    // it.
    unsetenv(PLAT_SCENARIO_ENV);
    plat_reset();
    std::filesystem::create_directories(root_ + "/dev/arx");
    // Created in reverse order, so the expected result also shows that the names are sorted.
    std::ofstream(root_ + "/dev/arx/c1d0") << "";
    std::ofstream(root_ + "/dev/arx/c0d0") << "";
    std::vector<std::string> names;
    ASSERT_EQ(plat_list_dir("/dev/arx", &names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"c0d0", "c1d0"}));
    EXPECT_EQ(plat_list_dir("/dev/none", &names), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SimTest, BackendIsChosenOnceUntilReset) {
    ASSERT_TRUE(plat_simulated());
    unsetenv(PLAT_SCENARIO_ENV);
    EXPECT_TRUE(plat_simulated()) << "the environment is read at the first call only";
    // Opened while the simulation is still in use, to be closed below after the other backend has
    // taken over.
    int fd = plat_open("/dev/vrnhealth/crom", O_RDONLY);
    EXPECT_GE(fd, 0);
    plat_reset();
    EXPECT_FALSE(plat_simulated());
    EXPECT_EQ(plat_close(fd), 0) << "a node opened before the reset closes through its own backend";
    errno = 0;
    EXPECT_EQ(plat_open("/dev/vrnhealth/crom", O_RDONLY), -1);   // no such node under the root
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SimTest, ResetStartsTheSimulationAfresh) {
    scenario({{"faults", {{{"node", "/dev/vrnhealth/crom"}, {"on", "open"}, {"times", 1}}}}, {"clock", {{"now", 1000}}}});
    EXPECT_EQ(plat_open("/dev/vrnhealth/crom", O_RDONLY), -1);
    // Sleeping moves the simulated clock, so 1000 becomes 1005, and the reset takes it back to the
    // scenario's start.
    plat_sleep(5);
    EXPECT_EQ(plat_time(), 1005);
    plat_reset();
    EXPECT_EQ(plat_time(), 1000);
    EXPECT_EQ(plat_open("/dev/vrnhealth/crom", O_RDONLY), -1) << "the fault counts afresh";
    int fd = plat_open("/dev/vrnhealth/crom", O_RDONLY);
    EXPECT_GE(fd, 0);
    plat_close(fd);
}

// F_GETFD fails on a closed descriptor. Its number may be given out again, so the check holds only
// until something else is opened.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST_F(SimTest, DescriptorHolderClosesWhatItOwns) {
    const char *node = "/dev/vrnhealth/crom";
    int raw;
    {
        plat_fd fd(plat_open(node, O_RDONLY));
        raw = fd.get();
        ASSERT_GE(raw, 0);
        EXPECT_EQ(int(fd), raw);
    }
    EXPECT_FALSE(is_open(raw)) << "closed when the holder went";

    plat_fd a(plat_open(node, O_RDONLY));
    const int first = a.get();
    plat_fd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), first);
    // The new node is opened while the first is still held, so the two numbers differ and the
    // check on first cannot be misled by reuse.
    b = plat_fd(plat_open(node, O_RDONLY));
    EXPECT_FALSE(is_open(first)) << "assignment closed the one held before";
    const int second = b.get();
    b.reset(second);
    EXPECT_TRUE(is_open(second)) << "taking the held descriptor again keeps it";
    // Release hands the descriptor over without closing it, so the test must close it itself.
    const int kept = b.release();
    EXPECT_FALSE(b.valid());
    EXPECT_TRUE(is_open(kept));
    EXPECT_EQ(plat_close(kept), 0);
    b.reset();   // holding nothing: nothing to close
}

}  // namespace
