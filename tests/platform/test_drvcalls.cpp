// The health driver's requests as typed calls, against the simulated driver.
#include <fcntl.h>
#include <sys/wait.h>

#include <cstring>

#include "platform/drvcalls.h"
#include "platform/romcall.h"
#include "sim_fixture.h"

namespace {

// Checks the typed health driver calls by describing a machine with scenario(), opening a node
// under /dev/vrnhealth and comparing what a call gives back with that description. Descriptors
// from open_node stay open until TearDown, which closes them before the base fixture's own
// teardown. Changes made through the driver are confirmed by later reads and by journal("ioctl"),
// which lists them in order. The event log tests share one scenario and one descriptor, set up by
// a derived fixture.
class DrvTest : public SimTest {
protected:
    int open_node(const char *name) {
        int fd = plat_open((std::string("/dev/vrnhealth/") + name).c_str(), O_RDONLY);
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        EXPECT_GE(fd, 0) << name;
        fds_.push_back(fd);
        return fd;
    }
    void TearDown() override {
        for (int fd : fds_) plat_close(fd);
        SimTest::TearDown();
    }
    std::vector<int> fds_;
};

TEST_F(DrvTest, StatusWordsComeFromTheScenarioAndFailWhenAbsent) {
    scenario({{"ccsm", {{"fan_status", 4}, {"temp_status", "0x80"}, {"csm_status", 1}, {"capabilities", 0}}},
              {"cecc", {{"ecc_state", 1}}},
              {"casr", {{"serviced", 1}}},
              {"cevt", {{"present", 1}}}});
    struct Case { const char *node; int (*call)(int, uint32_t *); int rc; uint32_t want; };
    const Case cases[] = {
        {"ccsm", csm_fan_status, 0, 4},     {"ccsm", csm_temp_status, 0, 0x80},
        {"ccsm", csm_csm_status, 0, 1},     {"ccsm", csm_capabilities, 0, 0},
        {"cecc", ecc_state, 0, 1},          {"cecc", ecc_correction, -1, 0xDEAD},
        {"casr", asr_serviced, 0, 1},       {"cevt", evt_present, 0, 1},
    };
    for (const auto &c : cases) {
        // The filler tells an untouched word from one written as 0. ecc_correction is absent from
        // the scenario, so its call returns -1 and leaves 0xDEAD, while capabilities is present
        // with the value 0 and succeeds.
        uint32_t w = 0xDEAD;
        EXPECT_EQ(c.call(open_node(c.node), &w), c.rc) << c.node;
        EXPECT_EQ(w, c.want) << c.node;
    }
}

TEST_F(DrvTest, BlocksAreFilledFieldByField) {
    scenario({{"ccsm",
               {{"ps", {{"status", 3}, {"condition", 2}}},
                {"fan_masks", {{"required", 3}, {"present", 7}, {"cpu", 4}}},
                {"eisa_util", {{"w0", 11}, {"w1", 12}, {"a", {1, 2}}, {"b", {9}}}}}},
              {"casr", {{"info", {{"major", 1}, {"minor", 2}, {"timeout", 10}, {"base_io", "0x0C80"}}}}}});
    int ccsm = open_node("ccsm");
    uint32_t status = 0, condition = 0;
    ASSERT_EQ(csm_ps_status(ccsm, &status, &condition), 0);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(condition, 2u);
    csm_fan_masks m{};
    ASSERT_EQ(csm_fan_masks_get(ccsm, &m), 0);
    // Reading by byte offset pins the layout of the block: required at 3, present at 4, cpu at 5.
    const auto *mb = reinterpret_cast<const uint8_t *>(&m);
    EXPECT_EQ(mb[3], 3);
    EXPECT_EQ(mb[4], 7);
    EXPECT_EQ(mb[5], 4);
    csm_eisa_util u{};
    ASSERT_EQ(csm_eisa_util_get(ccsm, &u), 0);
    EXPECT_EQ(u.w0, 11u);
    // The scenario gives no sample count, so the 60 comes from the simulated driver itself.
    EXPECT_EQ(u.samples, 60u);
    EXPECT_EQ(u.a[1], 2u);
    EXPECT_EQ(u.b[0], 9u);
    asr_info info{};
    ASSERT_EQ(asr_info_get(open_node("casr"), &info), 0);
    const auto *ib = reinterpret_cast<const uint8_t *>(&info);
    EXPECT_EQ(ib[1], 1);
    EXPECT_EQ(ib[2], 2);
    EXPECT_EQ(ib[3], 10);
    // The port is a 16-bit value stored low byte first at an odd offset: 0x80 at 5 and 0x0C at 6
    // make 0x0C80.
    EXPECT_EQ(ib[5] | ib[6] << 8, 0x0C80);
}

TEST_F(DrvTest, PciUtilisationSizeThenSamples) {
    scenario({{"ccsm", {{"pci_util", {{"interval", 60}, {"count_ns", 30}, {"current", 1},
                                      {"buses", {{10, 11, 12}, {20, 21, 22}}}}}}}});
    int ccsm = open_node("ccsm");
    uint32_t size = 0;
    ASSERT_EQ(csm_pci_util_size(ccsm, &size), 0);
    // A fixed 28 bytes, plus one 4-byte word per sample: 2 buses of 3 samples give 28 + 24 = 52
    // bytes, or 13 words.
    EXPECT_EQ(size, 28u + 4 * 2 * 3);
    std::vector<uint32_t> buf(size / 4);
    ASSERT_EQ(csm_pci_util_get(ccsm, buf.data(), size), 0);
    // Words 1, 3, 4 and 5 hold the interval, the number of buses, the samples per bus and the
    // current index. The samples start at word 6, bus after bus, so bus 1, sample 2 is word 6 + 3
    // + 2 = 11.
    EXPECT_EQ(buf[1], 60u);
    EXPECT_EQ(buf[3], 2u);
    EXPECT_EQ(buf[4], 3u);
    EXPECT_EQ(buf[5], 1u);
    EXPECT_EQ(buf[6 + 1 * 3 + 2], 22u);  // bus 1, sample 2
    // A second fill is a fill, not a size query.
    ASSERT_EQ(csm_pci_util_get(ccsm, buf.data(), size), 0);
    EXPECT_EQ(buf[6], 10u);
    // The node stays open while the scenario changes, and the same descriptor must answer from the
    // new one. Without a pci_util block the size query still succeeds, with 0.
    scenario({{"ccsm", json::object()}});
    ASSERT_EQ(csm_pci_util_size(ccsm, &size), 0);
    EXPECT_EQ(size, 0u);  // no PCI utilisation
}

TEST_F(DrvTest, RepairedAndClearedEntriesOutliveTheAgent) {
    scenario({{"firmware", {{"critical_log", {{"entry_size", 8}, {"count", 4}, {"entries", {{{"hex", "05 01 02 03"}}}}}},
                            {"correctable_log", {{"entry_size", 8}, {"count", 2}, {"entries", {{{"hex", "07"}}, {{"hex", "03"}}}}}}}}});
    // Another process marks critical entry 0 repaired and clears
    // correctable entry 1, then ends.
    pid_t child = fork();
    // The child leaves through _exit so that it runs none of the exit handlers copied from the
    // parent. Its status is 0 only when both edits succeeded; clear_entry is not tried if the
    // repair failed.
    if (child == 0) {
        int fd = plat_open("/dev/vrnhealth/cecc", O_RDONLY);
        _exit(ecc_mark_repaired(fd, 0) == 0 && ecc_clear_entry(fd, 1) == 0 ? 0 : 1);
    }
    int status;
    waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    int cecc = open_node("cecc");
    // Cleared first, so that the EINVAL checked below must come from this call.
    errno = 0;
    // The log has room for 4 entries, so positions 0 to 3 are valid and 4 is the first one
    // refused.
    EXPECT_EQ(ecc_mark_repaired(cecc, 4), -1);  // past the log
    EXPECT_EQ(errno, EINVAL);

    int crom = open_node("crom");
    struct Case { uint8_t log; uint8_t size; std::vector<uint8_t> first; };
    // Log 0 is the critical one, 4 entries of 8 bytes, and log 1 the correctable one, 2 entries of
    // 8 bytes. Repairing sets the top bit of the type byte, 0x05 | 0x80 = 0x85. Clearing turns the
    // count at byte 8, the start of entry 1, from 3 into 0 and leaves entry 0 with its 7.
    const Case cases[] = {
        {0, 32, {0x85, 1, 2, 3, 0, 0, 0, 0}},   // type byte with the repaired bit
        {1, 16, {7, 0, 0, 0, 0, 0, 0, 0, 0}},   // entry 1's count now 0
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> log(c.size);
        rom_call_regs r;
        // The registers are cleared before they are filled, since clearing later would lose the
        // request. AX takes the function, the low byte of BX the log, CX the length and ROM_INDEX2
        // the buffer.
        rom_call_clear(&r);
        rom_set_word(&r, ROM_AX, ROM_FN_ERROR_LOG);
        rom_set_byte(&r, ROM_BX, 0, c.log);
        rom_set_word(&r, ROM_CX, c.size);
        rom_set_buffer(&r, ROM_INDEX2, log.data(), c.size);
        ASSERT_EQ(rom_call(crom, &r), 0);
        EXPECT_EQ(std::vector<uint8_t>(log.begin(), log.begin() + c.first.size()), c.first) << int(c.log);
    }
    const auto edits = journal("ioctl");
    // Just the child's two edits are there: the refused repair of position 4 left no record.
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0]["what"], "mark_repaired");
    EXPECT_EQ(edits[1]["what"], "clear_entry");
    EXPECT_EQ(edits[1]["position"], 1);

    // The firmware logs errors at the cleared position again: the new
    // entry shows; the unchanged critical entry stays repaired.
    scenario({{"firmware", {{"critical_log", {{"entry_size", 8}, {"count", 4}, {"entries", {{{"hex", "05 01 02 03"}}}}}},
                            {"correctable_log", {{"entry_size", 8}, {"count", 2},
                                                 {"entries", {{{"hex", "07"}}, {{"hex", "02 01"}}}}}}}}});
    // 16 bytes cover the first two entries of either log. Byte 0 of the critical log keeps its
    // repaired bit, and byte 8 of the correctable log shows the new count 2, so an earlier
    // clearing does not hide an entry whose contents have changed since.
    for (const auto &[which, first] : {std::pair<uint8_t, uint8_t>{0, 0x85}, {1, 2}}) {
        std::vector<uint8_t> log(16);
        rom_call_regs r;
        rom_call_clear(&r);
        rom_set_word(&r, ROM_AX, ROM_FN_ERROR_LOG);
        rom_set_byte(&r, ROM_BX, 0, which);
        rom_set_word(&r, ROM_CX, 16);
        rom_set_buffer(&r, ROM_INDEX2, log.data(), 16);
        ASSERT_EQ(rom_call(crom, &r), 0);
        EXPECT_EQ(log[which == 0 ? 0 : 8], first) << int(which);
    }
}

