// The status and condition rules of the fibre channel array agent, one
// table of cases per rule.
#include <gtest/gtest.h>

#include "agents/fibre/rules.h"

namespace {

// Each mask holds one bit per battery, and the rule compares the set bits as a share of k.
// Failures outrank charge: with all four batteries charged, one failed bit (25 %) still gives 5
// and two (50 %) give 4. Charge decides between 2 and 3 only when no failed bit is set. With k = 0
// no share can be taken, so that case has its own status, 6.
TEST(FcaRules, BatteryStatusByFailedAndChargedShares) {
    struct Case {
        uint16_t k, failed, charged;
        uint8_t status;
    } cases[] = {
        {0, 0, 0, 6},            // no batteries
        {4, 0b0001, 0b1111, 5},  // 25 % failed is not above 25: some failed
        {4, 0b0011, 0b1111, 4},  // 50 % failed
        {4, 0, 0b0111, 2},       // 75 % charged is above 74
        {4, 0, 0b0011, 3},       // 50 % charged
        {2, 0, 0b11, 2},
        {2, 0b01, 0b11, 4},      // one of two failed
    };
    for (const auto &c : cases)
        EXPECT_EQ(fca_battery_status(c.k, c.failed, c.charged), c.status) << c.k << " " << c.failed << " " << c.charged;
}

// The low three bits of flags pick the status: 1 gives 3, 2 gives 4, 4 gives 5, and a mixture such
// as 3 or 6 gives 1. Bit 0x10 separately turns bad_data from 2 to 3. The condition also follows
// bad data and the batteries: the 0x11 row has status 3 and good batteries, yet its condition is
// 3.
TEST(FcaRules, AcceleratorFromItsStatusReply) {
    struct Case {
        // Outranks the flags: the first two rows carry the same reply and differ only here, giving
        // status 2 against 3.
        bool not_usable;
        uint32_t flags, unused;
        uint16_t error, batteries, failed, charged;
        uint8_t status, bad, code, battery, condition;
        // The expected map is the complement of unused_map: 0x0F gives 0xFFFFFFF0, and 0 gives all
        // ones.
        uint32_t map;
    } cases[] = {
        {true, 0x1, 0x0F, 0, 2, 0, 3, 2, 2, 2, 2, 1, 0},                    // not usable: the map stays 0
        {false, 0x1, 0x0F, 0, 2, 0, 3, 3, 2, 2, 2, 2, 0xFFFFFFF0},         // enabled
        {false, 0x2, 0, 5, 2, 0, 3, 4, 2, 12, 2, 3, 0xFFFFFFFF},           // bit 1: error word 5 gives 12
        {false, 0x4, 0, 20, 2, 0, 3, 5, 2, 17, 2, 4, 0xFFFFFFFF},          // status 5 fails it
        {false, 0x11, 0, 0, 2, 0, 3, 3, 3, 2, 2, 3, 0xFFFFFFFF},           // bad data
        {false, 0x3, 0, 0, 2, 0, 3, 1, 2, 3, 2, 1, 0xFFFFFFFF},            // flags & 7 = 3: other; bit 1 with error 0
        {false, 0x1, 0, 0, 4, 0b0011, 0b1111, 3, 2, 2, 4, 4, 0xFFFFFFFF},  // batteries failed
        {false, 0x1, 0, 0, 4, 0b0001, 0b1111, 3, 2, 2, 5, 3, 0xFFFFFFFF},
        {false, 0x6, 0, 99, 0, 0, 0, 1, 2, 1, 6, 1, 0xFFFFFFFF},           // unknown error word; no batteries
    };
    for (const auto &c : cases) {
        // The braces zero the reply fields that no row sets, so the result depends on the row
        // alone.
        fca_accel_status w{};
        w.not_usable = c.not_usable;
        w.flags = c.flags;
        w.unused_map = c.unused;
        w.error = c.error;
        w.batteries = c.batteries;
        w.failed_batteries = c.failed;
        w.charged = c.charged;
        // The same in every row, the unusable one included, because the memory size is expected to
        // be carried over whatever the status.
        w.memory = 64;
        fca_accel a;
        uint32_t map = 0;
        fca_accel_from_reply(w, a, &map);
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " error " << c.error);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.bad_data, c.bad);
        EXPECT_EQ(a.error, c.code);
        EXPECT_EQ(a.battery, c.battery);
        EXPECT_EQ(a.condition, c.condition);
        EXPECT_EQ(map, c.map);
        EXPECT_EQ(a.memory, 64u);
    }
}

