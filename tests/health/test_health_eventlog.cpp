// The event log module over the simulated event node: full and
// incremental reads, deletions, failed reads, the growing buffers, the
// status object and component, the severity set and the traps.
#include <algorithm>
#include <string>
#include <vector>

#include "agents/health/imlog.h"
#include "common/catobj.h"
#include "health_traps.h"
#include "le_bytes.h"

namespace {

using json = nlohmann::json;

// Builds one event in the form the simulated node reads. Both times and the count of 2 are fixed,
// so tests can check them in the objects: century 20 and year 24 must come out as 2024 (0x07E8),
// 19 and 99 as 1999 (0x07CF).
json event(uint32_t number, int severity, int cls, int code, json data = json::array()) {
    return {{"number", number}, {"severity", severity}, {"class", cls}, {"code", code},
            {"initial", {20, 24, 3, 14, 9, 30}}, {"update", {19, 99, 12, 31, 23, 59}}, {"count", 2},
            {"data", data}};
}

// Each test sets up a server log, polls, changes the log and polls again. It then compares three
// views of the result: the object files on disk, the module's list of event numbers and the
// pass-through requests the simulated driver journaled.
class EventLogTest : public HealthTrapTest {
protected:

    // The server's log as the scenario gives it; faults of the event node's
    // requests in `faults`.
    void log(uint32_t counter, const json &events, const json &faults = json::array()) {
        // The counter is given apart from the events, so a test can move it by one, by several or
        // not at all, whatever happened to the list. The module picks its kind of read from that
        // step.
        healthy({{"cevt", {{"present", 1}, {"counter", counter}, {"events", events}}}, {"faults", faults}});
    }
    // Runs the start-up steps in order but does not poll, so the first poll is left to the test. A
    // failed ASSERT here only leaves this helper; the test body still goes on.
    void start(uint32_t counter, const json &events) {
        log(counter, events);
        ASSERT_EQ(open_health_devices(), 0);
        get_driver_variables();
        ASSERT_EQ(health_init(), 0);
    }
    // Fails the pass-through request on the event node `times` times and leaves the header request
    // alone. With the default of one, the next poll succeeds without a new scenario.
    static json fault_81(int times = 1) {
        return json::array({{{"node", "/dev/vrnhealth/cevt"}, {"on", "ioctl"}, {"request", EVT_PASSTHROUGH},
                             {"times", times}}});
    }
    // Looks for the file on disk, not in the object list, so it shows whether the module really
    // wrote or removed the object.
    static bool has_file(uint32_t number) {
        return access(health_obj_path(("event_log." + std::to_string(number)).c_str()).c_str(), F_OK) == 0;
    }
    // Copies the current bytes of one item out of the object file, then frees the loaded image,
    // which the caller of file() owns. A missing file gives an empty vector.
    static std::vector<uint8_t> item_bytes(uint32_t number, int item) {
        mib_obj *img = file(("event_log." + std::to_string(number)).c_str());
        if (!img) return {};
        const mib_item *it = obj_items(img) + item;
        const auto *p = static_cast<const uint8_t *>(item_value(it));
        std::vector<uint8_t> out(p, p + it->cur_len);
        std::free(img);
        return out;
    }
    // The tests see four values here: 1 after a failed read, 2 when no event is serious, 3 with a
    // severity of 9 or 12 in the log and 4 with 15.
    int status_condition() { return file_int("event_log_status", 1); }
    // Pass-through operations the driver saw, in order.
    std::vector<std::pair<int, int>> passthroughs() {
        // Reading the journal does not empty it, so tests can compare sizes before and after a
        // poll or look at the last entries.
        std::vector<std::pair<int, int>> out;
        for (const json &j : journal("evt_read")) out.push_back({j["op"], j["number"]});
        return out;
    }
};

TEST_F(EventLogTest, FirstPollOfAnEmptyLog) {
    start(7, json::array());
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_EQ(file_int("event_log_status", 0), 3);
    EXPECT_EQ(status_condition(), 2);
    EXPECT_EQ(he().component_condition[COMP_EVENT_LOG], 2);
    EXPECT_TRUE(event_log_numbers().empty());
    // Even with no events the first poll makes one full read, since there is no earlier counter to
    // compare with.
    EXPECT_EQ(passthroughs(), (std::vector<std::pair<int, int>>{{EVT_OP_READ_ALL, 0}}));
}

TEST_F(EventLogTest, FullReadMakesOneObjectPerEvent) {
    json data = json::array({1, 0, 0, 2, 8, 45});
    start(3, json::array({event(9, 12, 2, 1, data), event(4, 2, 7, 2)}));
    ASSERT_EQ(event_log_poll(), 0);
    // The log gives event 9 before event 4, yet the numbers come back in ascending order.
    EXPECT_EQ(event_log_numbers(), (std::vector<uint32_t>{4, 9}));
    EXPECT_EQ(file_int("event_log.9", 0), 9);
    EXPECT_EQ(file_int("event_log.9", 1), 12);
    EXPECT_EQ(file_int("event_log.9", 2), 2);
    EXPECT_EQ(file_int("event_log.9", 3), 1);
    EXPECT_EQ(file_int("event_log.9", 4), 2);
    // Year big-endian, then month, day, hour, minute.
    EXPECT_EQ(item_bytes(9, 5), (std::vector<uint8_t>{0x07, 0xE8, 3, 14, 9, 30}));
    EXPECT_EQ(item_bytes(9, 6), (std::vector<uint8_t>{0x07, 0xCF, 12, 31, 23, 59}));
    // The text is built from the six data bytes: 1 and 0 choose the System form, the 2 is the
    // zone, 8 the Ambient location and 45 the temperature.
    const std::vector<uint8_t> desc = item_bytes(9, 7);
    EXPECT_STREQ(reinterpret_cast<const char *>(desc.data()),
                 "System Overheating (Zone 2, Location Ambient, Temperature 45C)");
    std::vector<uint8_t> free_form = item_bytes(9, 8);
    // The data item has a fixed width of 128 bytes whatever the event carries. Six bytes were
    // given, so the seventh must already be padding of 0.
    ASSERT_EQ(free_form.size(), 128u);
    EXPECT_EQ(std::vector<uint8_t>(free_form.begin(), free_form.begin() + 7), (std::vector<uint8_t>{1, 0, 0, 2, 8, 45, 0}));
    EXPECT_STREQ(reinterpret_cast<const char *>(item_bytes(4, 7).data()), "EISA Expansion Bus Slave Timeout");
    // Severity 12 makes the log degraded.
    EXPECT_EQ(status_condition(), 3);
    EXPECT_EQ(he().component_condition[COMP_EVENT_LOG], 3);
}

// The counter goes from 3 to 4, a step of exactly one, so a single-event read of the highest
// number is enough.
TEST_F(EventLogTest, OneMoreChangeReadsOnlyTheNewestEvent) {
    start(3, json::array({event(4, 2, 7, 2)}));
    ASSERT_EQ(event_log_poll(), 0);
    log(4, json::array({event(4, 2, 7, 2), event(2, 2, 7, 4), event(6, 15, 20, 1)}));
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_EQ(passthroughs().back(), (std::pair<int, int>{EVT_OP_READ_ONE, 6}));
    // Event 2 came without a change of its own: it is not read.
    EXPECT_EQ(event_log_numbers(), (std::vector<uint32_t>{4, 6}));
    EXPECT_TRUE(has_file(6));
    EXPECT_FALSE(has_file(2));
    // The new event has severity 15, which lifts the condition of the whole log from 2 to 4.
    EXPECT_EQ(status_condition(), 4);

    // No change: nothing read, the kept condition stays.
    const size_t seen = passthroughs().size();
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_EQ(passthroughs().size(), seen);
    EXPECT_EQ(status_condition(), 4);
}

// The counter goes from 3 to 5. A step of two cannot be explained by one new event, so everything
// is read again and objects whose events are gone are dropped.
TEST_F(EventLogTest, OtherChangesReloadAndDeleteWhatLeft) {
    start(3, json::array({event(4, 2, 7, 2), event(5, 9, 7, 4), event(6, 2, 7, 2)}));
    ASSERT_EQ(event_log_poll(), 0);
    ASSERT_TRUE(has_file(5));
    log(5, json::array({event(4, 2, 7, 2), event(6, 2, 7, 2), event(8, 2, 7, 2)}));
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_EQ(passthroughs().back().first, EVT_OP_READ_ALL);
    EXPECT_EQ(event_log_numbers(), (std::vector<uint32_t>{4, 6, 8}));
    EXPECT_FALSE(has_file(5));
    // The object must leave the list in memory as well as the disk, or it could still be found by
    // name.
    EXPECT_FALSE(find_obj(&obj_list, 0, "health/event_log.5"));
    EXPECT_TRUE(has_file(8));
    // Event 5 with severity 9 was the only one above the ordinary level. With it gone, the
    // condition falls back to 2.
    EXPECT_EQ(status_condition(), 2);
    // A counter that went back reloads too.
    log(1, json::array({event(8, 2, 7, 2)}));
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_EQ(event_log_numbers(), (std::vector<uint32_t>{8}));
    EXPECT_FALSE(has_file(4));
}

// A failed read must not count the new counter value as seen. If it did, the next poll would find
// no change and event 5 would stay missing until the log changed again.
TEST_F(EventLogTest, FailedIncrementalReadIsReadAgainNextPoll) {
    start(3, json::array({event(4, 2, 7, 2)}));
    ASSERT_EQ(event_log_poll(), 0);
    const json two = json::array({event(4, 2, 7, 2), event(5, 2, 7, 4)});
    log(4, two, fault_81());
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_EQ(status_condition(), 1);
    EXPECT_EQ(he().component_condition[COMP_EVENT_LOG], 1);
    EXPECT_FALSE(has_file(5));
    ASSERT_EQ(event_log_poll(), 0);  // the fault hit once
    // The second poll still sees a step of one from the last good read, so it asks for event 5
    // alone and not for the whole log.
    EXPECT_EQ(passthroughs().back(), (std::pair<int, int>{EVT_OP_READ_ONE, 5}));
    EXPECT_TRUE(has_file(5));
    EXPECT_EQ(status_condition(), 2);
    EXPECT_EQ(he().component_condition[COMP_EVENT_LOG], 2);
}

// Going from 3 to 9 asks for a full read, and that read fails. Deleting objects is only right
// after a complete answer, so event 5 stays although the log no longer has it.
TEST_F(EventLogTest, FailedFullReadKeepsTheObjectsAndIsNotOk) {
    start(3, json::array({event(4, 2, 7, 2), event(5, 2, 7, 4)}));
    ASSERT_EQ(event_log_poll(), 0);
    log(9, json::array({event(4, 2, 7, 2)}), fault_81());
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_EQ(status_condition(), 1);
    EXPECT_TRUE(has_file(4));
    EXPECT_TRUE(has_file(5));
    // The next poll reloads although the counter did not move again.
    ASSERT_EQ(event_log_poll(), 0);
    // The retry is a full read again, and only now does event 5 go.
    EXPECT_EQ(passthroughs().back().first, EVT_OP_READ_ALL);
    EXPECT_FALSE(has_file(5));
    EXPECT_EQ(status_condition(), 2);
}

// Repeats the steps of start() by hand because the fault has to be in place before the first poll,
// and start() takes no faults.
TEST_F(EventLogTest, FailedFirstReadIsRetried) {
    log(3, json::array({event(4, 2, 7, 2)}), fault_81());
    ASSERT_EQ(open_health_devices(), 0);
    get_driver_variables();
    ASSERT_EQ(health_init(), 0);
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_EQ(status_condition(), 1);
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_TRUE(has_file(4));
    EXPECT_EQ(status_condition(), 2);
}

// A header the driver does not give leaves the log unavailable for that
// poll, not the agent.
TEST_F(EventLogTest, HeaderFailureShowsTheLogUnavailable) {
    start(3, json::array({event(4, 2, 7, 2)}));
    ASSERT_EQ(event_log_poll(), 0);
    ASSERT_EQ(status_condition(), 2);
    // No `times` is given here, so the header request keeps failing until the scenario is replaced
    // below.
    log(3, json::array({event(4, 2, 7, 2)}),
        json::array({{{"node", "/dev/vrnhealth/cevt"}, {"on", "ioctl"}, {"request", EVT_JALOG}}}));
    EXPECT_EQ(event_log_poll(), 0);
    EXPECT_EQ(status_condition(), 1);
    EXPECT_TRUE(has_file(4)) << "the kept events stay";
    // The counter is still 3. The condition has to recover although no event changed.
    log(3, json::array({event(4, 2, 7, 2)}));
    EXPECT_EQ(event_log_poll(), 0);
    EXPECT_EQ(status_condition(), 2);
}

// The node is taken away after initialisation. The poll still returns 0, and it does not even
// write a status object.
TEST_F(EventLogTest, WithoutTheNodeNothingHappens) {
    start(3, json::array());
    he().devices.cevt.reset();
    EXPECT_EQ(event_log_poll(), 0);
    EXPECT_EQ(file(("event_log_status")), nullptr);
}

// Buffers too small for the driver's answer grow to what it needs.
TEST_F(EventLogTest, BuffersGrowWhenTheDriverNeedsMore) {
    json big = json::array();
    for (int i = 0; i < 300; ++i) big.push_back(i & 0xFF);
    start(3, json::array({event(1, 2, 7, 2)}));
    ASSERT_EQ(event_log_poll(), 0);
    log(4, json::array({event(1, 2, 7, 2), event(2, 2, 33, 2, big)}));
    ASSERT_EQ(event_log_poll(), 0);
    const auto ops = passthroughs();
    ASSERT_GE(ops.size(), 2u);
    // The last two requests belong to the same event: the first finds the buffer too small, the
    // second repeats the read with a larger one.
    EXPECT_EQ(ops[ops.size() - 2], (std::pair<int, int>{EVT_OP_READ_ONE, 2}));
    EXPECT_EQ(last_request("/dev/vrnhealth/cevt")["total"], 28 + 300 + 18);
    // The event data item holds its first 128 bytes, their count behind.
    const std::vector<uint8_t> d = item_bytes(2, 8);
    ASSERT_EQ(d.size(), 128u);
    // The data bytes count up from 0, so the last one kept, at index 127, must be 127.
    EXPECT_EQ(d[127], 127);
    mib_obj *img = file("event_log.2");
    ASSERT_TRUE(img);
    // The stored count is that of the bytes kept, 128, not the 300 the event carried.
    EXPECT_EQ(le32(obj_data(img) + 416), 128u);
    std::free(img);

    // Events of more than 32768 bytes in all: the full read grows its area.
    json many = json::array();
    // Each event takes at least 328 bytes, a head of 28 and 300 of data. 150 of them make 49200,
    // above the first area of 32768 but below the limit of 65535.
    for (uint32_t n = 1; n <= 150; ++n) many.push_back(event(n, 2, 7, 2, big));
    log(10, many);
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_EQ(event_log_numbers().size(), 150u);
    EXPECT_GT(uint32_t(last_request("/dev/vrnhealth/cevt")["total"]), 150u * 328u);
    EXPECT_EQ(status_condition(), 2);
}

TEST_F(EventLogTest, ALogBeyondTheLargestAreaIsAFailedRead) {
    json big = json::array();
    for (int i = 0; i < 600; ++i) big.push_back(1);
    json many = json::array();
    // 110 events of at least 628 bytes make 69080, more than the largest area of 65535 can hold.
    // The read must end as failed instead of growing further.
    for (uint32_t n = 1; n <= 110; ++n) many.push_back(event(n, 2, 7, 2, big));
    start(3, many);
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_EQ(status_condition(), 1);
    EXPECT_LE(uint32_t(last_request("/dev/vrnhealth/cevt")["capacity"]), 65535u);
}

class EventSetTest : public EventLogTest {
protected:
    // Calls the set action directly on the object in memory for the given phase. A missing object
    // gives -2, so it cannot be mistaken for the -1 of a refused set.
    int set(uint32_t number, int item, int32_t value, int phase) {
        mib_obj *o = find_obj(&obj_list, 0, ("health/event_log." + std::to_string(number)).c_str());
        if (!o) return -2;
        return event_log_set_action(phase, o, obj_items(o) + item, &value, sizeof value);
    }
};

TEST_F(EventSetTest, HandledSeverityIsWrittenBack) {
    // Both events start at severity 12. Event 4 is an ordinary bus event; event 5, class 10 code
    // 1, is a POST error and takes the extra step checked at the end.
    start(3, json::array({event(4, 12, 7, 2), event(5, 12, 10, 1)}));
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_EQ(set(4, 1, 6, 1), 0);
    EXPECT_EQ(set(4, 1, 6, 2), 0);
    EXPECT_EQ(obj_get_int(find_obj(&obj_list, 0, "health/event_log.4"), 1), 6);
    auto mods = journal("ioctl");
    ASSERT_FALSE(mods.empty());
    EXPECT_EQ(mods.back()["what"], "modify");
    EXPECT_EQ(mods.back()["number"], 4);
    EXPECT_EQ(mods.back()["severity"], 6);
    EXPECT_TRUE(journal("ev_write").empty());
    // A POST error event also clears the stored POST codes.
    EXPECT_EQ(set(5, 1, 6, 2), 0);
    const auto evs = journal("ev_write");
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0]["name"], "XVHPMS");
    EXPECT_EQ(evs[0]["value"], "000000000000000000");
}

