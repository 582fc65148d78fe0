// Bus utilisation: the PCI objects numbered after the shared segment's bus
// list with their one-minute figures and means, and the EISA figures with
// the server's run time, all over the simulated clock.
#include <sys/shm.h>

#include <filesystem>

#include "agents/health/modules.h"
#include "agents/health/sysutil.h"
#include "common/paths.h"
#include "common/segment.h"
#include "health_traps.h"
#include "platform/platform.h"
#include "platform/records.h"

namespace {

using json = nlohmann::json;
const char CCSM[] = "/dev/vrnhealth/ccsm";
// The value that stands in an object's file for a figure that cannot be given yet, or no longer.
constexpr int32_t UNKNOWN = -1;

// Fixture that gives each test its own shared memory segment, so that a test can play the writer
// of the bus list while the polls under test read it. The segment is made after the base set-up
// and removed before the base tear-down.
class SysutilTest : public HealthTrapTest {
protected:
    void SetUp() override {
        HealthTrapTest::SetUp();
        std::filesystem::create_directories(vlx_path(SEHESHM_KEY_PATH));
        // With IPC_EXCL a segment left over under the same key makes the call fail instead of
        // being joined. A new segment is filled with zeros, so until buses() is called the list is
        // not ready and its count is 0.
        id_ = shmget(seheshm_key(), SEHESHM_SIZE, IPC_CREAT | IPC_EXCL | 0600);
        ASSERT_GE(id_, 0);
        seg_ = static_cast<seheshm *>(shmat(id_, nullptr, 0));
    }
    void TearDown() override {
        // The tear-down also runs after a failed assertion in SetUp, hence the two guards with
        // their start values null and -1. A System V segment outlives its process, so it has to be
        // removed by hand after it is detached.
        if (seg_) shmdt(seg_);
        if (id_ >= 0) shmctl(id_, IPC_RMID, nullptr);
        HealthTrapTest::TearDown();
    }
    // Writes the entries first, then the count, then the ready flag. Each number is cut to a
    // signed byte, so 200 is stored as -56. An empty list gives count 0. Entries of a longer
    // earlier list stay behind the new count.
    void buses(std::initializer_list<int> list, bool ready = true) {
        int i = 0;
        for (int b : list) seg_->pci_bus[i++] = int8_t(b);
        seg_->pci_bus_count = int8_t(i);
        seg_->ready = ready;
    }
    // Interval 5 s, 1 ms a count: 12 samples span the minute.
    static json pci(const std::vector<json> &bus_samples, int current = 11) {
        // With 12 samples a bus, the default `current` of 11 names the last slot as the newest
        // sample. A test with another number of samples has to give its own index.
        return {{"ccsm", {{"pci_util", {{"interval", 5}, {"count_ns", 1000000}, {"current", current},
                                         {"buses", json(bus_samples)}}}}}};
    }
    // Idle counts of a bus busy `percent` of each 5 s sample.
    static json busy(double percent, int n = 12) {
        // A sample of 5 s holds 5000 counts of 1 ms, so one percent is worth 50 counts. For 10.4
        // percent the bus is idle for 5000 - 520 = 4480 counts.
        return json(std::vector<int>(n, int(5000 - 50 * percent)));
    }
    // Reads the seven items back from the object's file, so the checks see what was written out
    // and not what is held in memory. Item 0 is the object's number, 1 the bus number, 3 the
    // figure of the last minute, and 4, 5 and 6 the means over 5, 30 and 60 minutes.
    static std::vector<int32_t> pci_items(int n) {
        std::vector<int32_t> v;
        const std::string name = "sysutilpci." + std::to_string(n);
        for (int i = 0; i < 7; ++i) v.push_back(file_int(name.c_str(), i));
        return v;
    }
    // Item 0 is the run time, 1 the figure of the latest poll and 2 the mean over five minute
    // values.
    static std::vector<int32_t> sysutil_items() {
        std::vector<int32_t> v;
        for (int i = 0; i < 5; ++i) v.push_back(file_int("sysutil", i));
        return v;
    }
    static bool exists(const char *name) { return std::filesystem::exists(health_obj_path(name)); }