// The known error words are 0 to 9 and 16 to 20, with a hole between them. The first table is
// indexed by the word itself and the second by the word less 16, so word 20 reads high[4] = 17.
// Both ends of the hole, the first word past the end and 65535 must all give 1.
TEST(FcaRules, AcceleratorErrorCodeTable) {
    const uint8_t codes[] = {3, 4, 5, 6, 7, 12, 13, 14, 15, 16};
    for (uint16_t e = 0; e < 10; ++e) EXPECT_EQ(fca_accel_error_code(0x2, e), codes[e]) << e;
    const uint8_t high[] = {8, 9, 10, 11, 17};
    for (uint16_t e = 16; e <= 20; ++e) EXPECT_EQ(fca_accel_error_code(0x4, e), high[e - 16]) << e;
    for (uint16_t e : {10, 15, 21, 65535}) EXPECT_EQ(fca_accel_error_code(0x2, e), 1) << e;
    EXPECT_EQ(fca_accel_error_code(0x1, 5), 2);   // neither bit 1 nor bit 2: no error
}

// Type and error are the raw values plus 2, the error only up to 10: 10 gives 12, but 11 gives 1.
// The role comes from mode and status together: mode 1 with status 0 gives role 4 and standby 1,
// while mode 2 with status 4 gives role 3 and standby 0.
TEST(FcaRules, ControllerIdentityAndConditions) {
    struct Id {
        uint8_t mode, type, status, error;
        uint8_t red_type, red_error, role, standby;
    } ids[] = {
        {0, 1, 0, 0, 3, 2, 3, 0},
        {1, 2, 0, 10, 4, 12, 4, 1},   // redundant, not active: standby
        {2, 0, 4, 11, 2, 1, 3, 0},    // redundant and active; error above 10 is 1
    };
    for (const auto &i : ids) {
        fca_ctlr_id id{};
        id.red_mode = i.mode, id.red_type = i.type, id.red_status = i.status, id.red_error = i.error, id.time = 77;
        fca_ctlr c;
        fca_ctlr_from_identify(id, c);
        EXPECT_EQ(c.red_type, i.red_type);
        EXPECT_EQ(c.red_error, i.red_error);
        EXPECT_EQ(c.role, i.role);
        EXPECT_EQ(c.standby, i.standby);
        EXPECT_EQ(c.time, 77u);
    }
    // Controller status 3 or 4 gives condition 4 even with a good accelerator. An accelerator at 4
    // behind a controller at 2 only degrades it, so {2, 4} gives 3.
    struct Cond {
        uint8_t status, accel, condition;
    } conds[] = {{4, 2, 4}, {3, 2, 4}, {2, 3, 3}, {2, 4, 3}, {1, 1, 1}, {2, 1, 2}, {2, 2, 2}};
    for (const auto &c : conds) EXPECT_EQ(fca_ctlr_condition(c.status, c.accel), c.condition) << int(c.status);

    fca_ctlr a, b;
    // Condition 4 for the box needs both controllers at 4. With one at 4 the result is 3,
    // whichever argument holds it; otherwise the higher value wins, so {1, 2} gives 2.
    struct Box {
        uint8_t a, b, box;
    } boxes[] = {{4, 4, 4}, {4, 2, 3}, {2, 4, 3}, {2, 3, 3}, {2, 2, 2}, {1, 2, 2}};
    for (const auto &x : boxes) {
        a.condition = x.a, b.condition = x.b;
        EXPECT_EQ(fca_box_ctlr_condition(&a, &b), x.box) << int(x.a) << " " << int(x.b);
    }
    // The loop left a at 1, so it is set again. With no partner to compare, a 4 stays 4 and is not
    // softened to 3 as in the {4, 2} row.
    a.condition = 4;
    EXPECT_EQ(fca_box_ctlr_condition(nullptr, &a), 4);   // one record: its own
    EXPECT_EQ(fca_box_ctlr_condition(&a, nullptr), 4);
}

