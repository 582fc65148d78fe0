// The standard equipment agent's processors in this process: the ROM
// table's processor records, the EISA type texts and the SMBIOS records
// made into cpu, fpu and cache objects and entered in the shared segment;
// the corrected-error threshold check with trap 1001; the cache and
// microcode objects.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <memory>
#include <vector>

#include "agents/stdeq/cpucache.h"
#include "agents/stdeq/eisa.h"
#include "agents/stdeq/eisa_texts.h"
#include "agents/stdeq/threshold.h"
#include "stdeq_fixture.h"
#include "trap_inbox.h"

namespace {

// One 13-byte ROM processor record.
struct rom_cpu {
    // The defaults describe one usable processor without caches, so a test names only the fields
    // it cares about. Designated initialisers must keep the order of declaration.
    int speed = 500, ext = 100, designer = 0, kind = 7;
    int l2_flags = 0, l2_size = 0, l2_speed = 0, l3_flags = 0, l3_size = 0, l3_speed = 0;
    int slot_socket = 0;
    // The two speeds take two bytes each, low byte first: 500 is 0x01F4 and becomes F4 01. The
    // values stay int here because narrowing them inside the braces would not compile.
    std::vector<int> bytes() const {
        return {speed & 0xFF, speed >> 8, ext & 0xFF, ext >> 8, designer, kind, l2_flags, l2_size, l2_speed,
                l3_flags, l3_size, l3_speed, slot_socket};
    }
};
// Records are laid end to end without a header, so a record's position is its offset divided by
// 13.
std::vector<uint8_t> records(std::initializer_list<rom_cpu> cpus) {
    std::vector<uint8_t> out;
    for (const rom_cpu &c : cpus)
        for (int b : c.bytes()) out.push_back(uint8_t(b));
    return out;
}

class StdeqCpu : public StdeqTest {
protected:
    // Returns 0 are expected even when no object comes of it, as for a record without a processor
    // or a ROM that gives no count.
    void scan(std::initializer_list<rom_cpu> cpus) {
        const std::vector<uint8_t> r = records(cpus);
        EXPECT_EQ(cpu_table_scan(r.data(), r.size()), 0);
    }
    static json evs(const json &vars) { return {{"firmware", {{"evs", vars}}}}; }
    // Only the length of the ROM's reply matters for the processor count; 342, for instance, gives
    // one processor.
    static json count_reply(int length) { return {{"firmware", {{"rom_queries", {{"CPU", {{"length", length}}}}}}}}; }
};

TEST_F(StdeqCpu, RomRecordsGiveProcessorsCoprocessorsAndCaches) {
    attach();
    // Position and unit part ways here: the empty second record uses up position 1 but no unit, so
    // the third record becomes cpu.1 and the fourth cpu.2.
    scan({
        {.l2_flags = 0x01 | (1 << 2), .l2_size = 8, .l2_speed = 10, .slot_socket = 0x12},  // own L2, write-through
        {.speed = 0},                                                                       // no processor
        {.designer = 0x0F, .l2_flags = 0x20, .slot_socket = 0x03},                          // shares the L2 above
        {.speed = 0xFFFF, .kind = 2, .l2_flags = 0x01, .l2_size = 4, .slot_socket = 0x04},  // present, not usable
    });
    // The slot is the low half of slot_socket and the socket the high half, so 0x12 is slot 2,
    // socket 1. Level 2 sizes count in steps of 64: 8 gives 512. The third record has no size of
    // its own, and cache.1.2 repeats the 512 of the processor it shares with.
    struct Want {
        const char *obj, *item;
        int32_t value;
    } want[] = {
        {"cpu.0", "vrnSeCpuUnitIndex", 0},      {"cpu.0", "vrnSeCpuSlot", 2},
        {"cpu.0", "vrnSeCpuSocketNumber", 1},   {"cpu.0", "vrnSeCpuSpeed", 500},
        {"cpu.0", "vrnSeCpuExtSpeed", 100},     {"cpu.0", "vrnSeCpuDesigner", 2},
        {"cpu.0", "vrnSeCpuStep", 1},           {"cpu.0", "vrnSeCpuStatus", 2},
        {"cpu.0", "vrnSeCpuThreshPassed", 2},   {"cpu.1", "vrnSeCpuUnitIndex", 1},
        {"cpu.1", "vrnSeCpuSlot", 3},           {"cpu.1", "vrnSeCpuSocketNumber", 2},
        {"cpu.1", "vrnSeCpuDesigner", 1},       {"cpu.2", "vrnSeCpuStatus", 5},
        {"cpu.2", "vrnSeCpuSpeed", 0},          {"cpu.2", "vrnSeCpuThreshPassed", 1},
        {"fpu.0.0", "vrnSeFpuSpeed", 500},      {"fpu.0.0", "vrnSeFpuType", 2},
        {"fpu.0.0", "vrnSeFpuSlot", 2},         {"fpu.2.0", "vrnSeFpuType", 1},
        {"cache.0.2", "vrnSeCpuCacheSize", 512}, {"cache.0.2", "vrnSeCpuCacheSpeed", 10},
        {"cache.0.2", "vrnSeCpuCacheStatus", 1}, {"cache.0.2", "vrnSeCpuCacheWritePolicy", 3},
        {"cache.1.2", "vrnSeCpuCacheSize", 512}, {"cache.1.2", "vrnSeCpuCacheUnitIndex", 1},
    };
    for (const Want &w : want) EXPECT_EQ(file_int(w.obj, w.item), w.value) << w.obj << " " << w.item;
    EXPECT_EQ(file_text("cpu.0", "vrnSeCpuName"), "Pentium III");
    EXPECT_EQ(file_text("fpu.0.0", "vrnSeFpuName"), "FPU");
    EXPECT_EQ(file_text("fpu.2.0", "vrnSeFpuName"), "Unknown");
    EXPECT_FALSE(exists("cpu.3")) << "the record without a processor used no unit";
    EXPECT_FALSE(exists("cache.2.2")) << "an unusable processor has no caches";
    EXPECT_FALSE(exists("cache.1.3"));

    const seheshm *s = shm_segment();
    // The segment holds two entries though three cpu objects exist, so code that walks it must not
    // take cpu_count for the number of objects.
    ASSERT_EQ(s->cpu_count, 2) << "the unusable processor takes no part";
    EXPECT_EQ(s->cpu_slot[1], 3);
    EXPECT_EQ(s->cpu_socket[1], 2);
    EXPECT_EQ(s->cpu_status[0], 2);
    EXPECT_EQ(s->cpu_derived[0], 2);
    // The object keeps the record's position beside its unit: cpu.1 came from position 2.
    EXPECT_EQ(obj_data(find_obj(&obj_list, 0, "stdeq/cpu.1"))[CPU_POSITION_AT], 2) << "its record's position";

    scan({{.speed = 700}});
    EXPECT_EQ(file_int("cpu.0", "vrnSeCpuSpeed"), 500) << "a second scan makes nothing again";
}

// A set bit in XVHCPF marks a failed processor, so 02 fails the second one. Without the variable
// the ROM's count decides: with two processors both statuses are 1, with one they are 2. Threshold
// support needs the machine-check node and its status, and gives 2 when found, 1 when not.
TEST_F(StdeqCpu, StatusFromTheFailedMaskAndThresholdSupport) {
    struct Case {
        const char *what;
        json patch;
        int32_t status0, status1, thresh, condition;
    } cases[] = {
        {"second processor failed", evs({{"XVHCPF", {{"hex", "02 00 00 00"}}}}), 2, 4, 2, 3},
        {"no mask, two processors by the ROM's count", {{"firmware", {{"evs", {{"XVHCPF", nullptr}}}}}}, 1, 1, 2, 2},
        {"no mask, one processor by the ROM's count",
         {{"firmware", {{"evs", {{"XVHCPF", nullptr}}}, {"rom_queries", {{"CPU", {{"length", 342}}}}}}}}, 2, 2, 2, 2},
        {"no machine-check node", {{"absent", {"/dev/vrnhealth/cmca"}}}, 2, 2, 1, 2},
        {"machine checks without support", {{"cmca", {{"status", {{"hex", "01 00"}}}}}}, 2, 2, 1, 2},
        {"machine checks failing twice, then answering",
         {{"faults", {{{"node", "/dev/vrnhealth/cmca"}, {"on", "ioctl"}, {"request", 3}, {"times", 2}}}}}, 2, 2, 2, 2},
    };
    // The processors are scanned after the scenario is in force, because status and threshold
    // support are already expected in the objects the scan leaves.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        healthy(c.patch);
        // Starts the fault counts afresh, so the machine-check request fails exactly twice in the
        // last case before it answers.
        plat_reset();
        make_misc();
        scan({{.slot_socket = 0x11}, {.slot_socket = 0x22}});
        EXPECT_EQ(file_int("cpu.0", "vrnSeCpuStatus"), c.status0);
        EXPECT_EQ(file_int("cpu.1", "vrnSeCpuStatus"), c.status1);
        EXPECT_EQ(file_int("cpu.1", "vrnSeCpuThreshPassed"), c.thresh);
        EXPECT_EQ(condition(), c.condition == 2 ? -999 : c.condition) << "only a failure writes the condition";
        // Without this the next case would find cpu.0 and cpu.1 already made, and its scan would
        // leave the old values in place.
        delete_obj(&obj_list, nullptr, 0);
        reset_stdeq_state();
    }
}

