// The correctable memory error log: the entries' descriptions, the status
// object and its condition, the entry walk from the newest entry, the
// clear set, the traps, and firmware answers out of range.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agents/health/correctable.h"
#include "agents/health/modules.h"
#include "common/catobj.h"
#include "health_traps.h"

namespace {

// The tests name these nodes when they make a request fail or take a node away.
const char CECC[] = "/dev/vrnhealth/cecc";
const char CROM[] = "/dev/vrnhealth/crom";

// Bytes 1-3 of an entry for this time (year 0-127).
std::array<uint8_t, 3> packed_time(int hour, int day, int month, int year) {
    // Byte 1 holds the hour in bits 0-4 and the low three bits of the day above it; byte 2 holds
    // the day's upper bits, the month from bit 2 and the year's low two bits; byte 3 holds the
    // rest of the year. For hour 10, 05/14, year 101: 10 + (6 << 5) = 0xCA, 1 + (5 << 2) + (1 <<
    // 6) = 0x55, and 101 >> 2 = 0x19.
    return {uint8_t(hour | (day & 7) << 5), uint8_t(day >> 3 | month << 2 | (year & 3) << 6), uint8_t(year >> 2)};
}

corr_entry entry(uint8_t count, uint16_t syndrome, uint16_t ddr, std::array<uint8_t, 3> time) {
    corr_entry e{};
    e.count = count;
    std::memcpy(e.time, time.data(), 3);
    e.syndrome = syndrome;
    e.ddr = ddr;
    return e;
}

// Hour 10, 05/14/2001, as the firmware packs it.
const std::array<uint8_t, 3> MAY_14 = {0xCA, 0x55, 0x19};
// Its entry with count 7 in bank 3 at data bit 7, as the firmware keeps it.
const char *WORN_ENTRY = "07 CA 55 19 C8 00 03 00";

// The tests drive corr_log_poll by hand: start sets up the hardware, change alters it between
// polls, and next_case separates independent set-ups within one test.
class CorrectableTest : public HealthTrapTest {
protected:
    // Memory type 3 with the threshold 5, and these correctable log entries.
    static json log(const std::vector<std::string> &hex_entries, int count = 4, int newest = 0) {
        // The entries fill the log from position 0. Positions up to count that are not given read
        // as empty, so a test lists only the entries it needs.
        json entries = json::array();
        for (const std::string &h : hex_entries) entries.push_back(hex(h.c_str()));
        return {{"memory", {{"sit", {{"records", {{{"type", 12}, {"data", {{"hex", "00 00 00 03 05 00 00 00"}}}}}}}}}},
                {"firmware", {{"correctable_log", {{"entry_size", 8}, {"newest", newest}, {"count", count},
                                                    {"entries", entries}}}}}};
    }
    static json hex(const char *h) { return {{"hex", h}}; }
    // A merge patch merges objects member by member but replaces an array as a whole, so a patch
    // of "records" or "faults" must bring the complete array. The document is taken by value,
    // which leaves the caller's copy unchanged for the next case.
    static json with(json doc, const json &patch) {
        doc.merge_patch(patch);
        return doc;
    }

    // Status, condition and threshold, in item order.
    std::vector<int32_t> status() {
        return {file_int("corr_log_status", 0), file_int("corr_log_status", 1), file_int("corr_log_status", 2)};
    }
    std::string text(const std::string &name, int item) {
        mib_obj *img = file(name.c_str());
        if (!img) return "?";
        const mib_item *it = obj_items(img) + item;
        const auto *v = static_cast<const char *>(item_value(it));
        // Only a STRING ends at its first zero byte. Binary items are taken at full length,
        // because a value such as 00 03 would otherwise come back empty.
        std::string s = it->type == STRING ? std::string(v, strnlen(v, it->max_size)) : std::string(v, it->max_size);
        std::free(img);
        return s;
    }
    // The object in memory, unlike file(), which reads the written one. The number is the distance
    // from the newest entry, not the position in the log.
    mib_obj *entry_obj(int n) { return find_obj(&obj_list, 0, ("health/corr_log." + std::to_string(n)).c_str()); }
    // Calls the set action directly on item 1, the count. Phase 1 tests the request and phase 2
    // carries it out; writing the object's file is left to the caller.
    int set_count(int n, int phase, int32_t value) {
        mib_obj *o = entry_obj(n);
        return corr_log_set_action(phase, o, obj_items(o) + 1, &value, sizeof value);
    }
    // Counts the clear requests that reached the node, so a test can tell an accepted set from one
    // that really sent something.
    size_t clears() {
        size_t n = 0;
        for (const json &e : journal("ioctl"))
            if (e.value("what", "") == "clear_entry") ++n;
        return n;
    }
};

}  // namespace