TEST(FcaRules, LogicalDriveStatusRebuildAndCondition) {
    // The raw status moves up by 2, so 12 gives 14; 13 lies past the last known value and falls to
    // 1.
    EXPECT_EQ(fca_logdrv_status_value(0), 2);
    EXPECT_EQ(fca_logdrv_status_value(12), 14);
    EXPECT_EQ(fca_logdrv_status_value(13), 1);
    // The percentage is what is done, (total - left) * 100 / total, in whole numbers. For 1 left
    // of 3 that is 200 / 3 = 66; taking 33 from 100 would give 67. Only a rebuilding status (7 or
    // 12 here) reports one: status 2 gives 255 despite usable counts, and so does a total of 0,
    // which cannot be divided by.
    struct Rebuild {
        uint8_t status;
        uint32_t left, total;
        uint8_t percent;
    } rebuilds[] = {
        {7, 250, 1000, 75}, {12, 0, 1000, 100}, {12, 999, 1000, 0}, {7, 1, 3, 66},   // truncated
        {7, 10, 0, 255},    {2, 10, 100, 255}, {7, 2000, 1000, 0},                   // more left than the whole
    };
    for (const auto &r : rebuilds) EXPECT_EQ(fca_percent_rebuild(r.status, r.left, r.total), r.percent) << r.left;
    // The drive's own status can give 4, but the condition of its spares cannot: {2, 4} gives 3,
    // since the data is still served. Status 1 with spares at 2 gives 2, so the higher value wins
    // among the good ones.
    struct Cond {
        uint8_t status, spares, condition;
    } conds[] = {
        {3, 1, 4}, {4, 1, 4}, {8, 1, 4}, {9, 1, 4}, {11, 1, 4}, {5, 1, 3}, {6, 1, 3}, {7, 1, 3}, {10, 1, 3},
        {12, 1, 3}, {13, 1, 3}, {14, 1, 3}, {2, 4, 3}, {2, 3, 3}, {1, 1, 1}, {1, 2, 2}, {2, 1, 2}, {2, 2, 2},
    };
    for (const auto &c : conds) EXPECT_EQ(fca_logdrv_condition(c.status, c.spares), c.condition) << int(c.status);
}

// Bit 3 is the one that matters in both maps, because the spare sits in bay 3. A failed spare
// reports no replaced drive. A spare in use is status 4 only when the rebuild bay and a real
// percentage agree, otherwise 5.
TEST(FcaRules, SpareRule) {
    struct Case {
        uint32_t failed, used;
        uint8_t rebuild_bay, percent;
        bool updated_failed;   // already updated this pass with status 4
        uint8_t status, condition, rep_bay, rep_bus, pct;
    } cases[] = {
        {0, 0, 0, 255, false, 2, 2, 255, 255, 255},
        {1u << 3, 0, 0, 255, false, 3, 4, 255, 255, 255},          // the spare itself failed
        {0, 1u << 3, 9, 255, false, 5, 2, 3, 2, 255},              // in use, rebuilt: replaced bus 10/7+1, bay 10%7
        {0, 1u << 3, 3, 40, false, 4, 2, 3, 2, 40},                // rebuilding onto it
        {0, 1u << 3, 3, 255, false, 5, 2, 3, 2, 255},              // rebuild bay but no percent
        {0, 0, 0, 255, true, 4, 2, 3, 2, 40},                      // kept from the earlier drive
    };
    for (const auto &c : cases) {
        fca_spare s;
        s.bay = 3;
        // Stands for an earlier logical drive that shares this spare. The current reply has
        // neither bit set, which would normally reset the spare to status 2 and lose the rebuild
        // found before; the updated flag prevents that.
        if (c.updated_failed) s.updated = true, s.status = 4, s.condition = 2, s.replaced_bay = 3, s.replaced_bus = 2,
                              s.percent_rebuild = 40;
        fca_logdrv_status r{};
        r.failed_map = c.failed;
        r.spares_used = c.used;
        r.rebuild_bay = c.rebuild_bay;
        r.replaced[3] = 10;   // bus 1 (from 0), bay 3
        fca_spare_rule(s, r, c.percent);
        SCOPED_TRACE(testing::Message() << "failed " << c.failed << " used " << c.used);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.condition, c.condition);
        EXPECT_EQ(s.replaced_bay, c.rep_bay);
        EXPECT_EQ(s.replaced_bus, c.rep_bus);
        EXPECT_EQ(s.percent_rebuild, c.pct);
        EXPECT_TRUE(s.updated);
    }
}