TEST_F(StdeqCpu, RomCountIsAskedOnceAndGatesTheRomAndEisaProcessors) {
    int count = -1;
    healthy(count_reply(342));
    plat_reset();
    EXPECT_EQ(cpu_rom_count(&count), 1);
    EXPECT_EQ(count, 1) << "(342 mod 320) / 14";
    // A length of 28 would give two processors, 28 / 14, so the 1 below can only be the kept
    // answer.
    healthy(count_reply(28));
    plat_reset();
    EXPECT_EQ(cpu_rom_count(&count), 1);
    EXPECT_EQ(count, 1) << "the first answer is kept";

    // Clears the kept answer, so that the next call asks the ROM again, which now has no reply to
    // give.
    se().cpu = {};
    healthy({{"firmware", {{"rom_queries", nullptr}}}});
    plat_reset();
    EXPECT_EQ(cpu_rom_count(&count), 0);
    EXPECT_EQ(count, 0);
    scan({{}});
    EXPECT_EQ(cpu_object(1, "CPU,80486,SPD=33,STEP=5", 0, 0), nullptr);
    EXPECT_FALSE(exists("cpu.0")) << "no count: no processor from records or texts";
    healthy();
    plat_reset();
    EXPECT_EQ(cpu_rom_count(&count), 0) << "the failure is kept too";
}

