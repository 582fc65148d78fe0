// POST messages: the condition and the codes of XVHPMS, one object per
// code with its text, trap 6027, and the set that clears them all.
#include <filesystem>
#include <string>
#include <vector>

#include "agents/health/modules.h"
#include "agents/health/postmsg.h"
#include "common/catobj.h"
#include "health_traps.h"
#include "mib/condition.h"

namespace {

class PostMsgTest : public HealthTrapTest {
protected:
    // XVHPMS holds nine bytes, one code per position, with 0 for an empty position.
    static json xvhpms(const char *hex) { return {{"firmware", {{"evs", {{"XVHPMS", {{"hex", hex}}}}}}}}; }

    // The raw codes item of postmsg_cond as hex pairs.
    std::string codes() {
        mib_obj *img = file("postmsg_cond");
        // Without the object the answer can match no expected code string.
        if (!img) return "?";
        const mib_item *it = obj_items(img) + 1;
        std::string out;
        const auto *b = static_cast<const unsigned char *>(item_value(it));
        char h[4];
        for (int i = 0; i < it->cur_len; ++i) {
            // Two digits and the closing zero fit in h; nine bytes give 18 digits.
            std::snprintf(h, sizeof h, "%02X", b[i]);
            out += h;
        }
        std::free(img);
        return out;
    }
    // "n:code:text" of each postmsg.<n> file, by position.
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (int n = 1; n <= 9; ++n) {
            const std::string name = "postmsg." + std::to_string(n);
            mib_obj *img = file(name.c_str());
            // A missing number is passed over rather than ending the loop, because an empty
            // position leaves a gap: codes 00 05 00 B7 give the files postmsg.2 and postmsg.4.
            if (!img) continue;
            std::free(img);
            mib_obj *t = file(name.c_str());
            const std::string text = static_cast<const char *>(item_value(obj_items(t) + 2));
            std::free(t);
            out.push_back(std::to_string(file_int(name.c_str(), 0)) + ":" + std::to_string(file_int(name.c_str(), 1)) +
                          ":" + text);
        }
        return out;
    }
    int clear() {
        mib_obj *o = find_obj(&obj_list, 0, "health/postmsg_cond");
        mib_item *it = obj_items(o) + 1;
        // Nine zero bytes are the value that clears. The commit is sent only when the test phase
        // has accepted them; otherwise the code of the test phase is returned.
        const unsigned char v[9] = {};
        const int rc = postmsg_set_action(1, o, it, v, sizeof v);
        return rc != 0 ? rc : postmsg_set_action(2, o, it, v, sizeof v);
    }
};

}  // namespace

TEST_F(PostMsgTest, ConditionCodesObjectsAndTrap) {
    struct Case {
        const char *what;
        json patch;
        int condition;
        std::string codes;
        std::vector<std::string> messages;
        std::vector<int> traps;
    };
    // Codes are hex in the variable and decimal in the expected text: 12h at position 2 gives
    // "2:18:" and B7h at position 4 gives "4:183:". One code or more makes the condition 3 with a
    // single trap for them together, none makes it 2. An unreadable variable or a present event
    // log makes it 1, with the codes item zero even where the variable holds 05.
    const Case cases[] = {
        {"two errors", xvhpms("05 12 00 00 00 00 00 00 00"), 3, "051200000000000000",
         {"1:5:101-I/O ROM Error", "2:18:501-Display Adapter Failure"}, {6027}},
        {"a code without a text", xvhpms("08 00 00 00 00 00 00 00 00"), 3, "080000000000000000", {"1:8:"}, {6027}},
        {"codes after an empty position are shown", xvhpms("00 05 00 B7 00 00 00 00 00"), 3, "000500B70000000000",
         {"2:5:101-I/O ROM Error", "4:183:A Critical Error occurred prior to this power-up"}, {6027}},
        {"blanks kept", xvhpms("34 00 00 00 00 00 00 00 00"), 3, "340000000000000000",
         {"1:52:611-Primary  Floppy Port Address Assignment  Conflict"}, {6027}},
        {"no error", xvhpms("00 00 00 00 00 00 00 00 00"), 2, "000000000000000000", {}, {}},
        {"XVHPMS unreadable", {{"faults", {fault("/dev/vrnhealth/crom", "rom", 0xD8A4)}}}, 1, "000000000000000000", {},
         {}},
        {"event log present", {{"firmware", {{"evs", {{"XVHPMS", {{"hex", "05 00 00 00 00 00 00 00 00"}}}}}}},
                               {"cevt", {{"present", 1}}}},
         1, "000000000000000000", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.patch);
        ASSERT_EQ(postmsg_init(), 0);
        EXPECT_EQ(file_int("postmsg_cond", 0), c.condition);
        EXPECT_EQ(codes(), c.codes);
        EXPECT_EQ(messages(), c.messages);
        EXPECT_EQ(trap_ids(), c.traps);
        EXPECT_EQ(he().component_condition[COMP_POST], c.condition);
        next_case();
    }
}

