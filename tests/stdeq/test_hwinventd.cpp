// The standard equipment agent program hwinventd on the simulated server,
// with this test playing the Peer Manager: its options, the EISA decision,
// common.1, the shared segment across instances and the processor
// handshake with the health agent vitalsd.
#include <signal.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "agent_harness.h"
#include "eventually.h"
#include "healthy_scenario.h"
#include "common/obj.h"
#include "common/paths.h"
#include "common/segment.h"
#include "le_bytes.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs the real hwinventd program, and vitalsd in the last test, as child processes under a
// private root with a simulated scenario, and judges them by exit status, log, object files and
// shared memory segment. run() starts a program and notes its pid; stop() or exit_of() reaps it
// and takes the pid off the list, so TearDown kills only what a test left running. Most tests wait
// for started() before looking at the segment, since the programs run at their own pace. The
// segment outlives processes, so TearDown removes it itself.
class Hwinventd : public AgentHarness {
protected:
    void SetUp() override {
        AgentHarness::SetUp();
        // The key is derived from this path, so it has to exist before seheshm_key() is called.
        fs::create_directories(vlx_path(SEHESHM_KEY_PATH));
        // Size 0 without IPC_CREAT only looks a segment up, so a negative result means that the
        // key is free.
        ASSERT_LT(shmget(seheshm_key(), 0, 0), 0) << "another segment has this root's key";
        scenario();
        // Handed over in the environment, which the programs started later inherit.
        setenv(PLAT_SCENARIO_ENV, (root + "/scenario.json").c_str(), 1);
    }
    void TearDown() override {
        // The programs go first: a segment marked for removal lives on until its last user has
        // detached.
        for (pid_t p : pids) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        const int id = shmget(seheshm_key(), 0, 0);
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
        unsetenv(PLAT_SCENARIO_ENV);
        AgentHarness::TearDown();
    }

    void scenario(const json &patch = json::object()) {
        std::ofstream(root + "/scenario.json") << healthy_scenario(patch).dump(1);
    }

    // Starts a program beside the others; its pid.
    pid_t run(const char *path, const char *name, const std::vector<std::string> &options) {
        std::vector<std::string> args{name};
        args.insert(args.end(), options.begin(), options.end());
        start_program(path, args);
        // start_program leaves the pid in the base class's single agent member. Moving it to the
        // list and resetting the member lets several programs run at the same time.
        pid_t p = agent;
        agent = -1;
        pids.push_back(p);
        return p;
    }
    pid_t hwinventd(const std::vector<std::string> &options) { return run(HWINVENTD, "hwinventd", options); }
    int exit_of(pid_t p) {
        // wait_exit works on the agent member, so the pid is put back there for the wait.
        agent = p;
        const int rc = wait_exit();
        // Once reaped, the pid may be given to some other process, which TearDown must not kill.
        std::erase(pids, p);
        return rc;
    }
    int stop(pid_t p) {
        kill(p, SIGTERM);
        return exit_of(p);
    }

    std::string group() { return registry_root() + "/stdeq"; }
    bool started() {
        // Waits for both signs, the object file and the value 1 in byte 2 of the segment, because
        // tests go on to read either one.
        return eventually([&] { return fs::exists(group() + "/common.1") && segment_byte(2) == 1; });
    }
    // The segment as it is now (empty when there is none); the test's
    // attachment is dropped again at once.
    std::vector<uint8_t> segment() {
        seheshm *s = seheshm_attach_existing();
        if (!s) return {};
        // Copied out so that the checks work on one moment's state and the test holds no
        // attachment that would keep a removed segment alive.
        std::vector<uint8_t> b(reinterpret_cast<uint8_t *>(s), reinterpret_cast<uint8_t *>(s) + SEHESHM_SIZE);
        seheshm_detach(s);
        return b;
    }
    int segment_byte(size_t at) {
        std::vector<uint8_t> b = segment();
        // A missing segment gives -1000, which no signed byte (-128 to 127) can equal, so a wait
        // for a byte value cannot succeed by mistake.
        return b.empty() ? -1000 : int8_t(b[at]);
    }
    void change_segment(const std::function<void(seheshm &)> &f) {
        seheshm *s = seheshm_attach_existing();
        // A failure here leaves only this helper: the calling test is marked as failed but goes
        // on.
        ASSERT_NE(s, nullptr);
        f(*s);
        seheshm_detach(s);
    }