TEST_F(StdeqCpu, EisaTypeTextsGiveProcessorsAndCoprocessors) {
    attach();
    // A first argument of 1 makes the object from the text, and the third argument becomes its
    // slot.
    mib_obj *cpu = cpu_object(1, "CPU,80486,SPD=33,STEP=5", 1, 0);
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(file_text("cpu.0", "vrnSeCpuName"), "80486");
    EXPECT_EQ(file_int("cpu.0", "vrnSeCpuSpeed"), 33);
    EXPECT_EQ(file_int("cpu.0", "vrnSeCpuStep"), 5);
    EXPECT_EQ(file_int("cpu.0", "vrnSeCpuSlot"), 1);
    EXPECT_EQ(file_int("cpu.0", "vrnSeCpuStatus"), 2);
    EXPECT_EQ(shm_segment()->cpu_count, 1);
    EXPECT_EQ(cpu_object(1, "CPU,80486", 1, 0), nullptr) << "made once";
    // With 0 and no text the call looks for an existing object instead of making one. The
    // segment's count must stay at 1, or the health agent's flags would no longer match the units.
    EXPECT_EQ(cpu_object(0, nullptr, 0, 0), cpu) << "found again, and registered only once";
    EXPECT_EQ(shm_segment()->cpu_count, 1);

    // Semicolons part the fields as well as commas do. This processor serves as the 80386 in the
    // cases below.
    mib_obj *i386 = cpu_object(1, "CPU;80386;SPD=16", 2, 1);
    // A coprocessor takes its processor's speed, so SPD=25 beside the 80486 gives 33, but beside
    // an 80386 its own SPD=12 counts. An 80287, a text without a name or a missing processor gives
    // -1.
    struct Case {
        const char *text;
        mib_obj *cpu;
        int chip, result;
        int32_t speed, type;
    } cases[] = {
        {"NPX,80387,SPD=25", cpu, 0, 0, 33, 2},  // speed of its processor
        {"NPX,80387,SPD=12", i386, 0, 0, 12, 3}, // beside an 80386: its own speed
        {"NPX,80287,SPD=12", cpu, 1, -1, 0, 0},
        {"NPX", cpu, 2, -1, 0, 0},                // no second token: no name
        {"NPX,,;", cpu, 3, -1, 0, 0},
        {"NPX,80387", nullptr, 4, -1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fpu_object_from_text(1, c.text, c.cpu, 4, c.chip), c.result);
        if (c.result != 0) continue;
        // The name joins the processor's unit and the chip number, so chip 0 can be used with both
        // processors without a clash.
        const std::string name = "fpu." + std::to_string(kit_object<cpu_k>(c.cpu).get("vrnSeCpuUnitIndex")) + "." + std::to_string(c.chip);
        EXPECT_EQ(file_text(name, "vrnSeFpuName"), "80387");
        EXPECT_EQ(file_int(name, "vrnSeFpuSpeed"), c.speed);
        EXPECT_EQ(file_int(name, "vrnSeFpuType"), c.type);
        // The slot is the one passed to the call, 4, and not that of the processor, which is 1 or
        // 2.
        EXPECT_EQ(file_int(name, "vrnSeFpuSlot"), 4);
    }
}