// A value of 255 means that no test applies: no threshold, no monitoring, or a reading of 65535,
// which must not enter the formula. Otherwise 100 is the baseline and 80 the threshold; values
// over 80 lie below the threshold and values under 80 above it, hence 79 for {130, 120, 120}.
TEST(FcaRules, FunctionTestValue) {
    struct Case {
        uint16_t a, b, c;
        bool monitored;
        uint8_t value;
    } cases[] = {
        {100, 100, 0, true, 255},       // no threshold
        {100, 100, 120, false, 255},    // not monitored
        {120, 100, 120, true, 80},      // at the threshold
        {65535, 100, 120, true, 255},   // the drive could not say
        {100, 100, 120, true, 100},     // at the baseline
        {110, 100, 120, true, 90},      // (−10 × 640 / 20) / 32 + 100
        {119, 100, 120, true, 81},      // below the threshold but d ≤ 80 is 81
        {150, 100, 120, true, 50},      // above the threshold with d = 50: d itself
        {130, 120, 120, true, 79},      // b = c: d = 100, above the threshold
        {100, 200, 120, true, 84},      // b above c: b taken as 0
    };
    // The division truncates toward zero at both steps. For {100, 200, 120}, with b taken as 0,
    // -100 * 640 / 120 is -533, and -533 / 32 is -16, giving 84. A right shift by 5 would round
    // down to -17 and give 83.
    for (const auto &c : cases)
        EXPECT_EQ(fca_compute_test(c.a, c.b, c.c, c.monitored), c.value) << c.a << " " << c.b << " " << c.c;
}

// 0x30 is passed twice to show that the second argument overrides the bits: it gives 2 when the
// controls were read and 3 when they were not.
TEST(FcaRules, ThresholdViolationFlags) {
    EXPECT_EQ(fca_violation_flag(0x30, true), 2);
    EXPECT_EQ(fca_violation_flag(0x20, true), 1);
    EXPECT_EQ(fca_violation_flag(0x10, true), 3);
    EXPECT_EQ(fca_violation_flag(0x30, false), 3);   // controls not read
}