    // Programs started and not yet reaped.
    std::vector<pid_t> pids;
};

// Plants a common.1 as if another instance had written it, then starts the program with options
// that end it early. Neither the file nor the absence of a segment may change, so these exits must
// come before anything is made or cleaned up.
TEST_F(Hwinventd, RefusedStartsLogTheirReasonAndLeaveARunningAgentsFilesAlone) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> logged;
        int status = 1;  // a refused start is a failure
    };
    const std::string usage = "USAGE hwinventd: \n";
    const Case cases[] = {
        {{"-h"}, {usage, "             NOT_OK - disable reboot\n"}, 0},
        {{"-p", "-5"}, {"hwinventd: Invalid polling rate  (PEER3002)\n"}},
        {{"-t", "ok"}, {"hwinventd: Bad trap argument: ok  (PEER3005)\n"}},
        {{"-t", "OK", "-x"}, {"hwinventd: Unknown command line option: x  (PEER3022)\n", usage}},
        {{"-p"}, {"hwinventd: Unknown command line option: p  (PEER3022)\n"}},
    };
    fs::create_directories(group());
    std::ofstream(group() + "/common.1") << "running";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options[0]);
        // Removed for each case, so a line logged by an earlier one cannot satisfy the check.
        fs::remove(root + "/agent.log");
        EXPECT_EQ(exit_of(hwinventd(c.options)), c.status);
        for (const std::string &line : c.logged) EXPECT_TRUE(wait_log(line, 100)) << line << agent_log();
        EXPECT_TRUE(fs::exists(group() + "/common.1"));
        EXPECT_TRUE(segment().empty()) << "no segment made";
    }
}

// A process whose effective user is not root is refused at the video step,
// late in the inventory: the start fails like any other, through the stop,
// which takes away the files and the segment made so far.
TEST_F(Hwinventd, StartRefusedWithoutEffectiveRootEndsThroughTheStop) {
    scenario({{"user", {{"uid", 0}, {"euid", 1000}}}});
    EXPECT_EQ(exit_of(hwinventd({"-p", "30"})), 1);
    EXPECT_TRUE(wait_log("You must be root to run this utility\n", 100)) << agent_log();
    EXPECT_FALSE(fs::exists(group())) << "the group directory went with the stop";
    EXPECT_TRUE(segment().empty()) << "and the segment";
}

TEST_F(Hwinventd, UsageListsItsOptionsButNotTheEisaLimits) {
    EXPECT_EQ(exit_of(hwinventd({"-h"})), 0);
    const char *lines[] = {
        "USAGE hwinventd: \n", "  -p arg : Poll frequency (in seconds)\n", "  -i     : Ignore Peer stop message\n",
        "  -s arg : Configure MIB item 'sets':\n", "  -t arg : Configure traps:\n", "  -a arg : snmp agent flag\n",
        "  -r arg : Configure system reboot\n", "             OK     - enable reboot\n",
        "             NOT_OK - disable reboot\n",
    };
    const std::string log = agent_log();
    size_t at = 0;
    for (const char *l : lines) {
        // Each search starts from the previous hit, so a line that appears only earlier in the log
        // is not found and the order is proved.
        at = log.find(l, at);
        ASSERT_NE(at, std::string::npos) << "in order: " << l;
    }
    // The options -e and -o are accepted, as the next test uses them, but the usage text must not
    // mention them.
    EXPECT_EQ(log.find("-e"), std::string::npos);
    EXPECT_EQ(log.find("-o"), std::string::npos);
}