// An EISA function configuration block with a type text.
nlohmann::json function_block(const std::string &text) {
    // The text starts at 0x23 and may fill 80 bytes; the zeros behind a shorter one end it. The
    // bytes are kept as int so that JSON stores them as a list of numbers.
    std::vector<int> b(320, 0);
    b[0x22] = 1;
    for (size_t i = 0; i < text.size() && i < 80; ++i) b[0x23 + i] = text[i];
    return b;
}

TEST_F(StdeqCpu, EisaWalkTakesTheRomRecordsBeforeTheTexts) {
    // Slot 0's second function is the ISA slot map: EISA slots 1 and 2 in place.
    const json slots = json::array({
        {{"slot", 0}, {"dh", 2}, {"id", {{"hex", "5A 4E 72 00"}}},
         {"functions", {function_block("SYS,BOARD"), {{"type", "OTH,ISA=MAP"}, {"free", {{"hex", "40 40"}}}}}}},
        {{"slot", 1}, {"dh", 2}, {"id", {{"hex", "5A 4E 10 01"}}},
         {"functions", {function_block("CPU,Pentium,SPD=90,STEP=3"), function_block("NPX,80387,SPD=90")}}},
        {{"slot", 2}, {"dh", 1}, {"id", {{"hex", "5A 4E 10 01"}}}, {"functions", {function_block("CPU,Pentium,SPD=75")}}},
    });
    // An empty ROM table leaves the type texts as the only source, so slots 1 and 2 each give a
    // processor, and the NPX function of slot 1 becomes the coprocessor of cpu.0.
    rom_table(json::array(), {{"firmware", {{"eisa_slots", slots}}}});
    EXPECT_EQ(eisa_inventory(), 0);
    EXPECT_EQ(file_int("cpu.0", "vrnSeCpuSlot"), 1);
    EXPECT_EQ(file_int("cpu.1", "vrnSeCpuSpeed"), 75);
    EXPECT_EQ(file_int("fpu.0.0", "vrnSeFpuSpeed"), 90);
    // The first two id bytes, 5A 4E, pack three letters of five bits each: 22, 18 and 14 are V, R
    // and N. The last two, 10 01, are the product number 1001h.
    EXPECT_EQ(eisa_slot_board_id(1), "VRN1001");
    EXPECT_EQ(eisa_slot_product(1), 0x1001u);

    delete_obj(&obj_list, nullptr, 0);
    reset_stdeq_state();
    // The same slots again, now with one ROM processor record. It must win outright: mixing the
    // sources would enter the same processors twice.
    rom_table(json::array({record(13, records({{.speed = 400, .slot_socket = 0x21}}))}),
              {{"firmware", {{"eisa_slots", slots}}}});
    EXPECT_EQ(eisa_inventory(), 0);
    EXPECT_EQ(file_int("cpu.0", "vrnSeCpuSpeed"), 400) << "from the ROM record";
    EXPECT_FALSE(exists("cpu.1")) << "the texts are not used";

    delete_obj(&obj_list, nullptr, 0);
    reset_stdeq_state();
    // Set after the state reset and before the walk, which consults it before taking any slot. The
    // slots are still in the scenario, so only this setting keeps them out.
    set_eisa_ok(EISA_NOT_OK);
    EXPECT_EQ(eisa_inventory(), -1) << "no EISA data on a machine not taken as EISA";
    EXPECT_FALSE(exists("slot.0"));
    EXPECT_EQ(eisa_slot_board_id(1), "");
}