TEST_F(EventSetTest, OtherValuesItemsAndFailuresAreRefused) {
    start(3, json::array({event(4, 12, 7, 2)}));
    ASSERT_EQ(event_log_poll(), 0);
    for (int phase : {1, 2}) {
        // Severity 6 is the value the action takes. 5 and 2 are refused, and so is 6 on items 0
        // and 4, in both phases.
        EXPECT_EQ(set(4, 1, 5, phase), -1);
        EXPECT_EQ(set(4, 1, 2, phase), -1);
        EXPECT_EQ(set(4, 0, 6, phase), -1);
        EXPECT_EQ(set(4, 4, 6, phase), -1);
    }
    // The event left the server's log.
    log(3, json::array());
    // No poll ran since the log was emptied, so the object is still in memory. The refusal has to
    // come from looking at the server's log.
    EXPECT_EQ(set(4, 1, 6, 2), -1);
    // The write-back fails: refused, the item keeps its value.
    healthy({{"cevt", {{"present", 1}, {"counter", 3}, {"events", json::array({event(4, 12, 7, 2)})},
                       {"fail_ops", {{"3", 5}}}}}});
    EXPECT_EQ(set(4, 1, 6, 2), -1);
    EXPECT_TRUE(journal("ioctl").empty());
    EXPECT_EQ(obj_get_int(find_obj(&obj_list, 0, "health/event_log.4"), 1), 12);
}

