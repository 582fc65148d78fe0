// The board agent's exchange with the board through its driver, against the
// simulated board: retries while busy, recovery after a failed call,
// response checks, the firmware interface control word, the board class and
// the board's clock.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "agents/board/comfunc.h"
#include "agents/board/state.h"
#include "common/log.h"
#include "le_bytes.h"
#include "rqb.h"
#include "sim_fixture.h"

namespace {

using json = nlohmann::json;

// Tests go through the agent's own node in crqb(), so the calls under test run against the
// simulation as they stand. A test calls board() first: it writes the scenario and opens the node
// that query() hands to the driver. The journal then shows which calls and packets got through,
// which the returned result alone does not tell.
class BoardDriverTest : public SimTest {
protected:
    // The expected log lines begin with the tag, so it is set before a test can make the agent
    // log.
    void SetUp() override {
        SimTest::SetUp();
        log_set_tag(BOARD_LOG_TAG);
    }
    // Undoes SetUp in reverse order: the board state is dropped while the simulation is still up.
    void TearDown() override {
        reset_board_state();
        log_set_tag(nullptr);
        SimTest::TearDown();
    }
    // The board with `crqd` as its scenario section, and `faults`. Each
    // board is a scenario file of its own, so that its faults count afresh.
    void board(const json &crqd, const json &faults = json::array(), const json &clock = json()) {
        scenario_path_ = root_ + "/board-" + std::to_string(++boards_) + ".json";
        setenv(PLAT_SCENARIO_ENV, scenario_path_.c_str(), 1);
        json doc = {{"crqd", crqd}, {"faults", faults}};
        if (!clock.is_null()) doc["clock"] = clock;
        scenario(doc);
        // The old node is closed before plat_reset() and the new one opened after it, so no
        // descriptor of the former scenario stays in use.
        crqb().node.reset();
        plat_reset();
        crqb().node.reset(plat_open(RQB_NODE, O_RDWR));
        // ASSERT leaves only this helper, and needs it to return void.
        ASSERT_TRUE(crqb().node.valid());
    }
    // A fault entry that makes the given ioctl on the board's node fail `times` times with `err`.
    // The call after those gets through, so `times` set against the number of tries decides
    // between a retry that succeeds and one that gives up.
    static json busy(const char *request, int times, int err = EBUSY) {
        return {{"node", RQB_NODE}, {"on", "ioctl"}, {"request", request}, {"times", times}, {"errno", err}};
    }
    // A query of `command` with a response buffer of `len` bytes.
    int query(uint16_t command, std::vector<uint8_t> *response, uint16_t len = 12, unsigned long code = RQB_SENDPKT) {
        // Only the length at offset 0 and the command at offset 4 are filled in, both
        // little-endian; the rest of the request stays zero.
        uint8_t req[RQB_QUERY_LEN] = {};
        put_le16(req, RQB_QUERY_LEN);
        put_le16(req + 4, command);
        // Cleared for each call, so bytes found in it afterwards come from this call and not from
        // an earlier one.
        response->assign(len, 0);
        return rqb_sendpkt(crqb().node.get(), code, {req, sizeof req, response->data(), len});
    }
    // Picks the journalled ioctls of one kind, such as "set_smif" or "reset", in journal order.
    std::vector<json> board_ioctls(const char *what) const {
        std::vector<json> out;
        for (const auto &e : journal("ioctl"))
            if (e.value("what", "") == what) out.push_back(e);
        return out;
    }
    // Capability 0x20000 makes this a class 1 board. From control word 0x200 the recovery writes
    // 0x240, that is 0x200 with 0x40 added.
    const json smif = {{"control", "0x200"}, {"capability", "0x20000"}};
    int boards_ = 0;
};

// Each row fixes three things at once: the result, how many packets reached the board and whether
// the recovery ran. Five tries are made while the driver says busy, so four busy answers still end
// in RQB_DONE and five end in the recovery. A successful recovery still returns RQB_ERROR_REPLY,
// because the request itself got no usable answer.
TEST_F(BoardDriverTest, SendpktResultsByDriverAndBoardAnswer) {
    struct Case {
        const char *what;
        json responses;
        json faults;
        int result;
        size_t packets;      // request packets that reached the board
        size_t recoveries;   // control words written by the recovery
        bool error_logged;
    } cases[] = {
        {"accepted", json::object(), json::array(), RQB_DONE, 1, 0, false},
        {"busy four times, then accepted", json::object(), json::array({busy("0x5A00", 4)}), RQB_DONE, 1, 0, false},
        {"busy five times: recovered, no answer", json::object(), json::array({busy("0x5A00", 5)}), RQB_ERROR_REPLY, 0,
         1, false},
        {"other failure is not retried", json::object(), json::array({busy("0x5A00", 1, EIO)}), RQB_ERROR_REPLY, 0, 1,
         false},
        {"error response", {{"40", {{"command", "0xFFFF"}}}}, json::array(), RQB_ERROR_REPLY, 1, 0, true},
        {"bad status", {{"40", {{"status", 5}}}}, json::array(), RQB_ERROR_REPLY, 1, 0, true},
        {"NIC statistics with status 62", {{"40", {{"command", "0x8034"}, {"status", 62}}}}, json::array(), RQB_DONE, 1,
         0, false},
        {"failed call that left the NIC answer", {{"40", {{"command", "0x8034"}, {"status", 62}, {"errno", EIO}}}},
         json::array(), RQB_DONE, 1, 0, false},
        {"failed call with another answer", {{"40", {{"errno", EIO}}}}, json::array(), RQB_ERROR_REPLY, 1, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The journal is counted per case, so entries of the case before must go.
        std::filesystem::remove(sim_journal_path());
        board({{"smif", smif}, {"responses", c.responses}}, c.faults);
        std::vector<uint8_t> resp;
        testing::internal::CaptureStderr();
        EXPECT_EQ(query(40, &resp), c.result);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(journal("board_packet").size(), c.packets);
        const auto writes = board_ioctls("set_smif");
        // ASSERT, because writes[0] is read below when a recovery is expected.
        ASSERT_EQ(writes.size(), c.recoveries);
        if (c.recoveries) {
            EXPECT_EQ(writes[0]["control"], 0x240);
        }
        // The message belongs to answers that arrived and were rejected; a call that failed in the
        // driver does not log it.
        EXPECT_EQ(log.find("mgmtboardd : RQB Error Response/error code received\n") != std::string::npos,
                  c.error_logged)
            << log;
        crqb().node.reset();
    }
}

// The recovery has two stages: set_smif first, then a board reset. If the reset works the caller
// gets RQB_ERROR_REPLY, as after a successful set_smif; RQB_FAILED is kept for the case where both
// fail.
TEST_F(BoardDriverTest, RecoveryFallsBackToResetAndFailsWhenBothFail) {
    // No firmware interface words: set_smif fails, the reset is tried.
    board(json::object(), json::array({busy("0x5A00", 5)}));
    std::vector<uint8_t> resp;
    testing::internal::CaptureStderr();
    EXPECT_EQ(query(40, &resp), RQB_ERROR_REPLY);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("mgmtboardd : RQB_GETSMIF ioctl failed \n"),
              std::string::npos);
    EXPECT_EQ(board_ioctls("reset").size(), 1u);

    crqb().node.reset();
    // One failing reset is enough for RQB_FAILED, so the reset is not retried as the packet call
    // is.
    board(json::object(), json::array({busy("0x5A00", 5), busy("0x5A02", 1, EIO)}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(query(40, &resp), RQB_FAILED);
    // Ends the capture, which gtest allows only one of at a time; the text is not checked here.
    testing::internal::GetCapturedStderr();
}

// A firmware interface read has no packet header in its answer: the control word lies at offset 0
// and the capability at offset 8. Checking it as a packet would reject good data, so a call that
// passes counts as done.
TEST_F(BoardDriverTest, CallsOtherThanPacketsCountAsDoneWhenTheyPass) {
    board({{"smif", smif}});
    std::vector<uint8_t> resp;
    EXPECT_EQ(query(0, &resp, 12, RQB_GETSMIF), RQB_DONE);
    EXPECT_EQ(le32(resp.data()), 0x200u);
    EXPECT_EQ(le32(resp.data() + 8), 0x20000u);
}

// Capability bit 0x20000 gives class 1, also when 0x10000 is set beside it; 0x10000 alone gives
// class 0. Mode 0 adds 0x11 to the control word, so 0x200 becomes 0x211, and mode 1 adds 0x40 for
// 0x240. Mode 2 finds the class and writes nothing. With neither bit set the call returns
// RQB_NO_CLASS and writes nothing either.
TEST_F(BoardDriverTest, SetSmifFindsTheClassAndAddsControlBits) {
    struct Case {
        const char *capability;
        int mode;
        int result;
        int cls;
        int written;  // -1: nothing written
    } cases[] = {
        {"0x20000", 0, RQB_DONE, 1, 0x211},
        {"0x10000", 0, RQB_DONE, 0, 0x211},
        {"0x30000", 1, RQB_DONE, 1, 0x240},
        {"0x10000", 2, RQB_DONE, 0, -1},
        {"0x0", 0, RQB_NO_CLASS, 7, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.capability) + " mode " + std::to_string(c.mode));
        std::filesystem::remove(sim_journal_path());
        // The board keeps a control word written to it, so the state is removed to let each case
        // start from 0x200.
        std::filesystem::remove(sim_state_path());
        board({{"smif", {{"control", "0x200"}, {"capability", c.capability}}}});
        // 7 is neither class, so a class left untouched can be told from one set to 0 or 1.
        crqb().rqb_class = 7;
        testing::internal::CaptureStderr();
        EXPECT_EQ(set_smif(c.mode), c.result);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(crqb().rqb_class, c.cls);
        const auto writes = board_ioctls("set_smif");
        if (c.written < 0) {
            EXPECT_TRUE(writes.empty());
        } else {
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_EQ(writes[0]["control"], c.written);
            // The board keeps the word: a later read gives it back.
            std::vector<uint8_t> resp;
            EXPECT_EQ(query(0, &resp, 12, RQB_GETSMIF), RQB_DONE);
            EXPECT_EQ(le32(resp.data()), uint32_t(c.written));
        }
        EXPECT_EQ(log.find("mgmtboardd : set_smif : invalid f/w version\n") != std::string::npos,
                  c.result == RQB_NO_CLASS);
        crqb().node.reset();
    }
}

// Reading and writing the control word are each tried five times: four failures are hidden from
// the caller, the fifth gives RQB_FAILED and a message naming the call. Unlike a packet call,
// these are retried on EIO as well, not just while busy.
TEST_F(BoardDriverTest, SetSmifRetriesFailingCallsFiveTimes) {
    struct Case {
        const char *request;
        int failures;
        int result;
        const char *message;
    } cases[] = {
        {"0x5A04", 4, RQB_DONE, nullptr},
        {"0x5A04", 5, RQB_FAILED, "mgmtboardd : RQB_GETSMIF ioctl failed \n"},
        {"0x5A05", 4, RQB_DONE, nullptr},
        {"0x5A05", 5, RQB_FAILED, "mgmtboardd : RQB_SETSMIF ioctl failed\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.request) + " failing " + std::to_string(c.failures) + " times");
        board({{"smif", smif}}, json::array({busy(c.request, c.failures, EIO)}));
        testing::internal::CaptureStderr();
        EXPECT_EQ(set_smif(0), c.result);
        const std::string log = testing::internal::GetCapturedStderr();
        // A null message means the log is not looked at, not that it must be empty.
        if (c.message) {
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        }
        crqb().node.reset();
    }
}

// The word holds, from the top, the year since 1990 in 6 bits, month in 4, day in 5, hour in 5,
// minute in 6 and second in 6. For 2024-03-05 14:07:09 that is 34<<26 | 3<<22 | 5<<17 | 14<<12 |
// 7<<6 | 9 = 0x88CAE1C9. Years outside 1990 to 2053 wrap modulo 64: 2054 gives 0, and 1989 gives
// -1, stored as 63.
TEST(BoardTime, PackedTime) {
    struct Case {
        int year, month, day, hour, minute, second;
        uint32_t packed;
    } cases[] = {
        {2024, 3, 5, 14, 7, 9, 0x88CAE1C9},
        {1990, 1, 1, 0, 0, 0, (1u << 22) | (1u << 17)},
        {2053, 12, 31, 23, 59, 59, (63u << 26) | (12u << 22) | (31u << 17) | (23u << 12) | (59u << 6) | 59u},
        {2054, 1, 1, 0, 0, 0, (1u << 22) | (1u << 17)},           // wraps to 1990
        {1989, 6, 15, 12, 30, 0, (63u << 26) | (6u << 22) | (15u << 17) | (12u << 12) | (30u << 6)},
    };
    for (const auto &c : cases) {
        struct tm t{};
        // struct tm counts years from 1900 and months from 0, while the table uses calendar
        // values.
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        EXPECT_EQ(rqb_pack_time(t), c.packed) << c.year;
    }
}

// A status response whose every byte holds its own offset.
std::vector<uint8_t> numbered(size_t n) {
    std::vector<uint8_t> v(n);
    // Offsets stay distinct up to 256 bytes, so a byte copied from the wrong place shows its true
    // source.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i);
    return v;
}

// Bytes [from, to) of `v` as hex text, and hex text back to bytes.
std::string hex_range(const std::vector<uint8_t> &v, size_t from, size_t to) {
    std::string s;
    // Two digits and the terminating zero.
    char b[3];
    for (size_t i = from; i < to; ++i) {
        std::snprintf(b, sizeof b, "%02x", v[i]);
        s += b;
    }
    return s;
}
std::vector<uint8_t> unhex(const std::string &hex) {
    std::vector<uint8_t> out;
    // Takes whole pairs of digits only; a single digit left at the end is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Where each set-status byte comes from: -1 zero, -2 the packed time.
std::vector<int> set_status_sources(int cls) {
    // A class 0 request is 60 bytes long and a class 1 request 100. Bytes no copy below touches
    // stay -1: the header up to 11, then 25, 53 and, for class 1, 99.
    std::vector<int> src(cls ? 100 : 60, -1);
    auto copy = [&](int to, int from, int len) {
        for (int i = 0; i < len; ++i) src[size_t(to + i)] = from + i;
    };
    copy(12, 12, 4);
    copy(16, 16, 1);
    // Status byte 17 is left out, so the fields after it move down by one: request bytes 17 to 24
    // come from 18 to 25. The same happens at 33, where 33 is skipped, and at 69.
    copy(17, 18, 8);
    for (int i = 26; i < 30; ++i) src[size_t(i)] = -2;
    copy(30, 30, 3);
    copy(33, 34, 20);
    copy(54, 54, 6);
    if (cls) {
        copy(60, 60, 9);
        copy(69, 70, 30);
    }
    return src;
}

// Compares the built request byte by byte with the source map, for both classes.
TEST(BoardTime, SetStatusRequestCarriesTheStatusFieldsBack) {
    for (int cls : {0, 1}) {
        SCOPED_TRACE(cls);
        const auto status = numbered(100);
        // Filled with 0xEE, so a byte expected to be zero proves that it was written, and a write
        // past the class 0 length shows.
        std::vector<uint8_t> req(100, 0xEE);
        rqb_set_status_request(status.data(), cls, 0x88CAE1C9, req.data());
        const auto src = set_status_sources(cls);
        EXPECT_EQ(le16(&req[0]), cls ? 100 : 60);
        EXPECT_EQ(le16(&req[4]), RQB_CMD_SET_STATUS);
        EXPECT_EQ(le32(&req[26]), 0x88CAE1C9u);
        for (size_t i = 0; i < src.size(); ++i) {
            // The length and command fields are already checked as words; the other header bytes
            // must be zero.
            const bool length_or_command = i == 0 || i == 1 || i == 4 || i == 5;
            if (length_or_command || src[i] == -2) continue;
            EXPECT_EQ(req[i], src[i] < 0 ? 0 : src[i]) << "byte " << i;
        }
        if (!cls) {
            EXPECT_EQ(req[60], 0xEE);  // nothing beyond the class 0 length
        }
    }
}

TEST_F(BoardDriverTest, SetSmifTimeSetsTheBoardClockFromItsStatus) {
    // With the zone at UTC, local time equals the time given to timegm below, so the packed value
    // does not depend on the machine running the test.
    setenv("TZ", "UTC", 1);
    tzset();
    struct tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 7;
    t.tm_sec = 9;
    const time_t now = timegm(&t);
    for (int cls : {0, 1}) {
        SCOPED_TRACE(cls);
        std::filesystem::remove(sim_journal_path());
        // The scenario takes the body without its 12-byte header, so the numbering starts at 12
        // and offsets in the body match those in the packet.
        const json status = {{"body", {{"hex", hex_range(numbered(100), 12, cls ? 100 : 60)}}}};
        board({{"responses", {{"2", status}}}}, json::array(), {{"now", now}});
        // Set by hand, since no set_smif call finds the class here; it decides the length of the
        // request.
        crqb().rqb_class = cls;
        EXPECT_EQ(set_smif_time(), RQB_DONE);
        const auto packets = journal("board_packet");
        // The status is read first and sent back with the new time, so one call makes two
        // exchanges.
        ASSERT_EQ(packets.size(), 2u);
        EXPECT_EQ(packets[0]["command"], RQB_CMD_STATUS);
        EXPECT_EQ(packets[0]["bytes"], RQB_QUERY_LEN);
        EXPECT_EQ(packets[1]["command"], RQB_CMD_SET_STATUS);
        EXPECT_EQ(packets[1]["board_time"], 0x88CAE1C9u);
        const auto sent = unhex(packets[1]["hex"].get<std::string>());
        ASSERT_EQ(sent.size(), size_t(cls ? 100 : 60));
        const auto src = set_status_sources(cls);
        // Starts behind the header and skips zero and time bytes; the time was checked through
        // board_time.
        for (size_t i = 12; i < src.size(); ++i)
            if (src[i] >= 0) {
                EXPECT_EQ(sent[i], uint8_t(src[i])) << "byte " << i;
            }
        crqb().node.reset();
    }
    // TZ belongs to the whole process, so it is removed for the tests that follow.
    unsetenv("TZ");
    tzset();
}

// The first two rows give the same result, so only the message tells the failed status read from
// the failed write; they differ by the space after the second colon. In the third row nothing is
// exchanged: five busy answers, no firmware interface words for set_smif and a failing reset give
// RQB_FAILED.
TEST_F(BoardDriverTest, SetSmifTimeReportsWhichExchangeFailed) {
    struct Case {
        json responses;
        json faults;
        int result;
        const char *message;
    } cases[] = {
        {{{"2", {{"command", "0xFFFF"}}}}, json::array(), RQB_ERROR_REPLY,
         "mgmtboardd : set_smif_time :Error Respone Packet received\n"},
        {{{"3", {{"status", 1}}}}, json::array(), RQB_ERROR_REPLY,
         "mgmtboardd : set_smif_time : Error Respone Packet received\n"},
        {json::object(), json::array({busy("0x5A00", 5), busy("0x5A02", 1, EIO)}), RQB_FAILED,
         "mgmtboardd : set_smif_time failed\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        board({{"responses", c.responses}}, c.faults);
        testing::internal::CaptureStderr();
        EXPECT_EQ(set_smif_time(), c.result);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
        crqb().node.reset();
    }
}

TEST_F(BoardDriverTest, ResetIsLoggedOnlyInDebugMode) {
    board(json::object());
    for (int debug : {0, 1}) {
        crqb().debug = debug;
        testing::internal::CaptureStderr();
        EXPECT_EQ(reset_crqb(), RQB_DONE);
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("mgmtboardd : Reset CRQB ioctl issued \n") !=
                      std::string::npos,
                  debug == 1);
    }
    // Both resets reached the board, so debug mode changes the log and not the call.
    EXPECT_EQ(board_ioctls("reset").size(), 2u);
}

}  // namespace