TEST_F(StdeqCpu, SmbiosProcessorsAreWrittenAndTakePartInTheHandshake) {
    struct Case {
        const char *what;
        json patch;
        int32_t status0, status1, condition;
    } cases[] = {
        {"both good", json::object(), 2, 2, -999},
        // Position 0 is the last type-4 structure, made unit 0.
        {"the first socket failed", evs({{"XVHCPF", {{"hex", "01"}}}}), 4, 2, 3},
        {"the second socket disabled", evs({{"XVHCPD", {{"hex", "02"}}}}), 2, 5, -999},
    };
    // The masks count by position and position 0 is the last structure, so 01 fails cpu.0, which
    // sits in slot 2. A disabled processor gets status 5 but, unlike a failed one, leaves the
    // condition unwritten.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        healthy(c.patch);
        plat_reset();
        attach();
        make_misc();
        // The structures have to be scanned before processors can be made from them, and the
        // status step comes last because it needs the processors to apply the masks to.
        ASSERT_EQ(smbios_scan(), 1);
        ASSERT_EQ(smbios_processors(), 1);
        EXPECT_EQ(cpu_status_from_evs(), 0);
        EXPECT_EQ(file_int("cpu.0", "vrnSeCpuStatus"), c.status0);
        EXPECT_EQ(file_int("cpu.1", "vrnSeCpuStatus"), c.status1);
        EXPECT_EQ(condition(), c.condition);
        EXPECT_EQ(file_int("cpu.0", "vrnSeCpuSlot"), 2);
        EXPECT_EQ(file_int("cpu.0", "vrnSeCpuSocketNumber"), 2);
        EXPECT_EQ(file_int("cpu.0", "vrnSeCpuSpeed"), 800);
        EXPECT_EQ(file_text("cpu.0", "vrnSeCpuName"), "Pentium III");
        EXPECT_EQ(file_int("fpu.1.0", "vrnSeFpuType"), 2);
        EXPECT_EQ(file_int("cache.1.2", "vrnSeCpuCacheSize"), 512);
        const seheshm *s = shm_segment();
        ASSERT_EQ(s->cpu_count, 2);
        EXPECT_EQ(s->cpu_slot[1], 1);
        EXPECT_EQ(s->cpu_socket[1], 1);
        // The segment must carry the same status as the object, since the threshold check works
        // from the segment.
        EXPECT_EQ(s->cpu_status[0], c.status0);
        // Each case gets a whole new fixture. The pair keeps the framework's own calls in balance:
        // its SetUp served the first case, and its TearDown will serve the SetUp made after the
        // last.
        TearDown();
        SetUp();
    }
}

// Adds a receiver for traps to the processor fixture. It is made after the base is set up and goes
// before the base is torn down, so it lives wholly within the base's lifetime.
class StdeqThreshold : public StdeqCpu {
protected:
    void SetUp() override {
        StdeqCpu::SetUp();
        inbox_ = std::make_unique<trap_inbox>();
        ASSERT_TRUE(inbox_->ready());
    }
    void TearDown() override {
        inbox_.reset();
        StdeqCpu::TearDown();
    }
    // Two processors in the segment: (slot 1, socket 1) and (slot 2, socket 2).
    void two_processors() {
        // The segment is attached before the scan so that the scan can enter the processors in it;
        // the misc object is there to take the condition.
        attach();
        make_misc();
        scan({{.slot_socket = 0x11}, {.slot_socket = 0x22}});
        ASSERT_EQ(shm_segment()->cpu_count, 2);
    }
    // A refresh by the health agent with these flags, then the check.
    int refresh(std::initializer_list<int> flags) {
        // The flags go in by unit, and a unit not named keeps its earlier flag. cpu_data_consumed
        // is cleared last, to mark the data as new for the check that follows.
        seheshm *s = shm_segment();
        int i = 0;
        for (int f : flags) s->cpu_thresh_flag[i++] = int8_t(f);
        s->cpu_data_consumed = 0;
        return cpu_check_threshold();
    }
    std::unique_ptr<trap_inbox> inbox_;
};