// Class 3 code 1 leads to trap 6029 and class 4 code 1 to trap 6046. Each is sent when its first
// event above severity 6 appears and not again while such an event stays. Reading the traps here
// gives just those sent since the last reading.
TEST_F(EventLogTest, ThresholdEventsRaiseTheirTrapsOncePerRise) {
    start(3, json::array({event(1, 6, 3, 1), event(2, 2, 4, 1)}));
    ASSERT_EQ(event_log_poll(), 0);
    // Severity 6 does not count.
    EXPECT_TRUE(trap_ids().empty());
    log(4, json::array({event(1, 6, 3, 1), event(2, 2, 4, 1), event(3, 7, 3, 1)}));
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_EQ(trap_ids(), (std::vector<int>{6029}));
    log(5, json::array({event(1, 6, 3, 1), event(2, 2, 4, 1), event(3, 7, 3, 1), event(4, 9, 4, 1)}));
    ASSERT_EQ(event_log_poll(), 0);
    const auto sent = traps();
    ASSERT_EQ(sent.size(), 1u);
    // Event 3 is still in the log, but its trap was sent before, so only the one for class 4
    // follows.
    EXPECT_EQ(sent[0].id, 6046);
    EXPECT_EQ(sent[0].object, "NOOBJNEEDED");
    EXPECT_EQ(sent[0].text, "Cache accelerator parity error occured. A cache module needs to be replaced.");
    // Event 5 is a second class 3 event. Event 3 still holds that state up, so nothing rises.
    log(6, json::array({event(1, 6, 3, 1), event(2, 2, 4, 1), event(3, 7, 3, 1), event(4, 9, 4, 1), event(5, 9, 3, 1)}));
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_TRUE(trap_ids().empty());
    // Gone and back: a new rise.
    log(9, json::array({event(1, 6, 3, 1)}));
    ASSERT_EQ(event_log_poll(), 0);
    // The poll before left only event 1, whose severity 6 lets the state fall. Event 7 with
    // severity 8 is therefore a new rise.
    log(10, json::array({event(1, 6, 3, 1), event(7, 8, 3, 1)}));
    ASSERT_EQ(event_log_poll(), 0);
    EXPECT_EQ(trap_ids(), (std::vector<int>{6029}));
}

TEST_F(EventLogTest, ProcessorThresholdEventsNameTheirProcessors) {
    start(3, json::array({event(1, 9, 5, 1, json::array({1, 2})), event(2, 9, 5, 1, json::array({0, 3})),
                          event(3, 6, 5, 1, json::array({1, 4})), event(4, 9, 5, 2, json::array({1, 5}))}));
    ASSERT_EQ(event_log_poll(), 0);
    const std::vector<cpu_location> cpus = event_log_cpu_thresholds();
    // Event 3 is left out for its severity of 6 and event 4 for its code 2. Of the data bytes, the
    // first is the socket and the second the slot, so {1, 2} names slot 2, socket 1.
    ASSERT_EQ(cpus.size(), 2u);
    EXPECT_EQ(cpus[0].slot, 2);
    EXPECT_EQ(cpus[0].socket, 1);
    EXPECT_EQ(cpus[1].slot, 3);
    EXPECT_EQ(cpus[1].socket, 0);
}

}  // namespace
