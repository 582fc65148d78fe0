// The board's controller group against the simulated board: what the
// status block means, the condition rules, the traps of later polls, the
// sets, and a board that misses answers.
#include <algorithm>
#include <fstream>

#include "board_fixture.h"
#include "fake_mail.h"
#include "le_bytes.h"

namespace {

using json = nlohmann::json;

// A status response of a board of class `cls`.
struct status_pkt {
    // Sized for a class 1 board, and the decode tests use it for both classes. Bytes that no
    // setter touches stay zero. The setters return the packet itself so that calls can be chained.
    uint8_t b[RQB_STATUS_LEN[1]] = {};
    status_pkt &word(uint16_t w) { return put16(offsetof(rqb_status_pkt, status_word), w); }
    status_pkt &battery(uint16_t w) { return put16(offsetof(rqb_status_pkt, battery), w); }
    status_pkt &rom(uint16_t rev, uint32_t date) {
        put16(offsetof(rqb_status_pkt, rom_revision), rev);
        put_le32(b + offsetof(rqb_status_pkt, rom_date), date);
        return *this;
    }
    status_pkt &last_update(uint32_t t) {
        put_le32(b + offsetof(rqb_status_pkt, last_update), t);
        return *this;
    }
    status_pkt &model(uint8_t valid, uint8_t m) {
        b[offsetof(rqb_status_pkt, model_valid)] = valid;
        b[offsetof(rqb_status_pkt, model)] = m;
        return *this;
    }
    // Also called directly for fields without a setter of their own, such as the self-test mask.
    // Words are stored low byte first, as the decoder reads them.
    status_pkt &put16(size_t at, uint16_t v) {
        put_le16(b + at, v);
        return *this;
    }
};

// Feeds hand-made status blocks straight to the decoder, without a poll. The object lives for the
// whole test, so a value left by one decode is still there at the next unless the decoder
// overwrites it.
class CtlrDecodeTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        obj_ = ctlr_init(crqb_obj_path("ctlr").c_str());
        ASSERT_NE(obj_, nullptr);
    }
    // `model4` goes both ways: a valid class 1 model byte sets it, and a caller that passes true
    // gets the model 4 reading of the words.
    void decode(const status_pkt &p, int cls, bool *model4) { ctlr_decode_status(obj_, p.b, cls, true, model4); }
    mib_obj *obj_ = nullptr;
};