// The rows build on one another: a trap goes only when a flag turns from 0 to 1, so the second row
// sends none and the fourth, after a clearing, sends one again. A failed processor keeps status 4
// while its threshold item still follows the flag, and it holds the condition at 3 even after the
// flag is cleared.
TEST_F(StdeqThreshold, PassagesIntoPassedSendOneTrapEach) {
    two_processors();
    struct Step {
        const char *what;
        std::vector<int> flags;
        int8_t status1;  // as a re-registration leaves it
        int32_t cpu0, thresh0, cpu1, thresh1;
        size_t traps;
        int32_t condition;
    } steps[] = {
        {"first passes", {1, 0}, 2, 3, 3, 2, 2, 1, 3},
        {"still passed: no trap again", {1, 0}, 2, 3, 3, 2, 2, 0, 3},
        {"cleared", {0, 0}, 2, 2, 2, 2, 2, 0, 2},
        {"passes anew", {1, 0}, 2, 3, 3, 2, 2, 1, 3},
        {"second failed and passed", {0, 1}, 4, 2, 2, 4, 3, 1, 3},
        {"second failed, flag cleared", {0, 0}, 4, 2, 2, 4, 2, 0, 3},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.what);
        shm_segment()->cpu_status[1] = st.status1;
        EXPECT_EQ(refresh({st.flags[0], st.flags[1]}), 0);
        EXPECT_EQ(file_int("cpu.0", "vrnSeCpuStatus"), st.cpu0);
        EXPECT_EQ(file_int("cpu.0", "vrnSeCpuThreshPassed"), st.thresh0);
        EXPECT_EQ(file_int("cpu.1", "vrnSeCpuStatus"), st.cpu1);
        EXPECT_EQ(file_int("cpu.1", "vrnSeCpuThreshPassed"), st.thresh1);
        EXPECT_EQ(condition(), st.condition);
        // Taking the traps also empties the inbox, so each row counts only its own.
        const std::vector<received_trap> t = inbox_->take();
        ASSERT_EQ(t.size(), st.traps);
        for (const received_trap &r : t) {
            EXPECT_EQ(r.id, 1001);
            // The trap carries the slot and the socket, in that order, which lets a receiver tell
            // which processor is meant.
            EXPECT_EQ(r.items, (std::vector<int>{mib_cat_item_index(cpu_k::kind, "vrnSeCpuSlot"),
                                                mib_cat_item_index(cpu_k::kind, "vrnSeCpuSocketNumber")}));
            EXPECT_EQ(r.text, "CPU internal corrected errors have passed a set threshold.");
        }
    }
}

TEST_F(StdeqThreshold, WithoutMachineCheckSupportTheStatusFollowsButNoTrapGoes) {
    // The node has to be gone before the processors are made, as the scan records the missing
    // support as 1. The check then leaves that 1 alone and sends nothing, though the status still
    // goes to 3.
    healthy({{"absent", {"/dev/vrnhealth/cmca"}}});
    plat_reset();
    two_processors();
    EXPECT_EQ(refresh({1, 0}), 0);
    EXPECT_EQ(file_int("cpu.0", "vrnSeCpuStatus"), 3);
    EXPECT_EQ(file_int("cpu.0", "vrnSeCpuThreshPassed"), 1);
    EXPECT_TRUE(inbox_->take().empty());
}

TEST_F(StdeqThreshold, AChangeIsKeptUntilItsProcessorCanBeReported) {
    two_processors();
    mib_obj *cpu0 = find_obj(&obj_list, 0, "stdeq/cpu.0");
    // Only the object goes; the segment still counts two processors, so the check meets an entry
    // it cannot report.
    delete_obj(&obj_list, cpu0, 0);
    EXPECT_EQ(refresh({1, 1}), -1) << "cpu.0 has no object";
    ASSERT_EQ(inbox_->take().size(), 1u) << "the other processor is still checked";
    EXPECT_EQ(file_int("cpu.1", "vrnSeCpuThreshPassed"), 3);
    // The last flag stays 0 while the current one is 1. That difference is what makes the next
    // refresh treat the change as new.
    EXPECT_EQ(shm_segment()->cpu_last_flag[0], 0) << "not consumed";

    scan({{.slot_socket = 0x11}});  // the object is back
    // Both flags are still 1, but the change of cpu.1 was consumed before, so a single trap goes,
    // for cpu.0.
    EXPECT_EQ(refresh({1, 1}), 0);
    const std::vector<received_trap> t = inbox_->take();
    ASSERT_EQ(t.size(), 1u) << "reported now";
    EXPECT_EQ(t[0].object, "stdeq/cpu.0");
    EXPECT_EQ(file_int("cpu.0", "vrnSeCpuStatus"), 3);
}

