// The start-up inventory in this process: who may take it, the objects it
// leaves from the bundled server, and the builders' create/write contract.
#include <filesystem>

#include "agents/stdeq/builders.h"
#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/reboot.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/smbios.h"
#include "agents/stdeq/state.h"
#include "agents/stdeq/stdeq.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "sim_fixture.h"

namespace {

// Runs the real inventory against the simulated server and judges it by the object files it
// leaves, read back from disk, so a value that is right in memory but was not written still fails.
// The agent keeps its objects in the global obj_list, which is why a test clears that state at
// both ends.
class Inventory : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        reset_stdeq_state();
    }
    void TearDown() override {
        // An object left in obj_list would make a builder in the next test refuse the same name as
        // a duplicate.
        delete_obj(&obj_list, nullptr, 0);
        reset_stdeq_state();
        SimTest::TearDown();
    }
    // Returns inventory_run's result and hands the captured stderr over through err. Capture
    // starts before smbios_scan, so the scan's messages end up in err too; stdout is captured and
    // dropped.
    int run(std::string *err) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        // The scan has to come first: the memory module objects and the CPU records depend on the
        // SMBIOS table it reads.
        smbios_scan();
        const int r = inventory_run();
        testing::internal::GetCapturedStdout();
        *err = testing::internal::GetCapturedStderr();
        return r;
    }
    bool file(const std::string &name) { return std::filesystem::exists(stdeq_obj_path(name.c_str())); }
    // An item of the object's file as written, read back.
    int32_t file_int(const std::string &name, const char *item) {
        // The caller owns what read_obj returns and frees it. A missing file gives -999, which
        // shows up as a failed comparison instead of a null dereference.
        mib_obj *o = read_obj(stdeq_obj_path(name.c_str()).c_str());
        if (!o) return -999;
        int32_t v;
        std::memcpy(&v, item_value(obj_items(o) + find_item(item, o)), sizeof v);
        free(o);
        return v;
    }
    std::string file_text(const std::string &name, const char *item) {
        mib_obj *o = read_obj(stdeq_obj_path(name.c_str()).c_str());
        if (!o) return "(none)";
        // The text is copied into the string before free releases the block it points into.
        std::string t = static_cast<const char *>(item_value(obj_items(o) + find_item(item, o)));
        free(o);
        return t;
    }
};