// The first two words are complements in their low six bits: 0x0029 sets bits 0, 3 and 5, 0x0016
// sets bits 1, 2 and 4, so every one of these bits is seen both set and clear. A set bit gives 2
// and a clear one 3, except for pending alerts, where a set bit gives 3 and a clear one 2. In the
// battery word, bit 15 means failed, bit 14 disconnected, and the low byte is the charge: 0x8050
// is a failed battery at 80 percent.
TEST_F(CtlrDecodeTest, StatusWordAndBatteryWordOfAClassZeroBoard) {
    struct Case {
        uint16_t word, battery;
        std::vector<std::pair<int, int>> items;
    } cases[] = {
        {0x0029, 0x0000,
         {{ct("vrnSm2CntlrVideoStatus"), 2}, {ct("vrnSm2CntlrBatteryEnabled"), 2}, {ct("vrnSm2CntlrAlertStatus"), 3}, {ct("vrnSm2CntlrPendingAlerts"), 2},
          {ct("vrnSm2CntlrRemoteSessionStatus"), 3}, {ct("vrnSm2CntlrKeyboardCableStatus"), 2}, {ct("vrnSm2CntlrMouseCableStatus"), 1}, {ct("vrnSm2CntlrVirtualPowerCableStatus"), 1},
          {ct("vrnSm2CntlrExternalPowerCableStatus"), 1}, {ct("vrnSm2CntlrBatteryStatus"), 2}}},
        {0x0016, 0x8050,
         {{ct("vrnSm2CntlrVideoStatus"), 3}, {ct("vrnSm2CntlrBatteryEnabled"), 3}, {ct("vrnSm2CntlrAlertStatus"), 2}, {ct("vrnSm2CntlrPendingAlerts"), 3},
          {ct("vrnSm2CntlrRemoteSessionStatus"), 2}, {ct("vrnSm2CntlrKeyboardCableStatus"), 3}, {ct("vrnSm2CntlrBatteryStatus"), 3}, {ct("vrnSm2CntlrBatteryPercentCharged"), 0x50}}},
        // The disconnected bit wins over the failed bit.
        {0x0000, 0xC000, {{ct("vrnSm2CntlrBatteryStatus"), 4}, {ct("vrnSm2CntlrBatteryPercentCharged"), 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        bool model4 = false;
        decode(status_pkt().word(c.word).battery(c.battery), 0, &model4);
        for (const auto &[n, v] : c.items) EXPECT_EQ(item(n), v) << "item " << n;
        EXPECT_EQ(item(ct("vrnSm2CntlrModel")), 2);
        // The mask field of the packet is zero here. A class 0 board gets the fixed mask 511,
        // while a class 1 board takes it from the packet.
        EXPECT_EQ(item(ct("vrnSm2CntlrSelfTestErrorMask")), 511);
        EXPECT_FALSE(model4);
    }
}

// One packed word serves as ROM date and as update time. The update time comes out as seven bytes:
// year high and low (0x07E8 is 2024), month, day, hour, minute, second. The revision is the high
// byte, a dot and the low byte in at least two decimal digits: 0x0205 gives 2.05 and 0x020A gives
// 2.10.
TEST_F(CtlrDecodeTest, RomTextsAndLastUpdateTime) {
    bool model4 = false;
    decode(status_pkt().rom(0x0205, 0x88CAE1C9).last_update(0x88CAE1C9), 0, &model4);
    EXPECT_EQ(text(ct("vrnSm2CntlrRomDate")), "03/05/2024");
    EXPECT_EQ(text(ct("vrnSm2CntlrRomRevision")), "2.05");
    EXPECT_EQ(raw(ct("vrnSm2CntlrLastDataUpdate")), (std::vector<uint8_t>{0x07, 0xE8, 3, 5, 14, 7, 9}));
    decode(status_pkt().rom(0x020A, 0).last_update(0x88CAE1C9), 1, &model4);
    EXPECT_EQ(text(ct("vrnSm2CntlrRomRevision")), "2.10");
    // The decode before left a time in the object, so seven zero bytes mean that the item was
    // cleared and not just skipped.
    EXPECT_EQ(raw(ct("vrnSm2CntlrLastDataUpdate")), std::vector<uint8_t>(7, 0)) << "a class 1 board has no update time";
    // The largest revision still ends inside its item.
    decode(status_pkt().rom(0xFFFF, 0), 0, &model4);
    // 255.255 does not fit and is cut to five characters.
    EXPECT_EQ(text(ct("vrnSm2CntlrRomRevision")), "255.2");
}

TEST_F(CtlrDecodeTest, ModelOfAClassOneBoard) {
    struct Case {
        uint8_t valid, model;
        int item_model;
        bool model4;
    } cases[] = {{1, 1, 4, true}, {1, 0, 3, false}, {1, 7, 0, false}, {0, 1, 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.valid) + "/" + std::to_string(c.model));
        // Clears what the case before stored. The 0 expected for model byte 7 and for an invalid
        // model then means that no model was taken.
        obj_set_int(obj_, ct("vrnSm2CntlrModel"), 0);
        bool model4 = false;
        testing::internal::CaptureStderr();
        decode(status_pkt().model(c.valid, c.model).put16(offsetof(rqb_status_pkt, self_test_mask), 0x1FF), 1,
               &model4);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(item(ct("vrnSm2CntlrModel")), c.item_model);
        EXPECT_EQ(model4, c.model4);
        EXPECT_EQ(item(ct("vrnSm2CntlrSelfTestErrorMask")), 0x1FF);
        // Only the missing valid mark is logged; an unknown model byte such as 7 passes silently.
        EXPECT_EQ(log.find("ctlr_model") != std::string::npos, c.valid != 1);
    }
}

// On a model 4 board the same bits mean other things. Bits 3 and 7 of the status word stand for
// the mouse and virtual power cables, and bit 14 of the battery word means that external power is
// out, not that a battery is disconnected. The video and battery items get fixed values. The
// packets carry no valid model, so `model4` stays true over both cases.
TEST_F(CtlrDecodeTest, ModelFourBoardReadsCablesInsteadOfTheBattery) {
    bool model4 = true;
    struct Case {
        uint16_t word, battery;
        int mouse, virtual_power, ext_power;
    } cases[] = {{0x0088, 0x0000, 2, 2, 2}, {0x0000, 0x4000, 3, 3, 3}};
    for (const auto &c : cases) {
        decode(status_pkt().word(c.word).battery(c.battery), 1, &model4);
        EXPECT_EQ(item(ct("vrnSm2CntlrVideoStatus")), 1);
        EXPECT_EQ(item(ct("vrnSm2CntlrBatteryEnabled")), 4);
        EXPECT_EQ(item(ct("vrnSm2CntlrBatteryStatus")), 1);
        EXPECT_EQ(item(ct("vrnSm2CntlrBatteryPercentCharged")), 0);
        EXPECT_EQ(item(ct("vrnSm2CntlrMouseCableStatus")), c.mouse);
        EXPECT_EQ(item(ct("vrnSm2CntlrVirtualPowerCableStatus")), c.virtual_power);
        EXPECT_EQ(item(ct("vrnSm2CntlrExternalPowerCableStatus")), c.ext_power);
    }
}

// Twenty characters fill the packet's serial field completely, so the decoder has to stop at the
// field's length. If it looked for a NUL, it would run on into the battery bytes set below.
TEST_F(CtlrDecodeTest, SerialNumberOfTwentyCharactersEndsInsideItsItem) {
    status_pkt p;
    std::memset(p.b + offsetof(rqb_status_pkt, serial), 'S', 20);
    std::memset(p.b + offsetof(rqb_status_pkt, battery), 0x7F, 2);  // no NUL right behind the field
    bool model4 = false;
    decode(p, 0, &model4);
    EXPECT_EQ(text(ct("vrnSm2CntlrBoardSerialNumber")), std::string(20, 'S'));
}

// The rules are tried in order and the first match wins. A failed battery (3) gives condition 3
// even on a silent board, but a disconnected one (4) does not: interface 3 with battery 4 gives 4.
// With the board answering, a disconnected battery, a self-test error or adapter condition 3 gives
// 3, and adapter condition 4 gives 4. A combination that no rule covers gives 0.
TEST(CtlrCondition, Rules) {
    struct Case {
        int interface, battery, self_test, nic, condition;
    } cases[] = {
        {2, 2, 0, 2, 2}, {2, 2, 0, 0, 2}, {2, 1, 0, 0, 2},  // healthy: with and without an adapter, model 4
        {2, 4, 0, 0, 3}, {2, 3, 0, 0, 3}, {2, 2, 4, 0, 3}, {2, 2, 0, 3, 3},
        {3, 3, 0, 0, 3},  // a failed battery is tested before a silent board
        {3, 2, 0, 0, 4}, {3, 4, 0, 0, 4}, {2, 2, 0, 4, 4},
        {1, 2, 0, 0, 0}, {2, 2, 0, 1, 0},  // no rule
    };
    for (const auto &c : cases)
        EXPECT_EQ(ctlr_condition(c.interface, c.battery, c.self_test, c.nic), c.condition)
            << c.interface << " " << c.battery << " " << c.self_test << " " << c.nic;
}

using CtlrPollTest = BoardTest;

TEST_F(CtlrPollTest, FirstPollReadsTheThreeBlocksOfTheHealthyBoard) {
    board();
    const auto [r, log] = poll();
    EXPECT_EQ(r, 1) << log;
    EXPECT_EQ(text(ct("vrnSm2CntlrRomDate")), "03/05/2024");
    EXPECT_EQ(text(ct("vrnSm2CntlrRomRevision")), "2.05");
    EXPECT_EQ(text(ct("vrnSm2CntlrBoardSerialNumber")), "RQB0123456789");
    EXPECT_EQ(text(ct("vrnSm2CntlrSystemId")), "4711");
    EXPECT_EQ(item(ct("vrnSm2CntlrBadLoginAttemptsThresh")), 3);
    EXPECT_EQ(item(ct("vrnSm2CntlrInterfaceStatus")), 2);
    EXPECT_EQ(item(ct("vrnSm2CntlrBatteryPercentCharged")), 100);
    EXPECT_EQ(item(ct("vrnSm2CntlrDataStatus")), 3);
    EXPECT_EQ(item(ct("vrnSm2CntlrColdReboot")), 1);
    EXPECT_EQ(item(ct("vrnSm2CntlrAgentLocation")), 1);
    EXPECT_EQ(condition(), 2);
    EXPECT_TRUE(traps(log).empty()) << log;
    // The file holds what the object holds.
    mib_obj *img = read_obj(crqb_obj_path("ctlr").c_str());
    ASSERT_NE(img, nullptr);
    // The size is checked first, since the comparison below reads 171 bytes from both objects.
    EXPECT_EQ(img->data_size, 171u);
    EXPECT_EQ(std::memcmp(obj_data(img), obj_data(ctlr()), 171), 0);
    std::free(img);
    // A class 0 board: command 6 for the threshold, the 362-byte server block.
    EXPECT_EQ(packets(RQB_CMD_COMM_PARMS).size(), 1u);
    EXPECT_EQ(last_request(RQB_NODE)["response_len"], 362);
}

// The capability word makes this a class 1 board. The login threshold is then asked for with the
// class 1 command in place of the class 0 one, and model and self-test mask come from the status
// block: model byte 0 shows as 3.
TEST_F(CtlrPollTest, ClassOneBoardUsesItsOwnCommandsAndLengths) {
    board({{"smif", {{"capability", "0x30000"}}},
           {"status", {{"model_valid", 1}, {"model", 0}, {"self_test_mask", "0x3FF"}}}});
    const auto [r, log] = poll();
    EXPECT_EQ(r, 1) << log;
    EXPECT_EQ(item(ct("vrnSm2CntlrModel")), 3);
    EXPECT_EQ(item(ct("vrnSm2CntlrSelfTestErrorMask")), 0x3FF);
    EXPECT_EQ(item(ct("vrnSm2CntlrBadLoginAttemptsThresh")), 3);
    EXPECT_EQ(packets(RQB_CMD_ROWAN_COMM_PARMS).size(), 1u);
    EXPECT_EQ(packets(RQB_CMD_COMM_PARMS).size(), 0u);
    EXPECT_FALSE(ctlr_model4());
}

// A self-test error raises 9005 as early as the first poll, with no earlier value to compare with.
// After that the trap follows a change to another nonzero value: 4 again is quiet, 6 raises it,
// and going back to 0 is quiet but restores condition 2.
TEST_F(CtlrPollTest, SelfTestTrapAtTheFirstPollAndOnLaterChanges) {
    board({{"status", {{"self_test", 4}}}});
    auto [r, log] = poll();
    EXPECT_EQ(traps(log), std::vector<int>{9005});
    EXPECT_EQ(condition(), 3);
    struct Step {
        int self_test;
        std::vector<int> traps;
        int condition;
    } steps[] = {{4, {}, 3}, {6, {9005}, 3}, {0, {}, 2}};
    for (const auto &s : steps) {
        board({{"status", {{"self_test", s.self_test}}}});
        std::tie(r, log) = poll();
        EXPECT_EQ(traps(log), s.traps) << s.self_test;
        EXPECT_EQ(condition(), s.condition) << s.self_test;
    }
}

// Each case polls a healthy board, then the changed one, then the healthy one again. The healthy
// status word is 0x003B; 0x001B drops the keyboard bit, and 0x0031 drops the alert and video bits.
// Cables, alerts and video do not enter the condition, so it stays 2 in those cases.
TEST_F(CtlrPollTest, LaterChangesRaiseTheirTraps) {
    struct Case {
        const char *what;
        json crqd;
        std::vector<int> traps;
        int condition;
    } cases[] = {
        {"battery failed", {{"status", {{"battery", "0x8050"}}}}, {9004}, 3},
        {"battery disconnected", {{"status", {{"battery", "0xC000"}}}}, {9007}, 3},
        {"keyboard cable out", {{"status", {{"word", "0x001B"}}}}, {9008}, 2},
        {"alerts and video change, no trap", {{"status", {{"word", "0x0031"}}}}, {}, 2},
        {"battery and keyboard at once, in trap order", {{"status", {{"word", "0x001B"}, {"battery", "0x8000"}}}},
         {9004, 9008}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        board();
        poll();
        board(c.crqd);
        const auto [r, log] = poll();
        EXPECT_EQ(r, 1) << log;
        EXPECT_EQ(traps(log), c.traps) << log;
        EXPECT_EQ(condition(), c.condition);
        // Back to healthy: no trap, the condition follows.
        board();
        const auto healed = poll();
        EXPECT_TRUE(traps(healed.second).empty()) << healed.second;
        EXPECT_EQ(condition(), 2);
        // Forgets the polled values, so that the next case again begins with a first poll.
        reset_board_state();
    }
}

// The healthy word of a model 4 board, 0x00BB, has bit 7 on top of 0x003B. The cut clears that bit
// and sets bit 14 of the battery word, which gives two cable traps, 9010 before 9009. On a board
// with a battery the same bit 14 would raise 9007.
TEST_F(CtlrPollTest, ModelFourBoardCableTraps) {
    const json model4 = {{"smif", {{"capability", "0x20000"}}},
                         {"status", {{"model_valid", 1}, {"model", 1}, {"word", "0x00BB"}}}};
    board(model4);
    poll();
    EXPECT_TRUE(ctlr_model4());
    EXPECT_EQ(condition(), 2) << "a healthy model 4 board";
    json cut = model4;
    cut["status"]["battery"] = "0x4000";
    cut["status"]["word"] = "0x003B";
    board(cut);
    const auto [r, log] = poll();
    EXPECT_EQ(traps(log), (std::vector<int>{9010, 9009})) << log;
    EXPECT_EQ(item(ct("vrnSm2CntlrBatteryStatus")), 1) << "no battery trap on a model 4 board";
}

// The adapter condition does not come from the status block: it is handed in from outside and
// enters the rules when the next poll works out the condition.
TEST_F(CtlrPollTest, AdapterConditionChangeIsTakenAtTheNextPoll) {
    board({{"smif", {{"capability", "0x20000"}}}});
    poll();
    ctlr_set_nic_condition(2);
    poll();
    EXPECT_EQ(condition(), 2);
    ctlr_set_nic_condition(3);
    poll();
    EXPECT_EQ(condition(), 3);
    ctlr_set_nic_condition(4);
    poll();
    EXPECT_EQ(condition(), 4);
}

TEST_F(CtlrPollTest, ObjectFileIsWrittenBeforeItsTrapsGoOut) {
    if (!mail_can_arrive()) GTEST_SKIP() << "the trap mail runs through su as root";
    // Unconnected, a trap goes out as mail: the mail command keeps a copy of
    // the object's file as it is when the trap is sent.
    install_fake_mail(root_);
    const std::string at_trap = root_ + "/ctlr-at-trap";
    // The script reads its input to the end before it copies, so the sender can finish writing the
    // mail. The stream is a temporary and closes at the end of this statement, which makes the
    // script complete before the first poll.
    std::ofstream(root_ + "/bin/mailx") << "#!/bin/sh\ncat >/dev/null\ncp '" << crqb_obj_path("ctlr") << "' '"
                                        << at_trap << "'\n";
    board();
    poll();
    board({{"status", {{"self_test", 6}}}});
    const auto [r, log] = poll();
    ASSERT_EQ(traps(log), std::vector<int>{9005});
    mib_obj *img = read_obj(at_trap.c_str());
    ASSERT_NE(img, nullptr);
    int32_t v;
    // The copy has to be made before the object is freed. The first poll wrote the file for a
    // board without self-test errors, so a 6 in the copy shows that the second poll had written
    // the file when its trap went out.
    std::memcpy(&v, item_value(obj_items(img) + ct("vrnSm2CntlrSelfTestErrors")), sizeof v);
    std::free(img);
    EXPECT_EQ(v, 6);
}

// The word 0x007B is the healthy 0x003B with bit 6, the bad login bit, added. The poll raises 9003
// and sends the word back with just that bit taken out. A board time of 0 in the request leaves
// the clock unchanged.
TEST_F(CtlrPollTest, BadLoginBitIsClearedOnTheBoardWithOneTrap) {
    board();
    poll();
    board({{"status", {{"word", "0x007B"}}}});
    auto [r, log] = poll();
    EXPECT_EQ(traps(log), std::vector<int>{9003});
    const auto sets = packets(RQB_CMD_SET_STATUS);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["status_word"], 0x003B);
    EXPECT_EQ(sets[0]["board_time"], 0) << "the board's clock is left alone";
    std::tie(r, log) = poll();
    EXPECT_TRUE(traps(log).empty()) << "the board cleared the bit: " << log;
}

TEST_F(CtlrPollTest, RefusedClearOfTheBadLoginBitIsReportedOnce) {
    board();
    poll();
    // Response 3 belongs to the set-status request, so the board reports the bit and answers the
    // attempt to clear it with an error.
    const json refusing = {{"status", {{"word", "0x007B"}}}, {"responses", {{"3", {{"command", "0xFFFF"}}}}}};
    board(refusing);
    auto [r, log] = poll();
    EXPECT_EQ(traps(log), std::vector<int>{9003});
    EXPECT_NE(log.find("refused to clear the bad login bit"), std::string::npos) << log;
    for (int i = 0; i < 2; ++i) {
        std::tie(r, log) = poll();
        EXPECT_TRUE(traps(log).empty()) << "the bit is still set, the trap is not repeated: " << log;
    }
    // Once the bit is clear, new bad logins raise the trap again.
    board({{"responses", nullptr}});
    // This poll sees the bit clear, and that is what lets the trap go out again. If it were left
    // out, the next poll would find the bit set as before and stay quiet.
    poll();
    board(refusing);
    std::tie(r, log) = poll();
    EXPECT_EQ(traps(log), std::vector<int>{9003});
}

// The values fixed for the process come from the first status response
// decoded: a first poll that got an error response takes none of them.
TEST_F(CtlrPollTest, FixedValuesComeFromTheFirstStatusDecoded) {
    const json model4 = class1({{"status", {{"model_valid", 1}, {"model", 1}, {"self_test_mask", "0x3FF"}}}});
    // One status packet is missed and the exchange recovers, which ends in an error response and
    // not in a missing answer. The poll therefore still returns 1, although it has no status data.
    const json status_missed = json::array({{{"node", RQB_NODE}, {"on", "packet"}, {"request", RQB_CMD_STATUS}, {"times", 1}}});
    board(model4, status_missed);
    auto [r, log] = poll();
    EXPECT_EQ(r, 1) << log;
    EXPECT_NE(log.find("get_alder_status():RQB_SENDPKT error resp received"), std::string::npos) << log;
    EXPECT_EQ(item(ct("vrnSm2CntlrModel")), 0);
    EXPECT_FALSE(ctlr_model4());

    board(model4);
    std::tie(r, log) = poll();
    EXPECT_EQ(r, 1) << log;
    EXPECT_EQ(item(ct("vrnSm2CntlrDataStatus")), 3);
    EXPECT_EQ(item(ct("vrnSm2CntlrColdReboot")), 1);
    EXPECT_EQ(text(ct("vrnSm2CntlrBoardSerialNumber")), "RQB0123456789");
    EXPECT_EQ(item(ct("vrnSm2CntlrModel")), 4);
    EXPECT_EQ(item(ct("vrnSm2CntlrSelfTestErrorMask")), 0x3FF);
    EXPECT_TRUE(ctlr_model4());
    EXPECT_EQ(item(ct("vrnSm2CntlrBatteryEnabled")), 4) << "no settable battery on a model 4 board";
    EXPECT_EQ(item(ct("vrnSm2CntlrVideoStatus")), 1);

    // Fixed from then on: a later model byte changes nothing.
    board(class1({{"status", {{"model_valid", 1}, {"model", 0}, {"self_test_mask", "0x1FF"}}}}));
    poll();
    // Had this status been decoded like a first one, the model would now be 3 and the mask 0x1FF.
    EXPECT_EQ(item(ct("vrnSm2CntlrModel")), 4);
    EXPECT_EQ(item(ct("vrnSm2CntlrSelfTestErrorMask")), 0x3FF);
}

// A poll sends the status query twice: first for the data, then to check that the board still
// answers. The last argument of `no_answer` is the number of queries answered before the fault
// starts, so 1 hits the check and 0 hits the data query. Both end with result 0, interface status
// 3, trap 9006 and condition 4.
TEST_F(CtlrPollTest, BoardThatStopsAnsweringIsReportedAndPolledAgain) {
    board();
    poll();
    // The status query is answered, the interface check is not.
    board(json::object(), no_answer(RQB_CMD_STATUS, 1));
    auto [r, log] = poll();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(item(ct("vrnSm2CntlrInterfaceStatus")), 3);
    EXPECT_EQ(traps(log), std::vector<int>{9006});
    EXPECT_EQ(condition(), 4);
    mib_obj *img = read_obj(crqb_obj_path("ctlr").c_str());
    ASSERT_NE(img, nullptr) << "the object's file stays";
    std::free(img);
    // Answers again: reported healthy.
    board();
    // Interface status 2 has to be restored here, because 9006 is raised on the change to 3. The
    // second fault can then raise it again.
    std::tie(r, log) = poll();
    EXPECT_EQ(r, 1) << log;
    EXPECT_EQ(item(ct("vrnSm2CntlrInterfaceStatus")), 2);
    EXPECT_EQ(condition(), 2);
    // Not even the status query answered: the values stay, the board is
    // shown as not answering.
    board(json::object(), no_answer(RQB_CMD_STATUS, 0));
    std::tie(r, log) = poll();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(item(ct("vrnSm2CntlrInterfaceStatus")), 3);
    EXPECT_EQ(text(ct("vrnSm2CntlrBoardSerialNumber")), "RQB0123456789");
    EXPECT_EQ(traps(log), std::vector<int>{9006});
    EXPECT_EQ(condition(), 4);
}

// The first status query still delivers the failed battery, and the interface check after it gets
// no answer. Both traps go out, battery first, while the condition stays at 3, because the rule
// for a failed battery comes before the one for a silent board.
TEST_F(CtlrPollTest, FailedBatteryOutranksASilentBoard) {
    board();
    poll();
    board({{"status", {{"battery", "0x8000"}}}}, no_answer(RQB_CMD_STATUS, 1));
    const auto [r, log] = poll();
    EXPECT_EQ(traps(log), (std::vector<int>{9004, 9006}));
    EXPECT_EQ(condition(), 3);
}

TEST_F(CtlrPollTest, UnfilledResponsesAreNotReadAsData) {
    board();
    poll();
    // The server block and the communication parameters are missed; the
    // recovery works, so the exchange gives an error reply: the values stay.
    board(json::object(),
          json::array({{{"node", RQB_NODE}, {"on", "packet"}, {"request", RQB_CMD_SERVER_INFO}, {"times", 1}},
                       {{"node", RQB_NODE}, {"on", "packet"}, {"request", RQB_CMD_COMM_PARMS}, {"times", 1}}}));
    auto [r, log] = poll();
    EXPECT_EQ(r, 1) << log;
    EXPECT_EQ(text(ct("vrnSm2CntlrSystemId")), "4711");
    EXPECT_EQ(item(ct("vrnSm2CntlrBadLoginAttemptsThresh")), 3);
    // A success header too short for the field read counts as an error reply.
    board({{"responses", {{"4", {{"body", {{"hex", "00"}}}}}}}});
    std::tie(r, log) = poll();
    EXPECT_EQ(text(ct("vrnSm2CntlrSystemId")), "4711");
    // The body holds a single byte, so the response has 13 bytes with its header, less than is
    // needed to reach the end of the system id.
    EXPECT_NE(log.find("response to command 4 holds 13 bytes, 72 expected"), std::string::npos) << log;
}

// Ten digits fill the item to its last byte and leave no room for a NUL, so readers have to go by
// the item's length. One byte more would land in the keyboard cable item right behind it.
TEST_F(CtlrPollTest, SystemIdKeepsEveryDigitTheBoardKeeps) {
    board({{"system_id", "1234567890"}});
    poll();
    EXPECT_EQ(text(ct("vrnSm2CntlrSystemId")), "1234567890");
    const std::vector<uint8_t> id = raw(ct("vrnSm2CntlrSystemId"));
    ASSERT_EQ(id.size(), 10u);
    EXPECT_EQ(id[9], '0');
    EXPECT_EQ(item(ct("vrnSm2CntlrKeyboardCableStatus")), 2) << "the next item is untouched";
    // A shorter id is NUL-filled behind.
    board({{"system_id", "42"}});
    poll();
    // The ten digits of the first poll are still in the item, so the zero bytes prove that the
    // whole item is rewritten.
    EXPECT_EQ(raw(ct("vrnSm2CntlrSystemId")), (std::vector<uint8_t>{'4', '2', 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Runs the two phases of a set against a board that has been polled once, since the sets work on
// the live object. The journal is removed after that poll, so the packet counts cover just what
// the sets send.
class CtlrSetTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        board();
        poll();
        std::filesystem::remove(sim_journal_path());
    }
    // Each case starts from what the cases before it left on the board.
    // Both phases of a set of item `n`: the results of phase 1 and phase 2
    // (phase 2 only when phase 1 accepted).
    std::pair<int, int> set(int n, int32_t v) { return set_bytes(n, &v, sizeof v); }
    // The length leaves out the NUL, so the set has to go by the length it is given.
    std::pair<int, int> set(int n, const std::string &t) { return set_bytes(n, t.c_str(), int(t.size())); }
    std::pair<int, int> set_bytes(int n, const void *v, int len) {
        mib_item *it = obj_items(ctlr()) + n;
        const int p1 = ctlr_set_action(1, ctlr(), it, v, len);
        // Phase 1 checks whether the item can be set at all, phase 2 checks the value and carries
        // it to the board. 99 stands for a phase 2 that was not run.
        const int p2 = p1 == 0 ? ctlr_set_action(2, ctlr(), it, v, len) : 99;
        return {p1, p2};
    }
    std::vector<json> status_sets() const { return packets(RQB_CMD_SET_STATUS); }
};

// The word sent is the board's current word with one bit changed, so the cases build on each
// other: 0x003B, battery off 0x003A, battery on 0x003B, alerts off 0x0039, pending alerts 0x003D.
// A refused value, or one the item already has, ends phase 2 with -1 and sends nothing. Items that
// cannot be set fail in phase 1. `after` is the item before the next poll.
TEST_F(CtlrSetTest, StatusBitSets) {
    struct Case {
        const char *what;
        int item;
        int32_t value;
        std::pair<int, int> results;
        int word_sent;   // -1: no set-status request
        int after;
    } cases[] = {
        {"battery off", ct("vrnSm2CntlrBatteryEnabled"), 3, {0, 0}, 0x003A, 3},
        {"battery on", ct("vrnSm2CntlrBatteryEnabled"), 2, {0, 0}, 0x003B, 2},
        {"battery on while on", ct("vrnSm2CntlrBatteryEnabled"), 2, {0, -1}, -1, 2},
        {"alerts off", ct("vrnSm2CntlrAlertStatus"), 3, {0, 0}, 0x0039, 3},
        {"alerts to 5", ct("vrnSm2CntlrAlertStatus"), 5, {0, -1}, -1, 3},
        {"pending alerts raised", ct("vrnSm2CntlrPendingAlerts"), 4, {0, 0}, 0x003D, 4},
        // The poll after the set read the bit back: alerts are pending.
        {"pending alerts to 3", ct("vrnSm2CntlrPendingAlerts"), 3, {0, -1}, -1, 3},
        {"cold reboot", ct("vrnSm2CntlrColdReboot"), 2, {-1, 99}, -1, 1},
        {"video", ct("vrnSm2CntlrVideoStatus"), 2, {-1, 99}, -1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(sim_journal_path());
        EXPECT_EQ(set(c.item, c.value), c.results);
        const auto sent = status_sets();
        if (c.word_sent < 0) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0]["status_word"], c.word_sent);
        }
        EXPECT_EQ(item(c.item), c.after);
        // The next poll shows what the board holds now.
        poll();
    }
}

// Phase 2 first asks the board for its current status word and sends the changed one after that.
// If the query fails, is refused or comes back short, there is no word to change and no set
// request goes out. The short answer carries the two bytes of the word and is still rejected as a
// whole.
TEST_F(CtlrSetTest, SetTheBoardRefusesOrMissesIsRefused) {
    struct Case {
        const char *what;
        json crqd;
        json faults;
        size_t set_requests;  // set-status requests sent: none without an answered status query
    } cases[] = {
        {"error response to the set-status request", {{"responses", {{"3", {{"command", "0xFFFF"}}}}}},
         json::array(), 1},
        {"error response to the status query", {{"responses", {{"2", {{"status", 7}}}}}}, json::array(), 0},
        {"set-status request not answered", json::object(), no_answer(RQB_CMD_SET_STATUS), 1},
        {"status query not answered", json::object(), no_answer(RQB_CMD_STATUS), 0},
        {"status query answered short", {{"responses", {{"2", {{"body", {{"hex", "3b 00"}}}}}}}}, json::array(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(sim_journal_path());
        board(c.crqd, c.faults);
        testing::internal::CaptureStderr();
        EXPECT_EQ(set(ct("vrnSm2CntlrBatteryEnabled"), 3), std::make_pair(0, -1));
        testing::internal::GetCapturedStderr();
        // The item follows the board: it keeps the old value until the set request has succeeded.
        EXPECT_EQ(item(ct("vrnSm2CntlrBatteryEnabled")), 2);
        EXPECT_EQ(status_sets().size(), c.set_requests);
        // Takes the response overrides away, so that they do not reach into the next case.
        board({{"responses", nullptr}});
    }
}

// An id is sent as ten bytes, filled up with NULs or cut after the tenth digit. A character that
// is not a digit refuses the whole value, and the item keeps what the case before stored. Leading
// zeros survive, since the id is text and not a number.
TEST_F(CtlrSetTest, SystemIdSets) {
    struct Case {
        std::string value;
        std::pair<int, int> results;
        const char *sent;   // hex of the 10 bytes sent, null: nothing sent
        const char *after;
    } cases[] = {
        {"12345", {0, 0}, "31 32 33 34 35 00 00 00 00 00", "12345"},
        {"123456789012", {0, 0}, "31 32 33 34 35 36 37 38 39 30", "1234567890"},
        {"12a45", {0, -1}, nullptr, "1234567890"},
        {"0042", {0, 0}, "30 30 34 32 00 00 00 00 00 00", "0042"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        std::filesystem::remove(sim_journal_path());
        testing::internal::CaptureStderr();
        EXPECT_EQ(set(ct("vrnSm2CntlrSystemId"), c.value), c.results);
        const std::string log = testing::internal::GetCapturedStderr();
        const auto writes = packets(RQB_CMD_WRITE_SERVER_INFO);
        if (c.sent) {
            ASSERT_EQ(writes.size(), 1u);
            std::string hex = writes[0]["system_id"];
            // Spaces are dropped on both sides, so the grouping of the hex digits in the journal
            // does not matter.
            hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
            std::string want = c.sent;
            want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
            EXPECT_EQ(hex, want);
            // The whole server block is written, although just the id in it changes.
            EXPECT_EQ(writes[0]["length"], 362);
        } else {
            EXPECT_TRUE(writes.empty());
            EXPECT_NE(log.find("system Id setting is not valid"), std::string::npos);
        }
        EXPECT_EQ(text(ct("vrnSm2CntlrSystemId")), c.after);
    }
    // The board keeps the id: the next poll reads it back.
    poll();
    EXPECT_EQ(text(ct("vrnSm2CntlrSystemId")), "0042");
}

TEST_F(CtlrSetTest, SystemIdValueIsReadOnlyWithinItsLength) {
    // "12" followed by bytes that are not part of the value.
    const char value[] = {'1', '2', 'x', 'y'};
    // The array has no NUL, and its third byte is not a digit. A set that read beyond the length
    // of 2 would refuse the value.
    EXPECT_EQ(set_bytes(ct("vrnSm2CntlrSystemId"), value, 2), std::make_pair(0, 0));
    EXPECT_EQ(text(ct("vrnSm2CntlrSystemId")), "12");
}

// Response 5 belongs to the write of the server block. The item is changed after the board has
// accepted, so the id of the first poll remains.
TEST_F(CtlrSetTest, RefusedSystemIdWriteLeavesTheItem) {
    board({{"responses", {{"5", {{"command", "0xFFFF"}}}}}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(set(ct("vrnSm2CntlrSystemId"), std::string("999")), std::make_pair(0, -1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("startup():Error Respone Packet received"),
              std::string::npos);
    EXPECT_EQ(text(ct("vrnSm2CntlrSystemId")), "4711");
}

TEST_F(CtlrSetTest, ModelFourBoardRefusesEveryBatterySet) {
    // The poll in SetUp has already fixed the model of a class 0 board for the process. Without
    // this reset, the model 4 status below would change nothing.
    reset_board_state();
    board({{"smif", {{"capability", "0x20000"}}}, {"status", {{"model_valid", 1}, {"model", 1}}}});
    poll();
    // Phase 1 lets both values through because it goes by the item, not by the board's model. The
    // refusal comes from phase 2, and the item keeps its fixed 4.
    EXPECT_EQ(set(ct("vrnSm2CntlrBatteryEnabled"), 2), std::make_pair(0, -1));
    EXPECT_EQ(set(ct("vrnSm2CntlrBatteryEnabled"), 3), std::make_pair(0, -1));
    EXPECT_EQ(item(ct("vrnSm2CntlrBatteryEnabled")), 4);
}

}  // namespace