    seheshm *seg_ = nullptr;
    int id_ = -1;
};

// A copy of the driver's buffer as pci_util_fetch makes it.
std::vector<uint8_t> pci_buffer(uint32_t interval, uint32_t count_ns, uint32_t current,
                                const std::vector<std::vector<uint32_t>> &bus) {
    // The first bus sets the number of samples for the whole buffer. The copy loop below reads
    // that many from each bus, so the other buses must not be shorter.
    const uint32_t per_bus = bus.empty() ? 0 : uint32_t(bus[0].size());
    // The samples start at byte 24, behind six head words, and the last four bytes stay zero. One
    // bus of 12 samples gives 28 + 48 = 76 bytes, with the samples in bytes 24 to 71.
    std::vector<uint8_t> buf(28 + 4 * bus.size() * per_bus);
    // The order of these words is the layout that pci_bus_average reads: interval at byte 4, count
    // length at 8, number of buses at 12, samples per bus at 16 and the newest index at 20.
    const uint32_t head[] = {0, interval, count_ns, uint32_t(bus.size()), per_bus, current};
    for (size_t i = 0; i < 6; ++i) put_le32(buf.data() + 4 * i, head[i]);
    // The samples lie bus after bus. Sample 3 of the second bus, with 12 samples each, is at 24 +
    // 4 * (12 + 3) = 84.
    for (size_t b = 0; b < bus.size(); ++b)
        for (size_t s = 0; s < per_bus; ++s) put_le32(buf.data() + 24 + 4 * (b * per_bus + s), bus[b][s]);
    return buf;
}

}  // namespace

// The result is a fraction from 0 to 1, not a percentage: 2500 idle counts of 1 ms are 2.5 s of a
// 5 s sample, which leaves 0.5 busy. A head that cannot be used gives 0.0, the same value as an
// idle bus.
TEST(PciBusAverage, BusyFractionOfTheLastMinute) {
    struct Case {
        const char *what;
        std::vector<uint8_t> buf;
        uint32_t bus;
        double want;
    };
    // A full count of 5000 means idle for the whole sample, and 0 means busy for the whole of it.
    const std::vector<uint32_t> idle(12, 5000), busy(12, 0);
    // 13 samples, newest at 5: the minute is samples 5..0 and 12..7, not 6.
    std::vector<uint32_t> window(13, 5000);
    // Slot 6 is the oldest of the 13 samples and the only busy one. If the walk back from slot 5
    // took it in place of an idle one, the result would be 1/12, far outside the tolerance.
    window[6] = 0;
    std::vector<uint32_t> half(12, 2500);
    // The refusals use busy samples, which would give 1.0 if they were counted. At 5 s a minute
    // needs 12 samples and the short buffer has 11; index 12 lies past the last slot 11; at 120 s,
    // 60 / 120 gives no sample at all. In the clamped case 5000 counts of 2 ms claim 10 s idle in
    // 5 s, which unclamped would be -1.0 busy.
    const Case cases[] = {
        {"idle counts of the whole interval", pci_buffer(5, 1000000, 11, {idle}), 0, 0.0},
        {"no idle counts", pci_buffer(5, 1000000, 11, {busy}), 0, 1.0},
        {"second bus of the buffer", pci_buffer(5, 1000000, 3, {idle, half}), 1, 0.5},
        {"only the newest minute of samples", pci_buffer(5, 1000000, 5, {window}), 0, 0.0},
        {"idle beyond the interval is clamped", pci_buffer(5, 2000000, 0, {idle}), 0, 0.0},
        {"sampling interval zero", pci_buffer(0, 1000000, 0, {busy}), 0, 0.0},
        {"current index out of range", pci_buffer(5, 1000000, 12, {busy}), 0, 0.0},
        {"interval above a minute takes no sample", pci_buffer(120, 1000000, 0, {busy}), 0, 0.0},
        {"too few samples for the minute", pci_buffer(5, 1000000, 0, {std::vector<uint32_t>(11, 0)}), 0, 0.0},
    };
    for (const Case &c : cases) EXPECT_NEAR(pci_bus_average(c.buf, c.bus), c.want, 1e-9) << c.what;
}