TEST_F(DrvTest, WatchdogSwitchingIsKeptAndJournalled) {
    scenario({{"casr", {{"state", 0}}}});
    int casr = open_node("casr");
    // Starts at 7, so that the 0 expected next must have been written by the call.
    int32_t st = 7;
    ASSERT_EQ(asr_state(casr, &st), 0);
    EXPECT_EQ(st, 0);
    ASSERT_EQ(asr_switch_on(casr), 0);
    ASSERT_EQ(asr_state(casr, &st), 0);
    // The scenario still says 0 here; the switch made through the driver takes precedence over it.
    EXPECT_EQ(st, 1);
    ASSERT_EQ(asr_switch_off(casr), 0);
    ASSERT_EQ(asr_state(casr, &st), 0);
    EXPECT_EQ(st, 0);
    const auto sw = journal("ioctl");
    // The three state reads leave no record, so the journal holds the two switches alone.
    ASSERT_EQ(sw.size(), 2u);
    EXPECT_EQ(sw[0]["what"], "asr_on");
    EXPECT_EQ(sw[1]["what"], "asr_off");
}

// The shared log has two events, listed in the scenario with number 7 before number 3. A record is
// 28 fixed bytes followed by its data, so event 7 with three data bytes takes 31 and event 3 takes
// 28.
class EventLogTest : public DrvTest {
protected:
    void SetUp() override {
        DrvTest::SetUp();
        scenario({{"cevt", {{"present", 1}, {"counter", 41},
                            {"events", {{{"number", 7}, {"severity", 12}, {"class", 10}, {"code", 3},
                                         {"initial", {20, 24, 1, 2, 3, 4}}, {"count", 2}, {"data", {{"hex", "aa bb cc"}}}},
                                        {{"number", 3}, {"severity", 2}}}}}}});
        fd_ = open_node("cevt");
    }
    // A pass-through buffer of `total` bytes.
    std::vector<uint8_t> request(uint32_t total, uint32_t op, uint32_t number) {
        std::vector<uint8_t> b(total, 0);
        // The last field is the room left after 18 bytes: a 49-byte buffer states 31. A total
        // below 18 would wrap round in the 16-bit field, so callers must ask for at least that
        // many.
        evt_passthrough_head h{total, op, 0, number, uint16_t(total - 18)};
        std::memcpy(b.data(), &h, sizeof h);
        return b;
    }
    int fd_ = -1;
};