TEST_F(Inventory, RefusedToOtherUsersAndOnOtherMakersMachines) {
    struct Case {
        const char *what;
        // Laid over the healthy scenario, so a case differs from a working machine in a single
        // point.
        json patch;
        const char *log;
    } cases[] = {
        {"not root", {{"user", {{"uid", 1000}}}}, "You must be root to run this utility\n"},
        {"no maker signature", {{"memory", {{"regions", {{{"at", "0xFFFEA"}, {"data", "OTHERS"}}}}}}},
         "Cannot run this utility on a non-Varnel machine\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        healthy(c.patch);
        plat_reset();
        // Device access state set up under the previous case's scenario must not carry over into
        // this one.
        se().devaccess = {};
        std::string err;
        EXPECT_EQ(run(&err), -1);
        EXPECT_NE(err.find(c.log), std::string::npos) << err;
        EXPECT_EQ(find_obj(&obj_list, 0, "stdeq/sinfo"), nullptr) << "no object before the checks pass";
        EXPECT_FALSE(file("sinfo"));
    }
}

TEST_F(Inventory, BundledServerGivesSinfoAndItsMemoryModules) {
    healthy();
    std::string err;
    ASSERT_EQ(run(&err), 0) << err;
    EXPECT_EQ(file_int("sinfo", "vrnSiMibRevMinor"), 17);
    EXPECT_EQ(file_int("sinfo", "vrnSiAuxiliaryInput"), 3);
    EXPECT_EQ(file_int("sinfo", "vrnSiOsCommonPollFreq"), 60);
    EXPECT_EQ(file_text("sinfo", "vrnSiCurRevDate"), "09/25/98") << "from the system board's revision block";
    EXPECT_EQ(file_int("sinfo1.1", "vrnSiOsCommonModuleIndex"), 1);
    EXPECT_EQ(file_text("sinfo1.1", "vrnSiOsCommonModuleVersion"), "NA");
    EXPECT_EQ(file_text("sinfo1.1", "vrnSiOsCommonModuleName"), "Varnel Standard Equipment Agent for Linux");
    for (const char *m : {"memodule.0.1", "memodule.0.2"}) {
        SCOPED_TRACE(m);
        EXPECT_EQ(file_int(m, "vrnSiMemModuleSize"), 1024 * 1024);
        EXPECT_EQ(file_int(m, "vrnSiMemModuleType"), 8);
        EXPECT_EQ(file_int(m, "vrnSiMemModuleSpeed"), 7);
        EXPECT_EQ(file_int(m, "vrnSiMemModuleTechnology"), 5);
    }
    // An ASSERT, because the next check indexes the first record and needs the vector to be
    // filled.
    ASSERT_EQ(smbios_cpu_records().size(), 2u) << "the SMBIOS processors step ran";
    EXPECT_EQ(smbios_cpu_records()[0].socket, 2u);
}

TEST_F(Inventory, WithoutSmbiosTheInventoryStillCompletes) {
    // The null takes the SMBIOS table out of the scenario. sinfo does not depend on it, so the run
    // still returns 0, while the memory modules and CPU records stay away.
    healthy({{"memory", {{"smbios", nullptr}}}});
    std::string err;
    ASSERT_EQ(run(&err), 0) << err;
    EXPECT_TRUE(file("sinfo"));
    EXPECT_FALSE(file("memodule.0.1"));
    EXPECT_TRUE(smbios_cpu_records().empty());
}

// The first argument of a builder chooses the operation: 1 creates the object, 0 writes the
// existing one to its file. Creating returns null when the name is already in obj_list, and
// writing returns null when it is not there.
TEST_F(Inventory, BuildersCreateWriteAndRefuseDuplicates) {
    healthy();
    struct Case {
        const char *name;
        // The lambdas capture nothing and so convert to this plain pointer; they fix the indices,
        // which lets builders with different numbers of arguments share one table.
        mib_obj *(*make)(int);
        // False for slot and cpumicropatch, whose file appears only with the later make(0); the
        // others write it within make(1).
        bool written_at_creation;
    } cases[] = {
        {"slot.3", [](int c) { return slot_object(c, 3); }, false},
        {"cpumicropatch.0", [](int c) { return cpumicropatch_object(c, 0); }, false},
        {"func.3.1", [](int c) { return func_object(c, 3, 1); }, true},
        {"mem.3.1.0", [](int c) { return mem_object(c, 3, 1, 0); }, true},
        {"irq.3.1.0", [](int c) { return irq_object(c, 3, 1, 0); }, true},
        {"dma.3.1.0", [](int c) { return dma_object(c, 3, 1, 0); }, true},
        {"port.3.1.0", [](int c) { return port_object(c, 3, 1, 0); }, true},
        {"init.3.1.0", [](int c) { return init_object(c, 3, 1, 0); }, true},
        {"serial.1", [](int c) { return serial_object(c, 1); }, true},
        {"parallel.1", [](int c) { return parallel_object(c, 1); }, true},
        {"floppyDisk.0", [](int c) { return floppy_object(c, 0); }, true},
        {"fixedDisk.0", [](int c) { return fixed_disk_object(c, 0); }, true},
        {"memodule.1.2", [](int c) { return memodule_object(c, 1, 2); }, true},
        {"boardrev.3.0", [](int c) { return boardrev_object(c, 3, 0); }, true},
        {"pcislot.0.4", [](int c) { return pcislot_object(c, 0, 4); }, true},
        {"pcifunc.0.4.1", [](int c) { return pcifunc_object(c, 0, 4, 1); }, true},
        {"pcimem.0.4.1.2", [](int c) { return pcimem_object(c, 0, 4, 1, 2); }, true},
        {"sinfo", [](int c) { return sinfo_object(c); }, true},
        {"sinfo1.1", [](int c) { return sinfo1_object(c); }, true},
    };
    // The order of the calls matters: write before creation, create, create again, then write. The
    // file checks in between tell which call produced the file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make(0), nullptr) << "nothing to write yet";
        EXPECT_FALSE(file(c.name));
        mib_obj *o = c.make(1);
        ASSERT_NE(o, nullptr);
        // The object's name carries the "stdeq/" prefix, while the file helpers take the name
        // without it.
        EXPECT_STREQ(o->name, (std::string("stdeq/") + c.name).c_str());
        EXPECT_EQ(file(c.name), c.written_at_creation);
        EXPECT_EQ(c.make(1), nullptr) << "a duplicate";
        EXPECT_EQ(find_obj(&obj_list, 0, o->name), o) << "the first stays";
        EXPECT_EQ(c.make(0), o);
        EXPECT_TRUE(file(c.name));
    }
}

// free_object takes a length as its last argument when writing. It is stored in the third item's
// cur_len, capped at the item's max_size: 17 stays 17, 5000 becomes 206.
TEST_F(Inventory, FreeFormLengthIsSetBeforeTheWrite) {
    healthy();
    mib_obj *o = free_object(1, 2, 0);
    ASSERT_NE(o, nullptr);
    // A reference into the live object, so it shows the effect of the later calls, which return
    // the same object o.
    mib_item &value = obj_items(o)[2];
    EXPECT_EQ(value.max_size, 206);
    ASSERT_EQ(free_object(0, 2, 0, 17), o);
    EXPECT_EQ(value.cur_len, 17);
    ASSERT_EQ(free_object(0, 2, 0, 5000), o);
    EXPECT_EQ(value.cur_len, 206) << "never past the item";
    // Reading the file back proves the order: had the length been set after the write, the file
    // would still hold the former 17.
    mib_obj *back = read_obj(stdeq_obj_path("free.2.0").c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(obj_items(back)[2].cur_len, 206);
    free(back);
    EXPECT_EQ(free_object(0, 9, 9, 3), nullptr);
}

TEST_F(Inventory, SinfoWritableItemsTakeTheSinfoSetHandling) {
    healthy();
    mib_obj *o = sinfo_object(1);
    ASSERT_NE(o, nullptr);
    for (const char *name : {"vrnSiReboot", "vrnSiFormFactor", "vrnSiRackServerShutdownRole", "vrnSiRackServerMasterName",
                             "vrnSiRebootFlags"}) {
        SCOPED_TRACE(name);
        // The callback is what ties an item to the sinfo set handling; the poll frequency below
        // serves as the counterexample, with no callback.
        EXPECT_EQ(item_callback(obj_items(o) + find_item(name, o)), &sinfo_set_action);
    }
    EXPECT_EQ(item_callback(obj_items(o) + find_item("vrnSiOsCommonPollFreq", o)), nullptr);
}

}  // namespace
