// The drive array agent's physical drive error logs: the order in which
// entries become objects (newest first, wrapped logs, a write index or
// entry size that does not fit), what the objects show of an entry, the
// description texts and codes, a log that grows or is cleared, and a log
// that cannot be read or would overflow its reply.
#include <cstdlib>

#include "agents/array/errlog.h"
#include "array_objects.h"
#include "firmware/pcislots.h"

namespace {

using json = nlohmann::json;

// Found at compile time; the helpers below use it to look items up by name.
constexpr const mib_cat_kind *ERR = mib_cat_kind_find("arx", "phys_err");

// Each log entry becomes one object named phys_err, then the slot, the drive position and a rank.
// Rank 0 is the newest entry, so an entry moves to a higher rank as later ones are logged, and a
// test must work out which rank its entry has.
class ErrorLog : public ArrayObjectsTest {
protected:
    int err_int(const std::string &name, const char *item) { return file_int(arx_dir(), name, *ERR, item); }
    std::string err_text(const std::string &name) { return file_text(arx_dir(), name, *ERR, "vrnDaPhyDrvUserDesc"); }
    // The bundled server with this error log on the arx controller's drive
    // at bus 0, target `target`.
    void log_on(const json &log, int target = 0) {
        // The list is copied from the bundled server and one drive's log is set in it, so the
        // remaining drives stay as they were. The target doubles as the index into that list.
        json drives = bundled()["arx"]["controllers"][0]["physical_drives"];
        drives[target]["error_log"] = log;
        storage("arx", {{"physical_drives", drives}});
    }
    static json entries(std::initializer_list<json> list) { return {{"entries", list}}; }
    static std::string name(int p, int k) { return "phys_err.3." + std::to_string(p) + "." + std::to_string(k); }
    static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
};

// This needs no agent state: error_log_order() takes a log header and fills in the entry numbers,
// returning their count or a negative refusal.
TEST(ErrorLogOrder, NewestFirstWrappedAndBounded) {
    struct row {
        const char *what;
        error_log_header h;   // entry size, capacity, write index, logged
        std::vector<int> want;   // entry numbers; one negative value: the refusal
    };
    // With write index 7 the newest entry is 6. The order runs down to 0, then continues from the
    // last entry, 19, down to 7, the oldest.
    std::vector<int> wrapped = {6, 5, 4, 3, 2, 1, 0};
    for (int n = 19; n >= 7; --n) wrapped.push_back(n);
    std::vector<int> all20;
    for (int n = 19; n >= 0; --n) all20.push_back(n);
    // The refusal goes by the capacity, not by what was logged: three entries of 64 bytes would
    // fit, but 16 of them do not. Entries of no size need their own refusal, since 0 times 65535
    // is 0 bytes and would pass a check on the byte count. A write index of 200 in a log of 20 is
    // treated as 0, and a capacity of 0 means no entries whatever the logged count says.
    const row rows[] = {
        {"not wrapped", {16, 20, 5, 5}, {4, 3, 2, 1, 0}},
        {"full, not wrapped", {16, 20, 0, 20}, all20},
        {"wrapped", {16, 20, 7, 30}, wrapped},
        {"wrapped at the write index 0", {16, 20, 0, 21}, all20},
        {"empty", {16, 20, 0, 0}, {}},
        {"no capacity", {16, 0, 3, 5}, {}},
        {"entries beyond the reply", {64, 16, 0, 3}, {LOG_OVERFLOW}},
        {"a write index beyond the capacity", {16, 20, 200, 30}, all20},
        {"entries smaller than their fields", {8, 100, 0, 5}, {LOG_SMALL_ENTRIES}},
        {"entries of no size", {0, 65535, 0, 70000}, {LOG_SMALL_ENTRIES}},
    };
    for (const row &r : rows) {
        unsigned order[ERROR_LOG_MAX_ENTRIES];
        const int count = error_log_order(r.h, order);
        std::vector<int> got;
        // A refusal is recorded as the single value; the loop below then runs zero times, so the
        // unfilled order array is not read.
        if (count < 0) got.push_back(count);
        for (int i = 0; i < count; ++i) got.push_back(int(order[i]));
        EXPECT_EQ(got, r.want) << r.what;
    }
}

// Several items are converted on the way: type 1 is stored as 3, a valid block as 2, and the time
// 3601 as 60, which is 3601 divided by 60 and rounded down.
TEST_F(ErrorLog, AnEntryShowsItsScsiDetailsFromTheFourthPoll) {
    log_on(entries({{{"type", 1}, {"op", 0x28}, {"scsi_status", 2}, {"cam_status", 0}, {"sense_key", 3},
                     {"qualifier", 1}, {"sense_code", 0x11}, {"block_valid", 1}, {"block", 123456789},
                     {"time", 3601}}}),
           1);
    polls(3);
    EXPECT_FALSE(std::filesystem::exists(arx_dir() + "/" + name(1, 0)));
    polls(1);
    const std::pair<const char *, int> want[] = {
        {"vrnDaPhyDrvErrCntlrIndex", 3}, {"vrnDaPhyDrvErrIDIndex", 1}, {"vrnDaPhyDrvErrIndex", 0},
        {"vrnDaPhyDrvErrType", 3},       {"vrnDaPhyDrvScsiOp", 0x28},  {"vrnDaPhyDrvScsiStatus", 2},
        {"vrnDaPhyDrvCamStatus", 0},     {"vrnDaPhyDrvSenseKey", 3},   {"vrnDaPhyDrvQualifier", 1},
        {"vrnDaPhyDrvSenseCode", 0x11},  {"vrnDaPhyDrvBlockValid", 2}, {"vrnDaPhyDrvBlock", 123456789},
        {"vrnDaPhyDrvTime", 60},         {"vrnDaPhyDrvErrDesc", 3},
    };
    for (const auto &[item, v] : want) EXPECT_EQ(err_int(name(1, 0), item), v) << item;
    EXPECT_EQ(err_text(name(1, 0)), "Drive I/O Error");
    EXPECT_FALSE(std::filesystem::exists(arx_dir() + "/" + name(0, 0))) << "an empty log has no object";
}

// Type 1 entries are described by the sense code, type 2 by the CAM status. A CAM status of 0x04,
// 0x80 or 0x84 hands a type 2 entry over to its sense code, while status 0 does not: sense code
// 0x11 is ignored there and the text reports CAM status 0h.
TEST_F(ErrorLog, DescriptionsComeFromTheSenseCodeOrTheCamStatus) {
    struct row {
        int type, cam, sense;
        const char *text;
        int code;
    };
    const row rows[] = {
        {2, 0x0B, 0, "Drive Failure", 1},
        {2, 0x04, 0x21, "Varnel EISA Configuration Utility or OS upgrade required", 5},
        {2, 0x80, 0x5A, "Drive Write Protected - Check Drive Jumpers", 6},
        {2, 0x84, 0x70, "SCSI Error, Sense Code =0x70", 12},
        {2, 0x90, 0, "CAM Error, CAM status =90h", 13},
        {2, 0, 0x11, "CAM Error, CAM status =0h", 13},
        {2, 0x30, 0, "Unknown error.", 256},
        {2, 0x13, 0, "Internal Drive Failure", 11},
        {2, 0x1F, 0, "Internal/External Conflict on Port 1", 10},
        {1, 0, 0x70, "SCSI Error, Sense Code =0x70", 12},
        {1, 0x0B, 0x07, "Unknown error.", 256},
        {1, 0, 0x62, "Internal Drive Failure", 11},
        {1, 0, 0x63, "SCSI Error, Sense Code =0x63", 12},
        {1, 0, 0, "SCSI Error, Sense Code =0x0", 12},
        {1, 0, 0x4B, "Communication Failure", 2},
    };
    // One entry per row, entry n becoming object count - 1 - n.
    json list = json::array();
    // The rows are appended in order, so the last one is the newest and gets rank 0. With 15 rows,
    // row 0 ends up at rank 14.
    for (const row &r : rows) list.push_back({{"type", r.type}, {"cam_status", r.cam}, {"sense_code", r.sense}});
    log_on({{"entries", list}});
    polls(4);
    const int count = int(std::size(rows));
    for (int n = 0; n < count; ++n) {
        const std::string obj = name(0, count - 1 - n);
        EXPECT_EQ(err_text(obj), rows[n].text) << "row " << n;
        EXPECT_EQ(err_int(obj, "vrnDaPhyDrvErrDesc"), rows[n].code) << "row " << n;
        EXPECT_EQ(err_int(obj, "vrnDaPhyDrvErrType"), rows[n].type + 2) << "row " << n;
    }
}

// Types other than 1 and 2 update the entry's details but leave the description and its code
// alone. The first log puts code 5 into rank 0, and it must still be there after the type and
// sense code have changed twice.
TEST_F(ErrorLog, EntriesOfOtherTypesKeepTheDescriptionTheObjectHeld) {
    log_on(entries({{{"type", 1}, {"sense_code", 0x21}}}));
    polls(4);
    EXPECT_EQ(err_int(name(0, 0), "vrnDaPhyDrvErrDesc"), 5);
    // Type 0 is stored as 2, like the others by adding 2, but type 7 is stored as 1.
    for (const auto &[type, item] : {std::pair{0, 2}, std::pair{7, 1}}) {
        log_on(entries({{{"type", type}, {"sense_code", 0x0B}}}));
        polls(1);
        EXPECT_EQ(err_int(name(0, 0), "vrnDaPhyDrvErrType"), item) << type;
        EXPECT_EQ(err_int(name(0, 0), "vrnDaPhyDrvSenseCode"), 0x0B) << type;
        EXPECT_EQ(err_int(name(0, 0), "vrnDaPhyDrvErrDesc"), 5) << type;
        EXPECT_EQ(err_text(name(0, 0)), "Varnel EISA Configuration Utility or OS upgrade required") << type;
    }
}

TEST_F(ErrorLog, ObjectsFollowTheLogAsItGrowsWrapsAndIsCleared) {
    // Entry n carries block n, so each object names the entry it shows.
    auto log = [](int count, int capacity, int logged, int write_index) {
        json list = json::array();
        for (int n = 0; n < count; ++n) list.push_back({{"type", 1}, {"sense_code", 0x11}, {"block", n}});
        return json{{"entries", list}, {"capacity", capacity}, {"logged", logged}, {"write_index", write_index}};
    };
    // Reads the block number of each rank in turn, giving the entry numbers from newest to oldest.
    auto blocks = [&](int objects) {
        std::vector<int> v;
        for (int k = 0; k < objects; ++k) v.push_back(err_int(name(0, k), "vrnDaPhyDrvBlock"));
        return v;
    };
    log_on(log(3, 5, 3, 3));
    polls(4);
    EXPECT_EQ(blocks(3), (std::vector<int>{2, 1, 0}));
    log_on(log(5, 5, 5, 0));
    polls(1);
    EXPECT_EQ(blocks(5), (std::vector<int>{4, 3, 2, 1, 0})) << "objects for the further entries";
    // Seven entries were logged into room for five and the next goes to index 2, so entry 1 is the
    // newest and entry 2 the oldest.
    log_on(log(5, 5, 7, 2));
    polls(1);
    EXPECT_EQ(blocks(5), (std::vector<int>{1, 0, 4, 3, 2})) << "wrapped at the write index";
    // One entry means that just rank 0 is rewritten, now with block 0. Ranks 1 to 4 keep 0, 4, 3
    // and 2 from the poll before, so the files alone do not tell how long the log is.
    log_on(log(1, 5, 1, 1));
    polls(1);
    EXPECT_EQ(blocks(5), (std::vector<int>{0, 0, 4, 3, 2})) << "a cleared log leaves the higher ranks as they were";
}

// Drive 0 has entries too large for the reply, drive 2 entries too small to hold their fields, and
// drive 1 between them a good log. Its object, together with the message for drive 2, shows that
// neither refusal stops the walk.
TEST_F(ErrorLog, ALogThatWouldOverflowItsReplyIsSkippedAndTheWalkGoesOn) {
    json drives = bundled()["arx"]["controllers"][0]["physical_drives"];
    drives[0]["error_log"] = {{"entry_size", 64}, {"capacity", 16}, {"logged", 3}};
    drives[1]["error_log"] = entries({{{"type", 2}, {"cam_status", 0x0B}}});
    drives[2]["error_log"] = {{"entry_size", 4}, {"capacity", 100}, {"logged", 3}};
    storage("arx", {{"physical_drives", drives}});
    polls(4);
    EXPECT_TRUE(has(log_, "Error log buffer overflow, device: /dev/arx/c0d0, slot: 3")) << log_;
    EXPECT_TRUE(has(log_, "Error log entries of 4 bytes are too small, device: /dev/arx/c0d0, slot: 3, drive id: 2"))
        << log_;
    // The key is slot, drive and rank. Looking in the agent's own object table shows that no
    // object was made at all, not merely that no file was written.
    EXPECT_EQ(arx().objects.find(*ERR, {3, 0, 0}), nullptr);
    EXPECT_EQ(arx().objects.find(*ERR, {3, 2, 0}), nullptr);
    EXPECT_EQ(err_int(name(1, 0), "vrnDaPhyDrvErrDesc"), 1);
}

// Unlike a log that is refused for its sizes, a failed read ends the walk. Drive 1 is given a good
// entry that would become an object if the walk went on.
TEST_F(ErrorLog, AFailedLogReadEndsTheWalkOfThatControllerOnly) {
    json doc = bundled();
    doc["arx"]["controllers"][0]["physical_drives"][1]["error_log"] = entries({{{"type", 2}, {"cam_status", 0x0B}}});
    // The block carries the drive byte in its top eight bits. 0x80 is position 0 with bus
    // addressing, so the read fails for the first drive alone.
    doc["faults"] = json::array(
        {{{"node", "/dev/arx/c0d0"}, {"on", "command"}, {"request", CMD_ERROR_LOG}, {"block", 0x80u << 24}}});
    scenario(doc);
    ASSERT_EQ(read_pci_slot_table(), 0);
    polls(4);
    EXPECT_TRUE(has(log_, "Can't return error log info, device: /dev/arx/c0d0, slot: 3")) << log_;
    EXPECT_TRUE(has(log_, "Can't get error log, device: /dev/arx/c0d0, slot: 3")) << log_;
    EXPECT_FALSE(std::filesystem::exists(arx_dir() + "/" + name(1, 0))) << "the walk ended at the first drive";
    EXPECT_TRUE(std::filesystem::exists(arx_dir() + "/ctlr.3")) << "the controller is still refreshed";
}

}  // namespace