TEST_F(EventLogTest, HeaderGivesNewestAndCounter) {
    evt_header h{};
    ASSERT_EQ(evt_header_get(fd_, &h), 0);
    const auto *b = reinterpret_cast<const uint8_t *>(&h);
    EXPECT_EQ(h.newest, 7u);
    // The counter lies unaligned in bytes 5 to 8, low byte first, so it is put together byte by
    // byte.
    EXPECT_EQ(b[5] | b[6] << 8 | b[7] << 16 | b[8] << 24, 41);
}

TEST_F(EventLogTest, ReadOneFitsOrTellsTheSizeNeeded) {
    // Exactly enough for event 7: 28 fixed bytes and 3 of data.
    auto b = request(18 + 31, EVT_OP_READ_ONE, 7);
    ASSERT_EQ(evt_passthrough(fd_, b.data(), b.size()), 0);
    const uint8_t *r = b.data() + EVT_AREA_OFFSET;
    EXPECT_EQ(r[0] | r[1] << 8, 31);                  // record size
    EXPECT_EQ(r[2], 7);                               // number
    EXPECT_EQ(r[7], 12);                              // severity
    EXPECT_EQ(r[8] | r[9] << 8, 10);                  // class
    EXPECT_EQ(std::vector<uint8_t>(r + 12, r + 18), (std::vector<uint8_t>{20, 24, 1, 2, 3, 4}));
    EXPECT_EQ(r[24], 2);                              // occurrences
    EXPECT_EQ(std::vector<uint8_t>(r + 28, r + 31), (std::vector<uint8_t>{0xaa, 0xbb, 0xcc}));

    // One byte short. The call fails, yet bytes 16 and 17 come back with the 31 that the record
    // needs, so a caller can try again with 18 + 31.
    auto small = request(18 + 30, EVT_OP_READ_ONE, 7);
    errno = 0;
    EXPECT_EQ(evt_passthrough(fd_, small.data(), small.size()), -1);
    EXPECT_EQ(errno, EVT_ERR_TOO_SMALL);
    EXPECT_EQ(small[16] | small[17] << 8, 31);
    // The log has no event 99, so the read fails even though the buffer has plenty of room.
    auto none = request(64, EVT_OP_READ_ONE, 99);
    EXPECT_EQ(evt_passthrough(fd_, none.data(), none.size()), -1);
    // A buffer that claims more than it has is refused before the driver.
    EXPECT_EQ(evt_passthrough(fd_, none.data(), 40), -1);
    // The head says 64 bytes while the length passed is 40.
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(EventLogTest, ReadAllInAscendingOrder) {
    auto b = request(18 + 28 + 31, EVT_OP_READ_ALL, 0);
    ASSERT_EQ(evt_passthrough(fd_, b.data(), b.size()), 0);
    // Byte 12 comes back with the bytes taken by both records, 59 in all.
    EXPECT_EQ(b[12], 28 + 31);
    // The number is byte 2 of a record. Event 3 comes first although the scenario lists it last,
    // and its 28 bytes put event 7 at 16 + 28.
    EXPECT_EQ(b[16 + 2], 3);
    EXPECT_EQ(b[16 + 28 + 2], 7);
    // Room for the first record but one byte short for both, which fails the whole call.
    auto small = request(18 + 28 + 30, EVT_OP_READ_ALL, 0);
    EXPECT_EQ(evt_passthrough(fd_, small.data(), small.size()), -1);
    EXPECT_EQ(errno, EVT_ERR_TOO_SMALL);
}

TEST_F(EventLogTest, ModifyWritesTheSeverityBack) {
    auto b = request(18 + 31, EVT_OP_READ_ONE, 7);
    ASSERT_EQ(evt_passthrough(fd_, b.data(), b.size()), 0);
    // The read buffer turned into a modify request, as the agent does.
    b[4] = EVT_OP_MODIFY;
    // Severity is byte 7 of the record and goes from 12 to 6; the other bytes go back as they were
    // read.
    b[16 + 7] = 6;
    ASSERT_EQ(evt_passthrough(fd_, b.data(), b.size()), 0);
    // A fresh, zeroed buffer, so the 6 found in it must come from the driver and not from the edit
    // above.
    auto again = request(18 + 31, EVT_OP_READ_ONE, 7);
    ASSERT_EQ(evt_passthrough(fd_, again.data(), again.size()), 0);
    EXPECT_EQ(again[16 + 7], 6);
    const auto mods = journal("ioctl");
    // Neither read is journalled, only the change.
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods[0]["number"], 7);
    EXPECT_EQ(mods[0]["severity"], 6);
}

