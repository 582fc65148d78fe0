// In-process tests of the health agent's power modules: the bundled
// server's supplies and converters with fields changed, failures of one
// command, and runs of polls over a sequence of hardware states.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "health_traps.h"

class PowerTrapTest : public HealthTrapTest {
protected:
    // The bundled units of cdt.<section> with fields of unit 1 and 2
    // changed, and the section's own fields.
    static json cdt_units(const char *section, const json &first, const json &second, const json &own) {
        json units = healthy_scenario()["cdt"][section]["units"];
        units[0].merge_patch(first);
        units[1].merge_patch(second);
        json s = own;
        s["units"] = units;
        return {{"cdt", {{section, s}}}};
    }
    // A failure of one command (of one unit when `unit` is not -1, `times`
    // times when it is not -1).
    static json command_fault(uint16_t command, int unit = -1, int times = -1) {
        json f = {{"node", "/dev/vrnhealth/cdt"}, {"on", "command"}, {"request", command}};
        if (unit >= 0) f["unit"] = unit;
        if (times >= 0) f["times"] = times;
        return f;
    }
    // The hardware of each state in turn, one poll each, `after(i)` after
    // poll i. The poll must succeed.
    void poll_sequence(const std::vector<json> &states, int (*poll)(), const std::function<void(size_t)> &after) {
        start(states.at(0));
        for (size_t i = 0; i < states.size(); ++i) {
            SCOPED_TRACE("poll " + std::to_string(i + 1));
            change(states[i]);
            ASSERT_EQ(poll(), 0);
            after(i);
        }
    }
};
