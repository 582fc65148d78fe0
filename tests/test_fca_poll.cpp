// The poll: the tree's build and rebuild, what counts as a failed poll,
// the failure counting that ends the agent, and the trap-file housekeeping.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "agents/fibre/fcadump.h"
#include "agents/fibre/fcalist.h"
#include "agents/fibre/trapfiles.h"
#include "common/agent.h"
#include "fibre_fixture.h"

namespace {

// Runs polls against a simulated set of adapters and controllers and checks what they leave
// behind. A test describes the hardware to the fixture, calls fca_first_poll, get_data or
// CreateFcaLists, and then reads the shared tree behind fca_list_root, the failure counters or the
// captured stderr. The tree outlives a poll, so later steps in a test depend on earlier ones; a
// test that wants a rebuild at a given point raises the root's changed flag before the call. The
// trap-file tests skip the hardware and drive the housekeeping directly, one finished poll at a
// time.
class FcaPoll : public FibreTest {
protected:
    // Controller nodes of the first host: path and whether it responded.
    std::vector<std::pair<std::string, bool>> controllers() {
        // Hosts and controllers are walked in tree order, so a comparison with the result checks
        // the order of the nodes as well as their state.
        std::vector<std::pair<std::string, bool>> out;
        for (const auto &h : fca_list_root().hosts)
            for (const auto &c : h.ctlrs) out.emplace_back(fca_node_path(c.handle.fd), c.responding);
        return out;
    }
    // Describes both controllers again, but makes this one refuse the command that identifies it.
    // The node itself still answers, which is a different case from "answering" set to false: here
    // the controller leaves the tree, there it stays and is marked.
    void stop_answering(const std::string &node) {
        fibre(json::array({adapter(4, 2, 0)}),
              json::array({controller("/dev/sdb", 0, 0), controller("/dev/sdc", 0, 1)}), json::object(),
              json::array({fault(node, "command", FCA_CMD_SENSE_SUBSYS)}));
    }
};

TEST_F(FcaPoll, APollFailsOnlyWhenNothingCouldBeRead) {
    struct build_case {
        const char *what;
        json faults;
        int result;
        std::vector<std::pair<std::string, bool>> tree;
    };
    // One readable controller is enough for result 0, whichever of the two it is, and the
    // unreadable one is simply absent from a first build. With none readable the result is -1 and
    // the tree stays empty.
    const build_case cases[] = {
        {"both answer", json::array(), 0, {{"/dev/sdb", true}, {"/dev/sdc", true}}},
        {"the last fails", json::array({fault("/dev/sdc", "command", FCA_CMD_SENSE_SUBSYS)}), 0, {{"/dev/sdb", true}}},
        {"the first fails", json::array({fault("/dev/sdb", "command", FCA_CMD_SENSE_SUBSYS)}), 0, {{"/dev/sdc", true}}},
        {"none answers",
         json::array({fault("/dev/sdb", "command", FCA_CMD_SENSE_SUBSYS), fault("/dev/sdc", "command", FCA_CMD_SENSE_SUBSYS)}),
         -1, {}},
    };
    for (const auto &c : cases) {
        two_controllers(c.faults);
        testing::internal::CaptureStderr();
        EXPECT_EQ(fca_first_poll(), c.result) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(controllers(), c.tree) << c.what;
        // Compares two truth values, so the message must appear when the poll fails and must be
        // missing when it succeeds.
        EXPECT_EQ(err.find("Cannot create global FcaList") != std::string::npos, c.result != 0) << err;
        // Without the reset the next row would rebuild a tree that already knows these
        // controllers, and known controllers follow other rules than new ones.
        reset_fibre_state();
    }
}

TEST_F(FcaPoll, NoAdapterAtAllIsAGoodPoll) {
    // The one disk present is listed outside the array controllers, so the poll has something to
    // look at but nothing to put in the tree.
    fibre(json::array(), json::array(), {{"other_disks", json::array({{{"node", "/dev/sda"}, {"pci", true}}})}});
    testing::internal::CaptureStderr();
    probe();
    EXPECT_EQ(fca_first_poll(), 0);
    EXPECT_EQ(get_data(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fca_list_root().hosts.empty());
    // The first poll and the get_data after it both count for the trap-file housekeeping, even
    // though no host was found.
    EXPECT_EQ(trap_files_poll_count(), 2);
}

TEST_F(FcaPoll, AKnownControllerThatStopsAnsweringStaysAndIsReportedNotResponding) {
    two_controllers();
    ASSERT_EQ(fca_first_poll(), 0);
    ASSERT_EQ(controllers(), (std::vector<std::pair<std::string, bool>>{{"/dev/sdb", true}, {"/dev/sdc", true}}));
    // A marker the simulated controller did not send. If the rebuild cleared the node or read it
    // again, the byte would no longer be 0x5A at the end.
    fca_list_root().hosts[0].ctlrs[1].subsys[100] = 0x5A;   // what it held

    // sdc's node no longer answers at all.
    fibre(json::array({adapter(4, 2, 0)}),
          json::array({controller("/dev/sdb", 0, 0), {{"node", "/dev/sdc"}, {"adapter", 0}, {"answering", false}}}));
    fca_list_root().changed = 1;
    testing::internal::CaptureStderr();
    // Three calls follow, the first and the third with the flag raised. The capture spans them
    // all, so the count of one below shows that a lasting loss is not announced again by a later
    // rebuild.
    EXPECT_EQ(CreateFcaLists(), 0);
    EXPECT_EQ(CreateFcaLists(), 0);
    fca_list_root().changed = 1;
    EXPECT_EQ(CreateFcaLists(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(controllers(), (std::vector<std::pair<std::string, bool>>{{"/dev/sdb", true}, {"/dev/sdc", false}}));
    EXPECT_EQ(fca_list_root().hosts[0].ctlrs[1].subsys[100], 0x5A);
    EXPECT_EQ(count_of(err, "Fibre channel array controller at /dev/sdc not responding\n"), 1u) << err;
    // CreateFcaLists takes the flag down once it has acted on it, which is why the tests raise it
    // anew before each rebuild they ask for.
    EXPECT_EQ(fca_list_root().changed, 0);
}

// Every controller stops answering: each poll is a good one that reports
// them failed, however many follow; when they answer again they are well.
TEST_F(FcaPoll, PollsInWhichNoControllerAnswersAreGoodPolls) {
    two_controllers();
    ASSERT_EQ(fca_first_poll(), 0);
    // Collects the status of the controllers held by the boxes, not by the hosts. A box's
    // controller slots can be empty, hence the null check.
    auto statuses = [] {
        std::vector<int> out;
        for (const auto &b : fca_list_root().boxes)
            for (const auto &c : b->ctlr)
                if (c) out.push_back(c->status);
        return out;
    };
    ASSERT_EQ(statuses(), (std::vector<int>{2, 2}));
    // The test does not raise changed here or before the recovery, so get_data has to notice both
    // the loss and the return by itself.
    fibre(json::array({adapter(4, 2, 0)}),
          json::array({{{"node", "/dev/sdb"}, {"adapter", 0}, {"answering", false}},
                       {{"node", "/dev/sdc"}, {"adapter", 0}, {"answering", false}}}));
    testing::internal::CaptureStderr();
    // Twice the limit, so if these polls were counted as failures the agent would have ended well
    // before the loop does.
    for (int i = 0; i < 2 * FCA_FAIL_LIMIT; ++i) EXPECT_EQ(get_data(), 0) << i;
    EXPECT_EQ(fca_fail_total(), 0);
    EXPECT_EQ(controllers(), (std::vector<std::pair<std::string, bool>>{{"/dev/sdb", false}, {"/dev/sdc", false}}));
    // The status goes from 2 to 4 while the nodes are silent and back to 2 after they answer; the
    // condition of the whole tree follows to 4.
    EXPECT_EQ(statuses(), (std::vector<int>{4, 4}));
    EXPECT_EQ(fca_list_root().condition, 4);
    fibre(json::array({adapter(4, 2, 0)}), json::array({controller("/dev/sdb", 0, 0), controller("/dev/sdc", 0, 1)}));
    EXPECT_EQ(get_data(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(statuses(), (std::vector<int>{2, 2})) << err;
    EXPECT_EQ(err.find("do_fca() failed"), std::string::npos) << err;
}

TEST_F(FcaPoll, AKnownControllerThatAnswersButCannotBeIdentifiedLeaves) {
    two_controllers();
    ASSERT_EQ(fca_first_poll(), 0);
    // A node that answers without being identifiable is no longer known to be a controller, so it
    // is dropped rather than kept as not responding.
    stop_answering("/dev/sdc");
    fca_list_root().changed = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CreateFcaLists(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(controllers(), (std::vector<std::pair<std::string, bool>>{{"/dev/sdb", true}}));
}

TEST_F(FcaPoll, AHostKeepsItsNodeAcrossARebuild) {
    two_controllers();
    // The capture starts before the first build so that the count of driver version lines below
    // covers the build and the rebuild together.
    testing::internal::CaptureStderr();
    ASSERT_EQ(fca_first_poll(), 0);
    fca_list_root().hosts[0].info.model = 99;   // a rebuild must not ask again
    fca_list_root().changed = 1;
    EXPECT_EQ(CreateFcaLists(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fca_list_root().hosts.size(), 1u);
    EXPECT_EQ(fca_list_root().hosts[0].info.model, 99);
    EXPECT_EQ(count_of(err, "Varnel FCP-SCSI Driver version"), 1u) << err;
}

// Two counters are at work: the run of failures in a row, which a good poll sets back to 0 and
// which ends the agent at five, and the total, which keeps growing.
TEST_F(FcaPoll, FiveFailedPollsInARowEndTheAgent) {
    two_controllers();
    ASSERT_EQ(fca_first_poll(), 0);
    prog_name = "fibrewatchd";
    const json none_answers = json::array(
        {fault("/dev/sdb", "command", FCA_CMD_SENSE_SUBSYS), fault("/dev/sdc", "command", FCA_CMD_SENSE_SUBSYS)});
    // Describes the hardware afresh for each poll and raises changed, so that get_data rebuilds
    // the tree and meets the faults. Without the rebuild the unreadable controllers would not make
    // the poll fail.
    auto poll = [&](bool fails) {
        fibre(json::array({adapter(4, 2, 0)}), json::array({controller("/dev/sdb", 0, 0), controller("/dev/sdc", 0, 1)}),
              json::object(), fails ? none_answers : json::array());
        fca_list_root().changed = 1;
        return get_data();
    };
    testing::internal::CaptureStderr();
    // Four failures stay one short of the end, so get_data still returns 0 and the good poll after
    // them can break the run.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(poll(true), 0) << i;
    EXPECT_EQ(poll(false), 0);
    EXPECT_EQ(fca_fail_run(), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(poll(true), 0) << i;
    // 4 failures before the good poll and 4 after it make a total of 8, while the run stands at 4.
    // The next failure is the fifth in a row and returns -1.
    EXPECT_EQ(fca_fail_total(), 8);
    EXPECT_EQ(poll(true), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "fibrewatchd: do_fca() failed\n"), 9u);
    EXPECT_NE(err.find("fail count = 1\n"), std::string::npos);
    // The number in the message is the total: the run never gets past 5, but the last failure is
    // reported as 9.
    EXPECT_NE(err.find("fail count = 9\n"), std::string::npos);
    EXPECT_EQ(count_of(err, "Error in CreateFcaLists.\n"), 9u);
}

// The poll over the bundled storage scenario: its shared box, and what a
// rebuild makes of controllers that leave the scenario.
class FcaTreePoll : public FibreTest {
protected:
    // Replaces the whole simulated setup with the bundled scenario, changed by the patch. The tree
    // built earlier is kept, so a call between polls acts as a change of hardware.
    void storage(const json &patch = json::object()) {
        scenario(bundled_scenario("healthy-storage.json", patch));
    }
    // Keeps the captured stderr in err_, so that a failed assertion on the result can print what
    // the agent said.
    int rebuild() {
        fca_list_root().changed = 1;
        testing::internal::CaptureStderr();
        const int rc = CreateFcaLists();
        err_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    // The tests compare the tree as text, which lets one comparison cover hosts, boxes, drives and
    // their last reported states at once.
    static std::string dump() { return fca_list_dump(fca_list_root()); }
    std::string err_;
};

TEST_F(FcaTreePoll, TheBundledBoxSharedByTwoControllersAppearsOnce) {
    storage();
    probe();
    testing::internal::CaptureStderr();
    ASSERT_EQ(fca_first_poll(), 0);
    testing::internal::GetCapturedStderr();
    const std::string d = dump();
    // The host lists a box number for each of its controllers, so two controllers in one box give
    // 1,1, while the box itself must be listed once.
    EXPECT_NE(d.find("host slot=0 lc=0 model=2 boxes=1,1\n  ctlr node=0 /dev/sdb box=1 slot=0\n"
                     "  ctlr node=1 /dev/sdc box=1 slot=1\n"), std::string::npos) << d;
    // The leading line break limits the count to lines that begin with the word, leaving out the
    // box=1 fields of the controller lines.
    EXPECT_EQ(count_of(d, "\nbox "), 1u) << d;
    EXPECT_NE(d.find("box 1 refs=2 serial=FB9A2K0117 chassis=Storage Box 1 "), std::string::npos) << d;
    EXPECT_NE(d.find("wwn=500805F30001A110 serial=CT9A2K0117A model=2 firmware=2.48 revision=B standby=0"), std::string::npos);
    EXPECT_NE(d.find("wwn=500805F30001A111 serial=CT9A2K0117B model=2 firmware=2.48 revision=B standby=1"), std::string::npos);
    // The trap pass of the first poll stored each status as reported.
    EXPECT_NE(d.find("  logdrv 1 config=0x103 tolerance=5 drives=0,1,2 size=17359 delay=5 spares=0x20 last=2\n"),
              std::string::npos) << d;
    EXPECT_NE(d.find("  logdrv 2 config=0x202 tolerance=4 drives=3,4 size=8679 delay=5 spares=0x0 last=2\n"),
              std::string::npos) << d;
    // Drives 0, 1 and 2 in the first logical drive, 3 and 4 in the second, and the spare make six.
    // The spare is drive 5, which is bit 5 of the mask 0x20.
    EXPECT_EQ(count_of(d, "  phydrv "), 6u) << d;
    EXPECT_NE(d.find("  phydrv 5 bus=1 bay=5 serial=FD0A117005 model=FD9100 9.1GB firmware=B013 size=8683 width=3 "
                     "speed=4 placement=2 prefail=3 thresholds=known last=3\n"), std::string::npos) << d;
    EXPECT_NE(d.find("  spare 5 bus=1 bay=5\n"), std::string::npos) << d;
    EXPECT_NE(d.find("  supply 1 serial=PS19A2K0117 revision=020000 firmware=1.05 chassis=Storage Box 1\n"),
              std::string::npos) << d;
}

TEST_F(FcaTreePoll, ControllersThatLeaveTheScenarioLeaveTheTreeConsistent) {
    // A second box, BOX2, with a controller of its own on sdd.
    const json sdd = {{"adapter", 0}, {"box", 1}, {"slot", 0}, {"wwn", {{"hex", "50 00 00 00 00 00 00 0D"}}},
                      {"serial", "CT-D"}, {"role", "active"}};
    // The bundled box is stated again ahead of BOX2, so it keeps index 0 and the new box gets
    // index 1, the one sdd refers to.
    const json two_boxes = {
        {"fca", {{"boxes", {bundled_scenario("healthy-storage.json")["fca"]["boxes"][0], {{"serial", "BOX2"}}}},
                 {"disks", {{"3", sdd}}}}}};
    storage(two_boxes);
    probe();
    testing::internal::CaptureStderr();
    ASSERT_EQ(fca_first_poll(), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(dump().find("boxes=1,1,2\n"), std::string::npos) << dump();
    // The dump taken next is later compared in full with the tree after sdc has failed and come
    // back. By then its last status has gone to 4 and returned to 2, so it must be 2 here as well.
    fca_list_root().boxes.front()->ctlr[1]->last_status = 2;
    const std::string whole = dump();

    // sdc's node is gone: it stays with its record, not responding.
    json gone = two_boxes;
    gone["fca"]["disks"]["2"] = nullptr;
    storage(gone);
    ASSERT_EQ(rebuild(), 0) << err_;
    std::string d = dump();
    EXPECT_NE(d.find("  ctlr node=1 /dev/sdc box=1 slot=1 not-responding\n"), std::string::npos) << d;
    // A controller that does not respond still holds its reference, so the count stays 2 and the
    // shared box keeps both records.
    EXPECT_NE(d.find("box 1 refs=2 "), std::string::npos) << d;
    // Its record was kept: the trap pass reported it not responding.
    EXPECT_NE(d.find("standby=1 accel=AC9A2K0117B last=4\n"), std::string::npos) << d;

    // Back again, it is the same node with the same records.
    storage(two_boxes);
    ASSERT_EQ(rebuild(), 0) << err_;
    // Equality of the whole text shows that the return brought no second node, no new box number
    // and no lost reference.
    EXPECT_EQ(dump(), whole);

    // sdd's node answers but not as a controller of a box any more: it
    // leaves, and BOX2 with it; the rest stays as it was.
    json unknown = two_boxes;
    unknown["faults"] = {fault("/dev/sdd", "command", FCA_CMD_SENSE_SUBSYS)};
    storage(unknown);
    ASSERT_EQ(rebuild(), 0) << err_;
    d = dump();
    EXPECT_EQ(d.find("/dev/sdd"), std::string::npos) << d;
    EXPECT_EQ(d.find("BOX2"), std::string::npos) << d;
    EXPECT_NE(d.find("host slot=0 lc=0 model=2 boxes=1,1\n"), std::string::npos) << d;
    // In the old dump the first box runs up to the line of box 2; in the new one it runs to the
    // end. Equal texts mean that box 1 is unchanged and nothing is left after it.
    EXPECT_EQ(d.substr(d.find("box 1 ")), whole.substr(whole.find("box 1 "), whole.find("box 2 ") - whole.find("box 1 ")));
}

// Works on real files in the agent's directory. The housekeeping is told of finished polls
// directly, so no hardware is described and no tree is built.
class TrapFiles : public FibreTest {
protected:
    void SetUp() override {
        FibreTest::SetUp();
        dir_ = fca_dir();
        std::filesystem::create_directories(dir_);
    }
    void touch(const std::string &name) { std::ofstream(dir_ + "/" + name) << "x"; }
    bool exists(const std::string &name) {
        // lstat looks at the link itself, so a symbolic link counts as present whatever has become
        // of its target.
        struct stat st;
        return lstat((dir_ + "/" + name).c_str(), &st) == 0;
    }
    void polls(int n) {
        for (int i = 0; i < n; ++i) trap_files_poll_done(dir_);
    }
    // The noted paths begin with the directory; it is cut off together with the slash so that
    // tests can compare bare names.
    std::vector<std::string> noted() {
        std::vector<std::string> out;
        for (const auto &p : trap_files_noted()) out.push_back(p.substr(dir_.size() + 1));
        return out;
    }
    std::string dir_;
};

TEST_F(TrapFiles, CarrierFilesGoBetween101And202PollsLater) {
    // Two of these qualify, trap.16001.1 and trapX: regular files whose names begin with trap. The
    // others fail on the name, or on being a directory or a link.
    touch("trap.16001.1");
    touch("trapX");
    touch("notrap");
    touch("host.3");
    std::filesystem::create_directory(dir_ + "/trapdir");
    std::filesystem::create_symlink(dir_ + "/host.3", dir_ + "/trap.link");

    // A round runs on the 101st poll. It deletes what the round before noted, notes the files
    // present now and sets the counter back to 0, so after 100 polls nothing has happened yet.
    polls(100);
    EXPECT_TRUE(noted().empty());
    EXPECT_FALSE(exists("trap.0"));
    polls(1);   // the first round deletes nothing
    EXPECT_EQ(noted(), (std::vector<std::string>{"trap.0", "trap.16001.1", "trapX"}));
    EXPECT_TRUE(exists("trap.16001.1"));
    EXPECT_EQ(trap_files_poll_count(), 0);

    // Made just after a round, this file is noted 101 polls later and deleted 101 after that, the
    // longest life of 202. One made just before a round goes after 101.
    touch("trap.16002.1");
    polls(101);
    EXPECT_FALSE(exists("trap.16001.1"));
    EXPECT_FALSE(exists("trapX"));
    EXPECT_TRUE(exists("trap.0")) << "made again for the listing";
    EXPECT_TRUE(exists("trap.16002.1"));
    EXPECT_TRUE(exists("notrap"));
    EXPECT_TRUE(exists("trapdir"));
    EXPECT_TRUE(exists("trap.link"));
    EXPECT_TRUE(exists("host.3"));
    EXPECT_EQ(noted(), (std::vector<std::string>{"trap.0", "trap.16002.1"}));
}

TEST_F(TrapFiles, OnlyTheFirstHundredAreRemembered) {
    for (int i = 100; i < 250; ++i) touch("trap." + std::to_string(i));
    polls(101);
    ASSERT_EQ(noted().size(), 100u);
    // Copied before the second round, which replaces the noted list with a new one.
    const std::vector<std::string> first = noted();
    polls(101);
    for (const auto &n : first)
        if (n != "trap.0") {
            EXPECT_FALSE(exists(n)) << n;
        }
    int left = 0;
    for (int i = 100; i < 250; ++i) left += exists("trap." + std::to_string(i));
    // trap.0 takes one of the 100 remembered places, so 99 of the 150 files are deleted and 51
    // remain for later rounds.
    EXPECT_EQ(left, 150 - 99);
}

}  // namespace