TEST_F(DrvTest, CommandRecordIsDecodedAndAnswered) {
    scenario({{"cdt", {{"replies", {{"254", {{"hex", "01 02"}}}, {"254/2", {{"hex", "09 08 07 06 05 04"}}}}}}}});
    int cdt = open_node("cdt");
    struct Case { uint8_t unit; uint32_t len; int rc; std::vector<uint8_t> want; };
    // A reply is looked up by command and unit, "254/2", before the plain command, "254". Unit 0
    // has no answer of its own and gets the plain one.
    const Case cases[] = {
        {0, 5, 0, {1, 2, 0, 0, 0}},          // shorter answer: the rest is zero
        {2, 5, 0, {9, 8, 7, 6, 5}},          // the unit's own answer, cut to the length
    };
    for (const auto &c : cases) {
        // With 0xEE as filler, the zeros expected after the two-byte answer prove that the call
        // writes the full length.
        std::vector<uint8_t> reply(c.len, 0xEE);
        EXPECT_EQ(cdt_command(cdt, 254, c.unit, reply.data(), c.len), c.rc);
        EXPECT_EQ(reply, c.want) << int(c.unit);
        const json req = last_request("/dev/vrnhealth/cdt");
        EXPECT_EQ(req["reply_len"], c.len);
        EXPECT_EQ(req["command"], 254);
        EXPECT_EQ(req["unit"], c.unit);
        EXPECT_EQ(req["pad"], 0);
    }
    std::vector<uint8_t> reply(3, 0);
    EXPECT_EQ(cdt_command(cdt, 251, 0, reply.data(), 3), -1);  // no answer for this command
}