TEST(FcaRules, PhysicalDriveCountersStatusAndCondition) {
    std::vector<uint8_t> b0(256, 0);
    // Writes the low byte first, the order the decoder expects. The shift is by 8 * i, as
    // multiplication binds tighter: 12345 (0x3039) is stored as 39 30 00 00.
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b0[at + i] = uint8_t(v >> 8 * i); };
    auto put16 = [&](size_t at, uint16_t v) { b0[at] = uint8_t(v), b0[at + 1] = uint8_t(v >> 8); };
    // Hours are whole: 600059 / 60 is 10000 with 59 minutes dropped.
    put32(68, 600059);   // minutes
    put32(72, 12345);
    put32(146, 7);
    put16(152, 3);
    put16(200, 65535);   // the drive could not count
    put32(182, 2);
    // Left unset on purpose of the check below: the decoder has to fill all FCA_CN_COUNT entries
    // itself.
    uint32_t c[FCA_CN_COUNT];
    fca_counters_from_reply(b0, true, c);
    EXPECT_EQ(c[FCA_CN_REF_HOURS], 10000u);
    EXPECT_EQ(c[FCA_CN_READS], 12345u);
    EXPECT_EQ(c[FCA_CN_USED_REALLOCS], 7u);
    EXPECT_EQ(c[FCA_CN_OTHER_TIMEOUTS], 3u);
    EXPECT_EQ(c[FCA_CN_HARDWARE_ERRS], FCA_UNKNOWN);
    EXPECT_EQ(c[FCA_CN_HOT_PLUGS], 2u);
    // Nothing was written for this counter, so a zero in a page that was read stays a true zero
    // and does not become FCA_UNKNOWN.
    EXPECT_EQ(c[FCA_CN_MEDIA_ERRS], 0u);
    // The same buffer with the page marked as not read. The old values in c must all be
    // overwritten, not just left alone.
    fca_counters_from_reply(b0, false, c);
    for (uint32_t v : c) EXPECT_EQ(v, FCA_UNKNOWN);

    // The rows drop one flag at a time to fix the order of precedence: failed, then violated, then
    // predicted, then whether the drive is in use.
    struct Case {
        bool failed, violated, predicted, in_use;
        uint8_t status, condition;
    } cases[] = {
        {true, true, true, true, 6, 4},
        {false, true, true, true, 4, 3},
        {false, false, true, true, 5, 3},
        {false, false, false, false, 2, 1},   // in no logical drive and no spare
        {false, false, false, true, 3, 2},
    };
    for (const auto &x : cases) {
        const uint8_t s = fca_phydrv_status_value(x.failed, x.violated, x.predicted, x.in_use);
        EXPECT_EQ(s, x.status);
        EXPECT_EQ(fca_phydrv_condition(s), x.condition);
    }
}

// Bit 0x40 says installed and 0x80 failed, while the two low bits give the bay: 0 gives 2, 1 gives
// 3, and 2 or 3 give 1. The serial number is set beforehand so that its removal can be seen.
TEST(FcaRules, PowerSupplies) {
    struct Case {
        uint8_t b;
        uint8_t bay, status, condition;
        bool keeps_serial;
    } cases[] = {
        {0x40, 2, 3, 2, true},    // installed and working
        {0x41, 3, 3, 2, true},
        {0xC0, 2, 4, 4, true},    // failed
        {0x02, 1, 2, 1, false},   // not installed: its identity goes
        {0x43, 1, 3, 2, true},
    };
    for (const auto &c : cases) {
        fca_ps ps;
        ps.serial.set("PS1");
        fca_ps_rule(ps, c.b);
        EXPECT_EQ(ps.bay, c.bay) << int(c.b);
        EXPECT_EQ(ps.status, c.status) << int(c.b);
        EXPECT_EQ(ps.condition, c.condition) << int(c.b);
        EXPECT_EQ(ps.serial == "PS1", c.keeps_serial) << int(c.b);
    }
    // The supplies back each other up, so the box reaches 4 only when both have failed.
    EXPECT_EQ(fca_box_ps_condition(4, 2), 3);   // one of two failed
    EXPECT_EQ(fca_box_ps_condition(4, 4), 4);
    EXPECT_EQ(fca_box_ps_condition(2, 1), 2);
}

// Bit 0x08 separates the two fault levels: 0xC0 gives status 4 and 0xC8 gives 5. In each row the
// condition is the status less 1. Low bits of 7 move the location from 1 to 2.
TEST(FcaRules, Fan) {
    struct Case {
        uint8_t b, status, location, condition;
    } cases[] = {{0x00, 2, 1, 1}, {0x40, 3, 1, 2}, {0xC0, 4, 1, 3}, {0xC8, 5, 1, 4}, {0x47, 3, 2, 2}};
    for (const auto &c : cases) {
        fca_fan f;
        fca_fan_rule(f, c.b);
        EXPECT_EQ(f.status, c.status) << int(c.b);
        EXPECT_EQ(f.location, c.location) << int(c.b);
        EXPECT_EQ(f.condition, c.condition) << int(c.b);
    }
}