TEST_F(Hwinventd, EisaDecisionAndTheBoardBlock) {
    struct Case {
        const char *what;
        std::vector<std::string> options;
        json patch;
        bool eisa;
    };
    // The pairs lie on either side of each limit: 100 passes and 131 does not for -e, 300 passes
    // and 323 does not for -o. Only when both pass do the options switch EISA off; with one over
    // its limit the result is the same as with no option.
    const Case cases[] = {
        {"no option: the ROM decides", {}, json::object(), true},
        {"both limits met", {"-o", "300", "-e", "100"}, json::object(), false},
        {"-e over its limit", {"-o", "300", "-e", "131"}, json::object(), true},
        {"-o over its limit", {"-o", "323", "-e", "100", "-a"}, json::object(), true},
        {"a machine without EISA", {"-p", "30"},
         {{"memory", {{"regions", {{{"at", "0xFFFD9"}, {"data", "ISA!"}}, {{"at", "0xFFFEA"}, {"data", "VARNEL"}}}},
                      {"sit", nullptr}}}},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the start, so that the program finds this case's memory when it takes its
        // inventory.
        scenario(c.patch);
        fs::remove(root + "/agent.log");
        pid_t p = hwinventd(c.options);
        ASSERT_TRUE(started()) << agent_log();
        std::vector<uint8_t> s = segment();
        EXPECT_EQ(s[165], 1) << "board block valid";
        // The two signed words are 0 with EISA and -1 without, and the three letters at 174 are
        // filled in only with EISA.
        EXPECT_EQ(int32_t(le32(&s[166])), c.eisa ? 0 : -1);
        EXPECT_EQ(int32_t(le32(&s[170])), c.eisa ? 0 : -1);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(&s[174]), 3), c.eisa ? "VRN" : std::string(3, '\0'));
        // Compares two truth values, so the line must be there without EISA and must be missing
        // with it.
        EXPECT_EQ(agent_log().find("IS EISA = NOT OK\n") != std::string::npos, !c.eisa) << agent_log();
        EXPECT_EQ(stop(p), 0);
        EXPECT_TRUE(segment().empty());
    }
}