// Raw replies win over the answers computed from the described supplies
// and converters; a command or unit without one keeps its computed answer.
TEST_F(DrvTest, RawRepliesOverrideTheComputedPowerAnswers) {
    scenario({{"cdt", {{"power_supplies", {{"units", {{{"present", true}}, {{"present", true}}}}}},
                       {"power_converters", {{"units", {json::object()}}}},
                       {"replies", {{"151", {{"hex", "07 01 00 00 00"}}}, {"158/1", {{"hex", "00"}}},
                                    {"451", {{"hex", "09 01"}}}}}}}});
    int cdt = open_node("cdt");
    struct Case {
        uint16_t command;
        uint8_t unit;
        uint8_t byte0;   // reply byte 0
    };
    // The raw replies contradict the described supplies on purpose. Two supplies are described, so
    // a count of 7 can only be raw, and unit 1, which is supply 2, is described as present but
    // must read 0.
    const Case cases[] = {
        {151, 0, 7},  // the summary's supply count, from the raw reply
        {158, 1, 0},  // supply 2's presence, from the raw reply of its unit
        {158, 0, 1},  // supply 1's presence, computed
        {451, 0, 9},  // the converters' summary, from the raw reply
    };
    for (const Case &c : cases) {
        // No case expects 0xEE, so a reply that was never written fails the comparison.
        std::vector<uint8_t> reply(5, 0xEE);
        EXPECT_EQ(cdt_command(cdt, c.command, c.unit, reply.data(), 5), 0) << c.command << "/" << int(c.unit);
        EXPECT_EQ(reply[0], c.byte0) << c.command << "/" << int(c.unit);
    }
}

TEST_F(DrvTest, MachineCheckStatus) {
    scenario({{"cmca", {{"status", {{"hex", "01 03"}}}}}});
    mca_status s{};
    ASSERT_EQ(mca_status_get(open_node("cmca"), &s), 0);
    EXPECT_EQ(s.bytes[0], 1);
    EXPECT_EQ(s.bytes[1], 3);
    // The scenario gives two status bytes; those after them read as zero.
    EXPECT_EQ(s.bytes[2], 0);
}

}  // namespace