TEST_F(CorrectableTest, EntryTimeIsUnpackedAsTheFirmwarePacksIt) {
    // After the count and the three time bytes come two words, low byte first: C8 00 is the
    // syndrome 0x00C8 and 03 00 the DDR word 0x0003.
    const corr_entry e = corr_entry_decode(std::array<uint8_t, 8>{7, 0xCA, 0x55, 0x19, 0xC8, 0, 3, 0}.data());
    EXPECT_EQ(e.count, 7);
    EXPECT_EQ(e.hour(), 10);
    EXPECT_EQ(e.day(), 14);
    EXPECT_EQ(e.month(), 5);
    EXPECT_EQ(e.year(), 101);
    EXPECT_EQ(e.syndrome, 0x00C8);
    EXPECT_EQ(e.ddr, 0x0003);
    EXPECT_EQ(packed_time(10, 14, 5, 101), MAY_14);
    EXPECT_TRUE(entry(0, 0, 0, {0, 0, 0xE0}).empty()) << "the top 3 bits of byte 3 are not looked at";
    EXPECT_TRUE(entry(0, 0, 0, {0, 0, 0}).empty());
    // The two checks differ in the count: an entry with a count but nothing else is not empty, yet
    // it is unused.
    EXPECT_FALSE(entry(3, 0, 0, {0, 0, 0}).empty());
    EXPECT_TRUE(entry(3, 0, 0, {0, 0, 0}).unused());
}

TEST_F(CorrectableTest, Descriptions) {
    struct Case {
        int type;
        corr_entry e;
        std::string text;
        bool replace;
    };
    // With the threshold 5, a count of 5 or more asks for replacement, 0 says replaced, and 4 is
    // only a corrected event. For types 4 and 7 the syndrome's low byte is the board slot, 0 being
    // the system board, and its high byte the module or pair: 0x0305 is slot 5, module 3. Years 5
    // and 79 read as 2005 and 2079, while 99 and 100 count from 1900. Spaces and tabs are compared
    // exactly.
    const Case cases[] = {
        {3, entry(7, 0x00C8, 0x0003, MAY_14), "!\t05/14/2001 10am\tProcessor board, Replace Memory Module 3", true},
        {3, entry(5, 0x0031, 0x0003, MAY_14), "!\t05/14/2001 10am\tProcessor board, Replace Memory Module 4", true},
        {3, entry(0, 0x00C8, 0x0003, MAY_14), " \t05/14/2001 10am\tProcessor board, Memory Module 3 Replaced", false},
        {3, entry(4, 0x00C8, 0x0003, MAY_14), " \t05/14/2001 10am\tCorrected Memory Event", false},
        {2, entry(9, 0x0004, 0x0103, MAY_14), "!\t05/14/2001 10am\tProcessor board, Replace Memory Module 1", true},
        {7, entry(7, 0x0305, 0, MAY_14), "!\t05/14/2001 10am\tMemory board slot 5, Replace Memory Module in Pair 3", true},
        {7, entry(0, 0x0305, 0, MAY_14), "\t05/14/2001 10am\tMemory board slot 5, Memory Module in Pair 3 Replaced", false},
        {7, entry(9, 0x0300, 0, MAY_14), "!\t05/14/2001 10am\tSystem board, Replace Memory Module in Pair 3", true},
        {7, entry(0, 0x0300, 0, MAY_14), "\t05/14/2001 10am\tSystem board, Memory Module in Pair 3 Replaced", false},
        {4, entry(7, 0x0305, 0, MAY_14), "!\t05/14/2001 10am\tMemory board slot 5, Replace Memory Module 3", true},
        {4, entry(0, 0x0305, 0, MAY_14), " \t05/14/2001 10am\tMemory board slot 5, Memory Module 3 Replaced", false},
        {4, entry(0, 0x0300, 0, MAY_14), " \t05/14/2001 10am\tSystem board, Memory Module 3 Replaced", false},
        // System memory: the count in the text, never a module to replace.
        {7, entry(7, 0x0005, 0, MAY_14), " \t05/14/2001  10am\tSystem board (Count = 007)", false},
        {2, entry(12, 0x00C8, 0x0000, MAY_14), " \t05/14/2001  10am\tSystem board (Count = 012)", false},
        // Not located: no text.
        {0, entry(7, 0x00C8, 0x0003, MAY_14), "", false},
        {3, entry(7, 0x00C8, 0x0009, MAY_14), "", false},
        {3, entry(7, 0x0003, 0x0003, MAY_14), "", false},
        {7, entry(7, 0x03FF, 0, MAY_14), "", false},
        // Hours and years.
        {3, entry(1, 0x00C8, 3, packed_time(0, 1, 2, 99)), " \t02/01/1999  0am\tCorrected Memory Event", false},
        {3, entry(1, 0x00C8, 3, packed_time(12, 31, 12, 100)), " \t12/31/2000 12pm\tCorrected Memory Event", false},
        {3, entry(1, 0x00C8, 3, packed_time(15, 9, 7, 5)), " \t07/09/2005  3pm\tCorrected Memory Event", false},
        {3, entry(1, 0x00C8, 3, packed_time(23, 9, 7, 79)), " \t07/09/2079 11pm\tCorrected Memory Event", false},
    };
    for (const Case &c : cases) {
        he().memory_layout.memory_type = c.type;
        he().memory_layout.corr_error_threshold = 5;
        // Starts as the opposite of the wanted value, so a path that forgets to set the flag fails
        // the case.
        bool replace = !c.replace;
        const std::string got = corr_entry_describe(c.e, &replace);
        EXPECT_EQ(got, c.text) << "type " << c.type << " count " << int(c.e.count);
        EXPECT_EQ(replace, c.replace) << c.text;
        // At most 79 characters, so the text and its terminating zero fit in 80 bytes.
        EXPECT_LT(got.size(), 80u);
    }
}