TEST_F(PostMsgTest, ClearRemovesEveryMessageAndTheCodes) {
    // Codes at positions 1, 3 and 9 put gaps in between and use the last position.
    start(xvhpms("05 00 12 00 00 00 00 00 04"));
    ASSERT_EQ(postmsg_init(), 0);
    EXPECT_EQ(file_int("health", 0), COND_DEGRADED);
    ASSERT_EQ(clear(), 0);
    EXPECT_TRUE(messages().empty()) << "a gap at position 2 does not stop the clear";
    // The files being gone is not enough; the objects must have left the list as well.
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(find_obj(&obj_list, 0, ("health/postmsg." + std::to_string(n)).c_str()), nullptr);
    EXPECT_EQ(codes(), "000000000000000000");
    EXPECT_EQ(file_int("postmsg_cond", 0), COND_OK);
    EXPECT_EQ(file_int("health", 0), COND_OK);
    const auto writes = journal("ev_write");
    // A single write for both phases: the test phase leaves the firmware variable alone.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]["name"], "XVHPMS");
    EXPECT_EQ(writes[0]["value"], "000000000000000000");
}

TEST_F(PostMsgTest, ClearRefusedWhenTheVariableCannotBeWritten) {
    // The fault is on 0xD8A5, while the unreadable case above uses 0xD8A4, so postmsg_init can
    // still read the code and only the clear fails. Message, codes and condition must then stay as
    // they were.
    start({{"firmware", {{"evs", {{"XVHPMS", {{"hex", "05 00 00 00 00 00 00 00 00"}}}}}}},
           {"faults", {fault("/dev/vrnhealth/crom", "rom", 0xD8A5)}}});
    ASSERT_EQ(postmsg_init(), 0);
    EXPECT_EQ(clear(), -1);
    EXPECT_EQ(messages(), std::vector<std::string>{"1:5:101-I/O ROM Error"});
    EXPECT_EQ(codes(), "050000000000000000");
    EXPECT_EQ(file_int("postmsg_cond", 0), COND_DEGRADED);
    // Only the codes item is settable.
    mib_obj *o = find_obj(&obj_list, 0, "health/postmsg_cond");
    const int32_t v = 2;
    EXPECT_EQ(postmsg_set_action(1, o, obj_items(o), &v, sizeof v), -1);
}

TEST_F(PostMsgTest, Texts) {
    EXPECT_STREQ(post_error_text(4), "101-ROM Error");
    EXPECT_STREQ(post_error_text(61), "1771-Primary Disk Port Address  Assignment Conflict ");
    EXPECT_STREQ(post_error_text(187), "211-Cache Switch Set Incorrectly");
    int with_text = 0;
    // Reading the first character needs a string for each of the 256 codes; a code without a text
    // gives an empty one and adds 0.
    for (int c = 0; c < 256; ++c) with_text += post_error_text(static_cast<unsigned char>(c))[0] != '\0';
    EXPECT_EQ(with_text, 85);
    EXPECT_STREQ(post_error_text(0), "");
    EXPECT_STREQ(post_error_text(255), "");
}