TEST_F(Hwinventd, CommonModuleObjectCarriesThePackageVersion) {
    struct Case {
        json rule;
        std::string version;
    };
    // The version is the command's output without its newline, cut to six characters: 1234567890
    // becomes 123456. Empty output gives an empty version.
    const Case cases[] = {
        {{{"match", "/usr/bin/pkginfo -l vlxsvr*"}, {"output", "2.30\n"}}, "2.30"},
        {{{"match", "/usr/bin/pkginfo -l vlxsvr*"}, {"output", "1234567890\n"}}, "123456"},
        {{{"match", "/usr/bin/pkginfo -l vlxsvr*"}, {"output", "7.1"}}, "7.1"},
        {{{"match", "/usr/bin/pkginfo -l vlxsvr*"}, {"output", ""}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        scenario({{"commands", {c.rule}}});
        pid_t p = hwinventd({"-p", "30"});
        ASSERT_TRUE(started()) << agent_log();
        // The image is on the heap and belongs to the test, which frees it below.
        mib_obj *img = read_obj(obj_path("stdeq/common.1").c_str());
        ASSERT_NE(img, nullptr);
        // The object names its owner by process id, so it must be the instance just started.
        EXPECT_EQ(img->mbox, p);
        const mib_item *it = obj_items(img);
        EXPECT_EQ(*static_cast<const int32_t *>(item_value(it)), 1);
        EXPECT_STREQ(static_cast<const char *>(item_value(it + 1)), "Varnel Standard Equipment Agent for Linux");
        // The length is bounded at 6 because a version that fills the field need not be followed
        // by a zero byte.
        EXPECT_EQ(std::string(static_cast<const char *>(item_value(it + 2)), strnlen(static_cast<const char *>(item_value(it + 2)), 6)),
                  c.version);
        EXPECT_EQ(it[3].cur_len, 7);
        EXPECT_EQ(std::memcmp(item_value(it + 3), "\0\0\0\0\0\0\0", 7), 0);
        EXPECT_STREQ(static_cast<const char *>(item_value(it + 4)), "To gather Standard Equipment data for Linux.");
        std::free(img);
        EXPECT_EQ(stop(p), 0);
        EXPECT_FALSE(fs::exists(group())) << "agent_stop removed the group directory";
        EXPECT_TRUE(fs::exists(registry_root()));
    }
}

TEST_F(Hwinventd, SecondInstanceSharesTheSegmentAndKeepsTheFirstOnesFiles) {
    pid_t first = hwinventd({"-p", "30"});
    ASSERT_TRUE(started()) << agent_log();
    // Byte 0 counts the instances sharing the segment. In this test it goes 1, 2, back to 1, and
    // then the segment is gone.
    EXPECT_EQ(segment_byte(0), 1);
    EXPECT_EQ(segment_byte(36), 1) << "the health agent may refresh";
    pid_t second = hwinventd({"-p", "30"});
    ASSERT_TRUE(eventually([&] { return segment_byte(0) == 2; })) << agent_log();
    // Each asks to connect only after its start-up, so neither is stopped
    // in the middle of its inventory.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(accept_connect().text(), "hwinventd") << agent_log();

    // A refused start beside them changes nothing.
    EXPECT_EQ(exit_of(hwinventd({"-x"})), 1);
    EXPECT_EQ(segment_byte(0), 2);

    EXPECT_EQ(stop(first), 0);
    EXPECT_EQ(segment_byte(0), 1) << "the segment stays for the second";
    // The first instance made these files too, but its stop must leave them while the count shows
    // another user.
    EXPECT_TRUE(fs::exists(group() + "/common.1")) << "the second instance's files stay";
    EXPECT_EQ(stop(second), 0);
    EXPECT_TRUE(segment().empty()) << "removed with the last instance";
    EXPECT_FALSE(fs::exists(group()));
}

TEST_F(Hwinventd, SegmentOfACrashedInstanceIsTakenOver) {
    pid_t crashed = hwinventd({"-p", "30"});
    ASSERT_TRUE(started()) << agent_log();
    // SIGKILL cannot be caught, so the program has no chance to lower the count or remove its
    // files and segment.
    kill(crashed, SIGKILL);
    exit_of(crashed);
    EXPECT_EQ(segment_byte(0), 1) << "left behind with its count";

    pid_t next = hwinventd({"-p", "30"});
    // Waits for the log line first, because started() could be satisfied by the file and segment
    // that the killed instance left behind.
    ASSERT_TRUE(eventually([&] { return agent_log().find("taking over") != std::string::npos; })) << agent_log();
    ASSERT_TRUE(started());
    // The count is 1 and not 2: the dead instance's share was dropped. Otherwise the stop below
    // would leave the segment in place.
    EXPECT_EQ(segment_byte(0), 1);
    EXPECT_EQ(stop(next), 0);
    EXPECT_TRUE(segment().empty()) << "not leaked";
}

TEST_F(Hwinventd, SegmentOfAnotherSizeNobodyUsesIsReplaced) {
    // Created but never attached, so the segment has the right key, a size of 64 and no users.
    const int stale = shmget(seheshm_key(), 64, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(stale, 0);
    pid_t p = hwinventd({"-p", "30"});
    ASSERT_TRUE(started()) << agent_log();
    shmid_ds ds{};
    ASSERT_EQ(shmctl(shmget(seheshm_key(), 0, 0), IPC_STAT, &ds), 0);
    // The key now leads to a segment of full size, so the old one was replaced and not reused.
    EXPECT_EQ(ds.shm_segsz, SEHESHM_SIZE);
    EXPECT_EQ(stop(p), 0);
}

TEST_F(Hwinventd, FailedStartUndoesWhatItMade) {
    // Under a root this long the first object, misc, does not fit its path, so the start fails after the segment and the group
    // directory were made.
    const std::string queue_root = vlx_root();
    const std::string deep = queue_root + "/" + std::string(60, 'd');
    // Both the registry paths and the segment's key follow VLX_ROOT, so everything from here to
    // its restoring concerns the deep root.
    setenv("VLX_ROOT", deep.c_str(), 1);
    fs::create_directories(vlx_path(SEHESHM_KEY_PATH));
    // Results are only collected while the deep root is set. An ASSERT that failed here would
    // return at once and leave TearDown working with the wrong root and key.
    const bool key_free = shmget(seheshm_key(), 0, 0) < 0;
    // With the key already taken no program is started, and -1 stands in for both the pid and the
    // exit status.
    pid_t p = key_free ? hwinventd({"-p", "30"}) : -1;
    const int rc = key_free ? exit_of(p) : -1;
    const bool segment_left = shmget(seheshm_key(), 0, 0) >= 0;
    const bool group_left = fs::exists(registry_root() + "/stdeq");
    setenv("VLX_ROOT", queue_root.c_str(), 1);
    ASSERT_TRUE(key_free) << "another segment has the deep root's key";
    EXPECT_EQ(rc, 1);
    EXPECT_NE(agent_log().find("stdeq/misc"), std::string::npos) << "the object that failed: " << agent_log();
    EXPECT_FALSE(segment_left) << agent_log();
    EXPECT_FALSE(group_left);
}

// The handshake byte goes 1 -> 0 by the health agent's poll and 0 -> 1 by
// the standard equipment agent's; each side changes it only in its phase.
TEST_F(Hwinventd, ProcessorHandshakeWithTheHealthAgent) {
    // Connected, each agent polls at its alarm.
    pid_t hw = hwinventd({"-p", "3600"});
    ASSERT_TRUE(started()) << agent_log();
    // The connection is accepted first because the agent polls at its alarm only once it is
    // connected.
    ASSERT_EQ(accept_connect().text(), "hwinventd");
    change_segment([](seheshm &s) {
        s.cpu_count = 2;
        // These flags are bytes 149 to 151 of the segment, and the handshake is byte 36. With a
        // count of 2, the health agent may clear the first two flags only.
        s.cpu_thresh_flag[0] = s.cpu_thresh_flag[1] = 1;
        s.cpu_thresh_flag[2] = 7;  // beyond the count: not the health agent's to clear
    });
    EXPECT_EQ(segment_byte(36), 1) << "set at attach";

    pid_t health = run(VITALSD, "vitalsd", {"-p", "3600"});
    ASSERT_EQ(accept_connect().text(), "vitalsd");
    ASSERT_TRUE(eventually([&] { return segment_byte(36) == 0; })) << "the health agent's first poll";
    std::vector<uint8_t> s = segment();
    EXPECT_EQ(s[149], 0);
    EXPECT_EQ(s[150], 0);
    EXPECT_EQ(s[151], 7);

    // Stands for the agent's own poll alarm. Its check uses the refreshed flags and then sets the
    // handshake back to 1.
    kill(hw, SIGALRM);
    ASSERT_TRUE(eventually([&] { return segment_byte(36) == 1; })) << "consumed by the threshold check";
    // Raised again so that the 0 expected below comes from the second refresh and is not left over
    // from the first.
    change_segment([](seheshm &s) { s.cpu_thresh_flag[1] = 1; });
    kill(health, SIGALRM);
    ASSERT_TRUE(eventually([&] { return segment_byte(36) == 0; })) << "refreshed again";
    EXPECT_EQ(segment_byte(150), 0);

    EXPECT_EQ(stop(health), 0);
    // Byte 0 counts hwinventd instances only, so vitalsd coming and going leaves it at 1, and the
    // segment goes away with hwinventd.
    EXPECT_EQ(segment_byte(0), 1) << "the health agent counts for nothing";
    EXPECT_EQ(stop(hw), 0);
    EXPECT_TRUE(segment().empty());
}

}  // namespace
