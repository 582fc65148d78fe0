// The health agent's device nodes and the driver variables read at start,
// over the simulated platform.
#include <algorithm>

#include "agents/health/poll.h"
#include "health_fixture.h"

namespace {

class DevicesTest : public HealthTest {
protected:
    // Opens the nodes and reads the variables; what was logged on standard
    // error and printed on standard output.
    void start(std::string *err, std::string *out = nullptr) {
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(open_health_devices(), 0);
        // Must follow the opening, because the variables are read through the nodes just opened.
        get_driver_variables();
        *err = ::testing::internal::GetCapturedStderr();
        // Collected even when the caller does not want it, since a capture has to be ended before
        // the next one can start.
        std::string o = ::testing::internal::GetCapturedStdout();
        if (out) *out = o;
    }
};

// A scenario fault that fails a single ioctl request, by number, on one health node.
nlohmann::json fault(const char *node, int request) {
    return {{"node", std::string("/dev/vrnhealth/") + node}, {"on", "ioctl"}, {"request", request}};
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(DevicesTest, HealthyServerOpensEveryNodeAndReadsItsWords) {
    // Names just the values this test changes; the fan masks checked below come from the healthy
    // server itself.
    healthy({{"ccsm", {{"capabilities", 6}}}, {"cevt", {{"present", 1}}}});
    std::string err;
    start(&err);
    EXPECT_EQ(err, "");
    for (int fd : {he().devices.crom.get(), he().devices.ccsm.get(), he().devices.cecc.get(), he().devices.casr.get(), he().devices.cevt.get(), he().devices.cdt.get()})
        EXPECT_GE(fd, 0);
    EXPECT_EQ(he().vars.csm_status, 1u);
    EXPECT_EQ(he().vars.health_hw, 1);
    EXPECT_EQ(he().vars.capabilities, 6u);
    EXPECT_EQ(he().vars.event_log_present, 1u);
    EXPECT_EQ(he().vars.fan_masks_read, 1);
    EXPECT_EQ(he().vars.fan_masks.required, 3);
    EXPECT_EQ(he().vars.fan_masks.present, 7);
    EXPECT_EQ(he().vars.fan_masks.cpu, 4);
}

TEST_F(DevicesTest, MissingOptionalNodeWarnsAndTheRestOpen) {
    const struct {
        const char *node;
        // A pointer to member lets one loop check each descriptor by name, both the missing node's
        // and those of its neighbours.
        plat_fd health_devices::*fd;
    } nodes[] = {
        {"ccsm", &health_devices::ccsm}, {"cecc", &health_devices::cecc}, {"casr", &health_devices::casr},
        {"cevt", &health_devices::cevt}, {"cdt", &health_devices::cdt},
    };
    for (const auto &missing : nodes) {
        const std::string path = std::string("/dev/vrnhealth/") + missing.node;
        healthy({{"absent", {path}}});
        std::string err;
        start(&err);
        EXPECT_TRUE(has(err, "WARNING: Cannot open " + path + ".\n")) << err;
        // One line break means one warning: the other nodes opened without a word.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // Both loops refer to the same array, so comparing addresses tells whether n is the node
        // left out. Its descriptor must be negative and the others must not be.
        for (const auto &n : nodes) EXPECT_EQ(he().devices.*n.fd < 0, &n == &missing) << missing.node << " / " << n.node;
        EXPECT_GE(he().devices.crom, 0);
        // The next pass opens the nodes afresh under a new scenario.
        close_health_devices();
    }
}

TEST_F(DevicesTest, MissingRomCallNodeRefusesAfterSixAttempts) {
    healthy({{"absent", {"/dev/vrnhealth/crom"}}});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(open_health_devices(), -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "ERROR: Failed to open /dev/vrnhealth/crom.\n")) << err;
    const auto sleeps = journal("sleep");
    // Six attempts with a wait between them, as in open_file, which also gives the log line.
    ASSERT_EQ(sleeps.size(), 5u);
    for (const auto &s : sleeps) EXPECT_EQ(s["seconds"], 5);
    EXPECT_EQ(he().devices.crom, -1);
    EXPECT_EQ(he().devices.ccsm, -1) << "the optional nodes are not tried";
}

TEST_F(DevicesTest, RomCallNodeThatOpensLateStartsTheAgent) {
    // Five failures are the most that can be survived: the sixth attempt is the last, and it
    // succeeds without logging anything.
    healthy({{"faults", {{{"node", "/dev/vrnhealth/crom"}, {"on", "open"}, {"times", 5}}}}});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(open_health_devices(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_GE(he().devices.crom, 0);
}

// Where a node is missing or one of its requests fails, the variables say
// "not present" or "unknown" and nothing worse than a log line happens.
TEST_F(DevicesTest, FailedRequestsLeaveSafeValues) {
    struct Case {
        const char *what;
        json patch;
        uint32_t csm_status;
        int health_hw;
        uint32_t capabilities;
        int fan_masks_read;
        uint32_t event_log_present;
        const char *log;   // a part of the standard error text, or "" for none
    };
    // Each row breaks one thing and lists the variables afterwards, so it also shows what must
    // survive: when the status request fails, the capabilities are still read as 5. The health
    // hardware flag is bit 0 of the status word, so 6 (binary 110) gives 0 and 3 (binary 011)
    // gives 1.
    const Case cases[] = {
        {"CSM status fails", {{"faults", {fault("ccsm", 51)}}}, 0, 0, 5, 1, 1,
         "##### get_driver_variables: ioctl dev_csm CSM_GET_CSM_STATUS failed. return code = -1, errno = 5\n"},
        {"capabilities fail", {{"faults", {fault("ccsm", 54)}}}, 1, 1, 0, 1, 1, ""},
        {"fan masks fail", {{"faults", {fault("ccsm", 49)}}}, 1, 1, 5, 0, 1, ""},
        {"event log presence fails", {{"faults", {fault("cevt", 80)}}}, 1, 1, 5, 1, 0,
         "ERROR: ioctl dev_cevt EVT_PRESENT failed!\n"},
        {"no health hardware node", {{"absent", {"/dev/vrnhealth/ccsm"}}}, 0, 0, 0, 0, 1,
         "WARNING: Cannot open /dev/vrnhealth/ccsm.\n"},
        {"no event log node", {{"absent", {"/dev/vrnhealth/cevt"}}}, 1, 1, 5, 1, 0,
         "WARNING: Cannot open /dev/vrnhealth/cevt.\n"},
        {"health hardware bit clear", {{"ccsm", {{"csm_status", 6}}}}, 6, 0, 5, 1, 1, ""},
        {"health hardware bit among others", {{"ccsm", {{"csm_status", 3}}}}, 3, 1, 5, 1, 1, ""},
    };
    for (const auto &c : cases) {
        json patch = {{"ccsm", {{"capabilities", 5}}}, {"cevt", {{"present", 1}}}};
        // A merge patch works inside nested objects: a row that sets csm_status keeps the
        // capabilities of 5 from the base.
        patch.merge_patch(c.patch);
        healthy(patch);
        he().vars.fan_masks.present = 0x55;   // left from an earlier read
        std::string err, out;
        start(&err, &out);
        EXPECT_EQ(he().vars.csm_status, c.csm_status) << c.what;
        EXPECT_EQ(he().vars.health_hw, c.health_hw) << c.what;
        EXPECT_EQ(he().vars.capabilities, c.capabilities) << c.what;
        EXPECT_EQ(he().vars.fan_masks_read, c.fan_masks_read) << c.what;
        // The stale 0x55 has to be gone when the masks could not be read, or an old value would
        // pass for a current one.
        if (!c.fan_masks_read) {
            EXPECT_EQ(he().vars.fan_masks.present, 0) << c.what;
        }
        EXPECT_EQ(he().vars.event_log_present, c.event_log_present) << c.what;
        if (*c.log) {
            EXPECT_TRUE(has(err, c.log)) << c.what << ": " << err;
        } else {
            // Failed capability and fan mask requests are silent; the variables alone show them.
            EXPECT_EQ(err, "") << c.what;
        }
        // The failed status request is the one case reported on both streams. The row is picked by
        // its description, so changing that text means changing it here too.
        const bool csm_failed = std::string(c.what) == "CSM status fails";
        EXPECT_EQ(out, csm_failed ? std::string(c.log) : "") << c.what << ": also on standard output";
        close_health_devices();
    }
}

TEST_F(DevicesTest, ProbesRunAtStartAndKeepTheirResults) {
    // Static, so the lambdas below can count without capturing anything.
    static int calls[PROBE_COUNT];
    // The probe table is shared state and is put back in the loop below. The entries are listed by
    // hand, so a further probe has to be added here as well.
    const probe_step saved[PROBE_COUNT] = {he().probes[0], he().probes[1], he().probes[2]};
    he().probes[PROBE_TEMPERATURE].run = [] { ++calls[PROBE_TEMPERATURE]; return 0; };
    // One probe fails on purpose: its -1 must be kept as the result and must not stop the one
    // after it.
    he().probes[PROBE_REDUNDANT_FAN].run = [] { ++calls[PROBE_REDUNDANT_FAN]; return -1; };
    he().probes[PROBE_POWER_SUPPLY].run = [] { ++calls[PROBE_POWER_SUPPLY]; return 0; };
    std::string err;
    start(&err);
    for (int p = 0; p < PROBE_COUNT; ++p) {
        // EXPECT and not ASSERT, so the loop goes on to restore every entry even after a failure.
        EXPECT_EQ(calls[p], 1) << "probe " << p;
        he().probes[p] = saved[p];
    }
    EXPECT_EQ(he().vars.probe_result[PROBE_TEMPERATURE], 0);
    EXPECT_EQ(he().vars.probe_result[PROBE_REDUNDANT_FAN], -1);
    EXPECT_EQ(he().vars.probe_result[PROBE_POWER_SUPPLY], 0);
    EXPECT_EQ(he().vars.ps_reprobes, 0);
}

TEST_F(DevicesTest, CloseLeavesEveryDescriptorClosed) {
    std::string err;
    start(&err);
    // The number is kept because the field is reset by the close; trying to close it again below
    // then proves that the node itself was closed, not just forgotten.
    const int crom = he().devices.crom;
    close_health_devices();
    for (int fd : {he().devices.crom.get(), he().devices.ccsm.get(), he().devices.cecc.get(), he().devices.casr.get(), he().devices.cevt.get(), he().devices.cdt.get()})
        EXPECT_EQ(fd, -1);
    EXPECT_EQ(plat_close(crom), -1) << "the node was closed";
    close_health_devices();   // closing again touches nothing
}

TEST_F(DevicesTest, ResetClosesTheNodesAndRemovesTheObjects) {
    std::string err;
    start(&err);
    ASSERT_EQ(health_init(), 0);
    // Shows that the file exists beforehand, without which its absence after the reset would prove
    // nothing.
    mib_obj *img = file("health");
    ASSERT_NE(img, nullptr);
    std::free(img);
    // Taken before the reset, which overwrites both fields.
    const int crom = he().devices.crom, cdt = he().devices.cdt;
    // A value other than 0, so the final check can tell that the reset cleared the table.
    he().component_condition[COMP_THERMAL] = COND_FAILED;
    reset_health_state();
    EXPECT_EQ(obj_list, nullptr);
    img = file("health");
    EXPECT_EQ(img, nullptr) << "its file is removed";
    // Does nothing for the expected null, and releases the image if the check above failed.
    std::free(img);
    EXPECT_EQ(he().devices.crom, -1);
    EXPECT_EQ(plat_close(crom), -1) << "the ROM-call node was closed";
    EXPECT_EQ(plat_close(cdt), -1) << "the command node was closed";
    EXPECT_EQ(he().component_condition[COMP_THERMAL], 0);
}
