// The board's event log against the simulated board: the rows and count
// read from it, a log that did not change, the clear through the count,
// a clear the board refuses, and logs larger than one read carries.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "agents/board/event.h"
#include "agents/board/ctlrsts.h"
#include "board_fixture.h"
#include "le_bytes.h"

namespace {

using json = nlohmann::json;

// Most tests run do_event once to fill the objects, then swap the scenario with board() and run it
// again, since much of the behaviour depends on what the poll before left in memory and in the
// object files.
class BoardEventTest : public BoardTest {
protected:
    static bool has_file(const std::string &name) { return std::filesystem::exists(crqb_obj_path(name.c_str())); }
    // Entries are numbered from 100, so an entry's number cannot be mistaken for its row index;
    // all share one time.
    static json events(int n, uint32_t time = 0x88CAE1C9) {
        json e = json::array();
        for (int i = 0; i < n; ++i) e.push_back({{"number", 100 + i}, {"time", time}, {"text", "event " + std::to_string(i)}});
        return e;
    }
    // The count's set callback, phase and value.
    static int set_entries(int phase, int32_t value) {
        // -99 and -98 mean the object or its callback is absent, kept apart from the 0 and -1 the
        // callback returns. The count object must be in the list, so a poll comes first.
        mib_obj *o = find_obj(&obj_list, 0, "crqb/entries");
        if (!o) return -99;
        mib_item *it = obj_items(o);
        set_callback cb = item_callback(it);
        if (!cb) return -98;
        return cb(phase, o, it, &value, sizeof value);
    }
    std::vector<json> set_status_packets() const { return packets(RQB_CMD_SET_STATUS); }
};

// The log is read in two steps: a query for one entry tells the count, and a second asks for that
// many. The request is length 14, command 15, four 0xFF bytes and the count, all little-endian, so
// the two differ only in 0100 and 0200.
TEST_F(BoardEventTest, BundledLogFillsCountAndRows) {
    board();
    EXPECT_EQ(step(do_event).first, 1);
    EXPECT_EQ(file_int("entries", 0), 2);
    EXPECT_EQ(file_int("event.0", ev("vrnSm2EventLogIndex")), 0);
    EXPECT_EQ(file_int("event.0", ev("vrnSm2EventLogNumber")), 1);
    // The year comes first, high byte first: 0x07E8 is 2024.
    EXPECT_EQ(file_raw("event.0", ev("vrnSm2EventLogDate")), (std::vector<uint8_t>{0x07, 0xE8, 3, 5, 14, 7, 9}));
    EXPECT_EQ(file_text("event.0", ev("vrnSm2EventLogMessage")), "Board self test passed");
    EXPECT_EQ(file_int("event.1", ev("vrnSm2EventLogIndex")), 1);
    EXPECT_EQ(file_text("event.1", ev("vrnSm2EventLogMessage")), "Remote console session started");
    EXPECT_FALSE(has_file("event.2"));
    const auto q = packets(RQB_CMD_EVENT_LOG);
    ASSERT_EQ(q.size(), 2u) << "one entry, then the whole log";
    EXPECT_EQ(q[0]["hex"], "0e0000000f000000ffffffff0100");
    EXPECT_EQ(q[1]["hex"], "0e0000000f000000ffffffff0200");
}

// Fields are unpacked without a range check: an all-zero word gives month 0 and day 0 of 1990, and
// an all-ones word gives month 15 and hour 31 of 2053 (0x0805).
TEST_F(BoardEventTest, DatesOfPackedTimes) {
    struct Case {
        uint32_t packed;
        std::vector<uint8_t> date;
    } cases[] = {
        {0x88CAE1C9, {0x07, 0xE8, 3, 5, 14, 7, 9}},
        {0, {0x07, 0xC6, 0, 0, 0, 0, 0}},
        {0xFFFFFFFF, {0x08, 0x05, 15, 31, 31, 63, 63}},  // 1990 + 63
    };
    for (const auto &c : cases) {
        uint8_t out[7];
        event_date(c.packed, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 7), c.date) << std::hex << c.packed;
    }
}

// With a count of 0 there is nothing more to ask for, so the second query is left out.
TEST_F(BoardEventTest, EmptyLogMakesNoRows) {
    board({{"events", json::array()}});
    EXPECT_EQ(step(do_event).first, 1);
    EXPECT_EQ(file_int("entries", 0), 0);
    EXPECT_FALSE(has_file("event.0"));
    EXPECT_EQ(packets(RQB_CMD_EVENT_LOG).size(), 1u);
}

TEST_F(BoardEventTest, UnchangedLogIsNotReadAgain) {
    board();
    ASSERT_EQ(step(do_event).first, 1);
    // The removed file is the witness: a second full read would write it again.
    std::filesystem::remove(crqb_obj_path("event.0"));
    const size_t before = packets(RQB_CMD_EVENT_LOG).size();
    EXPECT_EQ(step(do_event).first, 1);
    const auto q = packets(RQB_CMD_EVENT_LOG);
    ASSERT_EQ(q.size(), before + 1) << "only the one-entry query";
    EXPECT_EQ(q.back()["hex"], "0e0000000f000000ffffffff0100");
    EXPECT_FALSE(has_file("event.0")) << "nothing written";

    // A new entry changes the count: the log is read whole again.
    board({{"events", events(3)}});
    EXPECT_EQ(step(do_event).first, 1);
    EXPECT_EQ(file_int("entries", 0), 3);
    EXPECT_EQ(file_int("event.2", ev("vrnSm2EventLogNumber")), 102);
}

