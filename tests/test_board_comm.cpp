// The board's serial ports against the simulated board: what the
// communication parameters of either board class mean for "crqb/comm.<n>",
// the PC card of a class 1 board, and a board that misses answers.
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "board_fixture.h"
#include "le_bytes.h"

namespace {

using json = nlohmann::json;
using value = std::variant<int, std::string>;


// Adds a whole-file comparison to the board fixture. The expected list mixes numbers and texts in
// item order, and a mismatch is reported with the file name and the item number.
class BoardCommTest : public BoardTest {
protected:
    // Every item of the file `name` against `want`, in item order.
    void expect_items(const char *name, const std::vector<value> &want) {
        // The loop indexes `want` up to the item count, so a list of another length has to stop
        // here. The assertion leaves this helper, not the test that called it.
        ASSERT_EQ(want.size(), comm_k::count);
        for (int i = 0; i < int(comm_k::count); ++i) {
            if (const int *n = std::get_if<int>(&want[i])) EXPECT_EQ(file_int(name, i), *n) << name << " item " << i;
            else EXPECT_EQ(file_text(name, i), std::get<std::string>(want[i])) << name << " item " << i;
        }
    }
};

TEST_F(BoardCommTest, BundledClassZeroBoardFillsBothPorts) {
    board();
    EXPECT_EQ(step(do_comm).first, 1);
    // Port 1 reads bit 0 of the dial-in, trap and page words the other way
    // round from port 2; port 2 does not page, so its pager shows neutral
    // values; port 1 has no port init string.
    expect_items("comm.1", {1, 3, 4500, 2, 2, 2, "ATZ", "AT&F&C1&D2", "ATDT", "NULL", 3, 3, 3, 3, 2, 5400, 2, 2, 2, ""});
    expect_items("comm.2", {2, 5, 3300, 3, 3, 3, "ATZ", "AT&F", "ATDP", "ATS0=1", 2, 3, 3, 2, 3, 0, 1, 1, 1, ""});
    EXPECT_EQ(packets(RQB_CMD_COMM_PARMS).size(), 2u) << "one query per port";
}

TEST_F(BoardCommTest, UnusedSecondPortShowsNeutralValues) {
    // Type code 0 marks port 2 as unused. Its line word, its init text and the flag words are set
    // all the same, so the neutral values show that they are ignored for such a port.
    board({{"comm", {{"ports", {{{"type", 1}}, {{"type", 0}, {"line", "0xFF"}, {"modem_init", "AT"}}}},
                     {"dialin_flags", "0xF"}, {"trap_flags", 1}, {"page_flags", 1}, {"pager_line", "0xFFF"}}}});
    EXPECT_EQ(step(do_comm).first, 1);
    expect_items("comm.2", {2, 2, 0, 1, 1, 1, "", "", "", "", 1, 1, 1, 1, 1, 0, 1, 1, 1, ""});
}

// Calls the decoders directly on hand-built parameter bytes. The same code differs by class and
// port: code 2 gives type 1 on port 1 of a class 0 board, but type 4 on its port 2 and on a class
// 1 board. A class 1 code without a meaning of its own, such as 9, falls back to type 1.
TEST_F(BoardCommTest, TypeCodesOfEachPort) {
    struct Case {
        int cls, port, code, type;
    } cases[] = {
        {0, 1, 0, 2}, {0, 1, 1, 3}, {0, 1, 2, 1}, {0, 2, 1, 3}, {0, 2, 2, 4}, {0, 2, 3, 5}, {0, 2, 4, 1},
        {1, 1, 0, 2}, {1, 1, 2, 4}, {1, 1, 3, 1}, {1, 1, 4, 5}, {1, 1, 9, 1},
    };
    mib_obj *o = init_comm(1);
    ASSERT_NE(o, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.cls << " port " << c.port << " code " << c.code);
        uint8_t parms[sizeof(rqb_alder_comm_pkt)] = {};
        if (c.cls) {
            put_le16(parms + offsetof(rqb_rowan_comm_pkt, type), uint16_t(c.code));
            testing::internal::CaptureStderr();
            rowan_comm_det(o, parms, 1);
            const bool logged = testing::internal::GetCapturedStderr().find("unable to det comm_type") != std::string::npos;
            // The class 1 decoder complains exactly when it falls back to type 1.
            EXPECT_EQ(logged, c.type == 1);
        } else {
            // The type code is the first word of a port's entry and the entries lie one behind the
            // other, so port 2 starts one entry size later.
            put_le16(parms + offsetof(rqb_alder_comm_pkt, port) + (c.port - 1) * sizeof(rqb_alder_port), uint16_t(c.code));
            (c.port == 1 ? decode_comm_inst1 : decode_comm_inst2)(o, parms);
        }
        EXPECT_EQ(obj_get_int(o, cm("vrnSm2CommType")), c.type);
    }
}

TEST_F(BoardCommTest, LongTextsAreCutAtTheirField) {
    const std::string long_text(60, 'X');
    board({{"comm", {{"ports", {{{"type", 1}, {"modem_reset", long_text}}, {{"type", 1}}}}}}});
    ASSERT_EQ(step(do_comm).first, 1);
    EXPECT_EQ(file_text("comm.1", cm("vrnSm2CommModemReset")), std::string(41, 'X')) << "the board's field keeps its NUL";
}

