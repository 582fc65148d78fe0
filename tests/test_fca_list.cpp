// The configuration tree: its build from the simulated controllers, the
// sharing of a box by its controllers, the reconcile of a rebuild and the
// failures that fail only the controller they read. Trees are compared as
// dumps.
#include <vector>

#include "agents/fibre/fcadump.h"
#include "agents/fibre/fcalist.h"
#include "fibre_fixture.h"

namespace {

// Builds the configuration tree from JSON descriptions of adapters, controllers and boxes and
// checks it through its text dump. A test lays out the simulated hardware with fibre() or pair(),
// runs probe(), then build(), and rebuild() after changing the hardware. The tree is the global
// one behind fca_list_root(), so it lives on between the builds of a test, which lets the rebuild
// tests see what was kept. The identity test at the end uses plain strings and a local list
// instead.
class FcaList : public FibreTest {
protected:
    // Serials and the chassis name derive from the box serial, so a dump shows which box a value
    // came from. The drives differ in the members they give: bay 3 has no blocks and dumps as
    // size=0.
    static json box(const std::string &serial) {
        return {{"serial", serial},
                {"chassis", "Rack " + serial},
                {"scsi_board", {{"serial", "SC-" + serial}, {"revision", {{"hex", "01 0A FF"}}}}},
                {"fan_board", {{"serial", "FN-" + serial}, {"revision", {{"hex", "01 00 00"}}}}},
                {"supplies", {{{"serial", "PSA-" + serial}, {"revision", {{"hex", "02 00 00"}}}, {"firmware", {1, 5}}},
                              {{"serial", "PSB-" + serial}, {"firmware", {0, 0}}}}},
                {"backplanes", {{{"bays", 7}, {"duplex", 0x44}, {"firmware", "1.20"}}, {{"bays", 7}, {"firmware", "1.30"}}}},
                {"logical_drives",
                 {{{"unit", 0}, {"drives", {0, 1}}, {"spares", {2}}, {"fault_tolerance", 1}, {"blocks", 2097152}, {"delay", 35}},
                  {{"unit", 1}, {"drives", {3}}, {"blocks", 1048576}}}},
                {"drives",
                 {{{"bay", 0}, {"serial", "D0"}, {"model", "DISK"}, {"blocks", 4194304}, {"transfer", 0x4D}},
                  {{"bay", 1}, {"serial", "D1"}, {"model", "DISK"}, {"blocks", 4194304}},
                  {{"bay", 2}, {"serial", "D2"}, {"model", "DISK"}, {"bus", 1}, {"thresholds", {{"spin_up", 300}}}},
                  {{"bay", 3}, {"serial", "D3"}, {"model", "DISK"}}}}};
    }
    // boxi is an index into the boxes array, not a box id. substr(5) turns /dev/sdb into the
    // serial CT-sdb, so the node needs a five-character prefix; a shorter string would throw.
    static json ctlr(const std::string &node, int boxi, int slot, const char *role, const char *wwn) {
        return {{"node", node}, {"adapter", 0}, {"box", boxi}, {"slot", slot}, {"role", role},
                {"wwn", {{"hex", wwn}}}, {"serial", "CT-" + node.substr(5)}, {"firmware", "2.48"},
                {"board_id", "0xE0015A4E"}, {"product_revision", "B"}, {"placement", 1}};
    }
    // One adapter; sdb active in slot 0 and sdc standby in slot 1 of box 0.
    void pair(const json &boxes = json::array({box("BOX1")}), const json &faults = json::array()) {
        fibre(json::array({adapter(4, 2, 0)}),
              json::array({ctlr("/dev/sdb", 0, 0, "active", "50 08 05 F3 00 01 A1 10"),
                           ctlr("/dev/sdc", 0, 1, "standby", "50 08 05 F3 00 01 A1 11")}),
              {{"boxes", boxes}}, faults);
    }
    // gtest allows one stderr capture at a time, so it ends before the return. err_ holds the
    // messages of the latest build only.
    int build() {
        testing::internal::CaptureStderr();
        const int rc = fca_list_build(fca_list_root());
        err_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    // Restarts the id counter but leaves the tree in place, so the build matches what it finds
    // against the old records. The nodes found by the earlier probe() are used again.
    int rebuild() {
        fca_restart_numbering(fca_list_root());
        return build();
    }
    std::string dump() const { return fca_list_dump(fca_list_root()); }
    std::string err_;
};

TEST_F(FcaList, ABoxSharedByTwoControllersIsOneRecordWithBothControllers) {
    pair();
    probe();
    ASSERT_EQ(build(), 0) << err_;
    // Some values worked out: 2097152 blocks divided by 2048 give size=1024; unit 0 is printed as
    // logdrv 1, and bus 1 of bay 2 as bus=2; delay 35 becomes 3; spare bay 2 sets bit 2, hence
    // spares=0x4. refs=2 counts both controllers, and boxes=1,1 names their box once for each.
    EXPECT_EQ(dump(),
              "host slot=0 lc=0 model=2 boxes=1,1\n"
              "  ctlr node=0 /dev/sdb box=1 slot=0\n"
              "  ctlr node=1 /dev/sdc box=1 slot=1\n"
              "box 1 refs=2 serial=BOX1 chassis=Rack BOX1 connection=2 scsi=SC-BOX1/010AFF system=/000000 "
              "power=/000000 in_use=0xf\n"
              "  ioslot 1 type=4\n"
              "  ioslot 2 type=4\n"
              "  supply 1 serial=PSA-BOX1 revision=020000 firmware=1.05 chassis=Rack BOX1\n"
              "  supply 2 serial=PSB-BOX1 revision=000000 firmware= chassis=Rack BOX1\n"
              "  fan 1 serial=FN-BOX1 revision=010000\n"
              "  backplane 1 bays=7 firmware=1.20 duplex=3\n"
              "  backplane 2 bays=7 firmware=1.30 duplex=2\n"
              "  ctlr slot=0 refs=1 io_slot=1 wwn=500805F30001A110 serial=CT-sdb model=2 firmware=2.48 revision=B "
              "standby=0 accel= last=0\n"
              "  ctlr slot=1 refs=1 io_slot=2 wwn=500805F30001A111 serial=CT-sdc model=2 firmware=2.48 revision=B "
              "standby=1 accel= last=0\n"
              "  logdrv 1 config=0x102 tolerance=4 drives=0,1 size=1024 delay=3 spares=0x4 last=0\n"
              "  logdrv 2 config=0x201 tolerance=2 drives=3 size=512 delay=0 spares=0x0 last=0\n"
              "  phydrv 0 bus=1 bay=0 serial=D0 model=DISK firmware= size=2048 width=3 speed=4 placement=3 prefail=2 "
              "thresholds=known last=0\n"
              "  phydrv 1 bus=1 bay=1 serial=D1 model=DISK firmware= size=2048 width=1 speed=1 placement=2 prefail=2 "
              "thresholds=known last=0\n"
              "  phydrv 2 bus=2 bay=2 serial=D2 model=DISK firmware= size=0 width=1 speed=1 placement=2 prefail=2 "
              "thresholds=known last=0\n"
              "  phydrv 3 bus=1 bay=3 serial=D3 model=DISK firmware= size=0 width=1 speed=1 placement=2 prefail=2 "
              "thresholds=known last=0\n"
              "  spare 2 bus=2 bay=2\n");
    EXPECT_EQ(fca_box_list_head(fca_list_root(), FCA_BOX_LIST)->phydrvs[2].threshold.spin_up, 300);
    EXPECT_EQ(fca_box_list_head(fca_list_root(), 2), nullptr);
}

// last_status serves as a marker: it is set to 2 after the first build, so a record that is kept
// dumps last=2 and one made anew last=0.
TEST_F(FcaList, ARebuildKeepsWhatIsFoundAgainAndRemakesWhatChanged) {
    json b = box("BOX1");
    // With a fixed word, the change of drives further down leaves the drive list as the only
    // difference for the rebuild to notice.
    b["logical_drives"][1]["config"] = "0x77";
    pair(json::array({b}));
    probe();
    ASSERT_EQ(build(), 0) << err_;
    fca_box &first = *fca_list_root().boxes.front();
    first.ctlr[0]->last_status = 2;
    for (auto &l : first.logdrvs) l.last_status = 2;
    for (auto &d : first.phydrvs) d.last_status = 2;

    // Bay 1 holds another drive; unit 1 keeps its configuration word but
    // now spans two drives.
    b["drives"][1]["serial"] = "D1-NEW";
    b["logical_drives"][1]["drives"] = {3, 4};
    pair(json::array({b}));
    ASSERT_EQ(rebuild(), 0) << err_;
    const std::string d = dump();
    EXPECT_NE(d.find("box 1 refs=2 "), std::string::npos) << d;
    EXPECT_NE(d.find("ctlr slot=0 refs=1 io_slot=1 wwn=500805F30001A110 serial=CT-sdb model=2 firmware=2.48 revision=B "
                     "standby=0 accel= last=2\n"), std::string::npos) << d;
    EXPECT_NE(d.find("logdrv 1 config=0x102 tolerance=4 drives=0,1 size=1024 delay=3 spares=0x4 last=2\n"),
              std::string::npos) << d;
    EXPECT_NE(d.find("logdrv 2 config=0x77 tolerance=2 drives=3,4 size=512 delay=0 spares=0x0 last=0\n"),
              std::string::npos) << d;
    EXPECT_NE(d.find("phydrv 0 bus=1 bay=0 serial=D0 model=DISK firmware= size=2048 width=3 speed=4 placement=3 "
                     "prefail=2 thresholds=known last=2\n"), std::string::npos) << d;
    // Another serial in the same bay is another drive, so it must not inherit the old status.
    EXPECT_NE(d.find("phydrv 1 bus=1 bay=1 serial=D1-NEW "), std::string::npos) << d;
    EXPECT_NE(d.find("serial=D1-NEW model=DISK firmware= size=2048 width=1 speed=1 placement=2 prefail=2 "
                     "thresholds=known last=0\n"), std::string::npos) << d;
    EXPECT_EQ(count_of(d, "\nbox "), 1u) << "one box: " << d;
}

// A box keeps its id for as long as it stays in the tree, whatever controllers join or leave it.
TEST_F(FcaList, AControllerThatNamesAnotherBoxMovesAndNewBoxesTakeFreeIds) {
    // sdb and sdc share BOX1; sdd is alone in BOX2.
    auto three = [&](int sdb_box) {
        fibre(json::array({adapter(4, 2, 0)}),
              json::array({ctlr("/dev/sdb", sdb_box, 0, "active", "50 00 00 00 00 00 00 0B"),
                           ctlr("/dev/sdc", 0, 1, "standby", "50 00 00 00 00 00 00 0C"),
                           ctlr("/dev/sdd", 1, 0, "active", "50 00 00 00 00 00 00 0D")}),
              {{"boxes", json::array({box("BOX1"), box("BOX2"), box("BOX3")})}});
    };
    three(0);
    probe();
    ASSERT_EQ(build(), 0) << err_;
    ASSERT_NE(dump().find("host slot=0 lc=0 model=2 boxes=1,1,2\n"), std::string::npos) << dump();

    // sdb now sits in BOX3: a new box, whose id passes over the ids of the
    // boxes that stay, although the numbering starts again at a rebuild.
    three(2);
    ASSERT_EQ(rebuild(), 0) << err_;
    std::string d = dump();
    // The counter starts at 1 again, but 1 and 2 are held by BOX1 and BOX2, so BOX3 gets 3. The
    // order follows the controllers: sdb, sdc, sdd.
    EXPECT_NE(d.find("host slot=0 lc=0 model=2 boxes=3,1,2\n"), std::string::npos) << d;
    EXPECT_NE(d.find("box 1 refs=1 serial=BOX1 "), std::string::npos) << d;
    EXPECT_NE(d.find("box 3 refs=1 serial=BOX3 "), std::string::npos) << d;
    EXPECT_EQ(count_of(d, "wwn=500000000000000B"), 1u) << "its old record left BOX1: " << d;
    // Records inside a box dump as ctlr slot=, a host's lines as ctlr node=, so this counts one
    // record for each of the three controllers.
    EXPECT_EQ(count_of(d, "\n  ctlr slot="), 3u) << d;

    // The last node of BOX1 goes too: the box and its lists disappear.
    fibre(json::array({adapter(4, 2, 0)}),
          json::array({ctlr("/dev/sdb", 2, 0, "active", "50 00 00 00 00 00 00 0B"),
                       ctlr("/dev/sdc", 2, 1, "standby", "50 00 00 00 00 00 00 0C"),
                       ctlr("/dev/sdd", 1, 0, "active", "50 00 00 00 00 00 00 0D")}),
          {{"boxes", json::array({box("BOX1"), box("BOX2"), box("BOX3")})}});
    ASSERT_EQ(rebuild(), 0) << err_;
    d = dump();
    EXPECT_EQ(d.find("serial=BOX1"), std::string::npos) << d;
    EXPECT_NE(d.find("box 3 refs=2 serial=BOX3 "), std::string::npos) << d;
    // With BOX1 gone the head must be a box still in the tree: BOX2, which keeps id 2 and does not
    // move up to 1.
    EXPECT_EQ(fca_box_list_head(fca_list_root(), FCA_BOX_LIST)->id, 2);
}

// The build fails only in the case where neither controller is bound; one bound controller is
// enough for a result of 0.
TEST_F(FcaList, AControllerThatFailsFailsAlone) {
    struct fail_case {
        const char *what;
        json faults;
        int sdc_slot;
        bool build_fails;
        const char *sdc_line;   // sdc's node in the dump
    };
    // In the expected lines box=- means bound to no box. The third case is the reverse of the
    // first: the active controller fails on a drive, and its partner is bound all the same.
    const fail_case cases[] = {
        {"the last controller fails identify", json::array({fault("/dev/sdc", "command", FCA_CMD_ID_CTLR)}), 1, false,
         "  ctlr node=1 /dev/sdc box=-\n"},
        {"the last controller names slot 5", json::array(), 5, false, "  ctlr node=1 /dev/sdc box=-\n"},
        {"the active controller fails a drive", json::array({fault("/dev/sdb", "command", FCA_CMD_ID_PHYDRV)}), 1,
         false, "  ctlr node=1 /dev/sdc box=1 slot=1\n"},
        {"both fail identify",
         json::array({fault("/dev/sdb", "command", FCA_CMD_ID_CTLR), fault("/dev/sdc", "command", FCA_CMD_ID_CTLR)}), 1,
         true, "  ctlr node=1 /dev/sdc box=-\n"},
    };
    for (const auto &c : cases) {
        // Each case needs an empty tree, or a failing controller could find its record from the
        // case before and look bound.
        fca_list_root() = fca_list{};
        json sdc = ctlr("/dev/sdc", 0, c.sdc_slot, "standby", "50 08 05 F3 00 01 A1 11");
        fibre(json::array({adapter(4, 2, 0)}), json::array({ctlr("/dev/sdb", 0, 0, "active", "50 08 05 F3 00 01 A1 10"), sdc}),
              {{"boxes", json::array({box("BOX1")})}}, c.faults);
        probe();
        EXPECT_EQ(build() != 0, c.build_fails) << c.what;
        const std::string d = dump();
        EXPECT_NE(d.find(c.sdc_line), std::string::npos) << c.what << "\n" << d;
        if (c.sdc_slot > 1) {
            EXPECT_NE(err_.find("Fibre channel array controller at /dev/sdc reports slot 5\n"), std::string::npos) << err_;
        }
        reset_fibre_state();
    }
}

TEST_F(FcaList, AFailedRebuildLosesNoDriveRecord) {
    pair();
    probe();
    ASSERT_EQ(build(), 0) << err_;
    const std::string before = dump();
    // Only the fault is new. The box is described as before, so a difference between the dumps
    // would come from the failed reads.
    pair(json::array({box("BOX1")}), json::array({fault("/dev/sdb", "command", FCA_CMD_ID_PHYDRV)}));
    EXPECT_EQ(rebuild(), 0) << "the standby partner was bound";
    EXPECT_EQ(dump(), before);
    pair(json::array({box("BOX1")}), json::array({fault("/dev/sdb", "command", FCA_CMD_SENSE_CONFIG)}));
    EXPECT_EQ(rebuild(), 0);
    EXPECT_EQ(dump(), before);
}

// The drives of a controller without a partner: one whose identification
// fails is left out of a first build and keeps its record in a rebuild,
// and the build goes on with the others.
TEST_F(FcaList, ADriveThatCannotBeIdentifiedFailsNeitherTheBuildNorItsNeighbours) {
    // There is no standby partner here whose success could cover for a failure, so a result of 0
    // comes from sdb alone.
    auto alone = [&](const json &faults) {
        fibre(json::array({adapter(4, 2, 0)}), json::array({ctlr("/dev/sdb", 0, 0, "active", "50 08 05 F3 00 01 A1 10")}),
              {{"boxes", json::array({box("BOX1")})}}, faults);
    };
    // The second of the four drives' commands fails once.
    alone(json::array({{{"node", "/dev/sdb"}, {"on", "command"}, {"request", FCA_CMD_ID_PHYDRV}, {"after", 1},
                        {"times", 1}}}));
    probe();
    // One drive command passes and the next fails, once: bay 0 is read, bay 1 is not, bays 2 and 3
    // are.
    ASSERT_EQ(build(), 0) << err_;
    std::string d = dump();
    for (const char *serial : {"serial=D0 ", "serial=D2 ", "serial=D3 "}) EXPECT_NE(d.find(serial), std::string::npos) << d;
    EXPECT_EQ(d.find("  phydrv 1 "), std::string::npos) << d;
    EXPECT_NE(d.find("  spare 2 bus=2 bay=2\n"), std::string::npos) << "the spares follow: " << d;

    // Identified in the next rebuild; then every command fails in one:
    // each drive stays as it was.
    alone(json::array());
    // The missed drive gets its record now, and the complete dump becomes the reference for the
    // rebuild in which each drive command fails.
    ASSERT_EQ(rebuild(), 0) << err_;
    const std::string whole = dump();
    ASSERT_NE(whole.find("  phydrv 1 "), std::string::npos) << whole;
    alone(json::array({fault("/dev/sdb", "command", FCA_CMD_ID_PHYDRV)}));
    EXPECT_EQ(rebuild(), 0) << err_;
    EXPECT_EQ(dump(), whole);
}

// Unit numbers may have gaps. The scan counts the configured units it finds and ends at unit 7,
// the second of two.
TEST_F(FcaList, UnitsAreSensedUntilTheConfiguredCountAndBaysStopAt13) {
    json b = box("BOX1");
    b["logical_drives"] = {{{"unit", 3}, {"drives", {0}}}, {{"unit", 7}, {"drives", {1}}}};
    b["drives"] = {{{"bay", 0}, {"serial", "D0"}}, {{"bay", 1}, {"serial", "D1"}}, {{"bay", 20}, {"serial", "D20"}}};
    pair(json::array({b}));
    probe();
    ASSERT_EQ(build(), 0) << err_;
    const std::string d = dump();
    EXPECT_NE(d.find("  logdrv 4 "), std::string::npos) << d;
    EXPECT_NE(d.find("  logdrv 8 "), std::string::npos) << d;
    // Units 0..2 and 4..6 are not configured and passed over; 8..31 are
    // never sensed.
    EXPECT_EQ(count_of(err_, "ioctl: No Logical Drives configured\n"), 6u) << err_;
    // Bay 20 lies beyond the last bay read, which leaves D0 and D1 of the three.
    EXPECT_EQ(count_of(d, "  phydrv "), 2u) << d;
    EXPECT_EQ(d.find("D20"), std::string::npos) << d;
}

// The box serials come first: equal ones match although the SCSI board serials differ, and
// different ones do not match although the board serials agree. A result of 0 means the same box.
TEST(FcaIdentity, BoxesMatchBySerialOrBothScsiBoardSerials) {
    struct match_case {
        const char *box_serial, *reply_serial, *box_scsi, *reply_scsi;
        int result;
    };
    const match_case cases[] = {
        {"BOX1", "BOX1", "SC1", "SC2", 0},
        {"BOX1", "BOX2", "SC1", "SC1", 1},
        {"", "", "SC1", "SC1", 0},
        {"", "", "", "", 1},
        {"", "BOX1", "SC1", "SC1", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fca_identity_match(c.box_serial, c.reply_serial, c.box_scsi, c.reply_scsi), c.result)
            << c.box_serial << "/" << c.reply_serial << "/" << c.box_scsi;
    fca_list list;
    // List 2 hands out no ids and answers 0; FCA_BOX_LIST counts from 1, so 0 is not a box id.
    EXPECT_EQ(fca_next_box_id(list, 2), 0);
    EXPECT_EQ(fca_next_box_id(list, FCA_BOX_LIST), 1);
    EXPECT_EQ(fca_next_box_id(list, FCA_BOX_LIST), 2);
    fca_restart_numbering(list);
    // Id 1 is free again because the list holds no box; ids of boxes in the tree would be passed
    // over.
    EXPECT_EQ(fca_next_box_id(list, FCA_BOX_LIST), 1);
}

}  // namespace