TEST_F(SysutilTest, PciObjectsFollowTheBusListAndAverageOverMinutes) {
    // Object numbers are positions in the list, not bus numbers: bus 5 becomes object 1 and
    // carries the 5 in its item 1.
    buses({0, 5});
    // Bus 0 is busy 10.4 %, 20.4 % ... one minute after another; bus 1 always 100 %.
    const double minute_busy[] = {10.4, 20.4, 30.4, 40.4, 50.4, 60.4};
    // The driver already holds a full minute of samples here, yet the first poll makes the objects
    // without any figure. Figures start a minute later.
    start(pci({busy(0), busy(100)}));
    ASSERT_EQ(sysutilpci_poll(), 0);
    EXPECT_EQ(pci_items(0), (std::vector<int32_t>{0, 0, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN}));
    EXPECT_EQ(pci_items(1), (std::vector<int32_t>{1, 5, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN}));

    plat_sleep(30);  // within the minute: no figure yet
    ASSERT_EQ(sysutilpci_poll(), 0);
    EXPECT_EQ(pci_items(0)[3], UNKNOWN);

    // Completes the first minute. From here each round ends with a sleep of 60 s, so each poll in
    // the loop closes exactly one more minute.
    plat_sleep(30);
    for (int m = 0; m < 6; ++m) {
        healthy(pci({busy(minute_busy[m]), busy(100)}));
        ASSERT_EQ(sysutilpci_poll(), 0) << "minute " << m + 1;
        // The figures are whole numbers, so 10.4 shows as 10. In the fifth round the mean of 10.4
        // to 50.4 is 30.4, shown as 30. In the sixth the oldest value has dropped out and 20.4 to
        // 60.4 give 40.4, shown as 40.
        const auto bus0 = pci_items(0);
        EXPECT_EQ(bus0[3], int(minute_busy[m])) << "minute " << m + 1;
        // The five-minute mean needs five one-minute values.
        EXPECT_EQ(bus0[4], m < 4 ? UNKNOWN : m == 4 ? 30 : 40) << "minute " << m + 1;
        // The mean over 30 minutes is still open after six values.
        EXPECT_EQ(bus0[5], UNKNOWN);
        EXPECT_EQ(pci_items(1)[3], 100);
        plat_sleep(60);
    }
    EXPECT_EQ(pci_items(1)[4], 100);
    EXPECT_FALSE(exists("sysutilpci.2"));
}

// A whole percentage held as a binary fraction can land just below its number: 0.29 * 100 in
// doubles is slightly under 29, and cutting off the decimals would show 28. The values here must
// come out unchanged, alone and in the five-minute mean.
TEST_F(SysutilTest, WholePercentagesShowAsThemselves) {
    buses({0, 1});
    // Bus 0 takes one whole percentage a minute, bus 1 is busy 30 % throughout.
    const int minute_busy[] = {29, 30, 47, 51, 53};
    start(pci({busy(0), busy(30)}));
    ASSERT_EQ(sysutilpci_poll(), 0);
    for (int m = 0; m < 5; ++m) {
        plat_sleep(60);
        healthy(pci({busy(minute_busy[m]), busy(30)}));
        ASSERT_EQ(sysutilpci_poll(), 0);
        EXPECT_EQ(pci_items(0)[3], minute_busy[m]) << "minute " << m + 1;
        EXPECT_EQ(pci_items(1)[3], 30) << "minute " << m + 1;
    }
    EXPECT_EQ(pci_items(0)[4], 42) << "(29 + 30 + 47 + 51 + 53) / 5";
    EXPECT_EQ(pci_items(1)[4], 30);

    // Half idle with one-second samples of 1 us counts.
    next_case();
    buses({0});
    // Here a sample is 1 s of 1000 ns counts, so a full one holds 1 000 000 and 500 000 is half.
    // It takes 60 samples to fill the minute, and 59 is the newest slot.
    const json half = {{"ccsm", {{"pci_util", {{"interval", 1}, {"count_ns", 1000}, {"current", 59},
                                               {"buses", {std::vector<int>(60, 500000)}}}}}}};
    start(half);
    ASSERT_EQ(sysutilpci_poll(), 0);
    plat_sleep(60);
    ASSERT_EQ(sysutilpci_poll(), 0);
    EXPECT_EQ(pci_items(0)[3], 50);
}

