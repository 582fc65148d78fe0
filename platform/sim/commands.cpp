// Commands that act on the machine: never run under simulation. Each is
// journalled and answered by the first rule of the scenario's "commands"
// list that matches it: "cmd" (the exact text) or "match" (a shell
// wildcard pattern), with "output", "status" (exit status) and "start"
// (false: the command cannot be started). No rule: no output, status 0.
#include <fnmatch.h>

#include "platform/sim/sim.h"

namespace vlxsim {

command_reply command_answer(const std::string &cmd, const char *via) {
    journal({{"kind", "command"}, {"via", via}, {"cmd", cmd}});
    command_reply a;
    const json rules = section("commands");
    if (!rules.is_array()) return a;
    for (const auto &r : rules) {
        const json exact = field(r, "cmd"), pattern = field(r, "match");
        bool hit = (exact.is_string() && exact.get<std::string>() == cmd) ||
                   (pattern.is_string() && fnmatch(pattern.get<std::string>().c_str(), cmd.c_str(), 0) == 0);
        if (!hit) continue;
        const json out = field(r, "output");
        if (!out.is_null()) {
            std::vector<uint8_t> b = bytes(out);
            a.output.assign(b.begin(), b.end());
        }
        a.status = int(num(field(r, "status"), 0));
        const json start = field(r, "start");
        a.started = !start.is_boolean() || start.get<bool>();
        break;
    }
    return a;
}

}  // namespace vlxsim