TEST_F(CorrectableTest, WornModuleIsPublishedAndTrappedOnceAtTheNextPoll) {
    start(log({WORN_ENTRY}));
    ASSERT_EQ(corr_log_poll(), 0);
    // The condition is still 2 although this poll already publishes a module to replace: the
    // status is settled before the walk, so what the walk finds counts from the next poll.
    EXPECT_EQ(status(), (std::vector<int32_t>{4, 2, 5}));
    EXPECT_EQ(file_int("corr_log.0", 0), 0);
    EXPECT_EQ(file_int("corr_log.0", 1), 7);
    EXPECT_EQ(text("corr_log.0", 2), std::string("\xCA\x55\x19", 3));
    EXPECT_EQ(text("corr_log.0", 3), std::string("\x00\x03", 2)) << "DDR word, high byte first";
    EXPECT_EQ(text("corr_log.0", 4), std::string("\x00\xC8", 2)) << "syndrome, high byte first";
    EXPECT_EQ(text("corr_log.0", 5), "!\t05/14/2001 10am\tProcessor board, Replace Memory Module 3");
    mib_obj *img = file("corr_log.0");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->data_size, 96u);
    // The data order differs from the item order. Two 4-byte integers and three time bytes fill 0
    // to 10, then the syndrome comes before the DDR word, although the DDR word is item 3 and the
    // syndrome item 4.
    EXPECT_EQ(obj_data(img)[11], 0x00) << "syndrome at 11 and 12";
    EXPECT_EQ(obj_data(img)[12], 0xC8);
    EXPECT_EQ(obj_data(img)[14], 0x03) << "DDR word at 13 and 14";
    EXPECT_EQ(obj_data(img)[15], '!') << "description at 15";
    std::free(img);
    EXPECT_TRUE(traps().empty());
    EXPECT_EQ(he().component_condition[COMP_CORRECTABLE_LOG], 2);

    ASSERT_EQ(corr_log_poll(), 0);
    EXPECT_EQ(status(), (std::vector<int32_t>{4, 3, 5}));
    // Reading the traps also removes them, so each check sees only those sent since the previous
    // one.
    const auto t = traps();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, 6029);
    EXPECT_EQ(t[0].object, "NOOBJNEEDED");
    EXPECT_EQ(t[0].text, "A correctable memory log entry indicates a memory module needs to be replaced.");
    // The 3 reported for this component has also reached the overall condition.
    EXPECT_EQ(file_int("health", 0), 3);
    ASSERT_EQ(corr_log_poll(), 0);
    EXPECT_TRUE(traps().empty()) << "once per episode";
}