TEST_F(StdeqThreshold, ATrapThatCannotGoIsSentAtTheNextRefresh) {
    two_processors();
    const int live = peer_mbox;
    const int dead = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    ASSERT_NE(dead, -1);
    // Removing the queue leaves an id that no longer names one, so the send fails at once instead
    // of waiting.
    msgctl(dead, IPC_RMID, nullptr);
    peer_mbox = dead;
    testing::internal::CaptureStderr();
    EXPECT_EQ(refresh({1, 0}), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("##### send trap failed\n"), std::string::npos);
    // The status is written even though the trap failed, but the threshold item waits for the
    // trap. Its 2 shows that the passage is still to be reported.
    EXPECT_EQ(file_int("cpu.0", "vrnSeCpuStatus"), 3);
    EXPECT_EQ(file_int("cpu.0", "vrnSeCpuThreshPassed"), 2) << "not passed while unreported";

    peer_mbox = live;
    // The flags are the same as before; the retry comes from the unreported change, not from a new
    // one.
    EXPECT_EQ(refresh({1, 0}), 0);
    EXPECT_EQ(inbox_->take().size(), 1u);
    EXPECT_EQ(file_int("cpu.0", "vrnSeCpuThreshPassed"), 3);
}

TEST_F(StdeqThreshold, ConditionIsLeftAloneWithoutProcessors) {
    attach();
    mib_obj *misc = make_misc();
    // Puts a 4 in the condition, a value the check gives in none of these tests, so that an
    // overwrite would show.
    obj_set_int(misc, 2, 4);
    stdeq_write_object(misc);
    EXPECT_EQ(refresh({}), 0);
    EXPECT_EQ(condition(), 4);
}

TEST_F(StdeqThreshold, TheSegmentHoldsSixteenProcessorsAndIsReadNoFurther) {
    attach();
    testing::internal::CaptureStderr();
    // Eighteen processors are two more than the table holds. Both extra ones get objects, but
    // together they may cause only one note in the log.
    for (int unit = 0; unit < 18; ++unit) ASSERT_NE(cpu_object(1, "CPU,Pentium,SPD=90", unit, unit), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    seheshm *s = shm_segment();
    EXPECT_EQ(s->cpu_count, 16);
    EXPECT_EQ(s->cpu_unit[15], 15);
    EXPECT_EQ(s->board_valid, 1) << "nothing written past the table";
    EXPECT_TRUE(exists("cpu.17")) << "the object is still made";
    size_t notes = 0;
    // Moves on one character after each hit, so repeated notes would all be counted.
    for (size_t at = log.find("more than 16"); at != std::string::npos; at = log.find("more than 16", at + 1)) ++notes;
    EXPECT_EQ(notes, 1u) << log;

    // The count is not to be believed beyond the table: the check must stop after entry 15, the
    // last one, and still handle it. Its flag alone is set, so exactly one trap is due.
    s->cpu_count = 100;  // as a damaged segment might hold
    s->cpu_thresh_flag[15] = 1;
    s->cpu_data_consumed = 0;
    EXPECT_EQ(cpu_check_threshold(), 0);
    EXPECT_EQ(file_int("cpu.15", "vrnSeCpuStatus"), 3);
    EXPECT_EQ(inbox_->take().size(), 1u);
}

TEST_F(StdeqCpu, MicrocodePatchesFromTheRomTable) {
    std::vector<int> patches;
    // An entry is 12 bytes. The id comes low byte first, so 10 20 reads as 2010h. The date bytes
    // 20 01 15 06 are stored as 20 01 06 15, with the last two swapped. The family item takes the
    // three bytes after the date, and the closing EE goes nowhere.
    for (int n = 0; n < 3; ++n)
        for (int b : {0x10 + n, 0x20, 0, 0, 0x20, 0x01, 0x15, 0x06, 6, 8, 1 + n, 0xEE}) patches.push_back(b);
    rom_table(json::array({record(18, patches)}));
    ASSERT_EQ(microcode_scan(), 0);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const std::string name = "cpumicropatch." + std::to_string(n);
        EXPECT_EQ(file_int(name, "vrnSiProcMicroPatchIndex"), n + 1);
        EXPECT_EQ(file_int(name, "vrnSiProcMicroPatchId"), 0x2010 + n);
        // The length is given because the value holds zero bytes, at which a plain literal would
        // end.
        EXPECT_EQ(file_raw(name, "vrnSiProcMicroPatchDate"), std::string("\x20\x01\x06\x15\0\0\0", 7));
        EXPECT_EQ(file_raw(name, "vrnSiProcMicroPatchFamily"), std::string({6, 8, char(1 + n)}));
    }
    EXPECT_FALSE(exists("cpumicropatch.3"));
    EXPECT_EQ(microcode_scan(), -1) << "the objects exist: the inventory stops";

    delete_obj(&obj_list, nullptr, 0);
    // Eleven bytes are one short of an entry, so nothing is made, and that counts as success.
    rom_table(json::array({record(18, std::vector<int>(11, 1))}));
    EXPECT_EQ(microcode_scan(), 0);
    EXPECT_FALSE(exists("cpumicropatch.0")) << "no whole entry";
}