// Phase 1 accepts the value and phase 2, the commit, refuses it. The refusal comes before anything
// is sent, so log and rows stay as they were.
TEST_F(BoardEventTest, SetOtherThanZeroIsRefusedAtCommit) {
    board();
    ASSERT_EQ(step(do_event).first, 1);
    EXPECT_EQ(set_entries(1, 5), 0);
    EXPECT_EQ(set_entries(2, 5), -1);
    EXPECT_TRUE(set_status_packets().empty());
    EXPECT_TRUE(has_file("event.1"));
}

// The clear travels in a set-status request, as an extra bit in the status word. After it the log
// is read again, and the rows go from both the files and the object list.
TEST_F(BoardEventTest, SetToZeroClearsTheLogAndItsRows) {
    board();
    ASSERT_EQ(step(do_event).first, 1);
    EXPECT_EQ(set_entries(1, 0), 0);
    EXPECT_EQ(set_entries(2, 0), 0);
    const auto sets = set_status_packets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["status_word"], 0x003B | RQB_ST_EVENT_LOG);
    EXPECT_EQ(sets[0]["board_time"], 0) << "the clock is left alone";
    EXPECT_EQ(file_int("entries", 0), 0) << "read again after the clear";
    EXPECT_FALSE(has_file("event.0"));
    EXPECT_FALSE(find_obj(&obj_list, 0, "crqb/event.1"));
    // The clear bit is an order, not a state the board keeps.
    uint8_t status[RQB_STATUS_LEN[1]];
    ASSERT_EQ(ctlr_query_status(status), RQB_DONE);
    EXPECT_EQ(le16(status + 12) & RQB_ST_EVENT_LOG, 0);
}

TEST_F(BoardEventTest, ClearTheBoardRefusesKeepsTheRows) {
    board();
    ASSERT_EQ(step(do_event).first, 1);
    // Command 3 is the set-status request, so the status read before it still works and only the
    // clear is refused.
    board({{"responses", {{"3", {{"command", RQB_ERROR_RESPONSE}}}}}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(set_entries(2, 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("refused to clear"), std::string::npos);
    EXPECT_TRUE(has_file("event.0"));
    EXPECT_TRUE(has_file("event.1"));
    EXPECT_EQ(file_int("entries", 0), 2);
}

TEST_F(BoardEventTest, ClearRemovesRowsOfAnEarlierLongerLog) {
    board({{"events", events(3)}});
    ASSERT_EQ(step(do_event).first, 1);
    // The time is 0x40 above the default, one minute later in the packed layout. One entry
    // rewrites only event.0.
    board({{"events", events(1, 0x88CAE209)}});
    ASSERT_EQ(step(do_event).first, 1);
    EXPECT_EQ(file_int("entries", 0), 1);
    EXPECT_TRUE(has_file("event.2")) << "left from the longer log until a clear";
    ASSERT_EQ(set_entries(2, 0), 0);
    for (const char *name : {"event.0", "event.1", "event.2"}) EXPECT_FALSE(has_file(name)) << name;
}

// A read is bounded by its response length: 16 + 108 * 606 = 65464 bytes, while one more entry
// would make 65572, past what 16 bits hold. The count still reports all 700 entries. The second
// query asks for 0x025E, which is 606, and row 605 holds number 100 + 605.
TEST_F(BoardEventTest, LogLargerThanOneReadKeepsItsCount) {
    board({{"events", events(700)}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(do_event(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the first 606 are read"), std::string::npos);
    EXPECT_EQ(file_int("entries", 0), 700);
    EXPECT_EQ(file_int("event.605", ev("vrnSm2EventLogNumber")), 705);
    EXPECT_FALSE(has_file("event.606"));
    const auto q = packets(RQB_CMD_EVENT_LOG);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[1]["hex"], "0e0000000f000000ffffffff5e02");
    EXPECT_EQ(last_request(RQB_NODE)["response_len"], 16 + 108 * 606);
}

TEST_F(BoardEventTest, BoardFaults) {
    // No answer fails the step; an error response leaves the rows alone.
    board(json::object(), no_answer(RQB_CMD_EVENT_LOG));
    // Without an answer the step returns 0, while an error response below returns 1 and keeps the
    // old count and rows.
    EXPECT_EQ(step(do_event).first, 0);
    EXPECT_EQ(file_int("entries", 0), 0);
    reset_board_state();
    board();
    ASSERT_EQ(step(do_event).first, 1);
    board({{"events", events(4)}, {"responses", {{"15", {{"command", RQB_ERROR_RESPONSE}}}}}});
    EXPECT_EQ(step(do_event).first, 1);
    EXPECT_EQ(file_int("entries", 0), 2);
    EXPECT_FALSE(has_file("event.2"));
    // A response too short for its count is an error response too.
    board({{"events", events(4)}, {"responses", {{"15", {{"hex", "0c0000000f800000 00000000"}}}}}});
    EXPECT_EQ(step(do_event).first, 1);
    EXPECT_EQ(file_int("entries", 0), 2);
}

}  // namespace