TEST_F(CorrectableTest, ClearSetRemovesTheErrorAndTheNextWalkSaysReplaced) {
    // The worn entry is the newest, at position 2.
    const std::string none = "00 00 00 00 00 00 00 00";
    start(log({none, none, WORN_ENTRY}, 4, 2));
    ASSERT_EQ(corr_log_poll(), 0);
    ASSERT_EQ(corr_log_poll(), 0);
    ASSERT_EQ(trap_ids(), std::vector<int>{6029});

    EXPECT_EQ(set_count(0, 1, 1), -1) << "only 0 clears";
    EXPECT_EQ(set_count(0, 1, 0), 0);
    EXPECT_EQ(clears(), 0u) << "the test phase changes nothing";
    // Phase 2 sends the request. Its argument is the log position 2, although the object is
    // corr_log.0, because the walk numbers objects from the newest entry.
    EXPECT_EQ(set_count(0, 2, 0), 0);
    EXPECT_EQ(clears(), 1u);
    EXPECT_EQ(journal("ioctl").back()["position"], 2) << "the position itself is the argument";
    EXPECT_EQ(obj_get_int(entry_obj(0), 1), 0);
    log_data(entry_obj(0));   // as the set handling does on 0
    // The set only blanks the leading mark. The wording still asks for replacement until a walk
    // reads the entry again with count 0.
    EXPECT_EQ(text("corr_log.0", 5), " \t05/14/2001 10am\tProcessor board, Replace Memory Module 3");

    ASSERT_EQ(corr_log_poll(), 0);
    EXPECT_EQ(file_int("corr_log.0", 1), 0) << "the firmware's log holds the clear";
    EXPECT_EQ(text("corr_log.0", 5), " \t05/14/2001 10am\tProcessor board, Memory Module 3 Replaced");
    // A second poll is needed here too: the walk before it found no worn module, and only now does
    // the condition fall back to 2.
    ASSERT_EQ(corr_log_poll(), 0);
    EXPECT_EQ(status(), (std::vector<int32_t>{4, 2, 5}));
    EXPECT_EQ(file_int("health", 0), 2);

    EXPECT_EQ(set_count(0, 1, 0), 0) << "a cleared entry may be cleared again";
    // 1 differs from 0 in that the caller need not write the object again, since the count is 0
    // already.
    EXPECT_EQ(set_count(0, 2, 0), 1) << "accepted without a rewrite";
    EXPECT_EQ(clears(), 1u) << "and without a request";

    // The episode is over: a new worn module traps again.
    change(log({none, "06 CA 55 19 31 00 03 00", WORN_ENTRY}, 4, 2));
    // Two entries are worn now, counts 6 and 7 against the threshold 5, yet a single trap is
    // expected. The first poll finds them and the second sends it.
    ASSERT_EQ(corr_log_poll(), 0);
    ASSERT_EQ(corr_log_poll(), 0);
    EXPECT_EQ(trap_ids(), std::vector<int>{6029});
}

TEST_F(CorrectableTest, ClearRefused) {
    start(log({WORN_ENTRY}));
    ASSERT_EQ(corr_log_poll(), 0);
    mib_obj *o = entry_obj(0);
    int32_t zero = 0;
    EXPECT_EQ(corr_log_set_action(1, o, obj_items(o) + 0, &zero, 4), -1) << "only the count is settable";
    // The entry emptied meanwhile (the walk has not seen it yet).
    change(log({}));
    ASSERT_EQ(corr_log_poll(), 0);
    // The object outlives its emptied entry, so the set still finds it, but the test phase already
    // refuses.
    EXPECT_EQ(set_count(0, 1, 0), -1);
    // The node refusing the clear refuses the set.
    change(with(log({WORN_ENTRY}), {{"faults", {fault(CECC, "ioctl", ECC_CLEAR_ENTRY)}}}));
    ASSERT_EQ(corr_log_poll(), 0);
    // The test phase passes because it sends nothing to the node; the failure shows up only in
    // phase 2.
    EXPECT_EQ(set_count(0, 1, 0), 0);
    EXPECT_EQ(set_count(0, 2, 0), -1);
    // The count in memory must not drop to 0 before the node has accepted the clear, or the object
    // would claim a clear that never happened.
    EXPECT_EQ(obj_get_int(entry_obj(0), 1), 7);
}