// A step gives 1 on success, 0 when a query gets no answer and 2 on an error response. The fault
// of the second step lets the query for port 1 through, so afterwards the two files hold values of
// different steps.
TEST_F(BoardCommTest, MissedAnswerAndErrorResponseKeepWhatWasRead) {
    board();
    ASSERT_EQ(step(do_comm).first, 1);
    // The board changes its settings, then misses its answer for port 2.
    board({{"comm", {{"ports", {{{"type", 0}, {"line", "0x0012"}}, {{"type", 1}, {"line", "0x0012"}}}}}}},
          no_answer(RQB_CMD_COMM_PARMS, 1));
    auto [r, log] = step(do_comm);
    EXPECT_EQ(r, 0);
    EXPECT_NE(log.find("mgmtboardd : RQB_SENDPKT-Get Communication parameters ioctl failed\n"), std::string::npos) << log;
    // The new line word 0x0012 reads as 300; the first step had stored 4500 here.
    EXPECT_EQ(file_int("comm.1", cm("vrnSm2CommBaudRate")), 300) << "port 1 was read";
    EXPECT_EQ(file_int("comm.2", cm("vrnSm2CommBaudRate")), 3300) << "port 2 keeps its values";

    board({{"responses", {{"6", {{"command", "0xFFFF"}}}}}});
    std::tie(r, log) = step(do_comm);
    EXPECT_EQ(r, 2);
    EXPECT_NE(log.find("mgmtboardd : RQB_SENDPKT - Error response received \n"), std::string::npos) << log;
    EXPECT_EQ(file_int("comm.1", cm("vrnSm2CommBaudRate")), 300);
    EXPECT_EQ(file_int("comm.1", cm("vrnSm2CommType")), 2);
}

TEST_F(BoardCommTest, ClassOneBoardReadsThePortOfItsCard) {
    board(class1());
    ASSERT_EQ(step(do_rowancomm).first, 1);
    expect_items("comm.1", {1, 3, 4500, 2, 2, 2, "ATZ", "AT&F&C1&D2", "ATDT", "", 2, 2, 1, 1, 1, 5400, 2, 2, 2,
                            "Quorell 56K PC Card Modem"});
    EXPECT_FALSE(file("comm.2"));
    // The card is asked for once; its model text stays as first read.
    board(class1({{"pcmcia", {{"type", 3}, {"model", "Other card"}}}, {"comm", {{"ports", {{{"type", 2}}}}}}}));
    ASSERT_EQ(step(do_rowancomm).first, 1);
    // The second answer would name a card of type 3, which belongs to port 2. Port 1 is still the
    // one read, and its new type code 2 shows as 4: the card is remembered while the parameters
    // are fetched again.
    EXPECT_EQ(packets(RQB_CMD_PCMCIA_INFO).size(), 1u);
    EXPECT_EQ(file_int("comm.1", cm("vrnSm2CommType")), 4);
    EXPECT_EQ(file_text("comm.1", cm("vrnSm2CommPcmciaModel")), "Quorell 56K PC Card Modem");
}

TEST_F(BoardCommTest, CardTypeDecidesThePort) {
    struct Case {
        int card;
        const char *object;  // null: none
    } cases[] = {{2, "comm.1"}, {3, "comm.2"}, {1, nullptr}, {0, nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.card);
        // The card is remembered between polls, so without this reset the later cases would go on
        // with the card of the first.
        reset_board_state();
        board(class1({{"pcmcia", {{"type", c.card}}}}));
        for (int poll = 0; poll < 2; ++poll) { auto [rr, ll] = step(do_rowancomm); EXPECT_EQ(rr, 1) << ll; }
        // Two polls ask for the card once, even when it leads to no port. With a port, each poll
        // adds one parameter query, which makes two.
        EXPECT_EQ(packets(RQB_CMD_PCMCIA_INFO).size(), 1u);
        const size_t queries = packets(RQB_CMD_ROWAN_COMM_PARMS).size();
        if (c.object) {
            EXPECT_EQ(file_int(c.object, cm("vrnSm2CommPort")), c.card - 1);
            EXPECT_EQ(queries, 2u);
        } else {
            EXPECT_FALSE(file("comm.1") || file("comm.2"));
            EXPECT_EQ(queries, 0u);
        }
        // The packet counts come from the journal and have to start at zero for the next case.
        std::filesystem::remove(sim_journal_path());
    }
}

// Only an answered card query is remembered: a missed answer (result 0) and an error response
// (result 2) both leave the card unknown, so the next step asks again. Once the card is known, a
// missed parameter query still ends the step with 0, under another log text.
TEST_F(BoardCommTest, UnansweredCardQueryIsAskedAgain) {
    board(class1(), no_answer(RQB_CMD_PCMCIA_INFO));
    auto [r, log] = step(do_rowancomm);
    EXPECT_EQ(r, 0);
    EXPECT_NE(log.find("mgmtboardd : RQB_SENDPKT-Get PCMCIA_INFO  ioctl failed\n"), std::string::npos) << log;
    board(class1({{"responses", {{"54", {{"command", "0xFFFF"}}}}}}));
    std::tie(r, log) = step(do_rowancomm);
    EXPECT_EQ(r, 2);
    EXPECT_NE(log.find("mgmtboardd : do_rowancomm : RQB_SENDPKT - Error response received \n"), std::string::npos);
    board(class1());
    EXPECT_EQ(step(do_rowancomm).first, 1);
    EXPECT_EQ(file_int("comm.1", cm("vrnSm2CommPort")), 1);
    board(class1(), no_answer(RQB_CMD_ROWAN_COMM_PARMS));
    std::tie(r, log) = step(do_rowancomm);
    EXPECT_EQ(r, 0);
    EXPECT_NE(log.find("mgmtboardd : upd_rowan_comm : RQB_SENDPKT parameters ioctl failed\n"), std::string::npos);
}

}  // namespace