// The first poll brings no value, so after poll m of the loop there are exactly m minute values.
// The 30-minute mean appears at m = 30 and the hour mean at m = 60, not one poll earlier.
TEST_F(SysutilTest, HourMeanAfterSixtyMinutes) {
    buses({2});
    start(pci({busy(25.4)}));
    ASSERT_EQ(sysutilpci_poll(), 0);
    for (int m = 1; m <= 60; ++m) {
        plat_sleep(60);
        ASSERT_EQ(sysutilpci_poll(), 0);
        EXPECT_EQ(pci_items(0)[5], m < 30 ? UNKNOWN : 25) << "minute " << m;
        EXPECT_EQ(pci_items(0)[6], m < 60 ? UNKNOWN : 25) << "minute " << m;
    }
}

// A list that is not ready leaves the question open: the poll succeeds, makes no object and looks
// again the next time.
TEST_F(SysutilTest, PciObjectsWaitForAReadyList) {
    buses({1, 3}, false);
    start(pci({busy(0), busy(0), busy(0)}));
    ASSERT_EQ(sysutilpci_poll(), 0);
    EXPECT_FALSE(exists("sysutilpci.0"));
    // Entries and count have been in place since buses(), so the flag alone is what the second
    // poll sees differently.
    seg_->ready = 1;
    ASSERT_EQ(sysutilpci_poll(), 0);
    // Two listed buses, three in the buffer: the list decides.
    EXPECT_EQ(pci_items(1)[1], 3);
    EXPECT_FALSE(exists("sysutilpci.2"));
}

// A ready list with no entries is a final answer, unlike one that is not ready. The bus added
// afterwards is therefore not picked up, even with the driver answering and a minute gone by.
TEST_F(SysutilTest, EmptyReadyListMakesNoObjectsForGood) {
    buses({});
    start(pci({busy(0)}));
    ASSERT_EQ(sysutilpci_poll(), 0);
    buses({4});
    plat_sleep(60);
    ASSERT_EQ(sysutilpci_poll(), 0);
    EXPECT_FALSE(exists("sysutilpci.0"));
}

TEST_F(SysutilTest, BusNumbersAreSignedBytes) {
    buses({1, 200});  // 200 reads as a negative byte and ends the list
    start(pci({busy(0), busy(0)}));
    ASSERT_EQ(sysutilpci_poll(), 0);
    EXPECT_EQ(pci_items(0)[1], 1);
    EXPECT_FALSE(exists("sysutilpci.1"));
    // The search for the bus after 1 gives -2 and not the stored byte, which is 200 - 256 = -56.
    EXPECT_EQ(pci_bus_after(1), -2);
}