TEST_F(CorrectableTest, WalkGoesFromTheNewestEntryBackwardsRoundTheLog) {
    start(log({"01 CA 55 19 C8 00 03 00", "02 CA 55 19 C8 00 03 00", "03 CA 55 19 C8 00 03 00",
               "04 CA 55 19 C8 00 03 00"},
              4, 1));
    ASSERT_EQ(corr_log_poll(), 0);
    // Object n shows position (newest - n + count) % count: with newest 1 and count 4, n = 2 gives
    // 3. Each entry's count is its position plus 1, which ties the object's content to its
    // position.
    const int positions[] = {1, 0, 3, 2};
    for (int n = 0; n < 4; ++n) {
        const std::string name = "corr_log." + std::to_string(n);
        EXPECT_EQ(file_int(name.c_str(), 0), positions[n]) << name;
        EXPECT_EQ(file_int(name.c_str(), 1), positions[n] + 1) << name;
    }
    // Empty positions make no object and keep their walk position.
    next_case();
    start(log({"01 CA 55 19 C8 00 03 00", "00 00 00 00 00 00 00 00", "03 CA 55 19 C8 00 03 00"}, 3, 2));
    ASSERT_EQ(corr_log_poll(), 0);
    EXPECT_EQ(file_int("corr_log.0", 0), 2);
    EXPECT_EQ(file("corr_log.1"), nullptr);
    // Position 1 is empty, so the name corr_log.1 is left out rather than given to position 0.
    EXPECT_EQ(file_int("corr_log.2", 0), 0);
    // An entry that empties later keeps its object with its last content.
    change(log({"01 CA 55 19 C8 00 03 00"}, 3, 2));
    ASSERT_EQ(corr_log_poll(), 0);
    EXPECT_EQ(file_int("corr_log.0", 1), 3);
}

TEST_F(CorrectableTest, LogStatusAndCondition) {
    struct Case {
        const char *what;
        json patch;
        std::vector<int32_t> status;   // status, condition, threshold
        bool entries;                  // corr_log.0 is written
    };
    // The healthy base. Most cases patch one thing into it, so a changed status can be traced to
    // that one cause.
    const json worn = log({WORN_ENTRY});
    const Case cases[] = {
        {"correction on", worn, {4, 2, 5}, true},
        {"no memory-error node", with(worn, {{"absent", {CECC}}}), {1, 1, 5}, false},
        {"ECC state unreadable", with(worn, {{"faults", {fault(CECC, "ioctl", ECC_GET_STATE)}}}), {1, 1, 5}, false},
        {"ECC off", with(worn, {{"cecc", {{"ecc_state", 0}}}}), {2, 1, 5}, false},
        {"no log from the firmware", with(worn, {{"faults", {fault(CROM, "rom", 0xD8A2)}}}), {2, 1, 5}, false},
        {"correction state unreadable", with(worn, {{"faults", {fault(CECC, "ioctl", ECC_GET_CORRECTION)}}}),
         {1, 2, 5}, true},
        {"correction off", with(worn, {{"cecc", {{"correction", 0}}}}), {3, 3, 5}, true},
        {"event log present", with(worn, {{"cevt", {{"present", 1}}}}), {4, 1, 5}, false},
        {"threshold from the firmware",
         with(worn, json::parse(R"({"memory": {"sit": {"records": [{"type": 12, "data": {"hex": "00 00 00 03 09 00"}}]}}})")),
         {4, 2, 9}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.patch);
        ASSERT_EQ(corr_log_poll(), 0);
        EXPECT_EQ(status(), c.status);
        mib_obj *entry = file("corr_log.0");
        EXPECT_EQ(entry != nullptr, c.entries);
        // file() returns null where no entry was written, and free accepts null.
        std::free(entry);
        next_case();
    }
}