// The reading turns degraded at the hysteresis value h and ok again at 2h - l, here 120 - 65 = 55;
// between them the last status holds. The last row depends on 8-bit wrapping: 120 - 200 becomes
// 176, so a reading of 10 counts as ok. With a plain -80 it would fall between the two and stay
// degraded.
TEST(FcaRules, TemperatureWithHysteresis) {
    struct Case {
        uint8_t flags, current, limit, hyst, last;
        uint8_t status, condition, location;
    } cases[] = {
        {0x00, 30, 65, 60, 0, 1, 1, 3},   // not installed
        {0xC0, 30, 65, 60, 0, 4, 4, 3},   // failed
        {0x40, 60, 65, 60, 0, 3, 3, 3},   // at the hysteresis value
        {0x40, 58, 65, 60, 3, 3, 3, 3},   // between: stays degraded
        {0x40, 58, 65, 60, 2, 2, 2, 3},   // between: stays ok
        {0x40, 55, 65, 60, 3, 2, 2, 3},   // 2h - l = 55
        {0x47, 20, 65, 60, 0, 2, 2, 2},
        {0x45, 20, 65, 60, 0, 2, 2, 1},
        {0x40, 10, 200, 60, 3, 2, 2, 3},  // 2h - l wraps in 8 bits to 176
    };
    for (const auto &c : cases) {
        fca_temp t;
        // The rule remembers its side of the band through this field, so it has to be set before
        // the call; the two rows at 58 differ only in it.
        t.last_status = c.last;
        fca_temp_rule(t, {{c.flags}, c.current, c.limit, c.hyst});
        SCOPED_TRACE(testing::Message() << "current " << int(c.current) << " last " << int(c.last));
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(t.condition, c.condition);
        EXPECT_EQ(t.location, c.location);
        EXPECT_EQ(t.current, c.current);
        EXPECT_EQ(t.limit, c.limit);
        EXPECT_EQ(t.hysteresis, c.hyst);
    }
}

// The overall value is the worst of the six, except that the physical drives count for at most 3.
// Losing data shows up in the logical drive condition, which does carry a 4 through.
TEST(FcaRules, BoxOverallCondition) {
    struct Case {
        uint8_t ps, fan, temp, ctlr, log, phy, overall;
    } cases[] = {
        {1, 1, 1, 1, 1, 1, 1},
        {2, 2, 2, 2, 2, 2, 2},
        {2, 2, 2, 2, 2, 4, 3},   // a failed drive alone only degrades the box
        {2, 2, 2, 2, 4, 4, 4},
        {3, 2, 2, 2, 2, 4, 3},
        {2, 4, 2, 2, 2, 3, 4},
        {2, 2, 2, 2, 2, 3, 3},
    };
    for (const auto &c : cases) {
        fca_box b;
        b.ps_condition = c.ps, b.fan_condition = c.fan, b.temp_condition = c.temp;
        b.ctlr_condition = c.ctlr, b.logdrv_condition = c.log, b.phydrv_condition = c.phy;
        EXPECT_EQ(fca_box_overall(b), c.overall);
    }
}

// For class 5 with sub 0 the states decide, and not by simple inequality: 4 to 4 is a change, 3 to
// 4 is not. For class 0 with sub 1 the detail decides: 0 is a change, 1 is not.
TEST(FcaRules, EventsThatChangeTheConfiguration) {
    struct Case {
        uint16_t cls, sub, detail;
        uint8_t old_state, new_state;
        bool changes;
    } cases[] = {
        {1, 7, 3, 0, 0, true},   {0, 1, 0, 0, 0, true},  {0, 1, 1, 0, 0, false}, {5, 0, 0, 2, 3, true},
        {5, 0, 0, 3, 2, true},   {5, 0, 0, 3, 12, true}, {5, 0, 0, 4, 4, true},  {5, 0, 0, 3, 4, false},
        {5, 1, 0, 2, 2, false},  {2, 0, 0, 2, 2, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fca_event_changes({c.cls, c.sub, c.detail, c.old_state, c.new_state}), c.changes)
            << c.cls << "/" << c.sub << "/" << c.detail << " " << int(c.old_state) << "->" << int(c.new_state);
}

}  // namespace