// The poll returns 0 whichever way the driver fails, so the agent goes on. What differs is whether
// the health hardware still counts as present afterwards.
TEST_F(SysutilTest, PciDriverFailures) {
    struct Case {
        const char *what;
        json patch;
        int want;
        int health_hw_after;
    };
    // Only the answer without buses clears health_hw. The oversized buffer needs 4 * 2 * 1300 =
    // 10400 bytes for the samples alone, while one bus of that length would still fit.
    const Case cases[] = {
        // A failed request leaves the figures unavailable, not the agent.
        {"size query fails", {{"faults", {fault(CCSM, "ioctl", CSM_GET_PCI_UTIL)}}}, 0, 1},
        {"no PCI utilisation", {{"ccsm", {{"pci_util", {{"buses", json::array()}}}}}}, 0, 0},
        {"buffer above 10240 bytes", pci({busy(0, 1300), busy(0, 1300)}), 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        next_case();
        buses({0, 1});
        start(c.patch);
        EXPECT_EQ(sysutilpci_poll(), c.want);
        EXPECT_EQ(he().vars.health_hw, c.health_hw_after);
        // The list is ready and names two buses, but without a usable answer from the driver no
        // object is made.
        EXPECT_FALSE(exists("sysutilpci.0"));
    }
}

TEST_F(SysutilTest, HeadClaimingMoreSamplesThanTheBufferIsRefused) {
    buses({0});
    start(pci({busy(0)}));
    ASSERT_EQ(sysutilpci_poll(), 0);
    // The driver's head now claims two buses of 12 in the buffer sized for one.
    json faulty = pci({busy(0)});
    // Two buses of 12 samples would take 28 + 96 = 124 bytes, while the buffer for one bus has 76.
    // Trusting the head would mean reading past its end.
    faulty["ccsm"]["pci_util"]["claimed_buses"] = 2;
    healthy(faulty);
    std::vector<uint8_t> copy;
    EXPECT_EQ(pci_util_fetch(&copy), -1);
    // A refused buffer leaves the caller's vector empty, so there is no half-checked copy to work
    // on.
    EXPECT_TRUE(copy.empty());
    plat_sleep(60);
    EXPECT_EQ(sysutilpci_poll(), 0) << "the other modules go on";
}

// Figures known before a failed request become unknown while the driver
// fails, and are computed again once it answers.
TEST_F(SysutilTest, FailedRequestMakesTheFiguresUnknownUntilTheDriverAnswers) {
    buses({0});
    start(pci({busy(50.4)}));
    ASSERT_EQ(sysutilpci_poll(), 0);
    plat_sleep(60);
    ASSERT_EQ(sysutilpci_poll(), 0);
    // Makes sure there is a known figure to lose. Without it the unknowns checked below would
    // prove nothing.
    ASSERT_EQ(pci_items(0)[3], 50);
    healthy({{"faults", {fault(CCSM, "ioctl", CSM_GET_PCI_UTIL)}}});
    plat_sleep(60);
    EXPECT_EQ(sysutilpci_poll(), 0);
    // Object number and bus number stay, since they come from the list. The figures are wiped and
    // do not keep the old 50.
    EXPECT_EQ(pci_items(0), (std::vector<int32_t>{0, 0, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN}));
    healthy(pci({busy(20.4)}));
    plat_sleep(60);
    EXPECT_EQ(sysutilpci_poll(), 0);
    // One good minute is enough for the one-minute figure to return after the failure.
    EXPECT_EQ(pci_items(0)[3], 20);
}

TEST_F(SysutilTest, PciFiguresOffWithoutHealthHardware) {
    buses({0});
    // The bus list is ready and only the hardware status is taken away, so the missing object is
    // due to that status.
    start({{"ccsm", {{"csm_status", 0}}}});
    ASSERT_EQ(sysutilpci_poll(), 0);
    EXPECT_FALSE(exists("sysutilpci.0"));
}

namespace {
// EISA block whose busy share is `percent`: A all 100, B all 100 - percent,
// W0 × W1 = 10^9.
json eisa(int percent, int samples = 60) {
    // The `samples` argument changes the reported count alone and both arrays keep 60 entries. So
    // eisa(30, 59) is refused for its count and not for its contents.
    return {{"ccsm", {{"eisa_util", {{"w0", 1000000000}, {"w1", 1}, {"samples", samples},
                                     {"a", std::vector<int>(60, 100)}, {"b", std::vector<int>(60, 100 - percent)}}}}}};
}
}  // namespace

// Item 1 follows each poll, but the longer means take one value a minute. At the last poll that
// gives (20 + 30 + 40 + 50 + 60) / 5 = 40, while averaging the last five polls would give (40 + 45
// + 50 + 55 + 60) / 5 = 50.
TEST_F(SysutilTest, EisaFiguresMeanOneValueAMinuteWhateverThePollPeriod) {
    start(eisa(0));
    ASSERT_EQ(sysutil_poll(), 0);
    EXPECT_EQ(sysutil_items(), (std::vector<int32_t>{10000, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN}));
    // Polls 30 s apart, busy 5 %, 10 %, ...: the minute values are 10, 20, 30, 40, 50.
    for (int k = 1; k <= 12; ++k) {
        plat_sleep(30);
        healthy(eisa(5 * k));
        ASSERT_EQ(sysutil_poll(), 0);
        const auto items = sysutil_items();
        EXPECT_EQ(items[1], 5 * k) << "poll " << k;
        // Poll 10 comes at 300 s, when the fifth minute value is in. Before that the five-minute
        // mean has to be unknown.
        if (k < 10) {
            EXPECT_EQ(items[2], UNKNOWN) << "poll " << k;
        }
    }
    // At 300 s the 5 newest minute values 10..50; at 360 s 20..60.
    EXPECT_EQ(sysutil_items()[2], 40);
    // Six minute values are far from the 30 that this mean would need.
    EXPECT_EQ(sysutil_items()[3], UNKNOWN);
}

// A bad block keeps the last figure, whereas the PCI figures become unknown when their request
// fails.
TEST_F(SysutilTest, EisaFiguresFromBadBlocksStayAsTheyWere) {
    struct Case {
        const char *what;
        json patch;
    };
    // The block with 59 samples would read as 30 percent if it were used, so a figure of 20 shows
    // it was passed over. The last case leaves a total of zero counts, which no share can be taken
    // of.
    const Case cases[] = {
        {"request fails", {{"faults", {fault(CCSM, "ioctl", CSM_GET_EISA_UTIL)}}}},
        {"not 60 samples", eisa(30, 59)},
        {"no counts at all", {{"ccsm", {{"eisa_util", {{"w0", 1}, {"w1", 1}, {"a", json::array()}}}}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        next_case();
        // Two good polls a minute apart put the figure 20 in place before the bad block arrives.
        start(eisa(20));
        ASSERT_EQ(sysutil_poll(), 0);
        plat_sleep(60);
        ASSERT_EQ(sysutil_poll(), 0);
        healthy(c.patch);
        plat_sleep(60);
        ASSERT_EQ(sysutil_poll(), 0);
        EXPECT_EQ(sysutil_items()[1], 20);
        EXPECT_EQ(sysutil_items()[0], 10000);  // the run time is still refreshed
    }
}

TEST_F(SysutilTest, EisaOffAndRunTimeUnreadable) {
    // The block itself would give 50 percent, so the unknown figures come from eisa_supported
    // being 1. The null takes XVPHOB away, and the run time then reads 0. Taking the inner section
    // of eisa() lets both parts share one patch.
    start({{"firmware", {{"eisa_supported", 1}, {"evs", {{"XVPHOB", nullptr}}}}}, {"ccsm", eisa(50)["ccsm"]}});
    ASSERT_EQ(sysutil_poll(), 0);
    plat_sleep(60);
    ASSERT_EQ(sysutil_poll(), 0);
    EXPECT_EQ(sysutil_items(), (std::vector<int32_t>{0, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN}));
}

// The object is made at the first poll and just looked up afterwards. Its absence is then a
// failure, which the poll reports as -1 and does not mend.
TEST_F(SysutilTest, SysutilMissingAfterTheFirstPollEndsTheAgent) {
    start(eisa(10));
    ASSERT_EQ(sysutil_poll(), 0);
    delete_obj(&obj_list, nullptr, 0);
    EXPECT_EQ(sysutil_poll(), -1);
}