TEST_F(CorrectableTest, CorrectionSwitchedOffTrapsOnceAndNamesNoModule) {
    start(log({WORN_ENTRY}));
    ASSERT_EQ(corr_log_poll(), 0);
    // The first poll has already found the worn module, so the next one would send 6029 if
    // correction had stayed on.
    change(with(log({WORN_ENTRY}), {{"cecc", {{"correction", 0}}}}));
    ASSERT_EQ(corr_log_poll(), 0);
    const auto t = traps();
    ASSERT_EQ(t.size(), 1u) << "no trap of a module to replace while correction is off";
    EXPECT_EQ(t[0].id, 6016);
    EXPECT_EQ(t[0].object, "health/corr_log_status");
    EXPECT_EQ(t[0].items, std::vector<int>{0});
    EXPECT_EQ(t[0].text, "The frequency of correctable memory errors is so high that correctable \n"
                         "error detection/correction has been disabled.\n");
    EXPECT_EQ(file_int("corr_log_status", 0), 3) << "written before the trap";
    EXPECT_EQ(he().component_condition[COMP_CORRECTABLE_LOG], 3);
    ASSERT_EQ(corr_log_poll(), 0);
    EXPECT_TRUE(traps().empty()) << "staying at 3 sends nothing more";
    // Correction back on: the worn module is reported now.
    change(log({WORN_ENTRY}));
    // One poll is enough this time, because the walks made while correction was off had already
    // found the worn module.
    ASSERT_EQ(corr_log_poll(), 0);
    EXPECT_EQ(trap_ids(), std::vector<int>{6029});
}

TEST_F(CorrectableTest, FailedReadFailsTheConditionAndSkipsTheWalk) {
    start(log({WORN_ENTRY}));
    ASSERT_EQ(corr_log_poll(), 0);
    // The second worn entry is there to expose a walk: had one run, corr_log.1 would exist.
    change(with(log({WORN_ENTRY, WORN_ENTRY}), {{"faults", {fault(CROM, "rom", 0xD8A2)}}}));
    ASSERT_EQ(corr_log_poll(), 0);
    // A read that fails after the log was once available gives condition 4 and keeps status 4. The
    // same fault present from the start means no log at all, status 2 and condition 1.
    EXPECT_EQ(status(), (std::vector<int32_t>{4, 4, 5}));
    EXPECT_EQ(file("corr_log.1"), nullptr);
    EXPECT_EQ(he().component_condition[COMP_CORRECTABLE_LOG], 4);
}

TEST_F(CorrectableTest, FirmwareAnswersOutOfRangeAreBounded) {
    ::testing::internal::CaptureStderr();
    // Entry size 0: no log at all.
    start(with(log({WORN_ENTRY}), {{"firmware", {{"correctable_log", {{"entry_size", 0}}}}}}));
    ASSERT_EQ(corr_log_poll(), 0);
    EXPECT_EQ(status(), (std::vector<int32_t>{2, 1, 5}));
    next_case();
    // The newest entry beyond the log: the walk starts at its last entry.
    start(log({"01 CA 55 19 C8 00 03 00", "02 CA 55 19 C8 00 03 00"}, 2, 9));
    ASSERT_EQ(corr_log_poll(), 0);
    // Newest 9 of 2 entries is brought back to position 1, and the walk goes on to 0 from there.
    EXPECT_EQ(file_int("corr_log.0", 0), 1);
    EXPECT_EQ(file_int("corr_log.1", 0), 0);
    next_case();
    // More entries than objects are kept for: the 17 newest are published.
    std::vector<std::string> entries;
    // Position i - 1 gets the count i, so none of the 20 entries is empty and only the object
    // limit can end the walk early.
    for (int i = 1; i <= 20; ++i) {
        char h[32];
        std::snprintf(h, sizeof h, "%02X CA 55 19 C8 00 03 00", i);
        entries.push_back(h);
    }
    start(log(entries, 20, 19));
    ASSERT_EQ(corr_log_poll(), 0);
    // The 17th object is 16 steps back from position 19, which is 3; positions 2, 1 and 0 get no
    // object.
    EXPECT_EQ(file_int("corr_log.16", 0), 3);
    EXPECT_EQ(file("corr_log.17"), nullptr);
    // Captured once after all three set-ups, so both messages are looked for in the same text.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("entry size 0"), std::string::npos) << err;
    EXPECT_NE(err.find("newest entry 9 of 2 entries"), std::string::npos) << err;
}

TEST_F(CorrectableTest, MissingObjectsFailThePoll) {
    start(log({WORN_ENTRY}));
    ASSERT_EQ(corr_log_poll(), 0);
    // Only the status object is taken away; the log itself stays readable, so the -1 comes from
    // the missing object and not from the hardware.
    delete_obj(&obj_list, find_obj(&obj_list, 0, "health/corr_log_status"), 0);
    EXPECT_EQ(corr_log_poll(), -1);
}
