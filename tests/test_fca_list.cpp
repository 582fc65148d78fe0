// The configuration tree: its build from the simulated controllers, the
// sharing of a box by its controllers, the reconcile of a rebuild and the
// failures that fail only the controller they read. Trees are compared as
// dumps.
#include <vector>

#include "agents/fibre/fcadump.h"
#include "agents/fibre/fcalist.h"
#include "fibre_fixture.h"

namespace {

class FcaList : public FibreTest {
protected:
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
    int build() {
        testing::internal::CaptureStderr();
        const int rc = fca_list_build(fca_list_root());
        err_ = testing::internal::GetCapturedStderr();
        return rc;
    }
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

}  // namespace