TEST_F(StdeqCpu, CachesFromTheRomTableTheIsaIdOrTheBoardsProductNumber) {
    std::vector<int> r6(21, 0);
    // The size steps differ by level: 16 at level 2 gives 256, 16 times 16, while 32 at level 3
    // gives 2048, 32 times 64.
    r6[2] = 0x03, r6[3] = 16, r6[4] = 12;       // level 2: 256 KB, 12 ns
    r6[10] = 0x13;                              // unit 0: level 3 with values; unit 1: level 3 without
    r6[13] = 32, r6[14] = 7;                    // unit 0: 2048 KB, 7 ns
    // Eight bytes end before the level 3 byte at offset 10, so neither unit gets a level 3 cache.
    std::vector<int> short6(r6.begin(), r6.begin() + 8);
    short6[2] = 0x02;
    const json board0601 = {{"firmware", {{"eisa_slots", {{{"slot", 0}, {"dh", 0}, {"id", {{"hex", "5A 4E 06 01"}}}}}}}}};
    const json board0401 = {{"firmware", {{"eisa_slots", {{{"slot", 0}, {"dh", 0}, {"id", {{"hex", "5A 4E 04 01"}}}}}}}}};
    // A size of 0 means a cache object without a known size, while -999 means that there is no
    // object at all. In the first case unit 1 has such a level 3 cache, and unit 0 has one with
    // values.
    struct Case {
        const char *what;
        json records, patch;
        bool eisa;
        int32_t l2_size0, l2_speed0, l3_size0, l3_size1;  // -999: no object
    } cases[] = {
        {"full type-6 record", json::array({record(6, r6)}), json::object(), true, 256, 12, 2048, 0},
        {"short record: level 2 without values", json::array({record(6, short6)}), json::object(), true, 0, 0, -999, -999},
        {"ISA id with the cache bit", json::array(), {{"firmware", {{"isa_system_id", {{"bx", "0x0018"}, {"cx", 0}}}}}},
         false, 64, 0, -999, -999},
        {"ISA id of another kind", json::array(), {{"firmware", {{"isa_system_id", {{"bx", "0x0028"}, {"cx", 0}}}}}},
         false, -999, -999, -999, -999},
        {"board 0601h", json::array(), board0601, true, 256, 0, -999, -999},
        {"board 0401h: no level 2", json::array(), board0401, true, -999, -999, -999, -999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rom_table(c.records, c.patch);
        plat_reset();
        set_eisa_ok(c.eisa ? EISA_OK : EISA_NOT_OK);
        // Caches belong to processors, so both units must exist before the cache scan; the second
        // is needed for cache.1.3.
        ASSERT_NE(cpu_object(1, "CPU,P", 0, 0), nullptr);
        ASSERT_NE(cpu_object(1, "CPU,P", 0, 1), nullptr);
        // Returns 0 also in the cases where no source names a cache.
        EXPECT_EQ(cpu_cache_scan(), 0);
        EXPECT_EQ(file_int("cache.0.2", "vrnSeCpuCacheSize"), c.l2_size0);
        EXPECT_EQ(file_int("cache.0.2", "vrnSeCpuCacheSpeed"), c.l2_speed0);
        EXPECT_EQ(file_int("cache.0.3", "vrnSeCpuCacheSize"), c.l3_size0);
        EXPECT_EQ(file_int("cache.1.3", "vrnSeCpuCacheSize"), c.l3_size1);
        if (c.l2_size0 != -999) {
            EXPECT_EQ(file_int("cache.0.2", "vrnSeCpuCacheStatus"), 1);
            EXPECT_EQ(file_int("cache.0.2", "vrnSeCpuCacheWritePolicy"), 1);
        }
        delete_obj(&obj_list, nullptr, 0);
        reset_stdeq_state();
    }
    // A cache that an earlier source made stays as it was.
    rom_table(json::array({record(6, r6)}));
    cpu_object(1, "CPU,P", 0, 0);
    // The processor record's size 2 gives 128, 2 times 64. The type-6 record would give 256, so
    // the 128 shows that the later source did not replace it.
    scan({{.l2_flags = 1, .l2_size = 2}});
    cpu_cache_scan();
    EXPECT_EQ(file_int("cache.0.2", "vrnSeCpuCacheSize"), 128);
}

}  // namespace
